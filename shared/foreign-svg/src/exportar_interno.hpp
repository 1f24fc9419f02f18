#pragma once
// The steps of the SVG writer, for the tests.
#include <cstdint>
#include <span>
#include <string>

#include "foreign_svg/exportar.hpp"

namespace foreign_svg {

// Whole values as a 64-bit integer (saturating); otherwise four decimals, ties to even,
// trailing zeros and point removed: 3 → "3", 1.23456 → "1.2346", -0.00001 → "-0".
std::string fmt_f(float v);

std::string stops_svg(std::span<const morvex_core::Parada> paradas);

// Appends the nodes at the nesting level: their elements to `cuerpo`, the gradients and
// filters they need to `defs`, numbered by `contador`.
void emitir(std::span<const NodoSvg> nodos, std::uint32_t nivel, std::uint32_t ancho, std::uint32_t alto,
            std::string& defs, std::string& cuerpo, std::uint64_t& contador);

}  // namespace foreign_svg
