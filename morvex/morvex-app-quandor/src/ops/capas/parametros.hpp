#pragma once
// The tunable parameters of adjustment and derived layers: the control points of a curves
// adjustment (pressed, dragged and reset in the curve editor) and the numeric parameters of
// local adjustments and filter primitives (moved by sliders). No operation touches the layer
// itself: each works out the new adjustment or origin and sends it as a command, so the layer
// changes only when the history accepts it (an adjustment layer through `Ajustar`, a derived
// layer through `CambiarOrigen`, marked stale, and then the layers computed from it).
#include <cstdint>

#include "model.hpp"

namespace morvex::ops::capas {

// Within this distance (curve units) a press grabs a control point instead of adding one.
inline constexpr float kRadioAgarre = 0.06f;
// How close a dragged point may come to its neighbours in x.
inline constexpr float kSeparacionCurva = 0.001f;

// Press in the curve editor at the view-local point (x, y) of an editor w × h (y grows
// downwards there, upwards on the curve): grabs the nearest point closer than the grab radius
// (the first on ties) or inserts one in x order, keeps the grab in `curva_punto`, records the
// curve and recomposes. True when the press reached a curves layer.
bool curva_press(model::Model& m, const model::Id& capa, float x, float y, float w, float h);
// Moves the grabbed point by the view delta; the end points keep x = 0 and x = 1, the others
// stay 0.001 inside their neighbours, y within 0..1. True when a point moved (recorded, composed).
bool curva_arrastrar(model::Model& m, const model::Id& capa, float dx, float dy);
// The identity curve (0, 0), (1, 1). True when the layer is a curves layer.
bool curva_reset(model::Model& m, const model::Id& capa);
// Records the layer's curve as it stands (as `curva_press` does for a press that only grabs)
// and recomposes.
void marcar_stale_curva_y_recomponer(model::Model& m, const model::Id& capa);

// Adds the amount to the parameter within its range. False, with nothing sent, when the layer
// does not hold what the parameter edits or the value would not change. Does not recompose.
bool ajustar_parametro_derivada(model::Model& m, const model::Id& capa, model::ParametroSlider p, float cantidad);

// The local adjustment a layer carries: an adjustment layer's own, else a derived layer's
// local transformation; null for every other layer.
const morvex_core::OpLocal* op_local(const morvex_core::Capa& c) noexcept;

// The parameter's range (minimum, maximum).
std::pair<float, float> rango(model::ParametroSlider p) noexcept;

}  // namespace morvex::ops::capas
