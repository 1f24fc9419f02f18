#pragma once
// Shared by the decoders and encoders of this layer; not part of its interface.
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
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
// The same checks but the buffer's, for an encoder that takes rows.
std::optional<Error> check_encodable_size(std::uint32_t width, std::uint32_t height, const char* format,
                                          std::uint64_t max_side);

// Where a decoder that works a row at a time puts its rows: the whole image (`decode`) or a
// receiver's bands (`decode_into`).
class Rows {
 public:
  virtual ~Rows() = default;
  // The size, once, before any row: an error ends the decode with it.
  virtual std::optional<Error> start(std::uint32_t width, std::uint32_t height) = 0;
  // Room for row y (width · 4 bytes), asked for y = 0, 1, … in order, each written before the
  // next is asked; null when the receiver stopped.
  virtual std::uint8_t* row(std::uint32_t y) = 0;
  // After the last row; false when the receiver stopped.
  virtual bool finish() = 0;
  // The whole image at once (zeros), for the few decoders that revisit rows; null when the
  // rows go elsewhere, the decoder then keeps a whole copy of its own and hands it row by row.
  virtual std::uint8_t* whole() = 0;
  // Damage found and gone past (see RowSink::warn).
  virtual void warn(std::string aviso) { (void)aviso; }
};

// The whole image, reserved at the start and grown row by row: a cut file touches only the
// memory of the rows it holds.
class WholeRows final : public Rows {
 public:
  explicit WholeRows(RgbaImage& img) : img_(img) {}
  std::optional<Error> start(std::uint32_t width, std::uint32_t height) override;
  std::uint8_t* row(std::uint32_t y) override;
  bool finish() override { return true; }
  std::uint8_t* whole() override;

 private:
  RgbaImage& img_;
};

// The whole image from a decoder of rows, `decode(rows)`.
template <class Decode>
std::expected<RgbaImage, Error> whole_image(const Decode& decode) {
  RgbaImage img;
  WholeRows rows(img);
  if (auto r = decode(rows); !r) return std::unexpected(r.error());
  return img;
}

// The warning for a file that holds only `held` of its `height` rows.
inline void warn_cut(Rows& rows, const char* format, std::uint64_t height, std::uint64_t held) {
  rows.warn(std::string("el ") + format + " está cortado: de sus " + std::to_string(height) + " filas solo trae " +
            std::to_string(held) + "; las demás quedan transparentes");
}

// The receiver stopped the decode.
inline Error stopped() { return Error{Error::Kind::Stopped, {}}; }

std::expected<void, Error> decode_png(std::span<const std::uint8_t> bytes, Rows& rows);
// The same, read from `file` (at its start, `size` bytes) as it goes: the file is never whole
// in memory.
std::expected<void, Error> decode_png(std::FILE* file, std::uint64_t size, Rows& rows);
std::expected<void, Error> decode_jpeg(std::FILE* file, Rows& rows);
std::expected<void, Error> decode_jpeg(std::span<const std::uint8_t> bytes, Rows& rows);
std::expected<void, Error> decode_pnm(std::span<const std::uint8_t> bytes, Rows& rows);
std::expected<void, Error> decode_hdr(std::span<const std::uint8_t> bytes, Rows& rows);
std::expected<RgbaImage, Error> decode_png(std::span<const std::uint8_t> bytes);
// The same through libpng's own row loop for every image: the reference the faster rows of
// 8-bit RGB and RGBA are held to.
std::expected<RgbaImage, Error> decode_png_libpng_rows(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, Error> decode_jpeg(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, Error> decode_webp(std::span<const std::uint8_t> bytes);
// The same a row at a time: libwebp's incremental decoder is fed `step` bytes more at a time (0:
// as much as makes about a 128th of the rows) and each row is handed over once it is complete, its
// memory in libwebp's output given back. The picture is held once at most (libwebp's own
// lossless decoder keeps its pixels whole), never again beside the receiver's copy.
std::expected<void, Error> decode_webp(std::span<const std::uint8_t> bytes, Rows& rows, std::size_t step = 0);
// The same through libwebp's one-shot decoder into a whole image: the reference the rows are
// held to.
std::expected<RgbaImage, Error> decode_webp_one_shot(std::span<const std::uint8_t> bytes);
std::expected<RgbaImage, Error> decode_pnm(std::span<const std::uint8_t> bytes);
// BMP whose info header states RLE8 or RLE4 compression, which decode_bmp_rle reads.
bool is_bmp_rle(std::span<const std::uint8_t> bytes) noexcept;
std::expected<RgbaImage, Error> decode_bmp_rle(std::span<const std::uint8_t> bytes);
std::expected<void, Error> decode_bmp_rle(std::span<const std::uint8_t> bytes, Rows& rows);
// Radiance HDR (RGBE, flat or with adaptive run-length scanlines), tone-mapped to 8 bits.
std::expected<RgbaImage, Error> decode_hdr(std::span<const std::uint8_t> bytes);
// GIF (first frame) and uncompressed or bit-field BMP, a row at a time.
std::expected<void, Error> decode_gif(std::span<const std::uint8_t> bytes, Rows& rows);
std::expected<void, Error> decode_bmp(std::span<const std::uint8_t> bytes, Rows& rows);
// The same from the file's first bytes (its headers and palette), its size, and its bytes at
// `at` fetched n at a time (valid until the next fetch; null when they cannot be read).
using BmpFetch = std::function<const std::uint8_t*(std::uint64_t at, std::size_t n)>;
std::expected<void, Error> decode_bmp(std::span<const std::uint8_t> head, std::uint64_t size, const BmpFetch& fetch,
                                      Rows& rows);
std::expected<void, Error> decode_tga(std::span<const std::uint8_t> bytes, Rows& rows);
// GIF, BMP, TGA and HDR through stb_image, which only the tests still read this way.
std::expected<RgbaImage, Error> decode_stb(std::span<const std::uint8_t> bytes);
bool stb_is_tga(std::span<const std::uint8_t> bytes) noexcept;

}  // namespace platform::codecs::detail
