// Radiance HDR, read a scanline at a time straight into the 8-bit image. The tone map is
// stb_image's (linear light to display with gamma 2.2, clamped) to the byte, taken from a table
// of every mantissa and exponent: stb works through a float image four times the size of the
// result and calls pow() three times a pixel.
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "internal.hpp"

namespace platform::codecs::detail {
namespace {

std::unexpected<Error> malformed(const char* why) {
  return std::unexpected(error(Error::Kind::Malformed, std::string("hdr: ") + why));
}

// tone[e][m]: the byte stb_image gives a channel of mantissa m under exponent e, computed with
// its very expressions (float products, pow in double, float again).
using Tone = std::array<std::array<std::uint8_t, 256>, 256>;
const Tone& tone_table() {
  static const Tone table = [] {
    Tone t{};
    const float gamma = 1.0f / 2.2f;
    for (int e = 1; e < 256; ++e) {
      const float f1 = static_cast<float>(std::ldexp(1.0f, e - 136));
      for (int m = 0; m < 256; ++m) {
        const float linear = static_cast<float>(m) * f1;
        float z = static_cast<float>(::pow(static_cast<double>(linear * 1.0f), static_cast<double>(gamma))) * 255 + 0.5f;
        if (z < 0) z = 0;
        if (z > 255) z = 255;
        t[e][m] = static_cast<std::uint8_t>(static_cast<int>(z));
      }
    }
    return t;  // exponent 0 is black whatever the mantissa
  }();
  return table;
}

// The header's next line, without its newline; nullopt at the end of the data.
std::optional<std::string_view> line(std::span<const std::uint8_t> b, std::size_t& at) {
  if (at >= b.size()) return std::nullopt;
  const auto* start = reinterpret_cast<const char*>(b.data() + at);
  const void* nl = std::memchr(start, '\n', b.size() - at);
  const std::size_t n = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - start) : b.size() - at;
  at += n + (nl ? 1 : 0);
  return std::string_view(start, n);
}

// "-Y <height> +X <width>", the one orientation read (rows top-down, pixels left to right).
bool resolution(std::string_view s, std::uint64_t& w, std::uint64_t& h) {
  auto number = [&](std::uint64_t& out) {
    std::size_t k = 0;
    out = 0;
    while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
      if (out > (std::uint64_t{1} << 40)) return false;
      out = out * 10 + static_cast<std::uint64_t>(s[k++] - '0');
    }
    s.remove_prefix(k);
    return k > 0;
  };
  if (!s.starts_with("-Y ")) return false;
  s.remove_prefix(3);
  if (!number(h)) return false;
  while (s.starts_with(' ')) s.remove_prefix(1);
  if (!s.starts_with("+X ")) return false;
  s.remove_prefix(3);
  return number(w);
}

struct HdrSize {
  std::uint32_t w, h;
};

// The signature, the header's lines up to the empty one, and the resolution line; `at` is left
// on the first scanline.
std::expected<HdrSize, Error> read_hdr_header(std::span<const std::uint8_t> b, std::size_t& at) {
  const auto magic = line(b, at);
  if (!magic || (*magic != "#?RADIANCE" && *magic != "#?RGBE")) return malformed("firma inválida");
  bool rgbe = false;
  for (;;) {
    const auto l = line(b, at);
    if (!l) return malformed("cabecera truncada");
    if (l->empty()) break;
    if (*l == "FORMAT=32-bit_rle_rgbe") rgbe = true;
  }
  if (!rgbe) return malformed("formato no admitido (solo 32-bit_rle_rgbe)");
  std::uint64_t w64 = 0, h64 = 0;
  const auto res = line(b, at);
  if (!res || !resolution(*res, w64, h64)) return malformed("orientación no admitida");
  if (w64 == 0 || h64 == 0) return malformed("tamaño inválido");
  if (auto e = check_caps(w64, h64)) return std::unexpected(*e);
  // Runs hold at most 127 bytes of one channel: a file shorter than this cannot hold its
  // pixels and is refused before anything is reserved.
  if (b.size() - at < w64 * h64 / 32) return malformed("datos truncados");
  return HdrSize{static_cast<std::uint32_t>(w64), static_cast<std::uint32_t>(h64)};
}

