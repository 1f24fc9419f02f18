/*
 * Connects mask and clipboard messages to the operations that do the work. Each arm takes the
 * model by move, changes it in place and hands it back. Where an operation can change the
 * document, its answer decides whether `cerrar_si` closes the history step. The two mask-painting
 * arms touch only model fields and the status text.
 */
#include "ops/seleccion/mascaras_mensajes.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "brazos.hpp"
#include "ops/seleccion/mascaras.hpp"
#include "ops/seleccion/portapapeles.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::seleccion::mensajes_mascaras {

using brazos::cerrar_si;

model::Model agregar_mascara(model::Model&& m) {
  // The answer is kept in a statement of its own, so the operation has finished with the model
  // before it is moved into `cerrar_si`. The other arms that close a step do the same.
  const bool cambio = seleccion::agregar_mascara(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model mascara_de_seleccion(model::Model&& m) {
  const bool cambio = seleccion::agregar_mascara_de_seleccion(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model invertir_mascara(model::Model&& m) {
  const bool cambio = seleccion::invertir_mascara(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model quitar_mascara(model::Model&& m) {
  const bool cambio = seleccion::quitar_mascara(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model aplicar_mascara(model::Model&& m) {
  const bool cambio = seleccion::aplicar_mascara(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model alternar_editar_mascara(model::Model&& m) {
  // Flips the flag without looking at whether the active layer has a mask; turning it on also
  // shows the value the brush will use.
  m.editando_mascara = !m.editando_mascara;
  m.estado = m.editando_mascara
                 ? vandu_localize::t_args("morvex-mask-edit", {{"valor", std::to_string(m.valor_mascara)}})
                 : std::string("editando contenido");
  return std::move(m);
}

model::Model valor_mascara(model::Model&& m, const model::msg::ValorMascara& e) {
  // Added in 64 bits and clamped before narrowing, so the value stops at the ends instead of
  // wrapping: 250 + 10 gives 255, and 3 - 10 gives 0.
  const std::int64_t v = std::clamp<std::int64_t>(std::int64_t{m.valor_mascara} + e.delta, 0, 255);
  m.valor_mascara = static_cast<std::uint8_t>(v);
  m.estado = vandu_localize::t_args("morvex-mask-value", {{"valor", std::to_string(v)}});
  return std::move(m);
}

model::Model copiar(model::Model&& m) {
  seleccion::copiar_seleccion(m);
  return std::move(m);
}

model::Model cortar(model::Model&& m) {
  const bool cambio = seleccion::cortar_seleccion(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model pegar(model::Model&& m) {
  const bool cambio = seleccion::pegar_portapapeles(m);
  return cerrar_si(std::move(m), cambio);
}

}  // namespace morvex::ops::seleccion::mensajes_mascaras
