#pragma once
// The open documents' and the file picker's messages. One case of `Msg` each (msg.hpp puts them in
// order).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <filesystem>
#include <vector>

#include "quandor_module_file_picker/file_picker.hpp"

namespace morvex::model::msg {
struct Picker {
  quandor_module_file_picker::PickerMsg msg;
};
struct CambiarDocumento {
  std::size_t indice = 0;
};
struct AbrirPicker {};
struct CerrarDocumento {
  std::size_t indice = 0;
};
// What a regeneration on a worker made (segundo_plano.hpp), for the turn it was started in.
struct ResultadoRegeneracion;
struct RegeneracionLista {
  std::uint64_t turno = 0;
  std::shared_ptr<const ResultadoRegeneracion> resultado;
};
// Thumbnails a worker made (miniaturas.hpp), for the turn it was started in.
struct ResultadoMiniaturas;
struct MiniaturasListas {
  std::uint64_t turno = 0;
  std::shared_ptr<const ResultadoMiniaturas> resultado;
};
// The start-up document a worker opened (arranque.hpp), for the turn it was started in. The
// worker's result is handed over once: the arm that takes it moves it out, and copies of the
// message share it (a whole document is not copied on the UI thread); a copy that comes after
// is an old turn's and is dropped.
struct ResultadoCarga;
struct DocumentoCargado {
  std::uint64_t turno = 0;
  std::shared_ptr<ResultadoCarga> resultado;
};
// How far the start-up file's worker has got (its shapes drawn of all, its layers made), for the
// turn it was started in.
struct AvanceCarga {
  std::uint64_t turno = 0;
  std::uint64_t formas = 0, total = 0, capas = 0;
};
// Files the picker lists, found by the walk on a worker: a sorted batch, `fin` on its last.
struct ArchivosPicker {
  std::vector<std::filesystem::path> lote;
  bool fin = false;
};
}  // namespace morvex::model::msg
