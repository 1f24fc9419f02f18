#pragma once
// The tree of the buffer the next stroke paints, made on a worker. Between strokes a large layer
// is kept as its tiles alone, and its tree (the hashes a stroke's dab updates where it paints)
// only while it is the active one: a stroke on a layer just chosen, loaded or brought back by an
// undo would first lay out and hash the whole layer, or the leaves the undo changed, on the
// window's thread. While a painting tool is chosen, a worker makes that tree from a copy of the
// layer's tiles and the store takes it as it lands; a stroke that comes first makes it itself,
// as before.
#include "model.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::arbol_en_hilo {

// After an update: starts the worker when the active layer's buffer a stroke would paint (its
// mask while that is edited) is large, kept as tiles only and has no tree, a painting tool is
// chosen and no such worker runs.
void preparar(const model::Model& m, const quandor_ui::Handle& h);

// After the window has closed: waits for a worker still running.
void esperar();

}  // namespace morvex::arbol_en_hilo
