#pragma once
// The editor's keyboard shortcuts (the last step of the key hook) and the file picker's
// handling of its messages.
#include <optional>

#include "model.hpp"
#include "msg.hpp"
#include "quandor_entrada/entrada.hpp"

namespace morvex::hotkeys {

// Reads the model only.
std::optional<model::Msg> hotkey_a_msg(const model::Model& m, const quandor_entrada::KeyEvent& tecla);

// A picker message: opens the picker when it is closed and the message is the open one (no
// action), else passes it to the open picker; a chosen file opens as a new document when
// `picker_abre_documento` was set, otherwise it is added to the active document as layers.
model::Model aplicar_picker(model::Model m, quandor_module_file_picker::PickerMsg mensaje);

}  // namespace morvex::hotkeys
