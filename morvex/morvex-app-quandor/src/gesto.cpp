#include "gesto.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "viewport.hpp"

namespace morvex::gesto {

namespace {
template <class T>
T piso(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<T>(
      std::clamp(std::floor(v), double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
}
}  // namespace

std::optional<PuntoImagen> a_imagen(const model::Model& m, float x, float y, float w, float h) {
  return viewport::local_a_imagen(x, y, w, h, m.lienzo.ancho, m.lienzo.alto, m.zoom, m.pan.first, m.pan.second);
}

model::PuntoPx con_signo(const PuntoImagen& p) { return {piso<std::int32_t>(p[0]), piso<std::int32_t>(p[1])}; }

std::array<std::uint32_t, 2> sin_signo(const PuntoImagen& p) {
  return {piso<std::uint32_t>(p[0]), piso<std::uint32_t>(p[1])};
}

}  // namespace morvex::gesto
