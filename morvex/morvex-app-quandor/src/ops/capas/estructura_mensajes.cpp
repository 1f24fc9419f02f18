/*
 * Turns layer structure messages into calls on the operations of the parent namespace. The model
 * is moved in, changed in place by the operation and moved out again; the bool an operation
 * returns decides whether its history step is closed here. Arms that need an active layer test for
 * it first, so without one they count as no change.
 */
#include "ops/capas/estructura_mensajes.hpp"

#include <utility>

#include "brazos.hpp"
#include "ops/capas/estructura.hpp"
#include "toasts.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::capas::mensajes_estructura {

using brazos::cerrar_si;

model::Model agregar_relleno(model::Model&& m) {
  const bool cambio = agregar_capa_relleno(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model combinar_abajo(model::Model&& m, const model::msg::CombinarAbajo& e) {
  // False does not always mean that nothing will happen: a large pair may have gone to a worker,
  // and that merge closes its own step when the pixels land.
  const bool cambio = combinar_capa_abajo(m, e.capa);
  return cerrar_si(std::move(m), cambio);
}

model::Model agregar_sombra(model::Model&& m) {
  // The qualifier is needed because this function's own name hides the operation's.
  const bool cambio = m.capa_activa && capas::agregar_sombra(m, *m.capa_activa);
  return cerrar_si(std::move(m), cambio);
}

model::Model booleano(model::Model&& m, std::uint8_t operacion) {
  const bool cambio = m.capa_activa && booleano_segun_perilla(m, *m.capa_activa, operacion);
  return cerrar_si(std::move(m), cambio);
}

model::Model alternar_booleano_vivo(model::Model&& m) {
  // Only flips the mode that later booleans follow; no command is recorded, so there is no step to
  // close.
  m.booleana_viva = !m.booleana_viva;
  m.estado = vandu_localize::t(m.booleana_viva ? "morvex-bool-live-msg" : "morvex-bool-baked-msg");
  return std::move(m);
}

model::Model seleccion_a_capa(model::Model&& m) {
  const bool cambio = duplicar_seleccion_a_capa(m);
  return cerrar_si(std::move(m), cambio);
}

model::Model texto_a_vector(model::Model&& m) {
  const bool cambio = m.capa_activa && convertir_texto_a_vector(m, *m.capa_activa);
  return cerrar_si(std::move(m), cambio);
}

model::Model texto_sobre_forma(model::Model&& m) {
  const bool cambio = m.capa_activa && texto_sobre_capa_abajo(m, *m.capa_activa);
  return cerrar_si(std::move(m), cambio);
}

model::Model agregar_desde_archivo(model::Model&& m, const model::msg::AgregarDesdeArchivo& e,
                                   const quandor_ui::Handle& h) {
  using quandor_widget_toast::Toast;
  const std::uint64_t id = brazos::tomar_id_toast(m);
  if (!agregar_capa_desde_archivo(m, e.ruta)) {
    // Copied out before the model is handed over, since the order in which call arguments are
    // evaluated is not fixed.
    std::string texto = m.estado;
    return toasts::push_toast(std::move(m), h, Toast::error(id, std::move(texto), toasts::kVida));
  }
  brazos::cerrar(m);
  std::string texto = vandu_localize::t_args("morvex-imported", {{"nombre", nombre_de_archivo(e.ruta, "imagen")}});
  return toasts::push_toast(std::move(m), h, Toast::success(id, std::move(texto), toasts::kVida));
}

}  // namespace morvex::ops::capas::mensajes_estructura
