/*
 * Maps the free transform's box into image pixels: each box point is taken relative to the centre,
 * scaled, rotated, then placed at the centre plus the translation.
 */
#include "ops/vectores/puntos_transform.hpp"

#include <cmath>

namespace morvex::ops::vectores {

GeometriaTransform puntos_transform(const model::EstadoTransform& t, double k) {
  const double hx = (t.caja[2] - t.caja[0]) / 2.0, hy = (t.caja[3] - t.caja[1]) / 2.0;
  const double c = std::cos(t.angulo), s = std::sin(t.angulo);
  const double bx = t.centro[0] + t.traslacion[0], by = t.centro[1] + t.traslacion[1];
  auto en_imagen = [&](double lx, double ly) -> Punto2 {
    const double u = t.escala[0] * lx, v = t.escala[1] * ly;
    return {bx + u * c - v * s, by + u * s + v * c};
  };
  static constexpr std::array<std::array<double, 2>, 8> kUnidades{
      {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}}};
  GeometriaTransform g;
  for (std::size_t i = 0; i < kUnidades.size(); ++i) {
    const Punto2 local{kUnidades[i][0] * hx, kUnidades[i][1] * hy};
    // The local point stays unscaled because a scale drag divides the pointer's offset by it.
    g.asas[i] = {en_imagen(local[0], local[1]), local};
  }
  g.esquinas = {en_imagen(-hx, -hy), en_imagen(hx, -hy), en_imagen(hx, hy), en_imagen(-hx, hy)};
  g.arriba = g.asas[1].posicion;
  // The box's upward direction turned by the angle is (s, -c): at k = 0.5 and angle 0 the handle
  // lies 13 image pixels above.
  g.rotacion = {g.arriba[0] + 26.0 * k * s, g.arriba[1] - 26.0 * k * c};
  return g;
}

}  // namespace morvex::ops::vectores
