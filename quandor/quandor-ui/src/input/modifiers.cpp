/*
 * Renders the modifier flags as one line of text, shared by the stream operator and the key
 * probe's mods field.
 */
#include "quandor_entrada/entrada.hpp"

namespace quandor_entrada {

std::string debug(const Modifiers& m) {
  auto b = [](bool v) { return v ? "true" : "false"; };
  return std::string("Modifiers { shift: ") + b(m.shift) + ", ctrl: " + b(m.ctrl) + ", alt: " + b(m.alt) +
         ", meta: " + b(m.meta) + " }";
}

std::ostream& operator<<(std::ostream& os, const Modifiers& m) { return os << debug(m); }

}  // namespace quandor_entrada
