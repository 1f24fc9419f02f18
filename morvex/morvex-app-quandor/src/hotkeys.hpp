#pragma once
// The editor's keyboard shortcuts (the last step of the key hook) and the file picker's
// handling of its messages.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "model.hpp"
#include "msg.hpp"
#include "quandor_entrada/entrada.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::hotkeys {

// Reads the model only.
std::optional<model::Msg> hotkey_a_msg(const model::Model& m, const quandor_entrada::KeyEvent& tecla);

// A picker message: opens the picker when it is closed and the message is the open one (no
// action), else passes it to the open picker; a chosen file opens as a new document when
// `picker_abre_documento` was set, otherwise it is added to the active document as layers.
model::Model aplicar_picker(model::Model m, quandor_module_file_picker::PickerMsg mensaje);

// Walks the picker's folder on a worker; its files arrive through `handle` as
// `msg::ArchivosPicker` batches, at most one per 100 ms of `reloj`, the last with `fin`.
void recorrer_en_fondo(const std::filesystem::path& raiz, const quandor_ui::Handle& handle,
                       std::function<std::chrono::steady_clock::time_point()> reloj);
// A batch of the walk: merged into the sorted list; an open picker re-ranks and keeps the file
// it highlighted when that one is still ranked.
model::Model recibir_archivos(model::Model m, model::msg::ArchivosPicker lote);

}  // namespace morvex::hotkeys
