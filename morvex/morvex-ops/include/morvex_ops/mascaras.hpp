#pragma once
// Layer masks read from pictures: what a drawn clip path or mask becomes on the canvas.
#include <cstdint>
#include <span>
#include <vector>

namespace morvex_ops {

enum class LecturaMascara : std::uint8_t {
  Alfa,        // the picture's coverage
  Luminancia,  // its luminance times its coverage
};

// One byte per pixel of a straight-alpha RGBA picture (4 bytes a pixel): its alpha, or its
// luminance (0.2125 R + 0.7154 G + 0.0721 B of the sRGB values, as CSS masking reads them) times
// its alpha, rounded to nearest.
std::vector<std::uint8_t> mascara_de_imagen(std::span<const std::uint8_t> rgba, LecturaMascara lectura);

// Each byte of `a` times the one of `b` at the same place, over 255, rounded to nearest: the
// two masks applied one after the other. `b` shorter than `a` leaves the rest of `a` as it is.
void multiplicar_mascara(std::span<std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace morvex_ops
