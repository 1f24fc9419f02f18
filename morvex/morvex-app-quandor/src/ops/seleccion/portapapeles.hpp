#pragma once
// The editor's own pixel clipboard: copy, cut and paste of the selected rectangle of the active
// layer. Each answers whether the document changed (copy: whether it copied), so the message
// handler knows when to close the history step.
#include "model.hpp"

namespace morvex::ops::seleccion {

// The clamped selection rectangle of the active layer into `portapapeles`; an all-transparent
// rectangle is refused and the clipboard keeps what it had. Records nothing.
bool copiar_seleccion(model::Model& m);
// Copy, then clear the selection on the layer; when the clear fails the copy stays and its
// reason is shown inside `morvex-copied-nocut`.
bool cortar_seleccion(model::Model& m);
// The clip as a new canvas-sized layer "pegado (w×h)" above the active layer, kept inside the
// canvas; pixels beyond its edges are dropped.
bool pegar_portapapeles(model::Model& m);

}  // namespace morvex::ops::seleccion