// One scanline's RGBE, each channel `step` bytes from the last, toned into 8-bit RGBA.
void tone_row(const Tone& tone, std::uint32_t w, std::uint8_t* out, const std::uint8_t* r, const std::uint8_t* g,
              const std::uint8_t* bl, const std::uint8_t* e, std::size_t step) {
  for (std::uint32_t x = 0; x < w; ++x, out += 4) {
    const auto& t = tone[e[x * step]];
    out[0] = t[r[x * step]], out[1] = t[g[x * step]], out[2] = t[bl[x * step]], out[3] = 255;
  }
}

// A run-length scanline after its mark: four planes of w bytes, R…, G…, B…, E….
std::expected<void, Error> read_planes(std::span<const std::uint8_t> d, std::size_t& i, std::uint32_t w,
                                       std::vector<std::uint8_t>& planes) {
  for (std::uint32_t c = 0; c < 4; ++c) {
    std::uint8_t* plane = planes.data() + std::size_t{c} * w;
    for (std::uint32_t x = 0; x < w;) {
      if (i >= d.size()) return malformed("datos truncados");
      std::uint32_t n = d[i++];
      if (n > 128) {
        n -= 128;
        if (n > w - x) return malformed("racha inválida");
        if (i >= d.size()) return malformed("datos truncados");
        std::memset(plane + x, d[i++], n);
      } else {
        if (n == 0 || n > w - x) return malformed("racha inválida");
        if (d.size() - i < n) return malformed("datos truncados");
        std::memcpy(plane + x, d.data() + i, n);
        i += n;
      }
      x += n;
    }
  }
  return {};
}

}  // namespace

std::expected<void, Error> decode_hdr(std::span<const std::uint8_t> b, Rows& rows) {
  std::size_t at = 0;
  const auto size = read_hdr_header(b, at);
  if (!size) return std::unexpected(size.error());
  const std::uint32_t w = size->w, h = size->h;
  const Tone& tone = tone_table();
  const std::size_t stride = std::size_t{w} * 4;
  // A row at a time: a file that ends early touches only the rows it holds.
  if (auto e = rows.start(w, h)) return std::unexpected(*e);
  std::vector<std::uint8_t> planes(stride);  // one scanline as four planes: R…, G…, B…, E…
  const std::span<const std::uint8_t> d = b.subspan(at);
  std::size_t i = 0;
  // Scanlines in the adaptive run-length form exist only for widths 8…32767; one that does not
  // start with its mark is flat RGBE, each scanline judged on its own as Radiance's own reader
  // does (stb_image starts over at the top of the image there, which only a first scanline
  // survives).
  const bool never_runs = w < 8 || w >= 32768;
  for (std::uint32_t y = 0; y < h; ++y) {
    bool flat = never_runs;
    if (!flat) {
      if (i + 4 > d.size()) return malformed("datos truncados");
      flat = d[i] != 2 || d[i + 1] != 2 || (d[i + 2] & 0x80);
    }
    std::uint8_t* out = rows.row(y);
    if (!out) return std::unexpected(stopped());
    if (flat) {
      if (d.size() - i < stride) return malformed("datos truncados");
      const std::uint8_t* p = d.data() + i;
      tone_row(tone, w, out, p, p + 1, p + 2, p + 3, 4);
      i += stride;
      continue;
    }
    if ((std::uint32_t{d[i + 2]} << 8 | d[i + 3]) != w) return malformed("línea de longitud inválida");
    i += 4;
    if (auto r = read_planes(d, i, w, planes); !r) return r;
    const std::uint8_t* p = planes.data();
    tone_row(tone, w, out, p, p + w, p + 2 * std::size_t{w}, p + 3 * std::size_t{w}, 1);
  }
  if (!rows.finish()) return std::unexpected(stopped());
  return {};
}

std::expected<RgbaImage, Error> decode_hdr(std::span<const std::uint8_t> b) {
  return whole_image([&](Rows& rows) { return decode_hdr(b, rows); });
}

}  // namespace platform::codecs::detail
