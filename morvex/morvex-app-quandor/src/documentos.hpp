#pragma once
// The open documents. The active one lives in the model's own fields; every other one keeps
// its canvas, buffer store, history, folded groups, selection, view and active layer in its
// entry of `docs`. Nothing of a stowed document is shared with the active one.
#include <cstddef>

#include "model.hpp"

namespace morvex::documentos {

// Stows the active document into its entry: the owned values are moved out (a 1×1 empty
// canvas, an empty store and a new history are left behind), the small ones copied. An open
// history step is closed first, so what was left open undoes as a step of its own document.
void estibar(model::Model& m);
// Makes the stowed document i active, ends every interaction of the previous one and
// recomposes. Nothing for an index past the end or an entry without stowed state.
void zarpar(model::Model& m, std::size_t i);
// Switches to document i ("documento · <title>"); nothing for the active one or past the end.
void cambiar_de_documento(model::Model& m, std::size_t i);
// Closes document i, keeping at least one open; the next one (else the previous one) becomes
// active when i was the active one.
void cerrar_documento(model::Model& m, std::size_t i);

// A freshly loaded document, ready to append to `docs`: a new history over its canvas, no
// selection, zoom 1, no pan, the given layer active.
model::EstadoDoc estado_nuevo(morvex_core::Lienzo lienzo, morvex_tiles::AlmacenEnMemoria almacen,
                              std::optional<model::Id> activa);

}  // namespace morvex::documentos
