// STAND-IN: no shortcut is bound yet; the table replaces this answer.
#include "hotkeys.hpp"

namespace morvex::hotkeys {

std::optional<model::Msg> hotkey_a_msg(const model::Model&, const quandor_entrada::KeyEvent&) { return std::nullopt; }

}  // namespace morvex::hotkeys
