#pragma once
// Boxes of one-byte-per-pixel masks (selection masks, layer masks): where the non-zero bytes
// are and how many there are.
#include <cstdint>
#include <optional>
#include <span>

#include "model.hpp"

namespace morvex::ops::vectores {

struct MedidaMascara {
  std::optional<model::CajaPx> caja;  // x1 and y1 exclusive; none when nothing is set
  std::uint64_t n = 0;                       // non-zero bytes
};

// One pass over a mask of ancho × alto bytes, row-major. A mask of another length (compared in
// 64 bits) or an empty size measures as nothing set, so it is never read past its end.
MedidaMascara medir_mascara(std::span<const std::uint8_t> mascara, std::uint32_t ancho, std::uint32_t alto);

// The box of the non-zero bytes; none for an empty size, another length or an all-zero mask.
std::optional<model::CajaPx> bbox_de_mascara(std::span<const std::uint8_t> mascara, std::uint32_t ancho,
                                                    std::uint32_t alto);

}  // namespace morvex::ops::vectores
