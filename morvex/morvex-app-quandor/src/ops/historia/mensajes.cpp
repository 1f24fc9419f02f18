#include "ops/historia/mensajes.hpp"

#include <string>

#include "compose.hpp"
#include "historial.hpp"
#include "brazos.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::historia::mensajes {

namespace {

// "↶ undo · 1/2": the current step counted from one, over every step the tree holds.
std::string posicion(const model::Model& m) {
  return std::to_string(m.pasos.cursor + 1) + "/" + std::to_string(m.pasos.pasos.size());
}

// After the canvas was swapped for a stored one: the active layer may be gone. Only where the
// restored buffers differ from those the composite shows is composed again.
void restaurado(model::Model& m) {
  historial::ajustar_seleccion_tras_restaurar(m);
  compose::actualizar(m, compose::cambio::Contenidos{true});
}

}  // namespace

model::Model deshacer(model::Model&& m) {
  if (!historial::aplicar_undo(m)) {
    brazos::decir(m, vandu_localize::t("morvex-nothing-undo"));
    return std::move(m);
  }
  restaurado(m);
  brazos::decir(m, "↶ undo · " + posicion(m));
  return std::move(m);
}

model::Model rehacer(model::Model&& m) {
  if (!historial::aplicar_redo(m)) {
    brazos::decir(m, vandu_localize::t("morvex-nothing-redo"));
    return std::move(m);
  }
  restaurado(m);
  brazos::decir(m, "↷ redo · " + posicion(m));
  return std::move(m);
}

model::Model ir_a_paso(model::Model&& m, const model::msg::IrAPaso& e) {
  // An id from an old history view may name a step that was folded away, or none at all.
  std::optional<morvex_core::Lienzo> l;
  if (e.paso < m.pasos.pasos.size()) l = m.pasos.ir_a(static_cast<std::size_t>(e.paso));
  if (!l) {
    brazos::decir(m, vandu_localize::t("morvex-step-gone"));
    return std::move(m);
  }
  m.lienzo = std::move(*l);
  restaurado(m);
  const std::size_t total = m.pasos.pasos.empty() ? 0 : m.pasos.pasos.size() - 1;
  brazos::decir(m, vandu_localize::t_args("morvex-history-step",
                                         {{"id", std::to_string(e.paso)}, {"total", std::to_string(total)}}));
  return std::move(m);
}

model::Model recomponer(model::Model&& m) {
  compose::actualizar(m, compose::cambio::Todo{});
  return std::move(m);
}

}  // namespace morvex::ops::historia::mensajes
