#pragma once
// The editor's keyboard shortcuts: the last step of the key hook.
#include <optional>

#include "model.hpp"
#include "msg.hpp"
#include "quandor_entrada/entrada.hpp"

namespace morvex::hotkeys {

// Reads the model only.
std::optional<model::Msg> hotkey_a_msg(const model::Model& m, const quandor_entrada::KeyEvent& tecla);

}  // namespace morvex::hotkeys
