// Run-length encoded BMP: the fixtures against ImageMagick's reading of them
// (make_bmp_rle.py), and files that break the format's rules.
#include <gtest/gtest.h>

#include "platform/codecs.hpp"
#include "support.hpp"

using namespace platform::codecs;
using namespace test_support;

TEST(BmpRle, MatchesImageMagicksReading) {
  struct Case {
    const char* name;
    std::uint32_t width, height;
  };
  // RLE8 written by ImageMagick, the same stored top-down, RLE4 with every escape and padding
  // both ways up, RLE8 with delta escapes and early ends (what they skip is transparent here,
  // palette entry 0 in ImageMagick; the reference says so).
  for (const Case c : {Case{"bmp_rle8", 29, 11}, Case{"bmp_rle8_topdown", 29, 11}, Case{"bmp_rle4", 31, 6},
                       Case{"bmp_rle4_topdown", 31, 6}, Case{"bmp_rle8_skips", 13, 7}}) {
    SCOPED_TRACE(c.name);
    const auto bytes = fixture(std::string(c.name) + ".bmp");
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(guess_format(bytes), Format::Bmp);
    const auto img = decode(bytes);
    ASSERT_TRUE(img) << img.error().mensaje();
    EXPECT_EQ(img->width, c.width);
    EXPECT_EQ(img->height, c.height);
    EXPECT_EQ(img->pixels, fixture(std::string(c.name) + ".rgba"));
  }
}

namespace {

constexpr Rgba8 kRed{200, 10, 20, 255}, kGreen{10, 200, 20, 255}, kBlue{10, 20, 200, 255};

// An RLE8 (bits 8) or RLE4 (bits 4) file of the given size whose palette is red, green, blue.
std::vector<std::uint8_t> rle_bmp(std::int32_t w, std::int32_t h, std::uint16_t bits,
                                  const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> b;
  auto le = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t offset = 14 + 40 + 3 * 4;
  b.push_back('B'), b.push_back('M');
  le(offset + static_cast<std::uint32_t>(data.size()), 4), le(0, 4), le(offset, 4);
  le(40, 4), le(static_cast<std::uint32_t>(w), 4), le(static_cast<std::uint32_t>(h), 4), le(1, 2), le(bits, 2);
  le(bits == 8 ? 1 : 2, 4), le(static_cast<std::uint32_t>(data.size()), 4), le(2835, 4), le(2835, 4), le(3, 4), le(0, 4);
  for (const Rgba8& c : {kRed, kGreen, kBlue}) b.insert(b.end(), {c[2], c[1], c[0], 0});
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Rgba8 at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

constexpr Rgba8 kClear{0, 0, 0, 0}, kBlack{0, 0, 0, 255};

}  // namespace

// Files that say more than their size allows, or move the cursor off the image: the image
// stays its declared size, what is reached is drawn, the rest is transparent.
TEST(BmpRle, RunsAndDeltasStayInsideTheImage) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::vector<std::pair<std::array<std::uint32_t, 2>, Rgba8>> pixels;  // (x, y) in picture order
  };
  const Case cases[] = {
      {"a run past the row's end is cut there, not carried into the next row",
       rle_bmp(4, 2, 8, {6, 0, 0, 0, 1, 2, 0, 1}),
       {{{3, 1}, kRed}, {{0, 0}, kBlue}, {{1, 0}, kClear}}},
      {"an absolute run past the row's end too (RLE4)",
       rle_bmp(3, 1, 4, {0, 5, 0x01, 0x21, 0x00, 0, 0, 0, 1}),
       {{{0, 0}, kRed}, {{1, 0}, kGreen}, {{2, 0}, kBlue}}},
      {"alternating nibbles of an RLE4 run", rle_bmp(5, 1, 4, {5, 0x12, 0, 1}),
       {{{0, 0}, kGreen}, {{1, 0}, kBlue}, {{4, 0}, kGreen}}},
      {"a delta past the bottom ends the image", rle_bmp(3, 3, 8, {2, 1, 0, 2, 0, 200}),
       {{{1, 2}, kGreen}, {{2, 2}, kClear}, {{0, 0}, kClear}}},
      {"a delta past the right edge draws nothing more on that row",
       rle_bmp(3, 2, 8, {0, 2, 200, 0, 3, 1, 0, 0, 3, 2, 0, 1}),
       {{{0, 1}, kClear}, {{2, 1}, kClear}, {{0, 0}, kBlue}}},
      {"an index past the palette is black", rle_bmp(2, 1, 8, {2, 9, 0, 1}),
       {{{0, 0}, kBlack}, {{1, 0}, kBlack}}},
      {"the image ends with its last row, whatever follows", rle_bmp(1, 1, 8, {1, 0, 0, 0, 7, 1}),
       {{{0, 0}, kRed}}},
      {"a large image of nothing but an end of bitmap", rle_bmp(3000, 2000, 8, {0, 1}),
       {{{0, 0}, kClear}, {{2999, 1999}, kClear}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto img = decode(c.file);
    ASSERT_TRUE(img) << img.error().mensaje();
    for (const auto& [xy, want] : c.pixels) EXPECT_EQ(at(*img, xy[0], xy[1]), want) << xy[0] << "," << xy[1];
  }
  EXPECT_EQ(decode(rle_bmp(3000, 2000, 8, {0, 1}))->pixels, std::vector<std::uint8_t>(3000 * 2000 * 4, 0));
}

TEST(BmpRle, BrokenFilesAreErrors) {
  auto cut = [](std::vector<std::uint8_t> b, std::size_t keep) {
    b.resize(keep);
    return b;
  };
  auto patched = [](std::vector<std::uint8_t> b, std::size_t at, std::uint32_t v, int bytes = 4) {
    for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
  };
  const auto whole = rle_bmp(4, 2, 8, {4, 1, 0, 0, 0, 4, 0, 1, 2, 0, 0, 1});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    Error::Kind kind;
  };
  const Case cases[] = {
      {"data ending before the bitmap does", rle_bmp(4, 2, 8, {4, 1, 0, 0}), Error::Kind::Malformed},
      {"cut inside a run", cut(whole, whole.size() - 11), Error::Kind::Malformed},
      {"cut inside an absolute run", cut(whole, whole.size() - 6), Error::Kind::Malformed},
      {"cut inside a delta", rle_bmp(4, 2, 8, {0, 2, 1}), Error::Kind::Malformed},
      {"RLE8 stated on a 4-bit image", patched(whole, 28, 4, 2), Error::Kind::Malformed},
      {"the palette past the end of the file", patched(whole, 46, 200), Error::Kind::Malformed},
      {"the data offset past the end of the file", patched(whole, 10, 1u << 20), Error::Kind::Malformed},
      {"no width", patched(whole, 18, 0), Error::Kind::Malformed},
      {"a side past the caps", patched(whole, 18, 40000), Error::Kind::TooLarge},
      {"a height of INT32_MIN", patched(whole, 22, 0x80000000u), Error::Kind::Malformed},
  };
  ASSERT_TRUE(decode(whole));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = decode(c.file);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().mensaje();
  }
  // Every cut of a real file is an error or an image of its declared size, never a crash.
  const auto real = fixture("bmp_rle4.bmp");
  for (std::size_t keep = 0; keep < real.size(); ++keep) {
    const auto r = decode(cut(real, keep));
    if (r) {
      EXPECT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * 4) << keep;
    }
  }
}
