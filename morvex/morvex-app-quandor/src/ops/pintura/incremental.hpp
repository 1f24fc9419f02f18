#pragma once
// The step every brush-like tool (brush, eraser, clone, heal) takes to change the active target
// within a known box and bring the canvas up to date. With `caminos_rapidos` on, the target
// is painted in place in the store (only the tiles and hash-tree leaves under the box are
// redone), the kept CPU composite is patched over the box (copied first while a view still holds
// it) and the histogram moves by the box's old and new counts; the thumbnails wait for
// `terminar_trazo`. A derived layer that must regenerate downstream, a composite the CPU did not
// make or that shows another canvas, or a patch that fails take the full pass instead. Off, every
// step copies the target and takes the full pass. Both give the same hashes, history, composite
// and histogram.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "model.hpp"
#include "morvex_core/caja_px.hpp"

namespace morvex::ops::pintura {

using morvex_core::CajaPx;

// What discs of `radio` centred anywhere on the segment from (x0, y0) to (x1, y1) can touch of a
// canvas of w × h.
CajaPx caja_de_segmento(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t radio,
                        std::uint32_t w, std::uint32_t h);

// The buffer a painting operation changes: the active layer's mask while it is being edited and
// it has one, else its pixels (only a layer of its own may take them). Its length is checked:
// W × H × 4, or W × H for a mask.
struct Destino {
  model::Id capa{};
  model::Digest hash{};
  bool mascara = false;
};
enum class Fallo : std::uint8_t { SinCapa, Derivada, SinBuffer };
std::expected<Destino, Fallo> elegir_destino(model::Model& m);

// Records `nuevo` as the target's buffer: a mask with `PonerMascara` (no staleness), pixels with
// `ReemplazarContenido` and the layers computed from it marked stale. False when the hash is the
// old one or the history refused the command.
bool registrar(model::Model& m, const Destino& d, const model::Digest& nuevo);

// Stores a whole new buffer for the target (as a delta against the old one, or not), records
// it and takes the full pass; false, with nothing recomposed, when nothing was recorded.
bool confirmar(model::Model& m, const Destino& d, std::vector<std::uint8_t> nuevo, bool delta);

// A fill or a gradient without a copy of the buffer: `editar` changes the bytes and answers the
// box (canvas pixels) outside which it changed none, or nothing when it changed none. Where the
// store keeps the target whole with its tree the edit happens there (only the tiles and tree
// leaves under the box are redone); otherwise on one copy, then `confirmar` with `delta`.
// Answers whether a change was recorded.
using Edicion = std::function<std::optional<CajaPx>(std::span<std::uint8_t>)>;
bool confirmar_editando(model::Model& m, const Destino& d, bool delta, const Edicion& editar);

// Changes the target through `pintar`, which gets the whole buffer (W × H × 4 bytes, or W × H
// for a mask) and may change it only inside `cajas` (a stroke's mirror copies each have their
// own), then records the change and brings the composite, histogram and derived layers up to
// date as described above. Answers whether a change was recorded. The callers close the
// history step.
using Pintor = std::function<void(std::span<std::uint8_t>)>;
bool pintar_destino(model::Model& m, const Destino& d, std::span<const CajaPx> cajas, const Pintor& pintar);

// At a stroke's end: the thumbnails the incremental steps left for later.
void terminar_trazo(model::Model& m);
// Lets the whole copies go that only the edit just ended needed: the layer stroked is kept as
// its tiles and its tree (the next stroke lays out only the bands it paints), its bands let go.
void soltar_enteras(model::Model& m);

}  // namespace morvex::ops::pintura
