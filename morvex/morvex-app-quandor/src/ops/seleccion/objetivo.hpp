#pragma once
// What the operations on the selected pixels share: the active layer's pixels taken out for a
// change, and the change put back through the history.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "model.hpp"
#include "morvex_paint/geometria.hpp"

namespace morvex::ops::seleccion {

struct PixelesCapa {
  model::Id capa{};
  model::Digest hash{};
  std::vector<std::uint8_t> bytes;  // a copy, width × height × 4 (empty when not asked for)
};

// The selection rectangle cut to the canvas, for the operations that need a selection that
// meets the canvas and an active layer: none with `morvex-no-sel-drag`, then
// `morvex-no-layer-selected`, then `morvex-sel-outside-canvas`.
std::optional<model::CajaPx> rect_en_lienzo(model::Model& m);

// A copy of the active layer's pixels. None with `morvex-no-layer-selected` without an active
// layer and `morvex-layer-derived` for a layer that is not its own; none without a text when
// the id names no layer or its bytes are missing or not width × height × 4 long.
std::optional<PixelesCapa> pixeles_de_la_activa(model::Model& m, bool copiar = true);

// Stores the new pixels (hashed against the old buffer, so only what differs is hashed again)
// and, when the hash changed, records the content replacement, marks what is derived from the
// layer stale and recomposes. An unchanged hash records nothing and sets no text; a refusal
// leaves the history's text.
enum class Registro : std::uint8_t { Hecho, SinCambio, Rechazado };
Registro registrar_pixeles(model::Model& m, const PixelesCapa& antes, std::vector<std::uint8_t> nuevos);

// The store's bytes when they are exactly canvas width × height × `bpp` (counted in 64 bits).
std::optional<std::span<const std::uint8_t>> traer_de(model::Model& m, const model::Digest& hash, std::uint32_t bpp);
// A buffer of w × h pixels at `bpp` bytes each, the product taken in 64 bits.
inline bool largo_ok(std::span<const std::uint8_t> b, std::uint32_t w, std::uint32_t h, std::uint32_t bpp) {
  return std::uint64_t{b.size()} == std::uint64_t{w} * h * bpp;
}

// Every layer's pixels (4 bytes a pixel) and mask (1 byte) made anew by `rehacer` from the
// canvas-sized buffers, read in place as pieces (the store's whole copy, else its tiles), then
// written through the history; a layer whose buffer is missing or of the wrong length is left
// as it is. For the changes of the whole canvas (crop, quarter turn): the new buffers are
// `ancho` × `alto` and are tiled so, and the caller resizes the canvas afterwards. Several
// buffers are remade at once on threads of their own, so `rehacer` must be safe to call
// concurrently.
using Rehacer = std::function<std::vector<std::uint8_t>(std::span<const morvex_paint::Pieza>, std::uint32_t bpp)>;
void rehacer_capas(model::Model& m, std::uint32_t ancho, std::uint32_t alto, const Rehacer& rehacer);
// The two halves of `rehacer_capas`. The first needs no model, only the canvas and a store it
// reads (a worker's copy will do): every new buffer made and prepared for the store (hashed,
// tiled in the new geometry when `en_baldosas`, the store's tiling when the work began), a
// layer's pixels followed by its mask. The second stores them and writes them through the
// history in that order.
struct BufferRehecho {
  model::Id id{};
  std::uint32_t bpp = 4;
  morvex_tiles::AlmacenEnMemoria::Preparado nuevo;
};
std::vector<BufferRehecho> preparar_capas(const morvex_core::Lienzo& lienzo,
                                          const morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                                          std::uint32_t alto, bool en_baldosas, const Rehacer& rehacer);
void escribir_capas(model::Model& m, std::vector<BufferRehecho>&& hechos);
// One canvas-sized buffer of `bpp` bytes a pixel remade so and prepared for the store, kept
// whole besides its tiles; none when the store holds no such buffer.
std::optional<morvex_tiles::AlmacenEnMemoria::Preparado> preparar_buffer(
    const morvex_tiles::AlmacenEnMemoria& almacen, const model::Digest& hash, std::uint32_t W, std::uint32_t H,
    std::uint32_t bpp, std::uint32_t ancho, std::uint32_t alto, const Rehacer& rehacer);
// `rehacer_capas` for a quarter turn: the buffers turned side by side, each held whole only
// until its tiles for the turned sides are cut.
void girar_capas(model::Model& m, bool horario);

// The composite of the canvas such a change makes, when it is the kept composite remade by the
// same `rehacer` (4 bytes a pixel, into `ancho` × `alto`): the kept one is the CPU's image of
// the canvas as it is, and no dissolve layer ties its pattern to the pixels' places (every other
// pixel is composed from that pixel of each layer alone). Null otherwise.
model::Imagen compuesto_rehecho(const model::Model& m, std::uint32_t ancho, std::uint32_t alto, const Rehacer& rehacer);
// Its two halves: whether the kept composite may be remade so, and the remaking of a composite
// of W × H (null for a null one or one of another length), which needs no model.
bool compuesto_rehacible(const model::Model& m);
model::Imagen compuesto_rehecho_de(const model::Imagen& compuesto, std::uint32_t W, std::uint32_t H,
                                   std::uint32_t ancho, std::uint32_t alto, const Rehacer& rehacer);

}  // namespace morvex::ops::seleccion
