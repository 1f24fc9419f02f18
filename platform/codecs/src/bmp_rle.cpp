// Run-length encoded BMP (RLE8 and RLE4), which stb_image refuses. Every pixel is written at
// most once: runs are clipped at the row's end, and the cursor only moves forward, so the work is
// twice the file's length plus the image's size.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "internal.hpp"

namespace platform::codecs::detail {
namespace {

std::uint32_t le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | std::uint32_t{b[at + 1]} << 8; }
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

std::unexpected<Error> malformed(const char* why) {
  return std::unexpected(error(Error::Kind::Malformed, std::string("bmp: ") + why));
}

constexpr std::size_t kFileHeader = 14;
constexpr std::uint32_t kRle8 = 1, kRle4 = 2;

// What the header and the palette say, and where the runs are.
struct RleImage {
  std::uint32_t w = 0, h = 0;
  bool top_down = false, rle8 = false;
  std::array<Rgba8, 256> palette{};
  std::span<const std::uint8_t> data;
};

// Palette: the stated number of colours, or all that the depth can index. Entries past it
// (an index the palette lacks) read as black.
std::expected<void, Error> read_palette(std::span<const std::uint8_t> b, std::uint32_t bits, std::uint64_t palette_at,
                                        std::array<Rgba8, 256>& palette) {
  const std::uint32_t most = 1u << bits;
  std::uint32_t colours = le32(b, 46);
  if (colours == 0 || colours > most) colours = most;
  if (palette_at + std::uint64_t{colours} * 4 > b.size()) return malformed("paleta truncada");
  for (auto& c : palette) c = {0, 0, 0, 255};
  for (std::uint32_t i = 0; i < colours; ++i) {
    const std::uint8_t* e = b.data() + palette_at + std::size_t{i} * 4;
    palette[i] = {e[2], e[1], e[0], 255};  // the fourth byte is reserved, not alpha
  }
  return {};
}

std::expected<RleImage, Error> read_rle_header(std::span<const std::uint8_t> b) {
  if (b.size() < kFileHeader + 40) return malformed("cabecera truncada");
  const std::uint32_t header = le32(b, 14);
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  const std::uint32_t bits = le16(b, 28), compression = le32(b, 30);
  if (!(compression == kRle8 && bits == 8) && !(compression == kRle4 && bits == 4))
    return malformed("compresión RLE con una profundidad que no le corresponde");
  // INT32_MIN has no positive counterpart; it is past the caps anyway.
  if (width <= 0 || height == 0 || height == INT32_MIN) return malformed("tamaño inválido");
  RleImage img;
  img.top_down = height < 0;
  img.rle8 = compression == kRle8;
  img.w = static_cast<std::uint32_t>(width);
  img.h = static_cast<std::uint32_t>(img.top_down ? -std::int64_t{height} : height);
  if (auto e = check_caps(img.w, img.h)) return std::unexpected(*e);
  const std::uint64_t palette_at = kFileHeader + std::uint64_t{header};
  if (auto r = read_palette(b, bits, palette_at, img.palette); !r) return std::unexpected(r.error());
  const std::uint32_t offset = le32(b, 10);
  if (offset < palette_at || offset > b.size()) return malformed("desplazamiento de los datos inválido");
  img.data = b.subspan(offset);
  if (const std::uint32_t stated = le32(b, 34); stated != 0 && stated < img.data.size())
    img.data = img.data.first(stated);
  return img;
}

// Where the walk stands in the runs: y counts stored rows, the first stored row being 0.
struct Cursor {
  std::size_t i = 0;
  std::uint32_t x = 0, y = 0;
};
constexpr std::size_t kNoEntry = ~std::size_t{0};

// Walks from c, calling put(x, index) for the pixels of row `only` (every row when it is h)
// and enter(cursor) as the cursor comes into a row; stops when it leaves `only`.
template <class Put, class Enter>
std::optional<Error> walk_runs(const RleImage& img, Cursor c, std::uint32_t only, Put&& put, Enter&& enter) {
  const std::span<const std::uint8_t> data = img.data;
  const std::uint32_t w = img.w, h = img.h;
  const bool rle8 = img.rle8;
  auto moved = [&](std::uint32_t y0) {
    if (c.y != y0 && c.y < h) enter(c);
  };
  while (c.y < h && (only == h || c.y == only)) {
    if (c.i + 2 > data.size()) return error(Error::Kind::Malformed, "bmp: datos truncados");
    const std::uint8_t count = data[c.i], value = data[c.i + 1];
    c.i += 2;
    if (count > 0) {
      // Encoded run: one index repeated, or two alternating nibbles. What passes the row's
      // end is dropped, as GIMP does (ImageMagick lets it run on into the next row).
      for (std::uint32_t k = 0; k < count && c.x < w; ++k, ++c.x)
        put(c.x, rle8 ? value : (k & 1 ? value & 0x0F : value >> 4));
      continue;
    }
    if (value == 0) {  // end of line
      c.x = 0;
      ++c.y;
      moved(c.y - 1);
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta: move right and up (down the stored order)
      if (c.i + 2 > data.size()) return error(Error::Kind::Malformed, "bmp: datos truncados");
      const std::uint32_t y0 = c.y;
      c.x = std::min<std::uint32_t>(w, c.x + data[c.i]);
      c.y += data[c.i + 1];
      c.i += 2;
      moved(y0);
    } else {  // absolute run of `value` indices, padded to a whole number of 16-bit words
      const std::size_t bytes = rle8 ? value : (std::size_t{value} + 1) / 2;
      if (c.i + bytes > data.size()) return error(Error::Kind::Malformed, "bmp: datos truncados");
      for (std::uint32_t k = 0; k < value && c.x < w; ++k, ++c.x) {
        const std::uint8_t v = rle8 ? data[c.i + k] : data[c.i + k / 2];
        put(c.x, rle8 ? v : (k & 1 ? v & 0x0F : v >> 4));
      }
      c.i = std::min(data.size(), c.i + bytes + (bytes & 1));
    }
  }
  return std::nullopt;
}

}  // namespace

