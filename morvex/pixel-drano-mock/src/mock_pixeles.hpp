#pragma once
// The mock's pixel steps, one per operation, over buffers whose length already matches the
// size (the Imagen invariant).
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "pixel_drano_core/pixel_drano_core.hpp"
#include "platform/fnv.hpp"

namespace pixel_drano_mock::pixeles {

// FNV-1a, 64 bits, over the prompt's bytes; the empty prompt gives the offset basis.
using platform::hash::fnv1a;
// The fraction of a turn by which Restyle rotates hues: the hash rounded to f32, times 2^-64.
float fraccion_giro(std::string_view prompt) noexcept;

void segmentar(std::span<std::uint8_t> rgba, std::uint32_t ancho, std::uint32_t alto) noexcept;
void inpaint(std::span<std::uint8_t> rgba) noexcept;
void restyle(std::span<std::uint8_t> rgba, float giro) noexcept;
void profundidad(std::span<std::uint8_t> rgba, std::uint32_t ancho, std::uint32_t alto) noexcept;
std::expected<pixel_drano_core::Imagen, pixel_drano_core::Error> escalar(
    const pixel_drano_core::Imagen& entrada, std::uint32_t factor);

}  // namespace pixel_drano_mock::pixeles
