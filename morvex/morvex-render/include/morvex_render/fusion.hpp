#pragma once
// The per-pixel formulas of composition, in single precision and in the order written here.
// The GPU compositor reproduces each of them; keep the two in step.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "morvex_core/capa.hpp"
#include "morvex_tiles/baldosas.hpp"

namespace morvex_render {

using morvex_core::ModoFusion;
using morvex_tiles::Ventana;

// The f32 machine epsilon, 2^-23.
inline constexpr float kEps = 1.1920929e-7f;

using Rgb = std::array<float, 3>;

// f(s, d) of a separable mode for one channel (s source, d backdrop). The non-separable
// modes and Disolver are not channel mixes: for them it answers s.
float mezclar_canal(ModoFusion modo, float s, float d) noexcept;
// The blended colour B of the source over the backdrop, for every mode but Disolver
// (which answers s). This is the raw mode result: where the backdrop is partly or wholly
// transparent the compositor lets the layer's own colour show through, (1 − da) · s + da · B.
Rgb mezclar(ModoFusion modo, const Rgb& s, const Rgb& d) noexcept;

float lum(const Rgb& c) noexcept;  // 0.3 r + 0.59 g + 0.11 b
float sat(const Rgb& c) noexcept;  // max − min
// Pulls an out-of-range colour back towards its luminance. A step whose divisor is not
// positive (every channel equal to the luminance) leaves the colour as it is.
Rgb clip_color(const Rgb& c) noexcept;
Rgb set_lum(const Rgb& c, float l) noexcept;
// W3C SetSat; ties between channels keep the order r, g, b.
Rgb set_sat(const Rgb& c, float s) noexcept;

// Opacity as the compositors use it: clamped to [0, 1], NaN counts as 0.
float opacidad_efectiva(float opacidad) noexcept;
// The dissolve seed: the first eight bytes of the layer id, little-endian.
std::uint64_t semilla_disolver(const morvex_core::Id& id) noexcept;
// The dissolve threshold of canvas pixel g (row × width + column): the top 24 bits of a
// splitmix64 step, in [0, 1).
float umbral_dissolve(std::uint64_t semilla, std::uint64_t g) noexcept;

// Blends straight-alpha f32 source pixels (one per window pixel) into the accumulator with
// the layer's mode, opacity, mask (one byte per window pixel) and clip base; answers the
// layer's coverage (its effective alpha per pixel).
std::vector<float> fundir_buffer(std::span<float> acc, const Ventana& ventana,
                                 std::span<const float> fuente, const morvex_core::Capa& capa,
                                 std::optional<std::span<const std::uint8_t>> mascara,
                                 std::optional<std::span<const float>> clip);

// Applies an adjustment layer to the first `pixeles` pixels of the accumulator: the adjusted
// 8-bit colour is mixed into the unquantised one by opacity × mask × clip. Operations that
// are not per-pixel colour changes (blur, opacity, mirrors) leave it as it is.
void aplicar_ajuste(std::span<float> acc, std::size_t pixeles, const morvex_core::OpLocal& op,
                    float opacidad, std::optional<std::span<const std::uint8_t>> mascara,
                    std::optional<std::span<const float>> clip);

// The one quantisation: round(clamp(v) · 255), halves away from zero, NaN to 0.
std::vector<std::uint8_t> cuantizar(std::span<const float> valores);
std::uint8_t cuantizar_valor(float v) noexcept;

// W · H pixels of one colour; W · H bytes of one value.
std::vector<std::uint8_t> buffer_solido(std::uint32_t ancho, std::uint32_t alto,
                                        const morvex_core::Color& color);
std::vector<std::uint8_t> buffer_mascara(std::uint32_t ancho, std::uint32_t alto,
                                         std::uint8_t valor);

}  // namespace morvex_render
