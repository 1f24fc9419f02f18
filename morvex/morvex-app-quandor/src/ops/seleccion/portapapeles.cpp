/*
 * Moves pixels between the active layer and a clipboard kept in the model. A copy crops the
 * selection rectangle, puts the crop in the document's store and also keeps its bytes beside the
 * hash, so that a paste still works when the current store lacks them. A cut is a copy followed by
 * the clear of the selected pixels, and a paste builds a full-canvas layer and inserts it through
 * the history.
 */
#include "ops/seleccion/portapapeles.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "compose.hpp"
#include "historial.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::seleccion {

using morvex_core::Capa;
using vandu_localize::t;
using vandu_localize::t_args;

namespace {

std::string dec(std::uint64_t v) { return std::to_string(v); }

}  // namespace

bool copiar_seleccion(model::Model& m) {
  const auto r = seleccion::rect_en_lienzo(m);
  if (!r) return false;
  // The layer is looked up directly and not through `pixeles_de_la_activa`, so the refusal of
  // derived layers does not apply to a copy.
  const Capa* capa = m.capa_activa ? m.lienzo.capa(*m.capa_activa) : nullptr;
  if (!capa) return false;
  const auto px = traer_de(m, capa->hash, 4);
  if (!px) return false;
  auto rec = morvex_paint::recortar_subbuffer(*px, m.lienzo.ancho, r->x0, r->y0, r->x1, r->y1);
  if (!rec.visible) {
    m.estado = t("morvex-sel-transparent-copy");
    return false;
  }
  const std::uint32_t w = r->x1 - r->x0, h = r->y1 - r->y0;
  // The insert has to come before the move further down, which takes the bytes out of `rec`.
  const model::Digest hash = m.almacen.insertar(rec.pixeles);
  m.portapapeles = model::Portapapeles{hash, w, h, static_cast<std::int32_t>(r->x0),
                                       static_cast<std::int32_t>(r->y0)};
  m.portapapeles_pixeles = std::move(rec.pixeles);
  m.estado = t_args("morvex-copied-sel", {{"w", dec(w)}, {"h", dec(h)}});
  return true;
}

bool cortar_seleccion(model::Model& m) {
  if (!copiar_seleccion(m)) return false;
  if (seleccion::limpiar_seleccion_en_capa(m)) {
    m.estado = t("morvex-sel-cut");
    return true;
  }
  // The failed clear has left its reason in `estado`, so it is saved before the next line
  // overwrites it.
  const std::string motivo = m.estado;
  m.estado = t_args("morvex-copied-nocut", {{"motivo", motivo}});
  return false;
}

bool pegar_portapapeles(model::Model& m) {
  if (!m.portapapeles) {
    m.estado = t("morvex-clipboard-empty");
    return false;
  }
  const model::Portapapeles& p = *m.portapapeles;
  const std::uint32_t w = p.ancho, h = p.alto, W = m.lienzo.ancho, H = m.lienzo.alto;
  auto clip = m.almacen.traer(p.hash);
  if (!clip && largo_ok(m.portapapeles_pixeles, w, h, 4)) {
    // Copied in another document: its pixels join this document's store.
    m.almacen.insertar(m.portapapeles_pixeles);
    clip = m.almacen.traer(p.hash);
  }
  if (!clip || !largo_ok(*clip, w, h, 4)) return false;
  // Keeps the clip's start inside the canvas: on a side of 100, a clip of 30 asked for at 90
  // starts at 70. A negative position, or a clip larger than the side, starts at 0.
  const auto dentro = [](std::int32_t v, std::uint32_t lado, std::uint32_t tam) {
    const std::uint32_t tope = lado > tam ? lado - tam : 0u;
    return std::min(v > 0 ? static_cast<std::uint32_t>(v) : 0u, tope);
  };
  const std::uint32_t px = dentro(p.x, W, w), py = dentro(p.y, H, h);
  auto lienzo = morvex_paint::componer_clip_en_canvas(*clip, w, h, W, H, px, py);
  if (!largo_ok(lienzo, W, H, 4)) return false;
  Capa capa = Capa::raster("pegado (" + dec(w) + "×" + dec(h) + ")", m.almacen.insertar(std::move(lienzo)));
  // The id and the name are taken now because `capa` is moved into the history below; the layer
  // becomes active only once that insertion has succeeded.
  const model::Id id = capa.id;
  const std::string nombre = capa.nombre;
  if (!historial::insertar_encima_de_la_seleccionada(m, std::move(capa))) return false;
  m.capa_activa = id;
  compose::actualizar(m, compose::cambio::Todo{});
  m.estado = "pegado '" + nombre + "' en (" + dec(px) + ", " + dec(py) + ")";
  return true;
}

}  // namespace morvex::ops::seleccion
