#pragma once
// How the arms of the canvas tools turn a gesture's view-local point into image pixels: the
// viewport's mapping with the model's canvas, zoom and pan, then the floor of each coordinate,
// saturated to the signed or the unsigned 32-bit range (NaN is 0) by `platform::numeric::saturar`.
// Every tool arm maps through here, so a click lands on the same pixel whichever tool takes it.
#include <array>
#include <cstdint>
#include <optional>

#include "model.hpp"

namespace morvex::gesto {

using PuntoImagen = std::array<double, 2>;

// None where the viewport's mapping is undefined (no view or canvas area, no positive scale).
std::optional<PuntoImagen> a_imagen(const model::Model& m, float x, float y, float w, float h);
model::PuntoPx con_signo(const PuntoImagen& p);
// A point left of or above the canvas becomes column or row 0.
std::array<std::uint32_t, 2> sin_signo(const PuntoImagen& p);
// `a_imagen` then `con_signo`.
std::optional<model::PuntoPx> pixel(const model::Model& m, float x, float y, float w, float h);

}  // namespace morvex::gesto
