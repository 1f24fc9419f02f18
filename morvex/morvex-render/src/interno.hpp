#pragma once
// The compositor's hot loops, shared by the public wrappers and the layer walk.
#include <atomic>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "morvex_core/capa.hpp"
#include "morvex_render/error.hpp"
#include "morvex_render/fusion.hpp"
#include "morvex_tiles/almacen.hpp"

namespace morvex_render::interno {

// Blends one layer into the accumulator of window `v`. Exactly one of `rgba8` (8-bit source,
// read as byte / 255) and `rgbaf` (f32 source) is given; `mascara` and `clip` may be null.
// Writes the layer's coverage, one float per pixel. With `sin_fondo` the accumulator holds
// nothing yet and is read as clear, which spares the normal loop clearing it first.
void fundir(std::span<float> acc, const Ventana& v, const std::uint8_t* rgba8, const float* rgbaf,
            const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
            float* cobertura, bool sin_fondo = false);

// Whether every pixel of the accumulator of a window `ancho` pixels wide, within columns
// [x0, x1) and rows [y0, y1) of it, keeps its bits under a clear source in normal mode: opaque
// with its colours in [0, 1] and not −0, or empty (alpha at most ε and not −0, colours +0).
bool quedan_iguales(const float* acc, std::uint32_t ancho, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                    std::uint32_t y1) noexcept;

// `fundir` as first written, one pixel at a time: the reference the faster loops are tested
// against, byte for byte.
void fundir_referencia(std::span<float> acc, const Ventana& v, const std::uint8_t* rgba8, const float* rgbaf,
                       const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
                       float* cobertura);

// While set, `fundir` runs `fundir_referencia`: for tests that compose a whole canvas both ways.
extern std::atomic<bool> solo_referencia;

// `q` is scratch for the quantised copy.
void ajustar(std::span<float> acc, std::size_t pixeles, const morvex_core::OpLocal& op,
             float opacidad, const std::uint8_t* mascara, const float* clip,
             std::vector<std::uint8_t>& q);

// `region_de` into a buffer the caller reuses.
std::expected<void, Error> region_en(const morvex_tiles::FuenteBuffers& fuente, const Digest& hash,
                                     const Ventana& v, std::uint8_t bpp,
                                     std::vector<std::uint8_t>& out);

// `out` holds valores.size() bytes.
void cuantizar_en(std::span<const float> valores, std::uint8_t* out) noexcept;

}  // namespace morvex_render::interno
