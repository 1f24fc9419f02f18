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

TEST(Encode, JpegIsThePictureOverBlackAndClampsQuality) {
  // One straight colour under an alpha that climbs from 0 to 255 across the image, and a
  // transparent band of another colour: the file holds colour × alpha, black where nothing
  // shows, and no alpha.
  RgbaImage img{64, 32, {}};
  RgbaImage over_black = img;
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const auto a = static_cast<std::uint8_t>(x * 255 / 63);
      const Rgba8 p = y < 8 ? Rgba8{30, 160, 220, 0} : Rgba8{250, 200, 90, a};
      img.pixels.insert(img.pixels.end(), p.begin(), p.end());
      for (int c = 0; c < 3; ++c) over_black.pixels.push_back(static_cast<std::uint8_t>((p[c] * p[3] + 127) / 255));
      over_black.pixels.push_back(255);
    }
  auto q90 = encode_jpeg(img.pixels, img.width, img.height, 90);
  ASSERT_TRUE(q90);
  auto back = decode(*q90);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->width, img.width);
  ASSERT_EQ(back->height, img.height);
  double sum = 0;
  int most = 0;
  for (std::size_t i = 0; i < back->pixels.size(); ++i) {
    if (i % 4 == 3) {
      EXPECT_EQ(back->pixels[i], 255);
      continue;
    }
    const int d = std::abs(back->pixels[i] - over_black.pixels[i]);
    sum += d;
    // Rows next to the band's edge ring (chroma is shared across it).
    if (const std::size_t y = i / (64 * 4); y < 6 || y > 9) most = std::max(most, d);
  }
  // Straight colour under the alpha would be off by about 100 on average and 250 at most.
  EXPECT_LT(sum / double(back->pixels.size() * 3 / 4), 2.0);
  EXPECT_LE(most, 8);
  if (auto other = test_support::pillow_decode(*q90)) {
    EXPECT_LE(test_support::max_channel_diff(other->pixels, back->pixels), 2);
  }
  // An opaque image is written as it is, with no flattening.
  RgbaImage opaque = img;
  for (std::size_t i = 3; i < opaque.pixels.size(); i += 4) opaque.pixels[i] = 255;
  EXPECT_NE(encode_jpeg(opaque.pixels, 64, 32, 90), q90);
  EXPECT_EQ(encode_jpeg(over_black.pixels, 64, 32, 90), q90);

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
