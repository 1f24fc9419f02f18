/*
 * Copies, cuts and pastes the selected pixels of the active layer, and crops the canvas. The
 * clipboard holds a store hash, the size and the canvas position, plus the raw pixels as a
 * fallback. Both user-facing crops first work out a box, from the selection or from the
 * composite's visible pixels, and pass it to `recortar_lienzo_a`, which carries layers, canvas
 * size, mask and selection over to the new coordinates before recomposing. The boolean gives the
 * outcome, and `estado` receives a message for many of the results, though some failures leave it
 * alone.
 */
#include "ops/capas/recorte.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_paint/geometria.hpp"
#include "ops/seleccion/objetivo.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::capas {

using morvex_core::Capa;
using vandu_localize::t;
using vandu_localize::t_args;

namespace {

std::string dec(std::uint64_t v) { return std::to_string(v); }

// A buffer of w × h pixels at `bpp` bytes each, the product taken in 64 bits.
bool largo_ok(std::span<const std::uint8_t> b, std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
  // In 32 bits, 65536 × 65536 × 4 would wrap to 0 and an empty buffer would pass.
  return std::uint64_t{b.size()} == std::uint64_t{w} * h * bpp;
}

using seleccion::traer_de;

// One coordinate moved by −origen, saturating at 0 and clamped to the new side.
std::uint32_t mover(std::uint32_t v, std::uint32_t origen, std::uint32_t lado) {
  // With origin 100 and new side 50, 80 becomes 0, 130 becomes 30 and 300 becomes 50.
  return std::min(v > origen ? v - origen : 0u, lado);
}

}  // namespace

bool copiar_seleccion(model::Model& m) {
  const auto r = seleccion::rect_en_lienzo(m);
  if (!r) return false;
  const Capa* capa = m.capa_activa ? m.lienzo.capa(*m.capa_activa) : nullptr;
  if (!capa) return false;
  const auto px = traer_de(m, capa->hash, 4);
  if (!px) return false;
  auto rec = morvex_paint::recortar_subbuffer(*px, m.lienzo.ancho, r->x0, r->y0, r->x1, r->y1);
  // A fully transparent cutout stops here, before the previous clipboard is replaced.
  if (!rec.visible) {
    m.estado = t("morvex-sel-transparent-copy");
    return false;
  }
  const std::uint32_t w = r->x1 - r->x0, h = r->y1 - r->y0;
  // The store takes the pixels before they are moved into the clipboard below; the position kept
  // with the hash lets a paste land where the copy came from.
  const model::Digest hash = m.almacen.insertar(rec.pixeles);
  m.portapapeles = model::Portapapeles{hash, w, h, static_cast<std::int32_t>(r->x0),
                                       static_cast<std::int32_t>(r->y0)};
  m.portapapeles_pixeles = std::move(rec.pixeles);
  m.estado = t_args("morvex-copied-sel", {{"w", dec(w)}, {"h", dec(h)}});
  return true;
}

bool cortar_seleccion(model::Model& m) {
  if (!copiar_seleccion(m)) return false;
  // The copy is already on the clipboard, so when clearing fails it stays available, the result is
  // false and the message left in `estado` is quoted as the reason.
  if (seleccion::limpiar_seleccion_en_capa(m)) {
    m.estado = t("morvex-sel-cut");
    return true;
  }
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
  // Keeps the clip inside the canvas where it fits: 200 wide on a canvas of 800, an offset of 700
  // becomes 600 and −50 becomes 0. A clip larger than the canvas starts at 0.
  const auto dentro = [](std::int32_t v, std::uint32_t lado, std::uint32_t tam) {
    const std::uint32_t tope = lado > tam ? lado - tam : 0u;
    return std::min(v > 0 ? static_cast<std::uint32_t>(v) : 0u, tope);
  };
  const std::uint32_t px = dentro(p.x, W, w), py = dentro(p.y, H, h);
  // The new layer's buffer spans the whole canvas, with the clip placed at (px, py), and its size
  // is checked before it is stored.
  auto lienzo = morvex_paint::componer_clip_en_canvas(*clip, w, h, W, H, px, py);
  if (!largo_ok(lienzo, W, H, 4)) return false;
  Capa capa = Capa::raster("pegado (" + dec(w) + "×" + dec(h) + ")", m.almacen.insertar(std::move(lienzo)));
  // Id and name are copied out because the layer is moved into the history; it becomes active only
  // if the insertion is accepted.
  const model::Id id = capa.id;
  const std::string nombre = capa.nombre;
  if (!historial::insertar_encima_de_la_seleccionada(m, std::move(capa))) return false;
  m.capa_activa = id;
  compose::actualizar(m, compose::cambio::Todo{});
  m.estado = "pegado '" + nombre + "' en (" + dec(px) + ", " + dec(py) + ")";
  return true;
}

