// 8-bit RGB and RGBA PNGs are inflated on the calling thread and unfiltered on another: the
// rows must be libpng's own, byte for byte, for every filter, odd sizes, image data split over
// many chunks and bands, and the damaged files libpng refuses must be refused too.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "internal.hpp"
#include "platform/codecs.hpp"

using namespace platform::codecs;

namespace {

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  put32(out, static_cast<std::uint32_t>(crc32(0, out.data() + at, static_cast<uInt>(out.size() - at))));
}

int predictor(int filter, int a, int b, int c) {
  switch (filter) {
    case 1: return a;
    case 2: return b;
    case 3: return (a + b) >> 1;
    case 4: {
      const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
    }
    default: return 0;
  }
}

struct Png {
  std::uint32_t w = 1, h = 1;
  int channels = 3;
  std::vector<std::uint8_t> px;         // w · h · channels
  std::function<int(std::uint32_t)> filter = [](std::uint32_t y) { return int(y % 5); };
  std::size_t idat_piece = 1000;        // bytes of compressed data per IDAT chunk
  bool iend = true;
};

// The filtered rows (filter byte first) of the image, before deflate.
std::vector<std::uint8_t> filtered(const Png& p) {
  const std::size_t n = std::size_t{p.w} * p.channels;
  const std::size_t k = static_cast<std::size_t>(p.channels);
  std::vector<std::uint8_t> raw;
  std::vector<std::uint8_t> zero(n, 0);
  for (std::uint32_t y = 0; y < p.h; ++y) {
    const std::uint8_t* row = p.px.data() + y * n;
    const std::uint8_t* prev = y ? row - n : zero.data();
    const int f = p.filter(y);
    raw.push_back(static_cast<std::uint8_t>(f));
    for (std::size_t i = 0; i < n; ++i) {
      const int a = i >= k ? row[i - k] : 0, b = prev[i], c = i >= k ? prev[i - k] : 0;
      raw.push_back(static_cast<std::uint8_t>(row[i] - predictor(f, a, b, c)));
    }
  }
  return raw;
}

std::vector<std::uint8_t> file_from(const Png& p, const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
  uLongf zn = static_cast<uLongf>(z.size());
  EXPECT_EQ(compress2(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size()), 6), Z_OK);
  z.resize(zn);
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, p.w);
  put32(ihdr, p.h);
  ihdr.insert(ihdr.end(), {8, static_cast<std::uint8_t>(p.channels == 4 ? 6 : 2), 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  chunk(out, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
  chunk(out, "IDAT", {});  // an empty one first: the data may start in any chunk
  for (std::size_t at = 0; at < z.size(); at += p.idat_piece)
    chunk(out, "IDAT", std::vector<std::uint8_t>(z.begin() + std::ptrdiff_t(at),
                                                 z.begin() + std::ptrdiff_t(std::min(z.size(), at + p.idat_piece))));
  if (p.iend) chunk(out, "IEND", {});
  return out;
}

Png random_png(std::uint32_t w, std::uint32_t h, int channels, std::uint32_t seed) {
  Png p;
  p.w = w, p.h = h, p.channels = channels;
  std::mt19937 rng(seed);
  p.px.resize(std::size_t{w} * h * channels);
  // Runs of like values and noise, so every predictor's branches are taken.
  for (std::size_t i = 0; i < p.px.size(); ++i)
    p.px[i] = (rng() % 4 == 0) ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(i / 97 * 31);
  return p;
}

std::vector<std::uint8_t> as_rgba(const Png& p) {
  if (p.channels == 4) return p.px;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < p.px.size(); i += 3) out.insert(out.end(), {p.px[i], p.px[i + 1], p.px[i + 2], 255});
  return out;
}

TEST(PngRows, SameBytesAsLibpngForEveryFilterSizeAndChunking) {
  struct Caso {
    std::uint32_t w, h;
    int channels;
    std::size_t piece;
  };
  // Widths of one pixel, odd ones, and an image of several bands of rows (about 1 MiB each).
  const Caso casos[] = {{1, 1, 3, 1000}, {1, 9, 4, 1}, {9, 1, 3, 7}, {33, 17, 3, 64}, {33, 17, 4, 5},
                        {257, 31, 4, 100000}, {700, 1100, 3, 4096}, {531, 1200, 4, 65536}};
  std::uint32_t seed = 1;
  for (const Caso& c : casos)
    for (int filtro = 0; filtro <= 5; ++filtro) {  // each filter alone, then one per row in turn
      // The images of several bands only with the filters in turn: what a band boundary can
      // break is the row above carried over it.
      if (filtro < 5 && std::size_t{c.w} * c.h > 100000) continue;
      Png p = random_png(c.w, c.h, c.channels, seed++);
      p.idat_piece = c.piece;
      if (filtro < 5) p.filter = [filtro](std::uint32_t) { return filtro; };
      const auto bytes = file_from(p, filtered(p));
      SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.channels) +
                   " filter " + std::to_string(filtro));
      auto fast = decode(bytes);
      auto plain = detail::decode_png_libpng_rows(bytes);
      ASSERT_TRUE(fast.has_value()) << fast.error().detail;
      ASSERT_TRUE(plain.has_value()) << plain.error().detail;
      EXPECT_EQ(fast->pixels, plain->pixels);
      EXPECT_EQ(fast->pixels, as_rgba(p));
    }
}

