#pragma once
// The built-in provider: a deterministic stand-in for the AI daemon. Every operation is
// synthesised from the input image and the operation's own fields, so the same call always
// gives the same bytes; no model, no network, no randomness, no state between calls.
#include <cstdint>
#include <expected>
#include <optional>

#include "pixel_drano_core/pixel_drano_core.hpp"

namespace pixel_drano_mock {

using pixel_drano_core::Error;
using pixel_drano_core::Imagen;
using pixel_drano_core::ModelId;
using pixel_drano_core::OpPixel;

// Results of this many bytes or more are outside the mock's range and fail with a back-end
// error before anything is allocated.
inline constexpr std::uint64_t kLimiteBytes = std::uint64_t{1} << 32;

class ProveedorMock final : public pixel_drano_core::Proveedor {
 public:
  ProveedorMock();  // the same value as nuevo()
  static ProveedorMock nuevo();

  // "pixel-drano-mock-v0", without a digest.
  const ModelId& model_id() const override;
  // Segmentar, Inpaint, Restyle and Profundidad rewrite the input in place and return it;
  // Escalar builds a new image; Generar and GenerarSembrado drop any input. Every case but those
  // two fails with FaltaEntrada when no input is given.
  std::expected<Imagen, Error> aplicar(const OpPixel& op,
                                       std::optional<Imagen> entrada) const override;

 private:
  ModelId id_;
};

// The synthetic picture of the generating cases: the seed's low three bytes at the top-left
// corner, blending to white at the bottom-right. Fails only beyond kLimiteBytes.
std::expected<Imagen, Error> generar_gradiente(std::uint32_t ancho, std::uint32_t alto,
                                               std::uint32_t semilla);

}  // namespace pixel_drano_mock
