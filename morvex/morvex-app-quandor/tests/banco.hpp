#pragma once
// The bench every editor test stands on: a model started without a window in a private
// working directory, a message handle that collects what timers and workers deliver, a
// runner that feeds messages through `update`, and builders of small canvases.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "model.hpp"
#include "msg.hpp"
#include "quandor_ui/handle.hpp"
#include "quandor_widget_text_editor_core/clipboard.hpp"

namespace morvex::banco {

// A fresh directory under the system's temporary directory, removed with everything in it.
class DirTemporal {
 public:
  DirTemporal();
  ~DirTemporal();
  DirTemporal(const DirTemporal&) = delete;
  DirTemporal& operator=(const DirTemporal&) = delete;
  const std::filesystem::path& ruta() const { return ruta_; }

 private:
  std::filesystem::path ruta_;
};

// Messages delivered through a handle, from any thread, in arrival order.
class Buzon {
 public:
  // A handle of the callback form that puts every editor message into this box.
  quandor_ui::Handle handle() const;
  std::size_t pendientes() const;
  std::optional<model::Msg> sacar();
  // Waits until at least `n` messages are waiting or `tope` has passed; answers whether they are.
  bool esperar(std::size_t n, std::chrono::steady_clock::duration tope) const;
  // Waits (at most `tope`) for a message that `es` picks, and takes it out of its place.
  std::optional<model::Msg> sacar_cuando(const std::function<bool(const model::Msg&)>& es,
                                         std::chrono::steady_clock::duration tope);

 private:
  struct Cola {
    mutable std::mutex m;
    mutable std::condition_variable cv;
    std::deque<model::Msg> mensajes;
  };
  std::shared_ptr<Cola> cola_ = std::make_shared<Cola>();
};

// The model as start-up makes it for the arguments (by default the demonstration canvas),
// inside its own working directory (the process's, while the bench lives) with an empty
// runtime directory (no AI daemon) and an in-memory system clipboard.
class Banco {
 public:
  explicit Banco(std::vector<std::string> args = {"morvex"});
  // The same as the window starts it: the start-up file opened on a worker (its document
  // awaited and taken here), stale layers regenerated on a worker whose result arrives through
  // the bench's handle.
  struct EnFondo {};
  Banco(std::vector<std::string> args, EnFondo);
  // The same, left as the first frame finds it: with a start-up file, the stand-in, the
  // document's message still to come through the bench's handle.
  struct Cargando {};
  Banco(std::vector<std::string> args, Cargando);
  // Around a model made elsewhere (a builder's), with the same directories and clipboard.
  explicit Banco(model::Model m);
  ~Banco();
  Banco(const Banco&) = delete;
  Banco& operator=(const Banco&) = delete;

  model::Model m;
  Buzon buzon;
  quandor_ui::Handle handle;

  // One message through `update` with the collecting handle.
  void enviar(model::Msg mensaje);
  void correr(std::vector<model::Msg> mensajes);
  // Feeds every waiting message through `update`, including those that handling them
  // delivers at once; answers how many ran.
  std::size_t drenar();
  // Waits (at most `tope`) for `n` delivered messages, then drains.
  std::size_t esperar_y_drenar(std::size_t n, std::chrono::steady_clock::duration tope = std::chrono::seconds(30));

  quandor_widget_text_editor_core::MemClipboard& portapapeles() { return *portapapeles_; }
  const std::filesystem::path& trabajo() const { return trabajo_.ruta(); }

 private:
  void preparar();
  DirTemporal trabajo_;
  DirTemporal runtime_;
  std::filesystem::path anterior_;
  quandor_widget_text_editor_core::MemClipboard* portapapeles_ = nullptr;
};

// A model on a small canvas, built layer by layer. Every builder returns the new layer's id;
// layers go on top unless a group is named as parent.
class Lienzo {
 public:
  explicit Lienzo(std::uint32_t ancho = 8, std::uint32_t alto = 8);

  model::Id raster(std::string nombre, model::Color color, std::optional<model::Id> padre = std::nullopt);
  model::Id grupo(std::string nombre);
  // An adjustment layer: no pixels of its own (its hash names no buffer).
  model::Id ajuste(std::string nombre, morvex_core::OpLocal op, std::optional<model::Id> padre = std::nullopt);
  // A raster layer with a uniform mask of the given coverage.
  model::Id con_mascara(std::string nombre, model::Color color, std::uint8_t cobertura);
  // Inverted from the mother; stale until the model is made.
  model::Id derivada(std::string nombre, const model::Id& madre);
  // Computed from the mother by `t`; stale until the model is made.
  model::Id derivada(std::string nombre, const model::Id& madre, morvex_core::TransformacionPixel t);
  // A rectangle (x0, y0)–(x1, y1) filled with the colour; its pixels are that rectangle.
  model::Id vector(std::string nombre, model::Color color, float x0, float y0, float x1, float y1);
  // A text layer whose pixels are a plain fill (the text itself is not rasterised here).
  model::Id texto(std::string nombre, std::string texto, float tamano = 12);

  // The model with the stale layers computed, composed, with thumbnails and histogram, the
  // history's base on the result, and the given layer (by default the top one) active.
  model::Model modelo(std::optional<model::Id> activa = std::nullopt) &&;

  std::vector<std::uint8_t> uniforme(model::Color c) const;

 private:
  morvex_core::Lienzo lienzo_;
  morvex_tiles::AlmacenEnMemoria almacen_;
};

// What a refused operation must leave as it was: the canvas and the history.
struct Foto {
  morvex_core::Digest huella;
  std::size_t pasos;
  bool abierto;
};
Foto foto(const model::Model& m);
// Expects the model to match the snapshot (one failure per field that differs).
void sin_cambios(const model::Model& m, const Foto& f);

// The same document, sharing nothing with the first but its (immutable) images, with the
// painting settings and the selection copied: for running one gesture two ways.
model::Model gemelo(const model::Model& a);
// An image's bytes; none for no image.
std::vector<std::uint8_t> bytes_de(const model::Imagen& img);
// Straight RGBA of w × h whose every channel varies with x, y and `semilla`, its alpha from
// `alfa_minimo` up: a layer no uniform-colour shortcut applies to.
std::vector<std::uint8_t> patron(std::uint32_t w, std::uint32_t h, std::uint32_t semilla, std::uint8_t alfa_minimo);
// A buffer's bytes as the document's store holds them; none when it holds no such buffer.
std::vector<std::uint8_t> bytes_de(model::Model& m, const model::Digest& h);

// The full pass on the CPU compositor alone (its composite then taken for the CPU's, which the
// fast paths start from); the process composes GPU first again afterwards.
void pasada_en_cpu(model::Model& m);
// Expects the model's composite, histogram and thumbnails to equal those made from scratch.
void como_de_cero(model::Model& m);
// Whether the composite was patched (a revision of an earlier image) rather than made anew.
bool parcheado(const model::Model& m);
// One RGBA pixel of a canvas-sized buffer of the store; all zero outside it or without it.
model::Color pixel_de(model::Model& m, const model::Digest& h, std::uint32_t x, std::uint32_t y);
// The layers' names, bottom first.
std::vector<std::string> nombres(const model::Model& m);

// One default-made message of every case, in the cases' order.
std::vector<model::Msg> un_mensaje_por_caso();

}  // namespace morvex::banco
