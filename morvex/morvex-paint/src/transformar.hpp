#pragma once
// The free transform with its inner loop chosen by the caller, so the tests can hold the plain
// loop and the vector one to the same bytes on any processor.
#include <cstdint>
#include <span>
#include <vector>

#include "morvex_paint/geometria.hpp"

namespace morvex_paint::detalle {

// `avx2` runs the plain loop where the processor lacks AVX2, and on images of 2^31 pixels or
// more a side (its lanes hold 32-bit coordinates).
enum class ViaAfin { escalar, avx2 };

std::vector<std::uint8_t> transformar_afin_por(ViaAfin via, std::span<const std::uint8_t> buf, std::uint32_t ancho,
                                               std::uint32_t alto, const Afin& afin);
void transformar_afin_en_por(ViaAfin via, std::span<const std::uint8_t> buf, std::span<std::uint8_t> out,
                             std::uint32_t ancho, std::uint32_t alto, const CajaPx& caja, const Afin& afin);
// The scale the mapping uses: one too near zero is held at a thousandth, keeping its sign.
double limitar_escala(double s);

}  // namespace morvex_paint::detalle
