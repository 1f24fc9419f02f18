/*
 * Turns a gesture's view-local point into image pixels in two steps, the viewport's fractional
 * mapping and then rounding down; a point without a mapping stays an empty result in `pixel` and
 * never becomes pixel 0.
 */
#include "gesto.hpp"

#include <cmath>

#include "platform/numeric.hpp"
#include "viewport.hpp"

namespace morvex::gesto {

namespace {
// For a signed T, -0.25 becomes -1 and stays off the canvas; a cast alone would give 0.
template <class T>
T piso(double v) {
  return platform::numeric::saturar<T>(std::floor(v));
}
}  // namespace

std::optional<PuntoImagen> a_imagen(const model::Model& m, float x, float y, float w, float h) {
  return viewport::local_a_imagen(x, y, w, h, m.lienzo.ancho, m.lienzo.alto, m.zoom, m.pan.first, m.pan.second);
}

model::PuntoPx con_signo(const PuntoImagen& p) { return {piso<std::int32_t>(p[0]), piso<std::int32_t>(p[1])}; }

std::array<std::uint32_t, 2> sin_signo(const PuntoImagen& p) {
  return {piso<std::uint32_t>(p[0]), piso<std::uint32_t>(p[1])};
}

std::optional<model::PuntoPx> pixel(const model::Model& m, float x, float y, float w, float h) {
  const auto q = a_imagen(m, x, y, w, h);
  if (!q) return std::nullopt;
  return con_signo(*q);
}

}  // namespace morvex::gesto
