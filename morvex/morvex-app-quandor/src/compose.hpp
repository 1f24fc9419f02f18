#pragma once
// After every change to the active canvas: ready the store, drop what nothing reaches,
// regenerate stale derived layers (recorded in the open history step), compose, count the
// histogram and refresh the thumbnails.
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "model.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_ops/error.hpp"
#include "morvex_ops/regeneracion.hpp"

namespace morvex_render_gpu {
class CeldaCompositor;
}

namespace morvex::model {
// The buffers about to be read or written whole: the active layer's buffer and mask, the
// selection mask, the clipboard's buffer, the untransformed buffer of an open free transform.
std::vector<Digest> hashes_protegidos(const Model& m);
// The history's hashes, the canvas's, then the protected ones (repetitions kept).
std::vector<Digest> hashes_alcanzables(const Model& m);
}  // namespace morvex::model

namespace morvex::compose {

// Composes a canvas; null when no compositor produced an image.
using Componedor = std::function<model::Imagen(const morvex_core::Lienzo&, const morvex_tiles::AlmacenEnMemoria&)>;

// The process's GPU compositor cell, made on first use (one standard-error line and the CPU
// from then on when it cannot be made).
morvex_render_gpu::CeldaCompositor& compositor_gpu();
// GPU first, the CPU when the GPU path fails for this composition.
model::Imagen recomponer(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen);
// The CPU compositor alone, on `hilos` threads (0: the hardware's).
model::Imagen recomponer_en_cpu(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
                                unsigned hilos = 0);
// Makes `recomponer` compose on the CPU alone from now on in this process (a program that must
// compare composites byte for byte across paths that patch on the CPU); false: GPU first again.
void solo_cpu(bool si);

// The whole sequence, composing with `componer` (tests inject a failing one). The first form
// keeps `compuesto_cpu` when the composite came from the CPU compositor, the second never.
void aplicar_y_recomponer(model::Model& m);
void aplicar_y_recomponer(model::Model& m, const Componedor& componer);
// The sequence with the CPU compositor alone (on `hilos` threads, 0: the hardware's), keeping
// `compuesto_cpu`.
void aplicar_y_recomponer_en_cpu(model::Model& m, unsigned hilos = 0);

// The sequence for a change the store can measure (undo, redo, a history jump): while painting
// is incremental and `compuesto` is the CPU's image of the canvas it was last brought to, only
// the rectangles where that canvas's layer buffers and the new one's differ are composed again
// (the tile comparison), and the histogram moves by their old and new counts; a change of the
// size, the layer list or a layer's settings, or a buffer that cannot be compared, takes the
// whole sequence. Both give the same composite, histogram and thumbnails.
void aplicar_y_recomponer_cambios(model::Model& m);

// The sequence after layer `capa` was inserted (a selection copied to a layer, a new vector or
// text layer), perhaps with other buffers changed in the same step: while painting is
// incremental and `compuesto` is the CPU's image of the canvas it was last brought to, only the
// tiles where the new layer is not fully clear and those where other buffers changed are
// composed again, the histogram moving by their old and new counts; an insert that changes a
// clipping base, a group or an adjustment takes the whole sequence. Both give the same
// composite, histogram and thumbnails.
void aplicar_y_recomponer_insercion(model::Model& m, const model::Id& capa);

// The sequence after a change to the settings of layer `capa` alone (opacity, blend mode,
// visibility, clipping): on the CPU compositor with painting incremental, when the last step
// changed only that layer's settings too (a drag, a run of clicks), the f32 accumulators of the
// stacks below the layer are made once (or kept from the previous such step while they still
// serve) and the layer and what lies above it are blended over them; the same composite,
// histogram and thumbnails as the whole sequence.
// `sigue`: the step continues a run of changes to this layer alone (a slider's drag on a
// derived layer, whose content changes), so the accumulators are made without waiting for the
// last closed step to show it.
void aplicar_y_recomponer_capa(model::Model& m, const model::Id& capa, bool sigue = false);

// Whether `compuesto` is the CPU compositor's image of the canvas `compuesto_cpu` names, of the
// canvas's size (the canvas itself may have changed since).
bool compuesto_de_cpu_vigente(const model::Model& m);
// Whether, besides, that canvas is the canvas as it is now and painting is incremental: the
// composite a whole-canvas change (a quarter turn, a crop, a flatten) may start from.
bool compuesto_de_cpu_del_lienzo(const model::Model& m);

// The sequence for a change whose composite the caller knows already (made from the composite
// `compuesto_de_cpu_del_lienzo` allowed, as the change moved the canvas's pixels): when the
// regeneration leaves the canvas as the change left it (nothing was stale, or every layer it
// made has the bytes the change gave it), `conocido` becomes the composite with `histograma`
// (counted from it when none); otherwise the whole sequence. The same composite, histogram and
// thumbnails either way.
void aplicar_y_recomponer_conocido(model::Model& m, model::Imagen conocido,
                                   std::optional<model::Histograma> histograma);

// The sequence after a change that can alter the composite only inside `areas` (disjoint,
// inside the canvas) of the canvas the kept composite shows, which the caller checked was the
// canvas before the change (`compuesto_de_cpu_del_lienzo`): those areas are composed again into
// it, unless the regeneration changed the canvas the change left, which takes the whole sequence.
void aplicar_y_recomponer_en_areas(model::Model& m, std::vector<morvex_render::Rectangulo> areas);
// Composes the areas (disjoint, inside the canvas) into the kept composite as its next revision
// and moves the histogram by their old and new counts; the composite is then taken for the
// canvas's. False when a patch failed (the composite is then no longer taken for the canvas's).
bool parchear(model::Model& m, std::span<const morvex_render::Rectangulo> areas);

// What the model shows, for the document's return: none without a composite whose canvas is known.
std::optional<model::ComposicionGuardada> guardar_composicion(const model::Model& m);
// The sequence for a document made active again: store preparation, collection and the
// regeneration (with its status) as always; while the canvas is then still the one `guardada`
// shows, its composite, histogram and thumbnails are taken back instead of being made again.
void aplicar_y_mostrar(model::Model& m, model::ComposicionGuardada guardada);

// Regenerates the stale derived and compound layers of the canvas. A layer whose mother is
// gone and that cannot be computed without it keeps its last pixels and stays stale, and the
// other layers are still done. Answers copies of the regenerated layers in order.
// With `memoria`, a layer an earlier pass made is made again only where its mother changed.
std::expected<std::vector<morvex_core::Capa>, morvex_ops::Error> regenerar(
    morvex_core::Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, const pixel_drano_core::Proveedor& proveedor,
    model::MemoriaDerivadas* memoria = nullptr);
// The same with the pass's options; without a provider AI layers are left stale.
std::expected<std::vector<morvex_core::Capa>, morvex_ops::Error> regenerar(
    morvex_core::Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, const pixel_drano_core::Proveedor* proveedor,
    model::MemoriaDerivadas* memoria, const morvex_ops::OpcionesRegeneracion& opciones);
// `regenerar` on the model, then the new contents and origins recorded in the open step and
// the status set ("regeneradas N", "listo" or the error).
void regenerar_y_registrar(model::Model& m);

// Red, green and blue counts over every pixel; none without an image.
std::optional<model::Histograma> histograma_de(const model::Imagen& img);

// Drops the thumbnails of hashes no layer uses and makes the missing 22×22 ones.
void sincronizar_thumbs(model::Model& m);
// The same over a canvas and its store (a worker's copies).
void sincronizar_miniaturas(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
                            model::Miniaturas& miniaturas, model::Miniaturas& miniaturas_mascara);

}  // namespace morvex::compose
