// Adjustment layers' settings as the reader gives them, and blocks it cannot make out, which
// leave the settings empty but never refuse the file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>

#include "platform/psd.hpp"
#include "psd_builder.hpp"

namespace {

using namespace psd_test;
namespace aj = platform::psd::adjustment;

Bytes be_fields(std::initializer_list<std::pair<std::uint64_t, int>> fields) {
  Bytes o;
  for (auto [v, n] : fields) psd_test::be(o, v, n);
  return o;
}

Bytes operator+(Bytes a, const Bytes& b) {
  append(a, b);
  return a;
}

// One adjustment layer (no pixels) holding the blocks.
std::optional<platform::psd::Adjustment> leer(const Bytes& blocks) {
  File f;
  Lay l = raw_layer(0, 0, 0, 0, {{-1, 0}, {0, 0}, {1, 0}, {2, 0}}, "ajuste");
  l.blocks = blocks;
  f.layers = {raw_layer(0, 0, 2, 2, {{0, 9}, {1, 9}, {2, 9}}, "fondo"), l};
  auto doc = platform::psd::read(build(f));
  EXPECT_TRUE(doc) << (doc ? "" : doc.error().text);
  if (!doc) return std::nullopt;
  EXPECT_FALSE(doc->layers[0].adjustment);
  return doc->layers.at(1).adjustment;
}

Bytes niveles(std::uint16_t version, std::size_t registros) {
  Bytes d = be_fields({{version, 2}});
  for (std::size_t i = 0; i < registros; ++i) append(d, be_fields({{20, 2}, {230, 2}, {0, 2}, {255, 2}, {150, 2}}));
  return block("levl", d);
}

Bytes curvas(std::uint16_t puntos) {
  Bytes d = be_fields({{0, 1}, {1, 2}, {0b101, 4}});
  for (int c = 0; c < 2; ++c) {
    append(d, be_fields({{puntos, 2}}));
    for (std::uint16_t i = 0; i < puntos; ++i) append(d, be_fields({{255u - i, 2}, {i, 2}}));  // output, input
  }
  return block("curv", d);
}

Bytes brightness_block(std::int32_t brillo, bool legado, const std::string& tipo_extra = "bool") {
  Bytes d = be_fields({{16, 4}, {0, 4}, {0, 4}});
  text(d, "null");
  append(d, be_fields({{4, 4}}));
  auto clave = [&](const std::string& k) {
    append(d, be_fields({{k.size() == 4 ? 0u : k.size(), 4}}));
    text(d, k);
  };
  clave("Brgh"), text(d, "long"), append(d, be_fields({{static_cast<std::uint32_t>(brillo), 4}}));
  clave("Cntr"), text(d, "doub"), append(d, be_fields({{0, 8}}));
  clave("Lab "), text(d, tipo_extra), d.push_back(0);
  clave("useLegacy"), text(d, "bool"), d.push_back(legado);
  return block("CgEd", d);
}

TEST(Adjustments, SettingsOfEachKindRead) {
  const auto inv = leer(block("nvrt", {}));
  ASSERT_TRUE(inv);
  EXPECT_EQ(*inv, (platform::psd::Adjustment{"nvrt", aj::Invert{}}));

  const auto lv = leer(niveles(2, 29));
  ASSERT_TRUE(lv);
  const auto& l = std::get<aj::Levels>(lv->settings);
  ASSERT_EQ(l.records.size(), 29u);
  EXPECT_EQ(l.records[3], (aj::LevelsRecord{20, 230, 0, 255, 150}));

  const auto cv = leer(curvas(3));
  ASSERT_TRUE(cv);
  const auto& c = std::get<aj::Curves>(cv->settings);
  ASSERT_EQ(c.curves.size(), 2u);
  EXPECT_EQ(c.curves[0].channel, 0);
  EXPECT_EQ(c.curves[1].channel, 2);  // the bitmap's second bit set
  EXPECT_EQ(c.curves[1].points[1], (aj::CurvePoint{1, 254}));

  Bytes hue = be_fields({{2, 2}, {0, 2}, {0, 6}, {static_cast<std::uint16_t>(-45), 2}, {static_cast<std::uint16_t>(-30), 2}, {7, 2}});
  hue.resize(hue.size() + 6 * 14);
  const auto hs = leer(block("hue2", hue));
  ASSERT_TRUE(hs);
  const auto& h = std::get<aj::HueSaturation>(hs->settings);
  EXPECT_EQ(h.hue, -45);
  EXPECT_EQ(h.saturation, -30);
  EXPECT_EQ(h.lightness, 7);

  // The old block alone is the old arithmetic; the descriptor, when present, says which.
  const auto viejo = leer(block("brit", be_fields({{static_cast<std::uint16_t>(-20), 2}, {5, 2}, {127, 2}, {0, 2}})));
  ASSERT_TRUE(viejo);
  EXPECT_EQ(viejo->settings, (decltype(viejo->settings){aj::BrightnessContrast{-20, 5, true}}));
  const auto nuevo = leer(block("brit", Bytes(8, 0)) + brightness_block(33, false));
  ASSERT_TRUE(nuevo);
  EXPECT_EQ(nuevo->key, "brit");
  EXPECT_EQ(nuevo->settings, (decltype(nuevo->settings){aj::BrightnessContrast{33, 0, false}}));

  const auto umbral = leer(block("thrs", be_fields({{128, 2}, {0, 2}})));
  ASSERT_TRUE(umbral);
  EXPECT_EQ(*umbral, (platform::psd::Adjustment{"thrs", aj::Threshold{128}}));
  const auto post = leer(block("post", be_fields({{6, 2}, {0, 2}})));
  ASSERT_TRUE(post);
  EXPECT_EQ(*post, (platform::psd::Adjustment{"post", aj::Posterize{6}}));
  const auto expo = leer(block("expA", be_fields({{1, 2}, {std::bit_cast<std::uint32_t>(0.75f), 4},
                                            {std::bit_cast<std::uint32_t>(-0.125f), 4},
                                            {std::bit_cast<std::uint32_t>(1.5f), 4}})));
  ASSERT_TRUE(expo);
  EXPECT_EQ(*expo, (platform::psd::Adjustment{"expA", aj::Exposure{0.75f, -0.125f, 1.5f}}));

  // Kinds whose settings are not read are still adjustments.
  const auto mezcla = leer(block("mixr", Bytes(12, 0)));
  ASSERT_TRUE(mezcla);
  EXPECT_EQ(mezcla->key, "mixr");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(mezcla->settings));
}

