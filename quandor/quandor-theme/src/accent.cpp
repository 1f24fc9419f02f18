/*
 * Holds one five-colour gradient and one horizontal span in atomic cells, so any surface can read
 * them without a lock. Publishing fills the value cells and then raises a flag; reading tests the
 * flag and rebuilds the values, and switching off only lowers the flag. Colours are packed into 32
 * bits and come back quantised to 8 bits per channel, while the span keeps its exact float bits.
 */
#include "quandor_theme/accent.hpp"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/numeric.hpp"

namespace quandor_theme {
namespace {

std::atomic<std::uint32_t> ACENTO_PARADA[5];
std::atomic<bool> ACENTO_ENCENDIDO{false};
std::atomic<std::uint32_t> TRAMO_DESDE{0};  // the f32's bits
std::atomic<std::uint32_t> TRAMO_ANCHO{0};
std::atomic<bool> TRAMO_ENCENDIDO{false};

// The added 0.5 makes the truncation round to nearest: 0.5 gives 127.5 + 0.5 = 128.
std::uint32_t byte_of(float x) {
  // Saturating: NaN becomes 0, out-of-range values clamp.
  return platform::numeric::sat_u8(std::fmin(std::fmax(x * 255.0f + 0.5f, 0.0f), 255.0f));
}

// Red takes the top byte and alpha the lowest, so (1, 0, 0.5, 1) packs to 0xFF0080FF; unpack must
// mirror this layout.
std::uint32_t pack(Color c) {
  return byte_of(c.r) << 24 | byte_of(c.g) << 16 | byte_of(c.b) << 8 | byte_of(c.a);
}

Color unpack(std::uint32_t v) {
  return rgba8((v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

}  // namespace

void publicar_acento_gradiente(const std::optional<std::vector<Color>>& stops) {
  if (!stops || stops->size() != 5) {
    ACENTO_ENCENDIDO.store(false, std::memory_order_release);
    return;
  }
  // Relaxed order is enough here because the release store of the flag below makes these writes
  // visible to a reader that sees it raised.
  for (int i = 0; i < 5; ++i) ACENTO_PARADA[i].store(pack((*stops)[i]), std::memory_order_relaxed);
  ACENTO_ENCENDIDO.store(true, std::memory_order_release);
}

std::optional<std::array<Color, 5>> acento_gradiente_vigente() {
  if (!ACENTO_ENCENDIDO.load(std::memory_order_acquire)) return std::nullopt;
  std::array<Color, 5> out;
  for (int i = 0; i < 5; ++i) out[i] = unpack(ACENTO_PARADA[i].load(std::memory_order_relaxed));
  return out;
}

std::optional<std::array<Color, 5>> relleno_activo(Color base) {
  auto stops = acento_gradiente_vigente();
  if (!stops) return std::nullopt;
  // The stops are a local copy, so blending leaves the published cells untouched.
  for (auto& s : *stops) s = {(s.r + base.r) / 2.0f, (s.g + base.g) / 2.0f, (s.b + base.b) / 2.0f, base.a};
  return stops;
}

void fijar_tramo_de_pantalla(std::optional<std::pair<float, float>> segment) {
  // A non-finite start or width would put a NaN end point into the painters' gradients.
  if (!segment || !(segment->second > 0.0f) || !std::isfinite(segment->first) || !std::isfinite(segment->second)) {
    TRAMO_ENCENDIDO.store(false, std::memory_order_release);
    return;
  }
  TRAMO_DESDE.store(std::bit_cast<std::uint32_t>(segment->first), std::memory_order_relaxed);
  TRAMO_ANCHO.store(std::bit_cast<std::uint32_t>(segment->second), std::memory_order_relaxed);
  TRAMO_ENCENDIDO.store(true, std::memory_order_release);
}

std::optional<std::pair<PointF64, PointF64>> puntas_en_superficie() {
  if (!TRAMO_ENCENDIDO.load(std::memory_order_acquire)) return std::nullopt;
  // Widened to double before the subtraction, so the far end is not rounded to f32.
  const double from = std::bit_cast<float>(TRAMO_DESDE.load(std::memory_order_relaxed));
  const double ancho = std::bit_cast<float>(TRAMO_ANCHO.load(std::memory_order_relaxed));
  return std::pair{PointF64{-from, 0.0}, PointF64{ancho - from, 0.0}};
}

}  // namespace quandor_theme
