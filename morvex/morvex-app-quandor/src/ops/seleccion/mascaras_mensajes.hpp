#pragma once
// The message handler's arms for the active layer's mask and for the pixel clipboard of the
// selection: each runs its operation and closes the step (no key) only when the document
// changed; copying records nothing and closes nothing, and the mask-painting switch and value
// only set what the brush paints with.
#include "model.hpp"
#include "msg/capas.hpp"

namespace morvex::ops::seleccion::mensajes_mascaras {

model::Model agregar_mascara(model::Model&& m);
model::Model mascara_de_seleccion(model::Model&& m);
model::Model invertir_mascara(model::Model&& m);
model::Model quitar_mascara(model::Model&& m);
model::Model aplicar_mascara(model::Model&& m);
// Mask painting on or off, with its text.
model::Model alternar_editar_mascara(model::Model&& m);
// The brush's mask value moved by the slider's travel since its previous report, kept in 0..255.
model::Model valor_mascara(model::Model&& m, const model::msg::ValorMascara& e);

model::Model copiar(model::Model&& m);
model::Model cortar(model::Model&& m);
model::Model pegar(model::Model&& m);

}  // namespace morvex::ops::seleccion::mensajes_mascaras
