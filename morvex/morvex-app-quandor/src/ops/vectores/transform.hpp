#pragma once
// Free transform of the active layer (move, scale about the box's centre, rotate), flipping
// the active layer and centring the active vector layer. Each drag resamples the layer's
// untransformed pixels, so repeated drags never blur it; the whole transform is one undo step.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "model.hpp"

namespace morvex::ops::vectores {

// Opens a free transform on the active layer (its own pixels only) around the box of its
// non-transparent pixels, else the whole canvas. False when one is already open or there is
// nothing to transform.
bool iniciar_transform(model::Model& m);
// A press in the view (x, y local, w × h its size): the rotation handle, else the nearest of
// the eight handles, else inside the box starts a drag; elsewhere nothing.
void transform_press(model::Model& m, float x, float y, float w, float h);
// A drag step in view pixels; re-renders the layer from its untransformed pixels.
void transform_arrastrar(model::Model& m, float dx, float dy);
// The pointer release: a drag in progress ends, the transform stays open.
void soltar_transform(model::Model& m);
// Applies the transform and closes its step. False when none was open.
bool confirmar_transform(model::Model& m);
// Puts the untransformed pixels back and closes the step. False when none was open.
bool cancelar_transform(model::Model& m);

// Before a message that changes the document: an open transform ends as a cancel does, so the
// next drag or cancel never writes pixels resampled from a buffer the document has left.
// `caso` is the message's case index; the transform's own and interface-only cases pass.
void terminar_transform_antes_de(model::Model& m, std::size_t caso);

// Mirrors a W × H RGBA8 buffer by whole pixels; empty when `px` is not W × H × 4.
std::vector<std::uint8_t> voltear_buffer(std::span<const std::uint8_t> px, std::uint32_t ancho, std::uint32_t alto,
                                         bool horizontal);
// True when the active layer changed.
bool voltear_capa_activa(model::Model& m, bool horizontal);
// Centres the active vector layer's anchors on the canvas along the chosen axes.
void alinear_vector_centro(model::Model& m, bool horizontal, bool vertical);

}  // namespace morvex::ops::vectores
