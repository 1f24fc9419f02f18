#pragma once
// The active layer's mask (add white, from the selection rectangle, remove, apply to the
// alpha, invert) and two whole-document operations: quarter turns of the canvas and the
// flattening of the visible layers. Each records its edit, recomposes, sets `estado` and
// answers whether the document changed; a refusal leaves document and history alone.
#include "model.hpp"

namespace morvex::ops::seleccion {

bool agregar_mascara(model::Model& m);
// 255 inside the selection rectangle cut to the canvas, 0 elsewhere; replaces any mask.
bool agregar_mascara_de_seleccion(model::Model& m);
bool quitar_mascara(model::Model& m);
// alpha × mask / 255 (floor) on a layer of its own, then the mask removed, in one step.
bool aplicar_mascara(model::Model& m);
bool invertir_mascara(model::Model& m);

// Every layer and mask turned by 90°, the canvas's sides swapped, the selection turned with
// them, derived layers marked stale.
bool rotar_lienzo(model::Model& m, bool horario);
// The layers shown (the layer and every ancestor visible) composed into one new raster layer
// where the topmost of them was; a group goes only with all of its contents.
bool aplanar_capas_visibles(model::Model& m);
// How many layers the flatten takes now (what its button announces).
std::size_t cuantas_se_aplanan(const morvex_core::Lienzo& l);

}  // namespace morvex::ops::seleccion
