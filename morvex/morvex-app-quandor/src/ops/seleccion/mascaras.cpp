/*
 * Edits the active layer's mask, and in one case its pixels too. An edit checks the layer and
 * builds a whole new buffer where it needs one, leaving the old one as it is. The buffer goes into
 * the store, and its digest is what the history records on the layer. The composite is then
 * rebuilt in full and the status text set. Checks come before the first recorded edit, so a
 * refusal returns with nothing recorded.
 */
#include "ops/seleccion/mascaras.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_paint/bandas.hpp"
#include "morvex_paint/geometria.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_render/fusion.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::seleccion {

using morvex_core::Capa;
using morvex_core::Carga;
using vandu_localize::t;
using vandu_localize::t_args;

namespace {

std::string dec(std::uint64_t v) { return std::to_string(v); }

// The active layer, or null: `morvex-no-layer-selected` without one, no text for a gone id.
const Capa* activa_o_texto(model::Model& m) {
  if (!m.capa_activa) {
    m.estado = t("morvex-no-layer-selected");
    return nullptr;
  }
  return m.lienzo.capa(*m.capa_activa);
}

// Shared ending of the edits that touch only the mask; an empty `mascara` takes the mask off. When
// the history refuses, it returns before the recomposition and leaves the status text alone.
bool poner_y_recomponer(model::Model& m, const model::Id& id, const std::optional<model::Digest>& mascara,
                        const char* texto) {
  if (!historial::poner_mascara(m, id, mascara)) return false;
  compose::actualizar(m, compose::cambio::Todo{});
  m.estado = t(texto);
  return true;
}

}  // namespace

bool agregar_mascara(model::Model& m) {
  const Capa* c = activa_o_texto(m);
  if (!c) return false;
  if (c->mascara) {
    m.estado = t("morvex-layer-has-mask");
    return false;
  }
  // The id is copied because `c` points into the canvas that the edit is about to change.
  const model::Id id = c->id;
  const model::Digest h = m.almacen.insertar(morvex_render::buffer_mascara(m.lienzo.ancho, m.lienzo.alto, 255));
  return poner_y_recomponer(m, id, h, "morvex-mask-added");
}

bool agregar_mascara_de_seleccion(model::Model& m) {
  // Besides cutting the rectangle to the canvas, this sets the refusal text and makes sure an
  // active layer id is present, which the dereference of `capa_activa` below relies on.
  const auto r = rect_en_lienzo(m);
  if (!r) return false;
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  const std::uint32_t x0 = r->x0, y0 = r->y0, x1 = r->x1, y1 = r->y1;
  // Starts fully hidden; only the rows of the rectangle are then filled. With W = 10, x 2..5 and y
  // 1..3 (ends excluded), three bytes are set from index 12 and three from index 22.
  std::vector<std::uint8_t> mk(std::size_t{W} * H, 0);
  for (std::uint32_t y = y0; y < y1; ++y)
    std::fill_n(mk.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * W + x0), x1 - x0, std::uint8_t{255});
  const model::Id id = *m.capa_activa;
  if (!poner_y_recomponer(m, id, m.almacen.insertar(std::move(mk)), "morvex-mask-from-sel")) return false;
  // Replaces the plain text just set by the helper with the one that carries the size.
  m.estado = t_args("morvex-mask-from-sel", {{"w", dec(x1 - x0)}, {"h", dec(y1 - y0)}});
  return true;
}

bool quitar_mascara(model::Model& m) {
  const Capa* c = activa_o_texto(m);
  if (!c) return false;
  if (!c->mascara) {
    m.estado = t("morvex-layer-no-mask");
    return false;
  }
  const model::Id id = c->id;
  return poner_y_recomponer(m, id, std::nullopt, "morvex-mask-removed");
}

bool aplicar_mascara(model::Model& m) {
  const Capa* c = activa_o_texto(m);
  if (!c) return false;
  // Tested before the mask, so a derived layer gets this text whether or not it has one.
  if (!std::holds_alternative<morvex_core::OrigenCapa::Propia>(c->origen)) {
    m.estado = t("morvex-derived-mask-raster-only");
    return false;
  }
  if (!c->mascara) {
    m.estado = t("morvex-no-mask-to-apply");
    return false;
  }
  const model::Id id = c->id;
  const auto px = traer_de(m, c->hash, 4);
  const auto mk = traer_de(m, *c->mascara, 1);
  // Both buffers must have the canvas's size, which keeps index i * 4 + 3 inside the pixels for
  // every mask byte.
  if (!px || !mk) return false;
  std::vector<std::uint8_t> nuevos(px->begin(), px->end());
  // Only the alpha byte changes; the colour stays. Alpha 200 under mask 128 gives 25600 / 255 =
  // 100, and mask 255 leaves alpha as it was.
  for (std::size_t i = 0; i < mk->size(); ++i)
    nuevos[i * 4 + 3] = static_cast<std::uint8_t>(unsigned{nuevos[i * 4 + 3]} * (*mk)[i] / 255);
  const model::Digest h = m.almacen.insertar(std::move(nuevos));
  // Both land in the open step: one undo brings back pixels and mask.
  if (!historial::escribir_contenido(m, id, h)) return false;
  // Done only after the pixels were accepted. If the mask stayed, it would cut the already reduced
  // alpha a second time.
  historial::poner_mascara(m, id, std::nullopt);
  historial::propagar_stale(m, id);
  compose::actualizar(m, compose::cambio::Todo{});
  m.estado = t("morvex-mask-applied-alpha");
  return true;
}

bool invertir_mascara(model::Model& m) {
  const Capa* c = activa_o_texto(m);
  if (!c) return false;
  if (!c->mascara) {
    m.estado = t("morvex-no-mask-to-invert");
    return false;
  }
  const model::Id id = c->id;
  const auto mk = traer_de(m, *c->mascara, 1);
  if (!mk) return false;
  std::vector<std::uint8_t> inv(mk->size());
  // Inverting twice gives back the same bytes: 200 becomes 55, then 200 again.
  std::transform(mk->begin(), mk->end(), inv.begin(), [](std::uint8_t v) { return std::uint8_t(255 - v); });
  return poner_y_recomponer(m, id, m.almacen.insertar(std::move(inv)), "morvex-mask-inverted");
}

}  // namespace morvex::ops::seleccion
