#pragma once
// After every change to the active canvas: ready the store, drop what nothing reaches,
// regenerate stale derived layers (recorded in the open history step), compose, count the
// histogram and refresh the thumbnails.
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <variant>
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
// The buffers whose trees the store keeps without their whole copies (the active layer's
// buffer and mask), so that an edit in place of them needs only the whole copy made again.
std::vector<Digest> hashes_con_arbol(const Model& m);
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

// Whether `compuesto` is the CPU compositor's image of the canvas `cache.compuesto_cpu` names, of the
// canvas's size (the canvas itself may have changed since).
bool compuesto_de_cpu_vigente(const model::Model& m);
// Whether, besides, that canvas is the canvas as it is now and painting is incremental: the
// composite a whole-canvas change (a quarter turn, a crop, a flatten) may start from.
bool compuesto_de_cpu_del_lienzo(const model::Model& m);

// What the kept composite showed when an edit began, taken before the edit: a change confined
// to areas is patched into it only while it was the picture of the canvas the edit started from.
struct Partida {
  std::uint64_t imagen = 0;         // the kept composite's id, 0: none
  bool exacta = false;              // the CPU's image of exactly that canvas
  bool misma_composicion = false;   // of a canvas that composes the same (`compuesto_de_cpu_del_lienzo`)
};
Partida partida(const model::Model& m);

// What an edit changed, as its caller knows it. Every case has the full pass (store readied,
// what nothing reaches dropped, stale layers regenerated and recorded, composed, histogram
// counted, thumbnails refreshed) as its reference: a faster way is taken only where it gives
// the same composite, histogram and thumbnails.
namespace cambio {
// Anything: the full pass. `componer` composes in place of the process's compositor (tests
// inject a failing one); a composite it makes is never taken for the CPU's.
struct Todo {
  Componedor componer;
};
// Buffers replaced where the store can tell by their tiles where they differ (undo, redo, a
// history jump, a fill, a free transform's step): only those rectangles are composed again
// into the kept composite, the histogram moving by their old and new counts. A change of size,
// layer list or settings takes the full pass. `historia`: the canvas is one the history brought
// back, whose buffers the store can often relate to those shown by the in-place edits between
// them (a stroke undone or redone): their windows stand for the comparison.
struct Contenidos {
  bool historia = false;
};
// A painting step on one layer's buffer (or mask) inside `areas` (disjoint, inside the canvas),
// taken with the `partida` before it: the areas, and where the layers computed from it changed
// when they are made again, are composed into the kept composite. A full pass after it composes
// on the CPU, so that the next step can patch again.
struct Pintura {
  Partida partida;
  std::vector<morvex_core::CajaPx> areas;
};
// A change that can alter the composite only inside `areas` (disjoint, inside the canvas) of the
// canvas the edit started from (`partida`): those areas are composed again, unless the
// regeneration changed the canvas the change left.
struct Areas {
  Partida partida;
  std::vector<morvex_core::CajaPx> areas;
};
// Layer `capa` inserted (a selection copied to a layer, a new vector or text layer), perhaps with
// other buffers changed in the same step: only the tiles where the new layer is not fully clear
// and those where other buffers changed are composed again; an insert that changes a clipping
// base, a group or an adjustment takes the full pass.
struct Insercion {
  model::Id capa;
};
// The settings of layer `capa` alone (opacity, blend mode, visibility, clipping): while the last
// step changed only that layer's settings too (a drag, a run of clicks), the f32 accumulators
// of the stacks below the layer are made once (or kept from the previous such step while they
// still serve) and the layer and what lies above it are blended over them.
// `sigue`: the step continues a run of changes to this layer alone, so the accumulators are made
// without waiting for the last closed step to show it.
struct Ajustes {
  model::Id capa;
  bool sigue = false;
};
// A step of a derived layer's parameter (its content changes, the layers below it do not): a
// layer visible in a part is patched where its tiles changed, any other composed over the
// accumulators below it (`sigue`: the step continues a drag of that parameter).
struct Parametro {
  model::Id capa;
  bool sigue = false;
};
// A whole-canvas change whose composite the caller made from the one `compuesto_de_cpu_del_lienzo`
// allowed (a quarter turn, a crop, a flatten): while the regeneration leaves the canvas as the
// change left it, `compuesto` becomes the composite with `histograma` (counted from it when
// none); a null `compuesto`, or a regeneration that moved pixels, takes the full pass.
struct Conocido {
  model::Imagen compuesto;
  std::optional<model::Histograma> histograma;
};
// A document made active again: while its canvas is still the one `guardada` shows, its
// composite, histogram and thumbnails are taken back instead of being made again.
struct Retorno {
  model::ComposicionGuardada guardada;
};
}  // namespace cambio
using Cambio = std::variant<cambio::Todo, cambio::Contenidos, cambio::Pintura, cambio::Areas, cambio::Insercion,
                            cambio::Ajustes, cambio::Parametro, cambio::Conocido, cambio::Retorno>;

// Brings the canvas, its composite, histogram and thumbnails up to date after `cambio`.
void actualizar(model::Model& m, Cambio cambio);

// Lets go of the composite kept for toggling a layer's visibility back (the idle watcher's
// call, from its thread); whether one is kept.
void soltar_otra_cara() noexcept;
bool hay_otra_cara();
// Waits for the spare buffer being made for a toggle back, if one is (tests, benchmarks).
void esperar_repuesto();
// The shown composite is held elsewhere too (an export writing it): the next edit cannot write
// over it, so a spare of its length is made off this thread for that edit unless one is kept.
void repuesto_para(const model::Imagen& compuesto);

// A whole composition of the canvas as it is now, made off this thread, becomes the model's
// composite with its counts (and the accumulators it was made over, while they serve); `otra_cara`
// (a visibility toggle's composite from before) is kept for toggling back while toggling back is
// one layer's visibility again.
void tomar_compuesto(model::Model& m, model::Imagen compuesto, const model::Histograma& histograma,
                     std::shared_ptr<const morvex_render::AcumuladoBajo> acumulado,
                     std::optional<model::ComposicionGuardada> otra_cara);

// What the model shows, for the document's return: none without a composite whose canvas is known.
std::optional<model::ComposicionGuardada> guardar_composicion(const model::Model& m);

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

// What nothing reaches dropped from the store now, whatever it has grown by since the last
// collection: at the end of a stroke, whose samples' buffers no step reaches.
void recolectar(model::Model& m);

// Drops the thumbnails of hashes no layer uses and makes the missing 22×22 ones.
void sincronizar_thumbs(model::Model& m);
// The same over a canvas and its store (a worker's copies); hashes in `pendientes` (thumbnails a
// worker is making) are left for it.
void sincronizar_miniaturas(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
                            model::Miniaturas& miniaturas, model::Miniaturas& miniaturas_mascara,
                            const model::HashesPendientes* pendientes = nullptr);
// One buffer's thumbnail as `sincronizar_thumbs` makes it (a layer's content, a mask); none when
// the store holds neither its tiles nor a canvas-sized copy.
model::Imagen miniatura_de_contenido(const morvex_tiles::AlmacenEnMemoria& almacen, const model::Digest& hash,
                                     std::uint32_t ancho, std::uint32_t alto);
model::Imagen miniatura_de_mascara(const morvex_tiles::AlmacenEnMemoria& almacen, const model::Digest& hash,
                                   std::uint32_t ancho, std::uint32_t alto);

}  // namespace morvex::compose
