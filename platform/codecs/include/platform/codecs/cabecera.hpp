#pragma once
// The size an image file states in its first bytes, read without decoding anything: PNG (IHDR),
// GIF (logical screen), BMP (info header), JPEG (the first frame header among the first bytes),
// WebP (VP8, VP8L or VP8X), TGA (its header), binary PNM and Radiance HDR (the resolution line
// after the header). None when the bytes do not reach it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

namespace platform::codecs {

// Enough of a file's start for every format above (JPEG: a frame header after the usual
// metadata segments; one found later is not looked for).
inline constexpr std::size_t kDeclaredSizeHead = std::size_t{64} << 10;
std::optional<std::pair<std::uint64_t, std::uint64_t>> declared_size(std::span<const std::uint8_t> head) noexcept;

}  // namespace platform::codecs
