#pragma once
// The active layer's mask: add white, from the selection rectangle, remove, apply to the alpha,
// invert. Each records its edit, recomposes, sets `estado` and answers whether the document
// changed; a refusal leaves document and history alone.
#include "model.hpp"

namespace morvex::ops::seleccion {

bool agregar_mascara(model::Model& m);
// 255 inside the selection rectangle cut to the canvas, 0 elsewhere; replaces any mask.
bool agregar_mascara_de_seleccion(model::Model& m);
bool quitar_mascara(model::Model& m);
// alpha × mask / 255 (floor) on a layer of its own, then the mask removed, in one step.
bool aplicar_mascara(model::Model& m);
bool invertir_mascara(model::Model& m);

}  // namespace morvex::ops::seleccion
