#pragma once
// Shared by the decoders and encoders of this layer; not part of its interface.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "platform/codecs.hpp"

namespace platform::codecs::detail {

inline Error error(Error::Kind kind, std::string detail = {}) { return Error{kind, std::move(detail)}; }

// TooLarge when a declared size passes the caps (checked in 64 bits), nothing otherwise.
std::optional<Error> check_caps(std::uint64_t width, std::uint64_t height);
// InvalidSize when rgba does not hold exactly width · height · 4 bytes.
std::optional<Error> check_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                std::uint32_t height);
// What every encoder refuses: a wrong length, an empty image, a side past the format's limit.
std::optional<Error> check_encodable(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height, const char* format,
                                     std::uint64_t max_side);

std::expected<RgbaImage, Error> decode_png(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, Error> decode_jpeg(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, Error> decode_webp(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, Error> decode_pnm(std::span<const std::uint8_t> bytes);
// BMP whose info header states RLE8 or RLE4 compression, which decode_bmp_rle reads.
bool is_bmp_rle(std::span<const std::uint8_t> bytes) noexcept;
std::expected<RgbaImage, Error> decode_bmp_rle(std::span<const std::uint8_t> bytes);
// Radiance HDR (RGBE, flat or with adaptive run-length scanlines), tone-mapped to 8 bits.
std::expected<RgbaImage, Error> decode_hdr(std::span<const std::uint8_t> bytes);
// GIF, the other BMP forms, TGA; HDR too, which only the tests still read this way.
std::expected<RgbaImage, Error> decode_stb(std::span<const std::uint8_t> bytes);
bool stb_is_tga(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace platform::codecs::detail