// A receiver of bands of a few rows, as the editor's loader is.
class Bands final : public RowSink {
 public:
  explicit Bands(std::uint32_t stop_after = ~0u) : stop_after_(stop_after) {}
  bool start(std::uint32_t w, std::uint32_t h) override {
    w_ = w;
    img.assign(std::size_t{w} * h * 4, 0);
    buf.resize(std::size_t{w} * 4 * 3);
    return true;
  }
  std::span<std::uint8_t> band(std::uint32_t) override { return buf; }
  bool commit(std::uint32_t y, std::uint32_t n) override {
    std::memcpy(img.data() + std::size_t{y} * w_ * 4, buf.data(), std::size_t{n} * w_ * 4);
    return ++commits < stop_after_;
  }
  std::vector<std::uint8_t> img, buf;
  std::uint32_t commits = 0;

 private:
  std::uint32_t w_ = 0, stop_after_;
};

TEST(PngRows, BandsToAReceiverAndAReceiverThatStops) {
  const Png p = random_png(300, 2000, 3, 77);
  const auto bytes = file_from(p, filtered(p));
  Bands all;
  ASSERT_TRUE(decode_into(bytes, all).has_value());
  EXPECT_EQ(all.img, as_rgba(p));
  // Stopping midway ends the decode (the other thread too) with the receiver's word.
  Bands some(5);
  const auto r = decode_into(bytes, some);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, Error::Kind::Stopped);
  EXPECT_EQ(some.commits, 5u);
}

TEST(PngRows, DamagedFilesAreRefusedAsLibpngRefusesThem) {
  const Png base = random_png(120, 900, 4, 9);
  const auto raw = filtered(base);
  const auto good = file_from(base, raw);
  // Where the image data starts and ends in the file.
  const auto first_idat = [&](const std::vector<std::uint8_t>& f) {
    for (std::size_t i = 8; i + 8 <= f.size();) {
      const std::uint32_t len = std::uint32_t{f[i]} << 24 | std::uint32_t{f[i + 1]} << 16 | std::uint32_t{f[i + 2]} << 8 | f[i + 3];
      if (std::memcmp(&f[i + 4], "IDAT", 4) == 0 && len > 0) return i;
      i += 12 + len;
    }
    return std::size_t{0};
  };
  struct Caso {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool opens;
  };
  std::vector<Caso> casos;
  {
    auto f = good;
    const std::size_t at = first_idat(f);
    ASSERT_GT(at, 0u);
    f.at(at + 20) ^= 0x40;  // a byte of the data: the chunk's CRC no longer holds
    casos.push_back({"crc", f, false});
  }
  {
    auto f = good;
    f.resize(f.size() * 2 / 3);  // cut inside the image data
    casos.push_back({"cut", f, false});
  }
  {
    Png p = base;
    p.iend = false;  // cut after the image data: the pixels are all there
    casos.push_back({"no IEND", file_from(p, raw), true});
  }
  {
    auto r = raw;
    r[(base.w * 4 + 1) * 500] = 7;  // no such filter
    casos.push_back({"filter", file_from(base, r), false});
  }
  {
    auto r = raw;
    r.resize(r.size() - (base.w * 4 + 1) * 10);  // ten rows short
    casos.push_back({"short", file_from(base, r), false});
  }
  {
    auto f = good;
    const std::size_t at = first_idat(f);
    f[at + 8] = 0x79;  // a zlib header that is not one
    const std::uint32_t len = std::uint32_t{f[at]} << 24 | std::uint32_t{f[at + 1]} << 16 | std::uint32_t{f[at + 2]} << 8 | f[at + 3];
    const auto crc = static_cast<std::uint32_t>(crc32(0, &f[at + 4], len + 4));
    for (int k = 0; k < 4; ++k) f[at + 8 + len + k] = static_cast<std::uint8_t>(crc >> (24 - 8 * k));
    casos.push_back({"zlib header", f, false});
  }
  {
    // The last chunk of image data damaged after the bytes the rows need.
    auto f = good;
    f[f.size() - 12 - 2] ^= 1;  // the last IDAT's CRC, just before IEND
    casos.push_back({"last crc", f, false});
  }
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.name);
    auto fast = decode(c.bytes);
    auto plain = detail::decode_png_libpng_rows(c.bytes);
    EXPECT_EQ(plain.has_value(), c.opens);
    ASSERT_EQ(fast.has_value(), c.opens) << (fast ? "" : fast.error().detail);
    if (c.opens) {
      EXPECT_EQ(fast->pixels, plain->pixels);
    } else {
      EXPECT_EQ(fast.error().kind, Error::Kind::Malformed);
      EXPECT_EQ(fast.error().kind, plain.error().kind);
    }
  }
}

}  // namespace
