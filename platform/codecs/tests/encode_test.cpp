#include <gtest/gtest.h>

#include "platform/codecs.hpp"
#include "support.hpp"

using namespace platform::codecs;

namespace {

// Colour under transparent pixels included: a straight-alpha image must come back whole.
RgbaImage sample(std::uint32_t w, std::uint32_t h) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 5);
      p[1] = static_cast<std::uint8_t>(y * 7);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 3);
      p[3] = static_cast<std::uint8_t>(x < 4 ? 0 : (x * 13 + y) % 256);
    }
  return img;
}

}  // namespace

TEST(Encode, LosslessFormatsComeBackExactly) {
  const RgbaImage img = sample(37, 23);
  struct Case {
    const char* name;
    std::expected<std::vector<std::uint8_t>, Error> bytes;
    Format format;
  };
  Case cases[] = {
      {"png", encode_png(img.pixels, img.width, img.height), Format::Png},
      {"webp", encode_webp_lossless(img.pixels, img.width, img.height), Format::Webp},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.bytes) << c.bytes.error().mensaje();
    EXPECT_EQ(guess_format(*c.bytes), c.format);
    auto back = decode(*c.bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, img);
    if (auto other = test_support::pillow_decode(*c.bytes)) {
      EXPECT_EQ(*other, img);
    }
  }
}

TEST(Encode, JpegDropsAlphaKeepsStraightColourAndClampsQuality) {
  // Left half fully transparent over a colour of its own, right half opaque.
  RgbaImage img{32, 16, {}};
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      const Rgba8 p = x < 16 ? Rgba8{200, 40, 90, 0} : Rgba8{30, 160, 220, 255};
      img.pixels.insert(img.pixels.end(), p.begin(), p.end());
    }
  auto q90 = encode_jpeg(img.pixels, img.width, img.height, 90);
  ASSERT_TRUE(q90);
  auto back = decode(*q90);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width, img.width);
  ASSERT_EQ(back->height, img.height);
  RgbaImage opaque = img;
  for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
  // No alpha, and the transparent half keeps its own colour: nothing is composited under it.
  // (Columns next to the edge are left out: chroma upsampling blends across it.)
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 32; ++x) {
      const std::size_t i = (std::size_t{y} * 32 + x) * 4;
      EXPECT_EQ(back->pixels[i + 3], 255);
      if (x >= 12 && x < 20) continue;
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(back->pixels[i + c], opaque.pixels[i + c], 6) << x << "," << y;
    }
  if (auto other = test_support::pillow_decode(*q90)) {
    EXPECT_LE(test_support::max_channel_diff(other->pixels, back->pixels), 2);
  }

  struct Clamp {
    std::uint8_t given, same_as;
  };
  for (const Clamp c : {Clamp{0, 1}, Clamp{250, 100}, Clamp{101, 100}}) {
    EXPECT_EQ(encode_jpeg(img.pixels, img.width, img.height, c.given),
              encode_jpeg(img.pixels, img.width, img.height, c.same_as))
        << int(c.given);
  }
  EXPECT_NE(encode_jpeg(img.pixels, img.width, img.height, 1),
            encode_jpeg(img.pixels, img.width, img.height, 100));
  // Baseline: a start-of-frame 0 marker, no progressive one.
  const auto& b = *q90;
  auto has = [&](std::uint8_t m) {
    for (std::size_t i = 0; i + 1 < b.size(); ++i)
      if (b[i] == 0xFF && b[i + 1] == m) return true;
    return false;
  };
  EXPECT_TRUE(has(0xC0));
  EXPECT_FALSE(has(0xC2));
}

TEST(Encode, BadInputsAreErrors) {
  using Encoder = std::expected<std::vector<std::uint8_t>, Error> (*)(
      std::span<const std::uint8_t>, std::uint32_t, std::uint32_t);
  const Encoder encoders[] = {
      encode_png,
      encode_webp_lossless,
      [](std::span<const std::uint8_t> p, std::uint32_t w, std::uint32_t h) {
        return encode_jpeg(p, w, h, 90);
      },
  };
  struct Case {
    std::uint32_t w, h;
    std::size_t bytes;
    Error::Kind kind;
  };
  const Case cases[] = {
      {4, 4, 63, Error::Kind::InvalidSize},
      {4, 4, 65, Error::Kind::InvalidSize},
      {0, 0, 0, Error::Kind::Encode},
      {0, 5, 0, Error::Kind::Encode},
      // The length of a size whose product wraps in 32 bits is still checked in 64.
      {65536, 65536, 0, Error::Kind::InvalidSize},
  };
  for (const Encoder enc : encoders)
    for (const auto& c : cases) {
      const std::vector<std::uint8_t> px(c.bytes);
      auto r = enc(px, c.w, c.h);
      ASSERT_FALSE(r) << c.w << "x" << c.h;
      EXPECT_EQ(r.error().kind, c.kind) << r.error().mensaje();
    }
  // WebP's own limit on a side is reported, not passed to the library.
  const std::vector<std::uint8_t> row(16384 * 4);
  auto wide = encode_webp_lossless(row, 16384, 1);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind, Error::Kind::TooLarge);
  EXPECT_EQ(wide.error().mensaje(),
            "imagen demasiado grande: webp admite como mucho 16383 píxeles por lado");
}