bool recortar_lienzo_a(model::Model& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  // The box is half-open: x1 and y1 lie just past the last kept pixel and may equal the canvas
  // size.
  if (x0 >= x1 || y0 >= y1 || x1 > W || y1 > H) return false;
  const std::uint32_t nw = x1 - x0, nh = y1 - y0;

  // Keeps the old size in `W` and `H`, since the source buffers still have it; bytes per pixel is
  // a parameter so one cutter serves different buffers.
  const seleccion::Rehacer cortar = [&](std::span<const morvex_paint::Pieza> piezas, std::uint32_t bpp) {
    return morvex_paint::recortar_piezas(piezas, W, H, bpp, x0, y0, x1, y1);
  };
  // The composite is cut before the layers and the canvas size change, then handed over at the end
  // as the known result.
  model::Imagen recortado = seleccion::compuesto_rehecho(m, nw, nh, cortar);
  seleccion::rehacer_capas(m, nw, nh, cortar);
  historial::redimensionar_lienzo(m, nw, nh);

  if (m.mascara_seleccion) {
    auto b = m.almacen.traer(*m.mascara_seleccion);
    // The mask has one byte per pixel and must still match the old size; otherwise it is left as
    // it is.
    if (b && largo_ok(*b, W, H, 1))
      m.mascara_seleccion = m.almacen.insertar(morvex_paint::recortar_buffer_bpp(*b, W, x0, y0, x1, y1, 1));
  }
  if (m.seleccion) {
    model::RectSeleccion& s = *m.seleccion;
    s = {mover(s.x0, x0, nw), mover(s.y0, y0, nh), mover(s.x1, x0, nw), mover(s.y1, y0, nh)};
    // A selection wholly outside the box collapses to zero width or height, so it is dropped
    // together with its mask.
    if (s.x0 >= s.x1 || s.y0 >= s.y1) {
      m.seleccion.reset();
      m.mascara_seleccion.reset();
    }
  }
  seleccion::sincronizar_overlay_seleccion(m);

  // Ids are gathered first so that the layer list is not being iterated while the history marks
  // its layers.
  std::vector<model::Id> derivadas;
  for (const Capa& c : m.lienzo.capas)
    if (std::holds_alternative<morvex_core::OrigenCapa::Derivada>(c.origen)) derivadas.push_back(c.id);
  for (const model::Id& id : derivadas) historial::marcar_stale(m, id);
  compose::actualizar(m, compose::cambio::Conocido{std::move(recortado), std::nullopt});
  return true;
}

bool recortar_lienzo_a_seleccion(model::Model& m) {
  if (!m.seleccion) {
    m.estado = t("morvex-no-sel-drag");
    return false;
  }
  const std::uint32_t W = m.lienzo.ancho, H = m.lienzo.alto;
  const model::RectSeleccion s = *m.seleccion;
  // The selection may reach past the canvas, so it is limited first; if nothing remains, it lay
  // outside.
  const std::uint32_t x0 = std::min(s.x0, W), y0 = std::min(s.y0, H), x1 = std::min(s.x1, W),
                      y1 = std::min(s.y1, H);
  if (x0 >= x1 || y0 >= y1) {
    m.estado = t("morvex-sel-outside-canvas");
    return false;
  }
  if (x0 == 0 && y0 == 0 && s.x1 >= W && s.y1 >= H) {
    m.estado = t("morvex-sel-covers-all");
    return false;
  }
  if (!recortar_lienzo_a(m, x0, y0, x1, y1)) return false;
  // After the crop the selection would cover the whole new canvas, so it is removed.
  seleccion::quitar_seleccion(m);
  m.estado = t_args("morvex-cropped", {{"w", dec(x1 - x0)}, {"h", dec(y1 - y0)}, {"x", dec(x0)}, {"y", dec(y0)}});
  return true;
}

bool recortar_lienzo_a_visible(model::Model& m) {
  if (!m.compuesto) {
    m.estado = t("morvex-no-composite");
    return false;
  }
  const std::uint32_t w = m.compuesto->width(), h = m.compuesto->height();
  const auto px = m.compuesto->pixels();
  if (w == 0 || h == 0 || !largo_ok(px, w, h, 4)) {
    m.estado = t("morvex-empty-canvas-trim");
    return false;
  }
  // Starts as an inverted box, so with no visible pixel x0 stays at or above x1 and the check
  // after the loop catches it.
  std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* fila = px.data() + std::size_t{y} * w * 4;
    // `a` is the row's first pixel with non-zero alpha and `b` ends just past the last: visible
    // columns 3 to 7 give a = 3 and b = 8.
    std::uint32_t a = 0;
    while (a < w && fila[std::size_t{a} * 4 + 3] == 0) ++a;
    if (a == w) continue;
    // Needs no lower bound, because the row is known to have a visible pixel at `a`.
    std::uint32_t b = w;
    while (fila[std::size_t{b - 1} * 4 + 3] == 0) --b;
    x0 = std::min(x0, a);
    x1 = std::max(x1, b);
    y0 = std::min(y0, y);
    // Rows are visited downwards, so the last visible one sets the final value.
    y1 = y + 1;
  }
  if (x0 >= x1) {
    m.estado = t("morvex-empty-canvas-trim");
    return false;
  }
  if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) {
    m.estado = t("morvex-already-tight");
    return false;
  }
  // The box is measured on the composite; it must also be the canvas's size to cut by it.
  if (w != m.lienzo.ancho || h != m.lienzo.alto || !recortar_lienzo_a(m, x0, y0, x1, y1)) return false;
  m.estado = "recortado a " + dec(x1 - x0) + "×" + dec(y1 - y0) + " (offset " + dec(x0) + "," + dec(y0) + ")";
  return true;
}

}  // namespace morvex::ops::capas
