#pragma once
// Pixel routines shared by the layer operations: the one pair of conversions between the
// document's straight-alpha RGBA8 buffers and the premultiplied pixmaps of the 2D rasteriser
// and the filter engine, and the Gaussian blur of the `Blur` adjustment.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "morvex_core/caja_px.hpp"

namespace morvex_ops {

using morvex_core::CajaPx;

// Straight → premultiplied, pixel by pixel: an opaque pixel is copied; otherwise each colour
// channel becomes round(c × a / 255), exactly in integers, and alpha is kept. `salida` may be
// `rgba` itself; both hold the same whole number of pixels.
void premultiplicar(std::span<const std::uint8_t> rgba, std::span<std::uint8_t> salida);

// Premultiplied → straight: an opaque pixel is copied; otherwise each colour channel becomes
// c × 255 / a + 0.5 (double precision) clamped to [0, 255] and truncated; a = 0 gives
// (0, 0, 0, 0). `salida` may be `premult` itself.
void despremultiplicar(std::span<const std::uint8_t> premult, std::span<std::uint8_t> salida);

// The `Blur` adjustment: a Gaussian blur of all four channels of a straight-alpha buffer
// (W × H × 4 bytes, edges extended) with σ = radio × 0.5; a radius of 0, below 0 or not a
// number gives σ = 0.8. Up to a kernel radius of ⌈3σ⌉ = 32 the sampled kernel is applied
// exactly; wider blurs are three box passes of the same variance, so the cost per pixel
// never grows with σ. A 0-pixel image gives an empty buffer.
std::vector<std::uint8_t> desenfocar(std::span<const std::uint8_t> rgba, std::uint32_t ancho, std::uint32_t alto,
                                     float radio);

// How far `desenfocar` at this radius carries a pixel, when the sampled kernel applies (a
// window of the image grown by this much on every side, with nothing but transparent pixels
// outside the original box, blurs to the same bytes as the whole image); none for the box
// passes, whose running sums round differently over a shorter line.
std::optional<std::uint32_t> alcance_desenfoque(float radio);

// The smallest box [x0, x1) × [y0, y1) holding every pixel of alpha above 0; none when the
// buffer is wholly transparent. Rows in bands on the filter engine's threads.
std::optional<CajaPx> caja_alfa(std::span<const std::uint8_t> rgba, std::uint32_t ancho, std::uint32_t alto);

}  // namespace morvex_ops
