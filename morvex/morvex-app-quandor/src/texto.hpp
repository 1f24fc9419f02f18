#pragma once
// The pixels of a text layer: its text laid out in lines with the embedded Inter Regular and
// blended in its colour over a transparent canvas.
#include <cstdint>
#include <vector>

#include "morvex_core/vector.hpp"

namespace morvex::texto {

// W × H × 4 bytes, straight-alpha RGBA8, row-major. The size is drawn clamped to 4..512 pixels
// (4 when it is not a number); x is every line's left edge and y the top of the first line's
// ascender. Only a line feed breaks lines; characters the font lacks are drawn with its
// placeholder glyph; no kerning. Whatever falls outside the canvas is clipped. Never fails: a
// canvas beyond the engine's buffer limits gives an empty buffer, as vector layers do.
std::vector<std::uint8_t> rasterizar_texto(const morvex_core::ParamsTexto& params, std::uint32_t ancho,
                                           std::uint32_t alto);

}  // namespace morvex::texto
