#pragma once
// A derived buffer made again only where its mother's change can reach it.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "morvex_core/capa.hpp"
#include "morvex_ops/error.hpp"
#include "morvex_tiles/almacen.hpp"

namespace morvex_ops::parcial {

// `base` is the buffer a filter made of the mother's previous content and `cambios` the windows
// where the mother's content differs from that one; the answer is the whole new buffer, equal to
// the filter of the mother's whole current buffer. None when `t` is no filter of bounded reach
// (the caller makes the whole buffer; local operations go by `trozos_locales`).
std::optional<std::expected<std::vector<std::uint8_t>, Error>> regenerar(
    const morvex_core::TransformacionPixel& t, const morvex_tiles::AlmacenEnMemoria& almacen,
    const morvex_core::Digest& madre, const morvex_core::Digest& base, std::span<const morvex_tiles::Ventana> cambios,
    std::uint32_t ancho, std::uint32_t alto);

// A local operation's new bytes over the reach of `cambios`: each piece is the whole of its
// window `donde` (a window of the canvas), and pasting the pieces over `base` in order gives
// what `regenerar` answers. None when the reach cannot be bounded or `t` is no local operation.
struct Trozo {
  morvex_tiles::Ventana donde;
  std::vector<std::uint8_t> bytes;
};
std::optional<std::expected<std::vector<Trozo>, Error>> trozos_locales(const morvex_core::TransformacionPixel& t,
                                                                       const morvex_tiles::AlmacenEnMemoria& almacen,
                                                                       const morvex_core::Digest& madre,
                                                                       std::span<const morvex_tiles::Ventana> cambios,
                                                                       std::uint32_t ancho, std::uint32_t alto);
// Pastes the pieces, in order, into a canvas-wide buffer of 4 bytes a pixel.
void pegar_trozos(std::span<std::uint8_t> salida, std::uint32_t ancho, std::span<const Trozo> trozos);

// The canvas pixels the filter's result can be other than clear in: its region rounded out, cut
// at the canvas.
morvex_tiles::Ventana region_en_lienzo(const morvex_core::filtro::Filtro& filtro, std::uint32_t ancho,
                                       std::uint32_t alto);

// A filter run over a clear canvas from a mother clear outside `contenido`: the pieces that can
// be other than clear, inside the filter's region (outside it the result is clear): for a filter
// of bounded reach that leaves clear windows clear, the tiles whose grown windows meet the
// content; for one that makes something from nothing, every tile of the region; for one of
// unbounded reach, the region as one piece. Pasted over a clear buffer they give what the
// filter of the whole mother gives.
std::optional<std::expected<std::vector<Trozo>, Error>> trozos_filtro(const morvex_core::filtro::Filtro& filtro,
                                                                      const morvex_tiles::AlmacenEnMemoria& almacen,
                                                                      const morvex_core::Digest& madre,
                                                                      std::span<const morvex_tiles::Ventana> contenido,
                                                                      std::uint32_t ancho, std::uint32_t alto);

// The filter's tiles whose grown windows meet `cambios`, filtered again over a copy of `base`.
std::expected<std::vector<std::uint8_t>, Error> filtrar_cambios(const morvex_core::filtro::Filtro& filtro,
                                                                const morvex_tiles::AlmacenEnMemoria& almacen,
                                                                const morvex_core::Digest& madre,
                                                                const morvex_core::Digest& base,
                                                                std::span<const morvex_tiles::Ventana> cambios,
                                                                std::uint32_t ancho, std::uint32_t alto);

}  // namespace morvex_ops::parcial
