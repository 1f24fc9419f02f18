#pragma once
// How the editor asks for an AI pixel operation: the operation, the image that goes in and
// comes out, the model's identity, the provider interface and the error they share.
//
// An OpPixel is also kept inside documents as its compact encoding, so the case order below is
// a stored format: append, never reorder.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pixel_drano_core {

// The 32-byte digest that attests a model (the same array as every content hash).
using Digest = std::array<std::uint8_t, 32>;

namespace casos::error {
// Pixels whose length is not ancho × alto × 4.
struct DimensionInvalida {
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::uint64_t esperado = 0;
  std::uint64_t recibido = 0;
  bool operator==(const DimensionInvalida&) const = default;
};
struct OpNoSoportada {
  std::string op;      // the op name ("segmentar", …)
  std::string modelo;  // the model identifier's text
  bool operator==(const OpNoSoportada&) const = default;
};
struct FaltaEntrada {
  bool operator==(const FaltaEntrada&) const = default;
};
struct Backend {
  std::string texto;
  bool operator==(const Backend&) const = default;
};
// The compact encoding refused to write or read an operation; `mensaje` is its own text,
// without the prefix that mensaje() of the whole error puts in front.
struct Codificacion {
  std::string mensaje;
  bool operator==(const Codificacion&) const = default;
};
}  // namespace casos::error

struct Error : std::variant<casos::error::DimensionInvalida, casos::error::OpNoSoportada,
                            casos::error::FaltaEntrada, casos::error::Backend,
                            casos::error::Codificacion> {
  using variant::variant;
  using DimensionInvalida = casos::error::DimensionInvalida;
  using OpNoSoportada = casos::error::OpNoSoportada;
  using FaltaEntrada = casos::error::FaltaEntrada;
  using Backend = casos::error::Backend;
  using Codificacion = casos::error::Codificacion;

  // "dimensión inválida: 2×2 debe ser 16 bytes, vinieron 15", "backend de pixel-drano: …",
  // "codificación compacta: la entrada termina antes de tiempo", …
  std::string mensaje() const;

  bool operator==(const Error&) const = default;
};

// An RGBA8 image, straight alpha, row-major. Its pixels always hold exactly ancho × alto × 4
// bytes: the only way in is nueva(), and edits through pixels_mut() cannot change the length.
// A moved-from image is the empty 0 × 0 image.
class Imagen {
 public:
  Imagen() = default;
  Imagen(const Imagen&) = default;
  Imagen& operator=(const Imagen&) = default;
  Imagen(Imagen&& o) noexcept;
  Imagen& operator=(Imagen&& o) noexcept;

  // The expected length is a 64-bit product, so no size can wrap into a match.
  static std::expected<Imagen, Error> nueva(std::uint32_t ancho, std::uint32_t alto,
                                            std::vector<std::uint8_t> pixels);

  std::uint32_t ancho() const noexcept { return ancho_; }
  std::uint32_t alto() const noexcept { return alto_; }
  std::span<const std::uint8_t> pixels() const noexcept { return pixels_; }
  std::span<std::uint8_t> pixels_mut() noexcept { return pixels_; }
  // Hands the storage over without a copy; the image is left 0 × 0.
  std::vector<std::uint8_t> tomar_pixels() && noexcept;

  bool operator==(const Imagen&) const = default;

 private:
  std::vector<std::uint8_t> pixels_;
  std::uint32_t ancho_ = 0;
  std::uint32_t alto_ = 0;
};

// The provider's model identifier; it displays as the text alone.
struct ModelId {
  std::string id;
  std::optional<Digest> digest;  // present when the model is attested

  const std::string& texto() const noexcept { return id; }
  bool operator==(const ModelId&) const = default;
};

namespace casos::op_pixel {
struct Segmentar {
  std::optional<std::string> prompt;
  bool operator==(const Segmentar&) const = default;
};
struct Inpaint {
  std::optional<std::string> prompt;
  bool operator==(const Inpaint&) const = default;
};
struct Restyle {
  std::string prompt;
  bool operator==(const Restyle&) const = default;
};
struct Generar {
  std::string prompt;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  bool operator==(const Generar&) const = default;
};
struct Escalar {
  std::uint32_t factor = 0;
  bool operator==(const Escalar&) const = default;
};
struct Profundidad {
  bool operator==(const Profundidad&) const = default;
};
struct GenerarSembrado {
  std::string prompt;
  std::uint32_t ancho = 0;
  std::uint32_t alto = 0;
  std::uint64_t semilla = 0;
  bool operator==(const GenerarSembrado&) const = default;
};
}  // namespace casos::op_pixel

struct OpPixel
    : std::variant<casos::op_pixel::Segmentar, casos::op_pixel::Inpaint, casos::op_pixel::Restyle,
                   casos::op_pixel::Generar, casos::op_pixel::Escalar,
                   casos::op_pixel::Profundidad, casos::op_pixel::GenerarSembrado> {
  using variant::variant;
  using Segmentar = casos::op_pixel::Segmentar;
  using Inpaint = casos::op_pixel::Inpaint;
  using Restyle = casos::op_pixel::Restyle;
  using Generar = casos::op_pixel::Generar;
  using Escalar = casos::op_pixel::Escalar;
  using Profundidad = casos::op_pixel::Profundidad;
  using GenerarSembrado = casos::op_pixel::GenerarSembrado;

  // The short label: "segmentar", "inpaint", "restyle", "generar", "escalar", "profundidad",
  // "generar-sembrado".
  std::string_view nombre() const noexcept;
  // False only for Generar and GenerarSembrado, which make pixels from nothing.
  bool necesita_entrada() const noexcept;

  // The compact encoding (case index, then the fields). Fails only for a prompt that is not
  // UTF-8, which could never be read back.
  std::expected<std::vector<std::uint8_t>, Error> codificar() const;
  // Reads one operation; bytes after it are ignored. Any malformed input is a Codificacion error.
  static std::expected<OpPixel, Error> decodificar(std::span<const std::uint8_t> bytes);

  bool operator==(const OpPixel&) const = default;
};

// An AI pixel-operation provider: the daemon client or the local mock. The editor owns exactly
// one behind a pointer to this interface. Calls are self-contained, so both operations are const.
class Proveedor {
 public:
  virtual ~Proveedor() = default;

  virtual const ModelId& model_id() const = 0;
  // The input image is taken by value so that a provider may reuse its storage for the result.
  virtual std::expected<Imagen, Error> aplicar(const OpPixel& op,
                                               std::optional<Imagen> entrada) const = 0;

 protected:
  Proveedor() = default;
  Proveedor(const Proveedor&) = default;
  Proveedor& operator=(const Proveedor&) = default;
};

}  // namespace pixel_drano_core
