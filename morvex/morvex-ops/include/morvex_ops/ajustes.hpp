#pragma once
// The pixel operations behind derived and compound layers: one canvas-sized RGBA8 buffer
// (straight alpha, row-major, W × H × 4 bytes) in, a new one out; the input is never changed.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "morvex_core/capa.hpp"
#include "morvex_core/filtro.hpp"
#include "morvex_core/pixel.hpp"
#include "morvex_ops/error.hpp"
#include "morvex_tiles/almacen.hpp"

namespace morvex_ops {

// HSL (each in [0, 1]) to R | G << 8 | B << 16: the colour conversion of the hue and
// saturation adjustments.
using morvex_core::pixel::hsl_a_rgb;

// How far a local adjustment carries its input: the one place the regeneration and the
// adjustment itself ask. A pixel of the result reads only the input's pixels within `radio` of it
// on each side (a mirror's, those around its mirror image, `radio` 0); none when every pixel may
// read every other (a blur past the sampled kernel). `claro_da_claro`: a clear pixel whose
// neighbours within the reach are clear stays clear (a blur, the mirrors, the colour operations
// that map (0, 0, 0, 0) to itself; not an invert or a brightness, which colour clear pixels).
struct Alcance {
  std::optional<std::uint32_t> radio;
  bool espejo_h = false, espejo_v = false;
  bool claro_da_claro = false;
};
Alcance alcance_local(const morvex_core::OpLocal& op);

// One of the eleven local adjustments. A buffer that is not W × H × 4 bytes is refused with
// `TamanioRgba`; nothing else fails.
std::expected<std::vector<std::uint8_t>, Error> aplicar_op_local(const morvex_core::OpLocal& op,
                                                                 std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t ancho, std::uint32_t alto);

// A document filter over the mother buffer, run tile by tile on windows grown by the filter's
// margin (read from the store's tiles, never the whole buffer), so the pixels are those of a
// whole-canvas run; a filter of unbounded reach runs on the whole buffer. `BufferFaltante`
// with the mother's hash when it cannot be read; `FiltroSinGeometria` when the filter does not
// run.
std::expected<std::vector<std::uint8_t>, Error> filtrar_madre(const morvex_core::filtro::Filtro& filtro,
                                                              morvex_tiles::AlmacenEnMemoria& almacen,
                                                              const morvex_core::Digest& madre, std::uint32_t ancho,
                                                              std::uint32_t alto);

// The same over a store that is only read (from several threads at once, say): a mother that
// the filter reads whole (a filter of unbounded reach) must already be materialised.
std::expected<std::vector<std::uint8_t>, Error> filtrar_madre(const morvex_core::filtro::Filtro& filtro,
                                                              const morvex_tiles::AlmacenEnMemoria& almacen,
                                                              const morvex_core::Digest& madre, std::uint32_t ancho,
                                                              std::uint32_t alto);

// A document filter over a whole buffer, its own region as the element and the crop.
std::expected<std::vector<std::uint8_t>, Error> aplicar_filtro(const morvex_core::filtro::Filtro& filtro,
                                                               std::span<const std::uint8_t> rgba, std::uint32_t ancho,
                                                               std::uint32_t alto);

// The per-pixel boolean of two buffers paired by position (union paints `a` over `b`); the
// shorter length wins. Never fails.
std::vector<std::uint8_t> booleano(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
                                   morvex_core::OpBooleano op);

}  // namespace morvex_ops
