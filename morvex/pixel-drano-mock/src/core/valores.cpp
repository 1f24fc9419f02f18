// The error's texts and the image's length invariant.
#include <utility>

#include <fmt/format.h>

#include "pixel_drano_core/pixel_drano_core.hpp"

namespace pixel_drano_core {

std::string Error::mensaje() const {
  switch (index()) {
    case 0: {
      const auto& e = std::get<DimensionInvalida>(*this);
      return fmt::format("dimensión inválida: {}×{} debe ser {} bytes, vinieron {}", e.ancho,
                         e.alto, e.esperado, e.recibido);
    }
    case 1: {
      const auto& e = std::get<OpNoSoportada>(*this);
      return fmt::format("op '{}' no soportada por el modelo {}", e.op, e.modelo);
    }
    case 2: return "op requiere imagen de entrada y no se proporcionó";
    case 3: return "backend de pixel-drano: " + std::get<Backend>(*this).texto;
    default: return "codificación compacta: " + std::get<Codificacion>(*this).mensaje;
  }
}

Imagen::Imagen(Imagen&& o) noexcept
    : pixels_(std::move(o.pixels_)), ancho_(std::exchange(o.ancho_, 0)), alto_(std::exchange(o.alto_, 0)) {
  o.pixels_.clear();
}

Imagen& Imagen::operator=(Imagen&& o) noexcept {
  if (this != &o) {
    pixels_ = std::move(o.pixels_);
    o.pixels_.clear();
    ancho_ = std::exchange(o.ancho_, 0);
    alto_ = std::exchange(o.alto_, 0);
  }
  return *this;
}

std::expected<Imagen, Error> Imagen::nueva(std::uint32_t ancho, std::uint32_t alto,
                                           std::vector<std::uint8_t> pixels) {
  // Two u32 factors and 4 fit below 2^66, so compare in 128 bits: a product that overflows
  // 64 bits can never equal a real length, and must not wrap into one.
  const unsigned __int128 esperado = static_cast<unsigned __int128>(ancho) * alto * 4;
  if (esperado != pixels.size()) {
    const std::uint64_t recibido = pixels.size();
    std::vector<std::uint8_t>().swap(pixels);  // released before the error travels up
    const std::uint64_t tope = esperado > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(esperado);
    return std::unexpected(Error::DimensionInvalida{ancho, alto, tope, recibido});
  }
  Imagen img;
  img.pixels_ = std::move(pixels);
  img.ancho_ = ancho;
  img.alto_ = alto;
  return img;
}

std::vector<std::uint8_t> Imagen::tomar_pixels() && noexcept {
  ancho_ = 0;
  alto_ = 0;
  return std::exchange(pixels_, {});
}

}  // namespace pixel_drano_core
