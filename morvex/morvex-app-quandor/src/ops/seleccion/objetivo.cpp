#include "ops/seleccion/objetivo.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "compose.hpp"
#include "historial.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::seleccion {

std::optional<model::RectSeleccion> rect_en_lienzo(model::Model& m) {
  if (!m.seleccion) {
    m.estado = vandu_localize::t("morvex-no-sel-drag");
    return std::nullopt;
  }
  if (!m.capa_activa) {
    m.estado = vandu_localize::t("morvex-no-layer-selected");
    return std::nullopt;
  }
  const auto& r = *m.seleccion;
  const model::RectSeleccion c{r.x0, r.y0, std::min(m.lienzo.ancho, r.x1), std::min(m.lienzo.alto, r.y1)};
  if (c.x0 >= c.x1 || c.y0 >= c.y1) {
    m.estado = vandu_localize::t("morvex-sel-outside-canvas");
    return std::nullopt;
  }
  return c;
}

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
