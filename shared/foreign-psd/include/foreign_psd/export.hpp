#pragma once
// The canvas written as a layered PSD (version 1, 8-bit RGB, raw channels): one layer record
// per layer with its full-canvas pixels, then the merged image that the CPU compositor makes.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "morvex_core/lienzo.hpp"
#include "morvex_tiles/almacen.hpp"
#include "platform/sys.hpp"

namespace foreign_psd {

namespace casos::export_error {
struct LienzoDegenerado {
  std::uint32_t ancho = 0, alto = 0;
  bool operator==(const LienzoDegenerado&) const = default;
};
struct LienzoDemasiadoGrande {
  std::uint32_t ancho = 0, alto = 0;
  bool operator==(const LienzoDemasiadoGrande&) const = default;
};
struct BufferFaltante {
  std::string capa;
  bool operator==(const BufferFaltante&) const = default;
};
struct TamanioCapa {
  std::string capa;
  std::uint64_t bytes = 0, esperado = 0;
  std::uint32_t ancho = 0, alto = 0;
  bool operator==(const TamanioCapa&) const = default;
};
struct MergedFallido {
  std::string causa;  // the compositor's text
  bool operator==(const MergedFallido&) const = default;
};
struct SinCapas {
  bool operator==(const SinCapas&) const = default;
};
// The layer count is a signed 16-bit field.
struct DemasiadasCapas {
  std::uint64_t capas = 0;
  bool operator==(const DemasiadasCapas&) const = default;
};
// The layer section's length is a 32-bit field.
struct SeccionDemasiadoLarga {
  std::uint64_t bytes = 0;
  bool operator==(const SeccionDemasiadoLarga&) const = default;
};
struct SinMemoria {
  bool operator==(const SinMemoria&) const = default;
};
struct Io {
  platform::sys::Error error;
  bool operator==(const Io& o) const { return error.code == o.error.code && error.context == o.error.context; }
};
}  // namespace casos::export_error

struct ExportPsdError
    : std::variant<casos::export_error::LienzoDegenerado, casos::export_error::LienzoDemasiadoGrande,
                   casos::export_error::BufferFaltante, casos::export_error::TamanioCapa,
                   casos::export_error::MergedFallido, casos::export_error::SinCapas,
                   casos::export_error::DemasiadasCapas, casos::export_error::SeccionDemasiadoLarga,
                   casos::export_error::SinMemoria, casos::export_error::Io> {
  using variant::variant;
  using LienzoDegenerado = casos::export_error::LienzoDegenerado;
  using LienzoDemasiadoGrande = casos::export_error::LienzoDemasiadoGrande;
  using BufferFaltante = casos::export_error::BufferFaltante;
  using TamanioCapa = casos::export_error::TamanioCapa;
  using MergedFallido = casos::export_error::MergedFallido;
  using SinCapas = casos::export_error::SinCapas;
  using DemasiadasCapas = casos::export_error::DemasiadasCapas;
  using SeccionDemasiadoLarga = casos::export_error::SeccionDemasiadoLarga;
  using SinMemoria = casos::export_error::SinMemoria;
  using Io = casos::export_error::Io;

  std::string mensaje() const;
  bool operator==(const ExportPsdError&) const = default;
};

// The canvas side the format allows.
inline constexpr std::uint32_t kLadoMaximoPsd = 30000;
inline constexpr std::uint64_t kCapasMaximasPsd = 32767;

namespace export_ {

// One layer record (full-canvas bounds, four raw channels of p + 2 bytes, the layer's blend
// key, opacity, visibility and its name cut to 255 bytes at a character boundary).
void escribir_record_capa(std::vector<std::uint8_t>& out, const morvex_core::Capa& capa,
                          std::uint32_t ancho, std::uint32_t alto, std::uint64_t p);
// The red, green, blue and transparency planes of RGBA8 bytes (p pixels), each after a raw
// compression code; a missing byte is written as 0.
void escribir_canales_capa(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> rgba,
                           std::uint64_t p);
// One zero byte when the length is odd.
void par_pad(std::vector<std::uint8_t>& out);

// The four ASCII bytes of the mode's blend key ("norm", "mul ", …).
std::string_view clave(morvex_core::ModoFusion modo) noexcept;

}  // namespace export_

// The whole file in memory. `almacen` is mutable because a buffer it holds in no form the
// canvas can read directly is rebuilt in it (`traer`); tiled layers are read into copies that
// do not stay.
std::expected<std::vector<std::uint8_t>, ExportPsdError> construir_psd(
    const morvex_core::Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen);

// What the export worker answers: the failure flag, the text for the user and the sequence
// number it was given.
struct RespuestaExportPsd {
  bool fallo = false;
  std::string texto;
  std::uint64_t secuencia = 0;
  bool operator==(const RespuestaExportPsd&) const = default;
};

// The worker's whole job over its own copies: makes the file and writes it as it goes to `ruta`
// (through a temporary sibling, so nothing is left behind on failure) and answers "💾 PSD → <ruta>
// (<capas> capas)" or the localised failure text. Never throws.
RespuestaExportPsd exportar_psd_trabajo(std::vector<morvex_core::Capa> capas, std::uint32_t ancho,
                                        std::uint32_t alto, morvex_tiles::AlmacenEnMemoria almacen,
                                        const std::filesystem::path& ruta, std::uint64_t secuencia,
                                        std::size_t capas_informe);
// A composite of the very canvas exported that the caller already holds (w × h × 4 straight
// RGBA bytes, kept alive by `dueno`): the merged image is read from it instead of composed.
struct CompuestoPsd {
  std::shared_ptr<const void> dueno;
  std::span<const std::uint8_t> rgba;
};

// The same job, the file written under the first free name of `nombres` once it is whole and
// never over an existing file (`platform::sys::write_new`); the success text names it. Without
// a composite the merged image is composed a band at a time.
RespuestaExportPsd exportar_psd_trabajo(std::vector<morvex_core::Capa> capas, std::uint32_t ancho,
                                        std::uint32_t alto, morvex_tiles::AlmacenEnMemoria almacen,
                                        const std::function<std::filesystem::path(std::uint64_t)>& nombres,
                                        std::uint64_t secuencia, std::size_t capas_informe,
                                        const CompuestoPsd& compuesto = {});

}  // namespace foreign_psd
