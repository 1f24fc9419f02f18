#pragma once
// Pixel routines shared by the layer operations: the one pair of conversions between the
// document's straight-alpha RGBA8 buffers and the premultiplied pixmaps of the 2D rasteriser
// and the filter engine, and the Gaussian blur of the `Blur` adjustment.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex_ops {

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

}  // namespace morvex_ops
