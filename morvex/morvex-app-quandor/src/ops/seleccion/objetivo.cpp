#include "ops/seleccion/objetivo.hpp"

#include <utility>
#include <variant>

#include "compose.hpp"
#include "historial.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::seleccion {

std::optional<PixelesCapa> pixeles_de_la_activa(model::Model& m, bool copiar) {
  if (!m.capa_activa) {
    m.estado = vandu_localize::t("morvex-no-layer-selected");
    return std::nullopt;
  }
  const auto* capa = model::capa_activa(m);
  if (!capa) return std::nullopt;
  if (!std::holds_alternative<morvex_core::OrigenCapa::Propia>(capa->origen)) {
    m.estado = vandu_localize::t("morvex-layer-derived");
    return std::nullopt;
  }
  PixelesCapa p{capa->id, capa->hash, {}};
  const auto b = m.almacen.traer(p.hash);
  if (!b || b->size() != std::uint64_t{m.lienzo.ancho} * m.lienzo.alto * 4) return std::nullopt;
  if (copiar) p.bytes.assign(b->begin(), b->end());
  return p;
}

Registro registrar_pixeles(model::Model& m, const PixelesCapa& antes, std::vector<std::uint8_t> nuevos) {
  const model::Digest h = m.almacen.insertar_desde(antes.hash, std::move(nuevos));
  if (h == antes.hash) return Registro::SinCambio;
  if (!historial::mandar(m, morvex_core::Carga::ReemplazarContenido{antes.capa, h})) return Registro::Rechazado;
  historial::propagar_stale(m, antes.capa);
  compose::aplicar_y_recomponer(m);
  return Registro::Hecho;
}

}  // namespace morvex::ops::seleccion
