#pragma once
// How much of the stack the edit commands walk, for tests that check how an action's work grows
// with the layers without timing it.
#include <cstdint>

namespace morvex_core::comando {

// How many layers the calling thread's layer deletions (`EliminarCapa`, `eliminar_capas`) have
// walked over, each pass over the stack counting every layer in it.
std::uint64_t capas_recorridas_al_borrar();

}  // namespace morvex_core::comando
