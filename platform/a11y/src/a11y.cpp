#include "platform/a11y.hpp"

#include "atspi.hpp"

namespace platform::a11y {

std::optional<EventosPendientes> AdaptadorGrabador::update_if_active(const std::function<TreeUpdate()>& build) {
  updates_.push_back(build());
  // One batch per update; raising it counts, so tests can tell it was raised after the update.
  return EventosPendientes{[r = raised_] { ++*r; }};
}

void AdaptadorGrabador::solicitar(Evento e) const {
  if (sender_) sender_(std::move(e));
}

std::unique_ptr<Adaptador> para_ventana(Sender sender, std::uint64_t window_id) {
  if (auto direccion = atspi::direccion_bus())
    if (auto a = atspi::conectar(std::move(*direccion), std::move(sender), window_id)) return a;
  return std::make_unique<AdaptadorNulo>();
}

}  // namespace platform::a11y
