/*
 * Boxes an editor message by moving it in, and unboxes one by copying what is found.
 */
#include "mensaje.hpp"

namespace morvex::mensaje {

quandor_compositor::Message a_mensaje(model::Msg&& m) { return quandor_compositor::Message(std::move(m)); }

std::optional<model::Msg> de_mensaje(const quandor_compositor::Message& m) {
  if (const auto* p = m.como<model::Msg>()) return *p;
  return std::nullopt;
}

}  // namespace morvex::mensaje
