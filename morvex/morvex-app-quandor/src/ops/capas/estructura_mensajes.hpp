#pragma once
// The message handler's arms for the layer structure operations: each runs its operation on
// the active layer (or the message's payload) and closes the step only when it changed
// something; a file added as layers also shows a toast either way.
#include <cstdint>

#include "model.hpp"
#include "msg/capas.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::ops::capas::mensajes_estructura {

model::Model agregar_relleno(model::Model&& m);
model::Model combinar_abajo(model::Model&& m, const model::msg::CombinarAbajo& e);
model::Model agregar_sombra(model::Model&& m);
// Operation 0 union, 1 intersection, 2 difference, with the active layer on top.
model::Model booleano(model::Model&& m, std::uint8_t operacion);
model::Model alternar_booleano_vivo(model::Model&& m);
model::Model seleccion_a_capa(model::Model&& m);
model::Model texto_a_vector(model::Model&& m);
model::Model texto_sobre_forma(model::Model&& m);
model::Model agregar_desde_archivo(model::Model&& m, const model::msg::AgregarDesdeArchivo& e,
                                   const quandor_ui::Handle& h);

}  // namespace morvex::ops::capas::mensajes_estructura
