#pragma once
// The GPU compositor: the CPU compositor's layer walk and formulas in compute shaders, with
// its own Vulkan device. The canvas is cut into bands of whole rows so that no storage
// binding passes 128 MiB; all bands go in one submission and are read back into one image.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morvex_core/lienzo.hpp"
#include "morvex_render/error.hpp"
#include "morvex_tiles/almacen.hpp"
#include "platform/codecs.hpp"

namespace morvex_render_gpu {

using morvex_core::Digest;

namespace casos::error {
struct SinAdaptador {
  bool operator==(const SinAdaptador&) const = default;
};
// The only device there is draws on the processor (Mesa's lavapipe): the fallback adapter,
// taken only when `MORVEX_GPU_SOFTWARE=1` asks for it.
struct AdaptadorSoftware {
  std::string nombre;  // the device's name
  bool operator==(const AdaptadorSoftware&) const = default;
};
struct RequestDevice {
  std::string texto;  // the GPU API's error
  bool operator==(const RequestDevice&) const = default;
};
struct BufferFaltante {
  Digest hash{};
  bool operator==(const BufferFaltante&) const = default;
};
struct TamanioRgba {
  std::uint64_t esperado = 0;
  std::uint64_t encontrado = 0;
  Digest hash{};
  bool operator==(const TamanioRgba&) const = default;
};
struct TamanioMascara {
  std::uint64_t esperado = 0;
  std::uint64_t encontrado = 0;
  Digest hash{};
  bool operator==(const TamanioMascara&) const = default;
};
struct LienzoVacio {
  bool operator==(const LienzoVacio&) const = default;
};
// The submission, its wait or a mapping of the result failed (the GPU work could not be
// done or read back).
struct Readback {
  bool operator==(const Readback&) const = default;
};
// Any other failure of the window read.
struct Recorte {
  std::string texto;
  bool operator==(const Recorte&) const = default;
};
}  // namespace casos::error

struct Error : std::variant<casos::error::SinAdaptador, casos::error::RequestDevice,
                            casos::error::BufferFaltante, casos::error::TamanioRgba,
                            casos::error::TamanioMascara, casos::error::LienzoVacio,
                            casos::error::Readback, casos::error::Recorte,
                            casos::error::AdaptadorSoftware> {
  using variant::variant;
  using SinAdaptador = casos::error::SinAdaptador;
  using AdaptadorSoftware = casos::error::AdaptadorSoftware;
  using RequestDevice = casos::error::RequestDevice;
  using BufferFaltante = casos::error::BufferFaltante;
  using TamanioRgba = casos::error::TamanioRgba;
  using TamanioMascara = casos::error::TamanioMascara;
  using LienzoVacio = casos::error::LienzoVacio;
  using Readback = casos::error::Readback;
  using Recorte = casos::error::Recorte;

  // "no se encontró un adaptador GPU", "request_device falló: …", "buffer faltante: hash
  // [..]", "lienzo vacío (0 píxeles)", "mapeo de readback falló", …
  std::string mensaje() const;
  std::string to_string() const { return mensaje(); }

  bool operator==(const Error&) const = default;
};

// The three buffer cases keep their fields; every other render error becomes `Recorte`
// carrying its text.
Error del_render(const morvex_render::Error& e);

// A run of whole canvas rows: the canvas index of its first pixel and its pixel count.
struct Band {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const Band&) const = default;
};

// Bands of `filas` rows (at least 1), the last one shorter.
std::vector<Band> bandas_de_filas(std::uint32_t ancho, std::uint32_t alto, std::uint32_t filas);

class Compositor {
 public:
  // What one storage binding may cover, and the workgroups of one grid dimension: the
  // minimum every Vulkan device guarantees, whatever the device's real limits.
  static constexpr std::uint64_t kLimiteStorage = 134'217'728;
  static constexpr std::uint32_t kLimiteWorkgroups = 65'535;

  // A device of its own: a hardware GPU if there is one. A device of type CPU (lavapipe)
  // counts as the software fallback, which is not forced: `AdaptadorSoftware`, unless the
  // environment holds `MORVEX_GPU_SOFTWARE=1` (the parity tests and benchmarks set it).
  static std::expected<Compositor, Error> nuevo();

  Compositor(Compositor&&) noexcept;
  Compositor& operator=(Compositor&&) noexcept;
  ~Compositor();

  std::uint64_t limite_storage() const noexcept { return kLimiteStorage; }

  // Bands of as many rows as fit 7/8 of the storage limit at 16 bytes per pixel
  // (7,340,032 pixels), at least one row each; none for a canvas without rows.
  static std::vector<Band> calcular_bandas(std::uint32_t ancho, std::uint32_t alto);

  // The composite as straight-alpha RGBA8, ancho × alto, rows top to bottom. The bands must
  // cover the canvas rows in order; one longer than the binding limit allows is composed in
  // pieces (with the same pixels).
  std::expected<platform::codecs::RgbaImage, Error> componer_con_bandas(
      const morvex_core::Lienzo& lienzo, const morvex_tiles::FuenteBuffers& fuente,
      std::vector<Band> bandas);

  // The device and pipelines; opaque outside this component.
  struct Impl;
  explicit Compositor(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// The editor's compositor: made on the first composition, once per process. When it cannot
// be made, one line goes to standard error ("morvex: compositor GPU no disponible (…); uso
// CPU") and the CPU compositor serves from then on; a GPU composition that fails is redone on
// the CPU without a word. GPU compositions from several threads take turns.
class CeldaCompositor {
 public:
  using Fabrica = std::function<std::expected<Compositor, Error>()>;
  explicit CeldaCompositor(Fabrica fabrica = &Compositor::nuevo);

  std::expected<platform::codecs::RgbaImage, morvex_render::Error> componer(
      const morvex_core::Lienzo& lienzo, const morvex_tiles::FuenteBuffers& fuente);
  // Whether a compositor exists (makes it on the first call).
  bool en_gpu();

 private:
  Compositor* compositor();
  Fabrica fabrica_;
  std::once_flag una_vez_;
  std::optional<Compositor> compositor_;
  std::mutex turno_;  // the device is used by one composition at a time
};

// The process's cell.
CeldaCompositor& celda_global();

}  // namespace morvex_render_gpu
