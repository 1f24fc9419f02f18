#pragma once
// Start-up: the first `Model` from the arguments, the environment and the working directory,
// with no window needed.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model.hpp"
#include "msg/documentos.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::model::msg {
// What the worker made of the start-up file, as start-up makes it in place: the document (or
// the demonstration canvas under the file's name), its status line, the first composition with
// the stale layers as they can be shown, the thumbnails start-up makes before a worker takes
// the rest, and the histogram.
struct ResultadoCarga {
  morvex_core::Lienzo lienzo;
  morvex_tiles::AlmacenEnMemoria almacen;
  std::optional<Id> activa;
  std::string estado;
  // Whether the file opened; when not, the document is the demonstration canvas, under its own name.
  bool abierto = true;
  Imagen compuesto;
  std::optional<Histograma> histograma;
  Miniaturas miniaturas, miniaturas_mascara;
  exportar::FiltrosSvgFuera filtros_svg;
};
}  // namespace morvex::model::msg

namespace morvex::arranque {

struct Entorno {
  // The process arguments, the program name first.
  std::vector<std::string> args;
  // An environment variable's bytes, or none.
  std::function<std::optional<std::string>(std::string_view)> variable;
  // The working directory, or none when it cannot be obtained.
  std::optional<std::filesystem::path> directorio;
  // The file-picker walk's clock: it paces the batches a walk on a worker hands over.
  std::function<std::chrono::steady_clock::time_point()> reloj_recorrido = [] { return std::chrono::steady_clock::now(); };

  // The real process's: `args`, getenv and the current directory.
  static Entorno del_proceso(std::vector<std::string> args);
};

inline constexpr std::size_t kTopeArchivos = 50'000;

// The demonstration document: 512 × 320, one layer "fondo" with the gradient
// (⌊255x/512⌋, ⌊255y/320⌋, min(⌊(x+y)/2⌋, 255), 255).
struct Demo {
  morvex_core::Lienzo lienzo;
  morvex_tiles::AlmacenEnMemoria almacen;
  model::Id activa{};
};
Demo demo();

// "<XDG_RUNTIME_DIR>/pixel-drano.sock" when the variable is set and UTF-8, else
// "/tmp/pixel-drano.sock".
std::filesystem::path ruta_socket(const std::optional<std::string>& xdg_runtime_dir);

// The png, jpg, jpeg and svg files under the root, depth first, sorted by path components:
// links are never followed, names that are not UTF-8 or begin with "." and the folders
// "target", "node_modules" and "pkg" are skipped, at most `tope` paths.
std::vector<std::filesystem::path> listar_imagenes(const std::filesystem::path& raiz, std::size_t tope = kTopeArchivos);

// The same walk handing its files over as it goes: `entregar` gets batches, each sorted, one
// whenever `cada` has passed on `reloj` since the last, and the rest with `fin` set when the
// walk ends. Merged, the batches are exactly `listar_imagenes(raiz, tope)`.
void recorrer_imagenes(const std::filesystem::path& raiz, std::size_t tope, std::chrono::steady_clock::duration cada,
                       const std::function<std::chrono::steady_clock::time_point()>& reloj,
                       const std::function<void(std::vector<std::filesystem::path> lote, bool fin)>& entregar);

// Starts making the GPU compositor on a thread of its own (once per process): finding and
// opening a device costs 100 ms or more, which then overlaps the file's loading and the
// file walk instead of being added to the first composition, which waits for it.
void adelantar_compositor();

// Starts loading the start-up file (the argument after the program name) on a thread of its
// own, so that its decoding overlaps making the window and the GPU stack; `iniciar` takes what
// it loaded when it opens the same path, waiting for it if need be. While one load waits to be
// taken, another call does nothing.
void adelantar_carga(const std::vector<std::string>& args);

// The first model: the start-up file (or the demonstration canvas), its stale layers
// regenerated, the provider, the picker's list, the first composition, the history,
// thumbnails and histogram.
model::Model iniciar(const Entorno& entorno);
// The same, with work moved off the UI thread through `handle` when it delivers (the window's):
// the stale layers regenerated on a worker, their result arriving as a message
// (segundo_plano.hpp), and the picker's list walked on a worker, the model starting with none
// and the files arriving as messages (`msg::ArchivosPicker`).
// With a start-up file, the file is opened on a worker instead: `init` answers at once with an
// empty stand-in canvas (`m.carga` set, the status line and the canvas view saying which file
// opens) and the document arrives as `msg::DocumentoCargado`.
model::Model iniciar(const Entorno& entorno, const quandor_ui::Handle& handle);

// The worker's message: the document, its history's base, composite, thumbnails, histogram and
// status take the stand-in's place as `iniciar` makes them in place, and what start-up leaves
// to workers (the stale layers, the thumbnails past the first rows) starts. Dropped when it is
// not the load in course.
model::Model recibir(model::Model&& m, model::msg::DocumentoCargado&& d, const quandor_ui::Handle& h);
// The worker's progress meanwhile, under the stand-in's "abriendo …" line; dropped when it is not
// the load in course.
model::Model avanzar(model::Model&& m, const model::msg::AvanceCarga& a);

// While the start-up document is on its way: whether a message of the case at `caso` is handled
// (the menus, the view, the panels, the tool and its settings, the workers' results) rather
// than dropped (everything that would edit a document, which is not there yet).
bool atendido_durante_carga(std::size_t caso);

// The status line while the start-up file opens.
std::string texto_cargando(const std::filesystem::path& archivo);

// After the window has closed: waits for a start-up load still running.
void esperar();

// For tests: called on the thread that opens the start-up file, before it reads it (a latch
// that holds the load back). Without one, MORVEX_CERROJO_CARGA names a file (a FIFO) read to
// its end first, so that a window test can hold a real process's load.
void al_cargar(std::function<void()> f);

}  // namespace morvex::arranque
