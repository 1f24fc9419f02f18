/*
 * Shared endings for message handlers: they close the history's open step under an optional merge
 * key, build those keys, and set the status line. A key pairs a layer id with a short text, so
 * closes merge only while both stay the same.
 */
#include "brazos.hpp"

#include <utility>

namespace morvex::brazos {

void cerrar(model::Model& m, std::optional<ClaveFusion> clave) {
  if (!m.pasos.abierto) return;
  m.pasos.cerrar(std::move(clave));
}

void olvidar_clave(model::Model& m) { m.pasos.ultima_clave.reset(); }

model::Model cerrar_si(model::Model&& m, bool cambio) {
  if (cambio) cerrar(m);
  return std::move(m);
}

namespace claves {

namespace {
ClaveFusion de(const model::Id& capa, std::string_view texto) { return ClaveFusion{capa, std::string(texto)}; }
std::optional<ClaveFusion> de_la_activa(const model::Model& m, std::string_view texto) {
  // Without an active layer there is no id to build a key on, and passing this empty result to
  // `cerrar` closes the step without a key.
  if (!m.capa_activa) return std::nullopt;
  return de(*m.capa_activa, texto);
}
}  // namespace

ClaveFusion opacidad(const model::Id& capa) { return de(capa, "opacidad"); }
ClaveFusion parametro(const model::Id& capa, model::ParametroSlider p) { return de(capa, p.clave_coalesce()); }
ClaveFusion curva(const model::Id& capa) { return de(capa, "curva"); }
// A text of its own, so a reset is not merged into the run of `curva` closes before it.
ClaveFusion curva_reset(const model::Id& capa) { return de(capa, "curva-reset"); }
ClaveFusion texto_tamano(const model::Id& capa) { return de(capa, "texto-tamano"); }
std::optional<ClaveFusion> mover_sel(const model::Model& m) { return de_la_activa(m, "mover_sel"); }
std::optional<ClaveFusion> pincel(const model::Model& m) { return de_la_activa(m, "pincel"); }
std::optional<ClaveFusion> clon(const model::Model& m) {
  return de_la_activa(m, m.herramienta == model::Herramienta::Sanar ? "sanar" : "clon");
}

}  // namespace claves

void decir(model::Model& m, std::string texto) { m.estado = std::move(texto); }

void informar(model::Model& m, std::string texto) {
  if (!m.rechazo_en_update) m.estado = std::move(texto);
}

// Post-increment: with the counter at 7 the caller gets 7 and the model keeps 8.
std::uint64_t tomar_id_toast(model::Model& m) { return m.siguiente_toast++; }

}  // namespace morvex::brazos
