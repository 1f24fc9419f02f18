#pragma once
// The pixels of vector layers and of drop-shadow layers.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "morvex_core/caja_px.hpp"
#include "morvex_core/tipos.hpp"
#include "morvex_core/vector.hpp"

namespace morvex_tiles {
class AlmacenEnMemoria;
}

namespace morvex_ops {

using morvex_core::CajaPx;

// The largest canvas a buffer is made for.
inline constexpr std::uint32_t kLadoMaximo = 30000;
inline constexpr std::uint64_t kPixelesMaximos = std::uint64_t{1} << 28;

// The shape drawn anti-aliased on a transparent W × H canvas (fill, then stroke, source-over)
// as straight-alpha RGBA8, W × H × 4 bytes. A 0-pixel canvas, or one beyond kLadoMaximo a
// side or kPixelesMaximos pixels, gives an empty buffer; a shape with nothing drawable, an
// unusable gradient or dash list degrade as the shape's documentation says. Never fails.
std::vector<std::uint8_t> rasterizar_vector(const morvex_core::ParamsVector& forma, std::uint32_t ancho,
                                            std::uint32_t alto);

// Canvas pixels [x0, x1) × [y0, y1) outside which a shape leaves the canvas transparent; empty
// (all zero) when it draws nothing or the canvas is unusable.
CajaPx caja_vector(const morvex_core::ParamsVector& forma, std::uint32_t ancho, std::uint32_t alto);
// The same pixels as `rasterizar_vector`, written into `destino` (W × H × 4 bytes, transparent
// inside the shape's box) and only inside that box, drawn in a buffer of the box's size: the
// cost follows the painted area, not the canvas. False, with `destino` untouched, for an
// unusable canvas, a buffer of another length or a box the memory cannot hold.
bool rasterizar_vector_en(const morvex_core::ParamsVector& forma, std::uint32_t ancho, std::uint32_t alto,
                          std::span<std::uint8_t> destino);
// What `rasterizar_vector_en` writes, before the conversion to straight alpha: the shape's box
// (`caja_vector`) and its premultiplied pixels, rows packed; the box empty when nothing is
// drawn. None for an unusable canvas or a box the memory cannot hold.
struct DibujoEnCaja {
  CajaPx caja;
  std::vector<std::uint8_t> premultiplicado;
};
std::optional<DibujoEnCaja> dibujar_en_caja(const morvex_core::ParamsVector& forma, std::uint32_t ancho,
                                           std::uint32_t alto);
// The same pixels by the 256 × 256 tiles of the canvas the shape's ink may reach
// (`platform::pixmap::TileReach`, drawn a run of them along a tile row at a time): for each tile
// it paints, the box of its ink there, the tiles in the canvas's order; every pixel outside them
// is transparent. A long thin shape costs the tiles it crosses, not its box. None for an
// unusable canvas or a piece the memory cannot hold.
// How: the threads its tile rows are drawn on (0: as many as the shape's size warrants, up to
// four; the pixels are the same), and whether a shape that is not drawn by tiles (a pattern, a
// gradient, a very long outline, a box wider than the rasteriser's tiles) is drawn over its box
// (`por_caja` false: none is answered for it, and nothing is drawn).
struct ComoBaldosas {
  unsigned hilos = 0;
  bool por_caja = true;
};
std::optional<std::vector<DibujoEnCaja>> dibujar_en_baldosas(const morvex_core::ParamsVector& forma,
                                                             std::uint32_t ancho, std::uint32_t alto,
                                                             ComoBaldosas como = {});
// The shape as `rasterizar_vector` draws it on the store's canvas (ancho × alto), stored by the
// tiles it draws alone (`insertar_trozos`), never laid out whole: the hash `insertar` of the
// whole buffer gives. None, with nothing stored, when the store does not tile for this canvas
// or the shape cannot be drawn so.
std::optional<morvex_core::Digest> insertar_vector(const morvex_core::ParamsVector& forma,
                                                   morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                                                   std::uint32_t alto, ComoBaldosas como = {});

// The silhouette of `fuente` (W × H × 4 bytes, straight alpha) in `color`, moved by (dx, dy),
// each alpha ⌊fuente alpha × color alpha / 255⌋; pixels whose source lies outside stay
// (0, 0, 0, 0). With desenfoque > 0 the silhouette is blurred as the `Blur` adjustment of
// that radius blurs (σ = desenfoque × 0.5). A source of another length is a caller's fault.
std::vector<std::uint8_t> sombra(std::span<const std::uint8_t> fuente, std::uint32_t ancho, std::uint32_t alto,
                                 std::int32_t dx, std::int32_t dy, float desenfoque, morvex_core::Color color);

}  // namespace morvex_ops
