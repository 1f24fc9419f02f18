#pragma once
// The file picker's and the open documents' arms of the message handler.
#include "model.hpp"
#include "msg/documentos.hpp"

namespace morvex::ops::documentos::mensajes {

model::Model picker(model::Model&& m, model::msg::Picker& e);
// A batch of the picker's files from the walk on a worker.
model::Model archivos_picker(model::Model&& m, model::msg::ArchivosPicker& e);
// The document rail's "+": the chosen file opens as a new document.
model::Model abrir_picker(model::Model&& m);
// The active document's index opens or closes the document drawer; another one is switched to.
model::Model cambiar(model::Model&& m, const model::msg::CambiarDocumento& e);
model::Model cerrar(model::Model&& m, const model::msg::CerrarDocumento& e);

}  // namespace morvex::ops::documentos::mensajes
