#pragma once
// Colour arithmetic of adjustment layers on 8-bit straight-alpha RGBA buffers.
#include <array>
#include <cstdint>
#include <span>

#include "morvex_core/capa.hpp"

namespace morvex_core::pixel {

// Applies a colour adjustment to R, G and B of every whole pixel (alpha and a trailing partial
// pixel untouched) and answers true; Blur, Opacidad and the mirrors need the image geometry,
// change nothing and answer false.
bool ajustar_rgb_inplace(const OpLocal& op, std::span<std::uint8_t> rgba);

// The monotone curve through the points as a table: entry i is the output byte for input i.
std::array<std::uint8_t, 256> lut_curva(std::span<const PuntoCurva> puntos);

// `Saturacion{factor}` a pixel at a time, as first written: the loop the eight-lane one that
// `ajustar_rgb_inplace` takes is tested against, byte for byte.
void saturacion_escalar(std::span<std::uint8_t> rgba, float factor);

// HSL → RGB bytes packed with red in the lowest byte, then green, then blue.
std::uint32_t hsl_a_rgb(float h, float s, float l);

// The per-channel table of an adjustment whose result depends on each channel alone
// (Invertir, Brillo, Contraste, Niveles, Curvas); none for the others.
bool tabla_por_canal(const OpLocal& op, std::array<std::uint8_t, 256>& tabla);

}  // namespace morvex_core::pixel