// Settings that do not read leave the adjustment without them; the file still opens.
TEST(Adjustments, MalformedSettingsStayEmpty) {
  struct Caso {
    const char* que;
    Bytes bloques;
  };
  const std::vector<Caso> casos = {
      {"levels of another version", niveles(3, 29)},
      {"levels without a record", niveles(2, 0)},
      {"curves of 20 points", curvas(20)},
      {"curves cut short", [] {
         Bytes b = curvas(3);
         b.resize(b.size() - 6);
         return block("curv", Bytes(b.begin() + 12, b.end()));  // framed again, shorter
       }()},
      {"hue of another version", block("hue2", Bytes(100, 0))},
      {"hue cut short", block("hue2", be_fields({{2, 2}, {0, 2}}))},
      {"posterize of one level", block("post", be_fields({{1, 2}, {0, 2}}))},
      {"threshold at 0", block("thrs", be_fields({{0, 2}, {0, 2}}))},
      {"threshold cut short", block("thrs", Bytes{0})},
      {"exposure of another version", block("expA", be_fields({{2, 2}}) + Bytes(12, 0))},
      {"exposure with a gamma of 0", block("expA", be_fields({{1, 2}}) + Bytes(12, 0))},
      {"exposure not a number", block("expA", be_fields({{1, 2}, {0x7fc00000, 4}, {0, 4}, {0x3f800000, 4}}))},
      {"a descriptor with a type not walked", block("brit", Bytes(8, 0)) + brightness_block(10, true, "Objc")},
  };
  for (const Caso& c : casos) {
    const auto a = leer(c.bloques);
    ASSERT_TRUE(a) << c.que;
    if (std::string_view(c.que).starts_with("a descriptor")) {
      // The old block still stands.
      EXPECT_EQ(a->settings, (decltype(a->settings){aj::BrightnessContrast{0, 0, true}})) << c.que;
    } else {
      EXPECT_TRUE(std::holds_alternative<std::monostate>(a->settings)) << c.que;
    }
  }
}

// The descriptor's other items may be of any kind a descriptor holds: an object, a list.
TEST(Adjustments, BrightnessDescriptorReadsPastNestedItems) {
  Bytes d = be_fields({{16, 4}, {0, 4}, {0, 4}});
  text(d, "null");
  append(d, be_fields({{4, 4}}));
  auto clave = [&](const std::string& k) {
    append(d, be_fields({{0, 4}}));
    text(d, k);
  };
  clave("Brgh"), text(d, "UntF"), text(d, "#Prc"), append(d, be_fields({{std::bit_cast<std::uint64_t>(-12.0), 8}}));
  clave("Lab "), text(d, "Objc"), append(d, be_fields({{0, 4}, {0, 4}})), text(d, "RGBC"), append(d, be_fields({{0, 4}}));
  clave("Cntr"), text(d, "long"), append(d, be_fields({{40, 4}}));
  clave("Lst "), text(d, "VlLs"), append(d, be_fields({{1, 4}})), text(d, "bool"), d.push_back(1);
  const auto a = leer(block("brit", Bytes(8, 0)) + block("CgEd", d));
  ASSERT_TRUE(a);
  EXPECT_EQ(a->settings, (decltype(a->settings){aj::BrightnessContrast{-12, 40, false}}));
}

}  // namespace
