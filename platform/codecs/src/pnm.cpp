// Binary PGM (P5) and PPM (P6), any maximum value up to 65535.
#include <cctype>

#include "internal.hpp"

namespace platform::codecs::detail {
namespace {

// Parses the text header with a forward-only cursor, then turns the samples that follow into 8-bit
// RGBA rows pushed through `Rows` in order, top to bottom. The header and the data length are
// checked before `rows.start`, so a malformed or truncated input hands over no row. The overload
// that returns an image runs the same decoder inside `whole_image`.
struct Cursor {
  std::span<const std::uint8_t> b;
  std::size_t i = 0;

  void skip_space_and_comments() {
    while (i < b.size()) {
      if (b[i] == '#') {
        while (i < b.size() && b[i] != '\n' && b[i] != '\r') ++i;
      } else if (std::isspace(b[i])) {
        ++i;
      } else {
        return;
      }
    }
  }
  // A decimal header field; nullopt when absent or past 2^32.
  std::optional<std::uint64_t> number() {
    skip_space_and_comments();
    const std::size_t start = i;
    std::uint64_t v = 0;
    while (i < b.size() && b[i] >= '0' && b[i] <= '9' && i - start < 10) v = v * 10 + (b[i++] - '0');
    // An eleventh digit, leading zeros included, fails the field, so v stays below 10^10 and
    // cannot overflow.
    if (i == start || (i < b.size() && b[i] >= '0' && b[i] <= '9')) return std::nullopt;
    return v;
  }
};

}  // namespace

std::expected<void, Error> decode_pnm(std::span<const std::uint8_t> bytes, Rows& rows) {
  auto bad = [](const char* why) { return std::unexpected(error(Error::Kind::Malformed, std::string("pnm: ") + why)); };
  if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '5' && bytes[1] != '6')) return bad("cabecera");
  const unsigned channels = bytes[1] == '5' ? 1 : 3;
  Cursor c{bytes, 2};
  const auto w = c.number(), h = c.number(), maxval = c.number();
  if (!w || !h || !maxval) return bad("cabecera");
  if (*w == 0 || *h == 0 || *maxval == 0 || *maxval > 65535) return bad("cabecera");
  if (auto e = check_caps(*w, *h)) return std::unexpected(*e);
  // Exactly one whitespace byte separates the header from the samples.
  if (c.i >= bytes.size() || !std::isspace(bytes[c.i])) return bad("cabecera");
  // Step over one byte only: a first sample may itself equal a space or '#', which
  // skip_space_and_comments would swallow.
  ++c.i;
  const unsigned sample_bytes = *maxval > 255 ? 2 : 1;
  const std::uint64_t need = *w * *h * channels * sample_bytes;
  // c.i is at most the size here, so the subtraction cannot wrap; bytes past `need` are ignored.
  if (bytes.size() - c.i < need) return bad("datos truncados");

  if (auto e = rows.start(static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h))) return std::unexpected(*e);
  const std::uint8_t* s = bytes.data() + c.i;
  const std::uint64_t max = *maxval;
  auto sample = [&](std::size_t k) -> std::uint8_t {
    // Two-byte samples are big-endian.
    std::uint64_t v = sample_bytes == 2 ? (std::uint64_t{s[2 * k]} << 8 | s[2 * k + 1]) : s[k];
    v = std::min(v, max);  // samples above the maximum are out of range; read them as full
    // Adding max / 2 rounds to nearest: with max 1023, v 512 gives (130560 + 511) / 1023 = 128,
    // where plain truncation gives 127.
    return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
  };
  // p counts pixels across the whole image and is not reset per row, as rows follow each other
  // without padding.
  for (std::size_t y = 0, p = 0; y < *h; ++y) {
    std::uint8_t* d = rows.row(static_cast<std::uint32_t>(y));
    if (!d) return std::unexpected(stopped());
    for (std::size_t x = 0; x < *w; ++x, ++p, d += 4) {
      if (channels == 1) {
        d[0] = d[1] = d[2] = sample(p);
      } else {
        d[0] = sample(3 * p), d[1] = sample(3 * p + 1), d[2] = sample(3 * p + 2);
      }
      d[3] = 255;
    }
  }
  if (!rows.finish()) return std::unexpected(stopped());
  return {};
}

std::expected<RgbaImage, Error> decode_pnm(std::span<const std::uint8_t> bytes) {
  return whole_image([&](Rows& rows) { return decode_pnm(bytes, rows); });
}

}  // namespace platform::codecs::detail
