/*
 * Forwards picker events to `hotkeys` and document switches and closes to `morvex::documentos`,
 * passing the model through by move.
 */
#include "ops/documentos/mensajes.hpp"

#include <utility>

#include "documentos.hpp"
#include "hotkeys.hpp"

namespace morvex::ops::documentos::mensajes {

namespace fp = quandor_module_file_picker;

model::Model picker(model::Model&& m, model::msg::Picker& e) {
  return hotkeys::aplicar_picker(std::move(m), std::move(e.msg));
}

model::Model archivos_picker(model::Model&& m, model::msg::ArchivosPicker& e) {
  return hotkeys::recibir_archivos(std::move(m), std::move(e));
}

model::Model abrir_picker(model::Model&& m) {
  // Raised before the move below, so the picker code receives the model with it already set.
  m.picker_abre_documento = true;
  return hotkeys::aplicar_picker(std::move(m), fp::PickerMsg{fp::PickerMsg::Noop{}});
}

model::Model cambiar(model::Model&& m, const model::msg::CambiarDocumento& e) {
  // With three documents open and 0 active, index 0 toggles the drawer, 2 switches and leaves it
  // open, 3 changes nothing.
  if (e.indice == m.doc_activo) {
    m.cajon_docs_abierto = !m.cajon_docs_abierto;
  } else if (e.indice < m.docs.size()) {
    morvex::documentos::cambiar_de_documento(m, e.indice);
    m.cajon_docs_abierto = true;
  }
  return std::move(m);
}

model::Model cerrar(model::Model&& m, const model::msg::CerrarDocumento& e) {
  morvex::documentos::cerrar_documento(m, e.indice);
  return std::move(m);
}

}  // namespace morvex::ops::documentos::mensajes
