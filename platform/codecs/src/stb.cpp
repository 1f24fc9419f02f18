// GIF, BMP, TGA and Radiance HDR through stb_image: no longer what `decode` uses for any of
// them (each has its own reader), kept as the reference the tests hold those readers to.
#include <climits>
#include <memory>

#include "internal.hpp"
#include "stb_bridge.h"

namespace platform::codecs::detail {

namespace {

// The fewest bytes that can hold `pixels` pixels: stb reads uncompressed BMP (1 bit a pixel
// at least) and TGA with runs of at most 128 pixels, HDR with runs of at most 127 per channel.
// A file shorter than that is truncated, and is refused before stb reserves its declared size.
// GIF has no such floor: a small frame may sit on a large, otherwise empty screen.
bool too_short(std::span<const std::uint8_t> bytes, std::uint64_t pixels) {
  std::uint64_t floor = 0;
  switch (guess_format(bytes).value_or(Format::Gif)) {
    case Format::Bmp: floor = pixels / 8; break;
    case Format::Tga: floor = pixels / 128; break;
    case Format::Hdr: floor = pixels / 32; break;
    default: break;
  }
  return bytes.size() < floor;
}

}  // namespace

bool stb_is_tga(std::span<const std::uint8_t> bytes) noexcept {
  return bytes.size() <= INT_MAX && mvx_stb_is_tga(bytes.data(), static_cast<int>(bytes.size()));
}

std::expected<RgbaImage, Error> decode_stb(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > INT_MAX) return std::unexpected(error(Error::Kind::TooLarge, "archivo"));
  const int len = static_cast<int>(bytes.size());
  int w = 0, h = 0;
  // The header alone first, so that the caps hold before stb reserves anything.
  if (!mvx_stb_info(bytes.data(), len, &w, &h))
    return std::unexpected(error(Error::Kind::Malformed, mvx_stb_failure()));
  if (w <= 0 || h <= 0) return std::unexpected(error(Error::Kind::Malformed, "tamaño inválido"));
  if (auto e = check_caps(static_cast<std::uint64_t>(w), static_cast<std::uint64_t>(h)))
    return std::unexpected(*e);
  if (too_short(bytes, static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h)))
    return std::unexpected(error(Error::Kind::Malformed, "datos truncados"));
  int lw = 0, lh = 0;
  std::unique_ptr<unsigned char, decltype(&mvx_stb_free)> px(
      mvx_stb_load_rgba(bytes.data(), len, &lw, &lh), mvx_stb_free);
  if (!px) return std::unexpected(error(Error::Kind::Malformed, mvx_stb_failure()));
  if (lw != w || lh != h)
    return std::unexpected(error(Error::Kind::Malformed, "el tamaño cambió al decodificar"));
  const auto uw = static_cast<std::uint32_t>(w), uh = static_cast<std::uint32_t>(h);
  RgbaImage img{uw, uh, {}};
  img.pixels.assign(px.get(), px.get() + std::size_t{uw} * uh * 4);
  return img;
}

}  // namespace platform::codecs::detail
