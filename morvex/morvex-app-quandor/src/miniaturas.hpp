#pragma once
// Layer thumbnails made on a worker where a document has many: start-up makes those of the
// layers at the top of the stack (the first rows of the layers panel) before the first frame
// and leaves the rest to a worker, whose thumbnails arrive as one message and are the bytes
// `compose::sincronizar_thumbs` makes (the same function over copies of the same tiles). Until
// then a layer's row shows the empty thumbnail box, as for a layer without one.
#include <cstddef>
#include <cstdint>

#include "model.hpp"
#include "msg.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::model::msg {
struct ResultadoMiniaturas {
  std::uint32_t ancho = 0, alto = 0;  // the canvas they were made for
  Miniaturas miniaturas, miniaturas_mascara;
};
}  // namespace morvex::model::msg

namespace morvex::miniaturas {

// The thumbnails made on the UI thread before a worker takes the rest: some 3 ms each, so a
// share that keeps the start well within a frame budget of a few tenths of a second, and more
// rows than the layers panel shows at once.
inline constexpr std::size_t kEnElHilo = 48;

// The thumbnails of the model's layers and masks, as `compose::sincronizar_thumbs` makes them,
// with those past the first `kEnElHilo` missing (from the top of the stack down) handed to a
// worker through `h` when it delivers and their tiles can be copied for it; recorded in
// `m.miniaturas_en_curso`. Answers whether a worker was started.
// `en_el_hilo`: how many of the missing ones are made here before a worker takes the rest.
bool sincronizar(model::Model& m, const quandor_ui::Handle& h, std::size_t en_el_hilo = kEnElHilo);

// On any thread, for a document not yet in a model (start-up's, opened on a worker): the
// thumbnails `sincronizar` would make on the UI thread, so that `sincronizar(m, h, 0)` on the
// model that takes the document hands only the rest to its worker.
void adelantar(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
               model::Miniaturas& miniaturas, model::Miniaturas& miniaturas_mascara);

// The worker's message: its thumbnails join the model's for the hashes the layers still show,
// while the canvas has the size they were made for (and a stowed document's, the document having
// been left meanwhile); when it is the run in course the run is over, and whatever is still
// missing is made as `compose::sincronizar_thumbs` makes it.
model::Model recibir(model::Model&& m, model::msg::MiniaturasListas&& r);

// After the window has closed: waits for a worker still making thumbnails.
void esperar();

}  // namespace morvex::miniaturas
