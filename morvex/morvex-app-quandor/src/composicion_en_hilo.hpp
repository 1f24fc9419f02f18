#pragma once
// Whole-canvas compositions on a worker, as the quarter turn runs: an edit that needs the whole
// canvas composed again (an opacity or mode change, a flip, a merge, a layer moved or deleted)
// is applied to the document at once, its step closed and its thumbnails made, and a worker
// composes the canvas from copies that share the document's tiles. The composite from before the
// edit stays on screen until the new one lands; messages that would edit a document wait
// meanwhile, in their order, and run once it has landed (none is dropped). The window keeps
// answering: the view, the panels, the menus and the tool. An edit whose own pixels are large
// work (a merge down's two layers composed and stored) has them made on a worker the same way,
// and enters the document, its step closed, as they land.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "model.hpp"
#include "msg.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::model {
struct MensajesEnEspera {
  std::deque<Msg> mensajes;
};
}  // namespace morvex::model

namespace morvex::composicion_en_hilo {
// An edit whose pixels a worker makes before the edit enters the document (a merge down's two
// layers composed and stored). Run on the window's thread: true when the edit is in the
// document and its step is left to close.
using Edicion = std::function<bool(model::Model&)>;
}  // namespace morvex::composicion_en_hilo

namespace morvex::model::msg {
struct ResultadoComposicion {
  Imagen compuesto;  // none: the compositor failed or memory ran out
  Histograma histograma{};
  // The accumulators below the layer whose settings are being dragged, when they were asked for.
  std::shared_ptr<const morvex_render::AcumuladoBajo> acumulado;
  // An edit's instead (`lanzar_edicion`): what puts it in the document with the worker's
  // pixels, and what makes it again from the canvas as it is when that changed meanwhile.
  composicion_en_hilo::Edicion edicion, de_nuevo;
  // In turn 0 (no composition's): what a worker made beside the document, taken as it lands (a
  // buffer's tree for the store).
  std::function<void(model::Model&)> al_llegar;
};
}  // namespace morvex::model::msg

namespace morvex::composicion_en_hilo {

// From this many pixels (the canvas's times its layers) a whole composition goes to a worker:
// below it the composition takes a few milliseconds, less than a round trip through the loop.
inline constexpr std::uint64_t kPixelesEnHilo = std::uint64_t{4} << 20;
// Up to this many canvas pixels: the worker's composite stands beside the one shown until it
// lands, and a canvas near the size limit (a gigabyte a composite) composes in place, into the
// composite's own bytes, rather than hold two.
inline constexpr std::uint64_t kLienzoEnHilo = std::uint64_t{128} << 20;

// While one lives on this thread (the update of one message), compose's whole compositions of a
// large canvas are started on a worker through its handle; a null or inert handle composes in
// place. They nest: the innermost one holds.
class Permiso {
 public:
  explicit Permiso(const quandor_ui::Handle* h);
  ~Permiso();
  Permiso(const Permiso&) = delete;
  Permiso& operator=(const Permiso&) = delete;

 private:
  const quandor_ui::Handle* antes_;
};

// Compose's call, with the store readied and the stale layers regenerated: starts the whole
// composition of `m.lienzo` on a worker (with `acumular`, over the accumulators made below that
// layer, which come back with it) and records it in `m.composicion`; false (nothing done)
// without a permission, under `kPixelesEnHilo`, over `kLienzoEnHilo`, or while some layers are
// still being made.
bool lanzar(model::Model& m, const std::optional<model::Id>& acumular = std::nullopt);

// The edit's pixel work on a worker, in a composition's turn: `pixeles` runs there from copies
// and answers what puts the edit in the document, run once it lands while the canvas is still
// this one (`de_nuevo` otherwise); the step is then closed. Meanwhile the composite shown stays
// and edits wait, as behind a composition. False (nothing done) without a permission or over
// `kLienzoEnHilo`: the caller makes the edit in place.
bool lanzar_edicion(model::Model& m, std::function<Edicion()> pixeles, Edicion de_nuevo);

// Whether message case `caso` waits: a composition runs, or messages wait already (they keep
// their order), and the case would edit a document.
bool espera(const model::Model& m, std::size_t caso);
// Puts the message at the end of the queue.
void poner_en_espera(model::Model& m, model::Msg&& mensaje);
// The next waiting message, once no composition runs; none otherwise.
std::optional<model::Msg> siguiente(model::Model& m);
// Whether the waiting messages go on later, in a message posted through `h` (false: the handle
// delivers nothing, they run now).
bool seguir_despues(const model::Model& m, const quandor_ui::Handle& h);

// The worker's message: taken while it is the composition in course and the canvas is still the
// one it was given (the composite, its histogram and the accumulators then stand as the full pass
// in place leaves them); composed again when the canvas changed meanwhile (a regeneration landed);
// composed in place when the worker failed; dropped when it is an old composition's.
model::Model recibir(model::Model&& m, model::msg::ComposicionLista&& r);

// After the window has closed: waits for a composition still running.
void esperar();

// For tests: called on the worker before it composes (a latch that holds it). Without one,
// MORVEX_CERROJO_COMPOSICION names a FIFO read to its end first.
void al_componer(std::function<void()> f);

}  // namespace morvex::composicion_en_hilo
