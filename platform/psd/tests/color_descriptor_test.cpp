// Descriptor colours in the document's space: a 32-bit document's numbers are linear light,
// an embedded profile's are in that profile, and sRGB documents' are as given.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "data_file.hpp"
#include "platform/psd.hpp"
#include "platform/psd_color.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The sRGB curve, as the standard writes it.
double srgb(double l) { return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055; }

TEST(DescriptorColor, InTheDocumentsSpace) {
  const Bytes flotante = load("pt_float.psd");
  const auto d32 = platform::psd::read(flotante);
  ASSERT_TRUE(d32) << d32.error().text;
  ASSERT_EQ(d32->depth, 32);
  for (const platform::psd::Rgb c : {platform::psd::Rgb{172, 11, 11}, {0, 128, 255}, {3, 60, 250}}) {
    const platform::psd::Rgb r = platform::psd::descriptor_color(*d32, c);
    EXPECT_NEAR(r.r, std::round(255 * srgb(c.r / 255)), 1.0) << c.r;
    EXPECT_NEAR(r.g, std::round(255 * srgb(c.g / 255)), 1.0) << c.g;
    EXPECT_NEAR(r.b, std::round(255 * srgb(c.b / 255)), 1.0) << c.b;
  }
  // An Adobe RGB document: grey stays grey (both whites are D65), a saturated green does not
  // stay as it is.
  const Bytes adobe = load("im_adobe.psd");
  const auto da = platform::psd::read(adobe);
  ASSERT_TRUE(da) << da.error().text;
  const platform::psd::Rgb gris = platform::psd::descriptor_color(*da, {128, 128, 128});
  EXPECT_NEAR(gris.r, gris.g, 1.0);
  EXPECT_NEAR(gris.g, gris.b, 1.0);
  const platform::psd::Rgb verde = platform::psd::descriptor_color(*da, {50, 160, 60});
  EXPECT_GT(std::abs(verde.r - 50) + std::abs(verde.g - 160) + std::abs(verde.b - 60), 6.0);
  // Without a profile, or without a conversion at all (a document made by hand), as given.
  const Bytes plano = load("pt_flat.psd");
  const auto d8 = platform::psd::read(plano);
  ASSERT_TRUE(d8);
  const platform::psd::Rgb igual = platform::psd::descriptor_color(*d8, {50, 160, 60});
  EXPECT_EQ(igual.r, 50);
  EXPECT_EQ(igual.g, 160);
  EXPECT_EQ(igual.b, 60);
  platform::psd::Document mano;
  mano.depth = 32;
  EXPECT_EQ(platform::psd::descriptor_color(mano, {172, 11, 11}).r, 172);
}

}  // namespace
