/*
 * Checks the palette catalogue, the colour arithmetic, the easing curves and the process-wide
 * accent cells with GoogleTest. Catalogue values are compared by their bits against a second table
 * and a locally written conversion, so an edit to either side shows up. Hue rotation is held to
 * tolerances instead, because its result comes from a bisection and is judged by a separate
 * double-precision luminance. The accent tests share global state and therefore run in a fixture
 * that resets it.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "quandor_theme/accent.hpp"
#include "quandor_theme/theme.hpp"

using namespace quandor_theme;

namespace {

// Spells out the alpha for each colour, unlike the library's table, so that the translucent entry
// is part of the expected data.
struct Celda {
  std::uint32_t rgb;
  unsigned alpha;
};
// The table is turned round compared with the library's, which has one row per theme; a value
// placed in the wrong slot or theme there will not match here.
struct RowSlot {
  const char* slot;
  Celda themes[13];
};

// The order matters twice: it selects the column in the table below, and its first seven names are
// the expected order of the cycle.
const char* const kNames[13] = {"Brenzo", "Brenzo Light", "Ovek", "Dark", "Light", "Aurora", "Sunset",
                                  "Print", "WinXP", "macOS", "Breeze", "Win3.1", "CDE"};

// One row per slot, one column per theme, as the catalogue is published.
const RowSlot kCatalogue[16] = {
    {"bg_app", {{0x0D0E0F, 255}, {0xFFFDF7, 255}, {0x141311, 255}, {0x0E1016, 255}, {0xF4F6FA, 255}, {0x081216, 255}, {0x160E0E, 255}, {0xFFFFFF, 255}, {0xECF0F9, 255}, {0xF6F6F8, 255}, {0xEFF0F1, 255}, {0x008080, 255}, {0x2D465A, 255}}},
    {"bg_panel", {{0x17181B, 255}, {0xF0F4FB, 255}, {0x1E1C1A, 255}, {0x161A24, 255}, {0xE8ECF2, 255}, {0x0E1C22, 255}, {0x221616, 255}, {0xFFFFFF, 255}, {0xD6DFF7, 255}, {0xECECF0, 255}, {0xFCFCFC, 255}, {0xC0C0C0, 255}, {0xAEB2C3, 255}}},
    {"bg_panel_alt", {{0x141116, 255}, {0xF0E4F5, 255}, {0x191816, 255}, {0x12161E, 255}, {0xE0E6F0, 255}, {0x0C181E, 255}, {0x1C1212, 255}, {0xF6F6F6, 255}, {0x3C64BE, 255}, {0xF2F2F5, 235}, {0x31363B, 255}, {0x000080, 255}, {0x788296, 255}}},
    {"bg_input", {{0x0A0B0C, 255}, {0xFFFFFF, 255}, {0x181715, 255}, {0x10141C, 255}, {0xFFFFFF, 255}, {0x0A161C, 255}, {0x1C1212, 255}, {0xFFFFFF, 255}, {0xFFFFFF, 255}, {0xFFFFFF, 255}, {0xFFFFFF, 255}, {0xFFFFFF, 255}, {0xDCDEE6, 255}}},
    {"bg_input_focus", {{0x121417, 255}, {0xF7FAFF, 255}, {0x201E1C, 255}, {0x141A26, 255}, {0xFAFCFF, 255}, {0x0E1E26, 255}, {0x241816, 255}, {0xF8F8F8, 255}, {0xF8FAFF, 255}, {0xFCFCFF, 255}, {0xF8FCFE, 255}, {0xFFFFFF, 255}, {0xEBEDF4, 255}}},
    {"bg_button", {{0x152F23, 255}, {0xB7EDD4, 255}, {0x2A2825, 255}, {0x242A38, 255}, {0xDCE2EC, 255}, {0x142C34, 255}, {0x36221C, 255}, {0xEEEEEE, 255}, {0xDEE6F6, 255}, {0xE4E4E9, 255}, {0xE0E2E4, 255}, {0xC0C0C0, 255}, {0xA0A6B9, 255}}},
    {"bg_button_hover", {{0x1C4431, 255}, {0x93DBBA, 255}, {0x383531, 255}, {0x364056, 255}, {0xC8D2E2, 255}, {0x1E424E, 255}, {0x4E3226, 255}, {0xE0E0E0, 255}, {0xC6D6F4, 255}, {0xD6D6DD, 255}, {0xD0D3D6, 255}, {0xD0D0D0, 255}, {0xB0B6C8, 255}}},
    {"bg_selected", {{0x1D5DCC, 255}, {0x99BEFF, 255}, {0x1A4A40, 255}, {0x3A4E80, 255}, {0xA0B4DC, 255}, {0x1E5A64, 255}, {0x784026, 255}, {0xDCDCDC, 255}, {0x316AC5, 255}, {0x0A84FF, 255}, {0x3DAEE9, 255}, {0x000080, 255}, {0x5A8282, 255}}},
    {"bg_row_hover", {{0x372E08, 255}, {0xFCECA9, 255}, {0x282623, 255}, {0x242C3C, 255}, {0xD6DEEC, 255}, {0x142E38, 255}, {0x38241C, 255}, {0xF0F0F0, 255}, {0xD6E2F8, 255}, {0xE8EAF0, 255}, {0xE3E5E7, 255}, {0xC8C8C8, 255}, {0xA8AEC0, 255}}},
    {"fg_text", {{0xF5F2E9, 255}, {0x17191C, 255}, {0xE8E6E0, 255}, {0xD6DEE8, 255}, {0x18202D, 255}, {0xD6E8E8, 255}, {0xEEDCC8, 255}, {0x000000, 255}, {0x141E32, 255}, {0x1C1C20, 255}, {0x232629, 255}, {0x000000, 255}, {0x141820, 255}}},
    {"fg_muted", {{0x9CA2AD, 255}, {0x575C66, 255}, {0xA09A90, 255}, {0x8C98AA, 255}, {0x566274, 255}, {0x82A8A8, 255}, {0xAE8E78, 255}, {0x5A5A5A, 255}, {0x4E5C78, 255}, {0x6E6E78, 255}, {0x63686D, 255}, {0x404040, 255}, {0x404854, 255}}},
    {"fg_placeholder", {{0x676C75, 255}, {0x858C99, 255}, {0x706B63, 255}, {0x5F697A, 255}, {0x8C96A8, 255}, {0x5A7878, 255}, {0x786050, 255}, {0x8C8C8C, 255}, {0x828EA8, 255}, {0xA0A0AA, 255}, {0x969BA0, 255}, {0x707070, 255}, {0x646C78, 255}}},
    {"fg_destructive", {{0xFF5257, 255}, {0xC70A10, 255}, {0xE87461, 255}, {0xDC6E6E, 255}, {0xA83030, 255}, {0xDC6E6E, 255}, {0xDC6464, 255}, {0x000000, 255}, {0xB02020, 255}, {0xD73A32, 255}, {0xDA4453, 255}, {0x800000, 255}, {0x8C2828, 255}}},
    {"border", {{0x423647, 255}, {0xC8B2D1, 255}, {0x36332F, 255}, {0x2E3646, 255}, {0xBEC7D6, 255}, {0x26464E, 255}, {0x462E24, 255}, {0x000000, 255}, {0x7A98CE, 255}, {0xD0D0D7, 255}, {0xBCC0C4, 255}, {0x808080, 255}, {0x6C7486, 255}}},
    {"border_focus", {{0x337EFF, 255}, {0x0A53D1, 255}, {0x2BD9A6, 255}, {0x6E8CDC, 255}, {0x305CC4, 255}, {0x50C8C8, 255}, {0xE88C46, 255}, {0x000000, 255}, {0x316AC5, 255}, {0x0A84FF, 255}, {0x3DAEE9, 255}, {0x000080, 255}, {0x408484, 255}}},
    {"accent", {{0x337EFF, 255}, {0x0A53D1, 255}, {0x2BD9A6, 255}, {0x6E8CDC, 255}, {0x305CC4, 255}, {0x50C8C8, 255}, {0xE88C46, 255}, {0x000000, 255}, {0x245EDC, 255}, {0x0A84FF, 255}, {0x3DAEE9, 255}, {0x000080, 255}, {0x408484, 255}}},
};

// Comparing bits is stricter than ==: it tells 0 from -0 and lets a NaN match a NaN with the same
// bits.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// The checks are non-fatal, so one run reports every channel that differs, labelled with the
// caller's text.
void expect_bits(Color got, Color want, const std::string& what) {
  EXPECT_EQ(bits(got.r), bits(want.r)) << what << " red";
  EXPECT_EQ(bits(got.g), bits(want.g)) << what << " green";
  EXPECT_EQ(bits(got.b), bits(want.b)) << what << " blue";
  EXPECT_EQ(bits(got.a), bits(want.a)) << what << " alpha";
}

// Repeats the constant instead of calling rgba8, so a change to kUnit8 in the library makes the
// catalogue test fail.
Color esperado(std::uint32_t rgb, unsigned alpha) {
  auto k = [](unsigned v) { return static_cast<float>(v) * 0.003921569f; };
  return {k((rgb >> 16) & 0xFF), k((rgb >> 8) & 0xFF), k(rgb & 0xFF), k(alpha)};
}

// Independent double-precision relative luminance (IEC 61966-2-1 curve, BT.709 weights).
double luminance_f64(Color c) {
  // Computing in double keeps the f32 rounding of the code under test out of the reference value.
  auto lin = [](double x) { return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

}  // namespace

TEST(Catalogo, EveryColourOfTheThirteenThemes) {
  for (int t = 0; t < 13; ++t) {
    auto theme = Theme::by_name(kNames[t]);
    // Fatal on purpose: the lines below dereference the optional.
    ASSERT_TRUE(theme) << kNames[t];
    EXPECT_EQ(theme->name, kNames[t]);
    for (int s = 0; s < 16; ++s) {
      const Celda c = kCatalogue[s].themes[t];
      expect_bits(theme->slot(s), esperado(c.rgb, c.alpha), std::string(kNames[t]) + " " + kCatalogue[s].slot);
    }
  }
}

TEST(Catalogo, DarkInDecimalAndTheDefault) {
  const Theme d = Theme::default_();
  EXPECT_EQ(d.name, "Dark");
  // The same colours as the Dark column, written in decimal: 0x0E1016 is 14, 16, 22. This catches
  // a mistake made alike in both hexadecimal tables.
  const unsigned dec[16][3] = {{14, 16, 22},    {22, 26, 36},    {18, 22, 30},    {16, 20, 28},
                               {20, 26, 38},    {36, 42, 56},    {54, 64, 86},    {58, 78, 128},
                               {36, 44, 60},    {214, 222, 232}, {140, 152, 170}, {95, 105, 122},
                               {220, 110, 110}, {46, 54, 70},    {110, 140, 220}, {110, 140, 220}};
  for (int s = 0; s < 16; ++s)
    expect_bits(d.slot(s), rgba8(dec[s][0], dec[s][1], dec[s][2]), kCatalogue[s].slot);
  // The stored value is k × 0.003921569, which is not always the f32 nearest to k/255.
  int differ = 0;
  // The quotient is computed in double and then narrowed, which gives the f32 nearest to k/255; at
  // least one k must differ from the stored form.
  for (unsigned k = 0; k < 256; ++k) differ += bits(from_8bits(k)) != bits(static_cast<float>(k / 255.0));
  EXPECT_GT(differ, 0);
}

TEST(Catalogo, BorderFocusAndTheOneTranslucentColour) {
  int translucent = 0;
  for (const char* n : kNames) {
    const Theme t = *Theme::by_name(n);
    // WinXP is the one theme whose focus border (0x316AC5) and accent (0x245EDC) are different
    // colours.
    if (std::string(n) == "WinXP")
      EXPECT_NE(t.border_focus, t.accent);
    else
      EXPECT_EQ(t.border_focus, t.accent) << n;
    // Comparing with exactly 1.0f works because 255 × 0.003921569f rounds to 1 in f32.
    for (const Color& c : t.slots()) translucent += c.a != 1.0f;
  }
  EXPECT_EQ(translucent, 1);
  EXPECT_EQ(bits(Theme::by_name("macOS")->bg_panel_alt.a), bits(235 * 0.003921569f));
}

TEST(Catalogo, LookupAndCycle) {
  const auto all = Theme::all();
  ASSERT_EQ(all.size(), 7u);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(all[i].name, kNames[i]);

  struct {
    const char* name;
    // A wrong case or a trailing space must miss, while the names beyond the seventh must still be
    // found.
    bool found;
  } lookups[] = {{"dark", false}, {"Breeze", true}, {"", false}, {"Dark ", false}, {"CDE", true}, {"Win3.1", true}};
  for (auto c : lookups) EXPECT_EQ(Theme::by_name(c.name).has_value(), c.found) << '"' << c.name << '"';

  struct {
    const char* from;
    // "Sunset" checks the wrap at the end. "Print" and "CDE" exist but are outside the cycle, so
    // they lead to the first theme just as the unknown "nada" does.
    const char* to;
  } cycle[] = {{"Sunset", "Brenzo"}, {"Print", "Brenzo"}, {"Dark", "Light"}, {"Brenzo", "Brenzo Light"},
               {"nada", "Brenzo"}, {"CDE", "Brenzo"}};
  for (auto c : cycle) EXPECT_EQ(Theme::next_after(c.from).name, c.to) << c.from;
}

TEST(Sunken, DarkHalvesLightScales) {
  // Dark's background is 14, 16, 22 with a luma far below 0.5, so every channel is halved.
  expect_bits(Theme::default_().sunken(), rgba8(7, 8, 11), "Dark");
  const Theme light = *Theme::by_name("Light");
  // Mirrors the library's rounding for values already in range: Light's red is 244, and 244 × 0.93
  // = 226.92 becomes 227.
  auto q = [](float x) { return static_cast<float>(static_cast<int>(x * 255.0f + 0.5f)) * 0.003921569f; };
  const Color c = light.bg_app;
  // The alpha expression multiplies the unit by 255 in f32 and comes to exactly 1, the value that
  // quantising an opaque alpha gives.
  expect_bits(light.sunken(), {q(c.r * 0.93f), q(c.g * 0.93f), q(c.b * 0.93f), 1.0f * 0.003921569f * 255}, "Light");
  // A NaN component quantises to 0 instead of reaching an undefined cast.
  Theme t = light;
  // The NaN also reaches the luma, where the comparison with 0.5 is false and the 0.93 factor is
  // taken; only the red channel ends up as 0.
  t.bg_app = {NAN, 0.2f, 0.2f, 1};
  EXPECT_EQ(t.sunken().r, 0.0f);
}

TEST(GirarMatiz, GreysAndNearGreysUnchanged) {
  // The tinted samples all have a saturation below the 0.02 limit: 0.505 against 0.5 gives about
  // 0.0099, and 216 against 214 about 0.0093. They are returned before any arithmetic, which is
  // why a comparison by bits holds at every angle.
  const Color greys[] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0.5f, 0.5f, 0.5f, 0.3f}, {0.5f, 0.505f, 0.5f, 1},
                         {0.8f, 0.8f, 0.81f, 1}, rgba8(214, 214, 216)};
  for (Color g : greys)
    for (float deg : {0.0f, 45.0f, 180.0f, -90.0f, 720.0f}) expect_bits(girar_matiz(g, deg), g, "grey");
}

TEST(GirarMatiz, KeepsLuminanceOverColoursAndAngles) {
  // Seven themes of sixteen slots plus three extra colours make 115 samples, each turned by eight
  // angles, including a negative one and one beyond a full turn.
  std::vector<Color> colours;
  for (const Theme& t : Theme::all())
    for (const Color& c : t.slots()) colours.push_back(c);
  colours.push_back({1, 0, 0, 1});
  colours.push_back({0, 0, 1, 0.5f});
  // A bright yellow turned by 180° becomes a blue that is too dark even at full value, so this
  // sample drives the branch that gives up saturation.
  colours.push_back({0.9f, 0.9f, 0.1f, 1});
  for (Color c : colours)
    for (float deg : {0.0f, 30.0f, 90.0f, 137.5f, 180.0f, 270.0f, -45.0f, 400.0f}) {
      const Color r = girar_matiz(c, deg);
      // The tolerance covers the f32 arithmetic and the finite number of bisection steps.
      EXPECT_NEAR(luminance_f64(r), luminance_f64(c), 1e-3) << deg;
      // Alpha takes no part in the rotation and must come through exactly.
      EXPECT_EQ(r.a, c.a);
    }
}

TEST(GirarMatiz, FullTurnEqualsNoTurnAndZeroKeepsTheColour) {
  // Saturated colours only, since near-greys would return early and prove nothing about the
  // search.
  const Color cs[] = {rgba8(110, 140, 220), rgba8(220, 110, 110), rgba8(43, 217, 166), {0.2f, 0.9f, 0.3f, 1}};
  for (Color c : cs) {
    // h + 360 is rounded in f32 before the remainder, so a full turn agrees to rounding only.
    const Color full = girar_matiz(c, 360.0f), none = girar_matiz(c, 0.0f);
    EXPECT_NEAR(full.r, none.r, 1e-5);
    EXPECT_NEAR(full.g, none.g, 1e-5);
    EXPECT_NEAR(full.b, none.b, 1e-5);
    // A turn of zero still goes through the whole conversion and search, so it gives back the
    // input only approximately; hence the wider 1e-4 here.
    const Color z = girar_matiz(c, 0.0f);
    EXPECT_NEAR(z.r, c.r, 1e-4);
    EXPECT_NEAR(z.g, c.g, 1e-4);
    EXPECT_NEAR(z.b, c.b, 1e-4);
  }
  // A hue actually moves: pure red turned by 120° is greenish.
  const Color g = girar_matiz({1, 0, 0, 1}, 120.0f);
  // At 120° the hue is at the start of sector 2 with k = 0, so green alone carries the colour and
  // red and blue stay equal at the minimum.
  EXPECT_GT(g.g, g.r);
  EXPECT_GT(g.g, g.b);
  // A NaN angle does not crash.
  (void)girar_matiz({1, 0, 0, 1}, NAN);
}

TEST(Girado, KeepsNameAndDestructive) {
  const Theme d = Theme::default_();
  const Theme g = d.girado(90.0f);
  EXPECT_EQ(g.name, d.name);
  // Slot 12 is skipped by the rotation, so its bits must be untouched.
  expect_bits(g.fg_destructive, d.fg_destructive, "fg_destructive");
  // Both sides run the same function on the same input, which allows a comparison by bits; the
  // check after the next one makes sure the rotation did not simply return the colour.
  expect_bits(g.accent, girar_matiz(d.accent, 90.0f), "accent");
  EXPECT_NE(g.accent, d.accent);
}

TEST(Easing, BothCurves) {
  struct {
    // The inputs -1 and 2 check that both curves clamp outside 0..1. At 0.5 the cubic gives 1 -
    // 0.5³ = 0.875.
    float t, lin, cubic;
  } cases[] = {{-1, 0, 0}, {0, 0, 0}, {0.5f, 0.5f, 0.875f}, {1, 1, 1}, {2, 1, 1}};
  for (auto c : cases) {
    EXPECT_EQ(motion::linear(c.t), c.lin) << c.t;
    EXPECT_FLOAT_EQ(motion::ease_out_cubic(c.t), c.cubic) << c.t;
  }
}

// Without the reset, a gradient or span left on by one test would break the next one that begins
// by expecting nothing to be published.
class Acento : public ::testing::Test {
 protected:
  // The cells are process-wide: every test starts and ends with both off.
  void SetUp() override { turn_off(); }
  void TearDown() override { turn_off(); }
  // Goes through the public functions with empty optionals, which lowers the two flags; old values
  // stay in the cells but readers can no longer get them.
  static void turn_off() {
    publicar_acento_gradiente(std::nullopt);
    fijar_tramo_de_pantalla(std::nullopt);
  }
};

TEST_F(Acento, PublishQuantisesAndCountsStops) {
  EXPECT_FALSE(acento_gradiente_vigente());
  // One colour covers the conversion cases: 1.2 clamps to 255, -0.1 clamps to 0, 0.5 rounds to 128
  // and NaN becomes 0.
  std::vector<Color> five(5, Color{1.2f, -0.1f, 0.5f, NAN});
  publicar_acento_gradiente(five);
  auto g = acento_gradiente_vigente();
  ASSERT_TRUE(g);
  expect_bits((*g)[0], rgba8(255, 0, 128, 0), "quantised");

  for (std::size_t n : {4u, 6u, 0u}) {
    publicar_acento_gradiente(std::vector<Color>(n, Color{1, 1, 1, 1}));
    EXPECT_FALSE(acento_gradiente_vigente()) << n;
  }
  // Publishing again after the gradient was switched off must bring it back with new values; the
  // last stop is checked to show that the loop reaches it.
  std::vector<Color> other(5, Color{0, 1, 0, 1});
  publicar_acento_gradiente(other);
  ASSERT_TRUE(acento_gradiente_vigente());
  expect_bits((*acento_gradiente_vigente())[4], rgba8(0, 255, 0), "republished");
}

TEST_F(Acento, RellenoActivoTakesTheBaseAlpha) {
  EXPECT_FALSE(relleno_activo({0, 0, 0, 1}));
  // The stops carry alpha 0.2 so that it would be noticed if it leaked into the result in place of
  // the base's 0.5.
  publicar_acento_gradiente(std::vector<Color>(5, Color{1, 1, 1, 0.2f}));
  auto r = relleno_activo({0, 0, 0, 0.5f});
  ASSERT_TRUE(r);
  for (Color c : *r) {
    EXPECT_EQ(c.a, 0.5f);
    // White averaged with black is half of the unpacked 255, not half of an ideal 1.
    EXPECT_FLOAT_EQ(c.r, 255 * 0.003921569f / 2);
  }
}

TEST_F(Acento, ScreenSpan) {
  EXPECT_FALSE(puntas_en_superficie());
  fijar_tramo_de_pantalla(std::pair{300.0f, 1920.0f});
  auto p = puntas_en_superficie();
  ASSERT_TRUE(p);
  // A surface starting 300 to the right sees the span begin at -300 and end at 1920 - 300 = 1620.
  EXPECT_EQ(p->first, (PointF64{-300, 0}));
  EXPECT_EQ(p->second, (PointF64{1620, 0}));

  // Zero, negative and NaN widths, then a NaN and an infinite start, and last an infinite width:
  // each one must switch the span off.
  const std::pair<float, float> off[] = {{0, 0}, {0, -5}, {0, NAN}, {NAN, 100}, {INFINITY, 100}, {0, INFINITY}};
  for (auto t : off) {
    // A valid span is set before each bad one, so the check sees the bad value lower the flag and
    // not a flag that was already down.
    fijar_tramo_de_pantalla(std::pair{300.0f, 1920.0f});
    fijar_tramo_de_pantalla(t);
    EXPECT_FALSE(puntas_en_superficie()) << t.first << ", " << t.second;
  }
}
