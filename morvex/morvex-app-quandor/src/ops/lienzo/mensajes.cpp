/*
 * Takes the model by rvalue, lets the operation edit it in place and hands it on to `cerrar_si`
 * with the answer, which is read in its own statement before the model is moved.
 */
#include "ops/lienzo/mensajes.hpp"

#include <utility>

#include "brazos.hpp"
#include "ops/lienzo/lienzo.hpp"

namespace morvex::ops::lienzo::mensajes {

using brazos::cerrar_si;

model::Model recortar_a_seleccion(model::Model&& m) {
  const bool cambio = lienzo::recortar_lienzo_a_seleccion(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model recortar_a_visible(model::Model&& m) {
  const bool cambio = lienzo::recortar_lienzo_a_visible(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model aplanar_visibles(model::Model&& m) {
  const bool cambio = lienzo::aplanar_capas_visibles(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model rotar_lienzo(model::Model&& m, const model::msg::RotarLienzo& e) {
  // The qualifier is needed: unqualified, the name would find this handler itself.
  const bool cambio = lienzo::rotar_lienzo(m, e.horario);
  return cerrar_si(std::move(m), cambio);
}

}  // namespace morvex::ops::lienzo::mensajes