bool is_bmp_rle(std::span<const std::uint8_t> b) noexcept {
  if (b.size() < kFileHeader + 20 || b[0] != 'B' || b[1] != 'M') return false;
  // The core header of 12 bytes has no compression field.
  if (le32(b, 14) < 40) return false;
  const std::uint32_t compression = le32(b, 30);
  return compression == kRle8 || compression == kRle4;
}

// Pixels the runs never reach (skipped by a delta, an early end of line or of the bitmap) stay
// transparent. The stream is walked twice: once to check it whole and note where the cursor
// enters each stored row, then once a row, from there, as the rows are asked for top to bottom
// (bottom-up files from their last stored row): the picture is never whole here.
std::expected<void, Error> decode_bmp_rle(std::span<const std::uint8_t> b, Rows& rows) {
  const auto img = read_rle_header(b);
  if (!img) return std::unexpected(img.error());
  const std::uint32_t w = img->w, h = img->h;
  std::vector<Cursor> entry(h, Cursor{kNoEntry, 0, 0});
  entry[0] = Cursor{};
  if (auto e = walk_runs(*img, Cursor{}, h, [](std::uint32_t, std::uint8_t) {}, [&](const Cursor& c) { entry[c.y] = c; }))
    return std::unexpected(*e);
  if (auto e = rows.start(w, h)) return std::unexpected(*e);
  const std::size_t stride = std::size_t{w} * 4;
  for (std::uint32_t y = 0; y < h; ++y) {
    std::uint8_t* dst = rows.row(y);
    if (!dst) return std::unexpected(stopped());
    std::memset(dst, 0, stride);
    const std::uint32_t r = img->top_down ? y : h - 1 - y;
    if (entry[r].i == kNoEntry) continue;
    (void)walk_runs(
        *img, entry[r], r,
        [&](std::uint32_t x, std::uint8_t index) { std::memcpy(dst + std::size_t{x} * 4, img->palette[index].data(), 4); },
        [](const Cursor&) {});
  }
  if (!rows.finish()) return std::unexpected(stopped());
  return {};
}

std::expected<RgbaImage, Error> decode_bmp_rle(std::span<const std::uint8_t> b) {
  return whole_image([&](Rows& rows) { return decode_bmp_rle(b, rows); });
}

}  // namespace platform::codecs::detail
