/*
 * Builds two-stop linear and radial gradients, with colour a at offset 0 and colour b at offset 1.
 */
#include "morvex_core/vector.hpp"

namespace morvex_core {

Gradiente Gradiente::lineal(float x0, float y0, float x1, float y1, Color a, Color b) {
  return Lineal{x0, y0, x1, y1, {Parada{0.0f, a}, Parada{1.0f, b}}};
}

Gradiente Gradiente::radial(float cx, float cy, float radio, Color a, Color b) {
  return Radial{cx, cy, radio, {Parada{0.0f, a}, Parada{1.0f, b}}};
}

}  // namespace morvex_core
