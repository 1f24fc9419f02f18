#include "mensaje.hpp"

namespace morvex::mensaje {

quandor_compositor::Mensaje a_mensaje(model::Msg&& m) { return quandor_compositor::Mensaje(std::move(m)); }

std::optional<model::Msg> de_mensaje(const quandor_compositor::Mensaje& m) {
  if (const auto* p = m.como<model::Msg>()) return *p;
  return std::nullopt;
}

}  // namespace morvex::mensaje
