// Format guessing, the size caps and the dispatch to each decoder.
#include <algorithm>
#include <cstring>

#include "internal.hpp"
#include "platform/sys.hpp"

namespace platform::codecs {

using detail::error;

std::string Error::mensaje() const {
  const char* base = "";
  switch (kind) {
    case Kind::UnknownFormat: base = "formato de imagen desconocido"; break;
    case Kind::TooLarge: base = "imagen demasiado grande"; break;
    case Kind::Malformed: base = "imagen dañada o no admitida"; break;
    case Kind::Encode: base = "no se pudo codificar la imagen"; break;
    case Kind::InvalidSize: base = "el tamaño de los píxeles no cuadra con la imagen"; break;
    case Kind::Io: base = "no se pudo leer el archivo"; break;
  }
  std::string s = base;
  if (!detail.empty()) s += ": " + detail;
  return s;
}

namespace detail {

std::optional<Error> check_caps(std::uint64_t width, std::uint64_t height) {
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
    return error(Error::Kind::TooLarge, std::to_string(width) + "×" + std::to_string(height));
  return std::nullopt;
}

std::optional<Error> check_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                std::uint32_t height) {
  const std::uint64_t want = std::uint64_t{width} * height * 4;
  if (rgba.size() != want)
    return error(Error::Kind::InvalidSize, std::to_string(width) + "×" + std::to_string(height) +
                                               " pide " + std::to_string(want) + " bytes, hay " +
                                               std::to_string(rgba.size()));
  return std::nullopt;
}

std::optional<Error> check_encodable(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                     std::uint32_t height, const char* format,
                                     std::uint64_t max_side) {
  if (auto e = check_rgba(rgba, width, height)) return e;
  if (width == 0 || height == 0)
    return error(Error::Kind::Encode, std::string(format) + ": una imagen vacía no se puede escribir");
  if (width > max_side || height > max_side)
    return error(Error::Kind::TooLarge, std::string(format) + " admite como mucho " +
                                            std::to_string(max_side) + " píxeles por lado");
  return std::nullopt;
}

}  // namespace detail

namespace {

bool starts_with(std::span<const std::uint8_t> b, std::string_view magic, std::size_t at = 0) {
  return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
}

}  // namespace

std::optional<Format> guess_format(std::span<const std::uint8_t> b) noexcept {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) return Format::Png;
  if (starts_with(b, "\xff\xd8\xff")) return Format::Jpeg;
  if (starts_with(b, "RIFF") && starts_with(b, "WEBP", 8)) return Format::Webp;
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) return Format::Gif;
  if (starts_with(b, "BM")) return Format::Bmp;
  if (starts_with(b, "#?RADIANCE\n") || starts_with(b, "#?RGBE\n")) return Format::Hdr;
  // Binary grey and colour maps; the text forms and PAM are not read.
  if (starts_with(b, "P5") || starts_with(b, "P6")) return Format::Pnm;
  if (detail::stb_is_tga(b)) return Format::Tga;
  return std::nullopt;
}

std::expected<RgbaImage, Error> decode(std::span<const std::uint8_t> bytes) {
  const auto format = guess_format(bytes);
  if (!format) return std::unexpected(error(Error::Kind::UnknownFormat));
  try {
    switch (*format) {
      case Format::Png: return detail::decode_png(bytes);
      case Format::Jpeg: return detail::decode_jpeg(bytes);
      case Format::Webp: return detail::decode_webp(bytes);
      case Format::Pnm: return detail::decode_pnm(bytes);
      default: return detail::decode_stb(bytes);
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(error(Error::Kind::TooLarge, "sin memoria"));
  }
}

std::expected<RgbaImage, Error> decode_file(const std::filesystem::path& path) {
  auto data = sys::read_file(path, kMaxFileBytes);
  if (!data) return std::unexpected(error(Error::Kind::Io, data.error().message()));
  return decode({reinterpret_cast<const std::uint8_t*>(data->data()), data->size()});
}

std::optional<BufferView> BufferView::over(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                           std::uint32_t height, std::uint8_t bpp) noexcept {
  if (bpp != 1 && bpp != 4) return std::nullopt;
  if (bytes.size() < std::uint64_t{width} * height * bpp) return std::nullopt;
  return BufferView(bytes, width, height, bpp);
}

Rgba8 BufferView::pixel(std::uint32_t x, std::uint32_t y) const {
  const std::size_t i = (std::size_t{y} * width_ + x) * bpp_;
  if (bpp_ == 1) return {bytes_[i], bytes_[i], bytes_[i], 255};
  return {bytes_[i], bytes_[i + 1], bytes_[i + 2], bytes_[i + 3]};
}

}  // namespace platform::codecs
