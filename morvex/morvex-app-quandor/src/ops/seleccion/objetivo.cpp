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

std::optional<std::span<const std::uint8_t>> traer_de(model::Model& m, const model::Digest& hash, std::uint32_t bpp) {
  auto b = m.almacen.traer(hash);
  if (!b || std::uint64_t{b->size()} != std::uint64_t{m.lienzo.ancho} * m.lienzo.alto * bpp) return std::nullopt;
  return b;
}

void rehacer_capas(model::Model& m, const Rehacer& rehacer) {
  struct Nueva {
    model::Id id;
    model::Digest pixeles;
    std::optional<model::Digest> mascara;
  };
  // Everything is made before anything is written, so every layer reads the old canvas.
  std::vector<Nueva> nuevas;
  for (const morvex_core::Capa& c : m.lienzo.capas) {
    const auto px = traer_de(m, c.hash, 4);
    if (!px) continue;
    Nueva n{c.id, m.almacen.insertar(rehacer(*px, 4)), std::nullopt};
    if (c.mascara)
      if (const auto mk = traer_de(m, *c.mascara, 1)) n.mascara = m.almacen.insertar(rehacer(*mk, 1));
    nuevas.push_back(std::move(n));
  }
  for (const Nueva& n : nuevas) {
    historial::escribir_contenido(m, n.id, n.pixeles);
    if (n.mascara) historial::poner_mascara(m, n.id, n.mascara);
  }
}

}  // namespace morvex::ops::seleccion
