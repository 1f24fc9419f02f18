/*
 * Builds themes from a constant table of packed colours and derives new colours from them. Lookups
 * and the cycle find a table entry and expand it into a fresh Theme, so callers can change their
 * copy freely. Rotation works slot by slot: it takes the hue apart, turns it, then searches for
 * the saturation and value that give back the original luminance. The table, slot() and slots()
 * must agree on one slot order, since the code addresses slots by number.
 */
#include "quandor_theme/theme.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/numeric.hpp"

namespace quandor_theme {
namespace {

// Carries no alpha: construir makes each slot opaque and then sets the single exception.
struct Entrada {
  std::string_view name;
  std::uint32_t rgb[16];  // 0xRRGGBB, slots in Theme order
};

// The seven of the cycle first, then the six reachable only by name.
constexpr Entrada kCatalogue[13] = {
    {"Brenzo", {0x0D0E0F, 0x17181B, 0x141116, 0x0A0B0C, 0x121417, 0x152F23, 0x1C4431, 0x1D5DCC,
                0x372E08, 0xF5F2E9, 0x9CA2AD, 0x676C75, 0xFF5257, 0x423647, 0x337EFF, 0x337EFF}},
    {"Brenzo Light", {0xFFFDF7, 0xF0F4FB, 0xF0E4F5, 0xFFFFFF, 0xF7FAFF, 0xB7EDD4, 0x93DBBA, 0x99BEFF,
                      0xFCECA9, 0x17191C, 0x575C66, 0x858C99, 0xC70A10, 0xC8B2D1, 0x0A53D1, 0x0A53D1}},
    {"Ovek", {0x141311, 0x1E1C1A, 0x191816, 0x181715, 0x201E1C, 0x2A2825, 0x383531, 0x1A4A40,
              0x282623, 0xE8E6E0, 0xA09A90, 0x706B63, 0xE87461, 0x36332F, 0x2BD9A6, 0x2BD9A6}},
    {"Dark", {0x0E1016, 0x161A24, 0x12161E, 0x10141C, 0x141A26, 0x242A38, 0x364056, 0x3A4E80,
              0x242C3C, 0xD6DEE8, 0x8C98AA, 0x5F697A, 0xDC6E6E, 0x2E3646, 0x6E8CDC, 0x6E8CDC}},
    {"Light", {0xF4F6FA, 0xE8ECF2, 0xE0E6F0, 0xFFFFFF, 0xFAFCFF, 0xDCE2EC, 0xC8D2E2, 0xA0B4DC,
               0xD6DEEC, 0x18202D, 0x566274, 0x8C96A8, 0xA83030, 0xBEC7D6, 0x305CC4, 0x305CC4}},
    {"Aurora", {0x081216, 0x0E1C22, 0x0C181E, 0x0A161C, 0x0E1E26, 0x142C34, 0x1E424E, 0x1E5A64,
                0x142E38, 0xD6E8E8, 0x82A8A8, 0x5A7878, 0xDC6E6E, 0x26464E, 0x50C8C8, 0x50C8C8}},
    {"Sunset", {0x160E0E, 0x221616, 0x1C1212, 0x1C1212, 0x241816, 0x36221C, 0x4E3226, 0x784026,
                0x38241C, 0xEEDCC8, 0xAE8E78, 0x786050, 0xDC6464, 0x462E24, 0xE88C46, 0xE88C46}},
    {"Print", {0xFFFFFF, 0xFFFFFF, 0xF6F6F6, 0xFFFFFF, 0xF8F8F8, 0xEEEEEE, 0xE0E0E0, 0xDCDCDC,
               0xF0F0F0, 0x000000, 0x5A5A5A, 0x8C8C8C, 0x000000, 0x000000, 0x000000, 0x000000}},
    {"WinXP", {0xECF0F9, 0xD6DFF7, 0x3C64BE, 0xFFFFFF, 0xF8FAFF, 0xDEE6F6, 0xC6D6F4, 0x316AC5,
               0xD6E2F8, 0x141E32, 0x4E5C78, 0x828EA8, 0xB02020, 0x7A98CE, 0x316AC5, 0x245EDC}},
    {"macOS", {0xF6F6F8, 0xECECF0, 0xF2F2F5, 0xFFFFFF, 0xFCFCFF, 0xE4E4E9, 0xD6D6DD, 0x0A84FF,
               0xE8EAF0, 0x1C1C20, 0x6E6E78, 0xA0A0AA, 0xD73A32, 0xD0D0D7, 0x0A84FF, 0x0A84FF}},
    {"Breeze", {0xEFF0F1, 0xFCFCFC, 0x31363B, 0xFFFFFF, 0xF8FCFE, 0xE0E2E4, 0xD0D3D6, 0x3DAEE9,
                0xE3E5E7, 0x232629, 0x63686D, 0x969BA0, 0xDA4453, 0xBCC0C4, 0x3DAEE9, 0x3DAEE9}},
    {"Win3.1", {0x008080, 0xC0C0C0, 0x000080, 0xFFFFFF, 0xFFFFFF, 0xC0C0C0, 0xD0D0D0, 0x000080,
                0xC8C8C8, 0x000000, 0x404040, 0x707070, 0x800000, 0x808080, 0x000080, 0x000080}},
    {"CDE", {0x2D465A, 0xAEB2C3, 0x788296, 0xDCDEE6, 0xEBEDF4, 0xA0A6B9, 0xB0B6C8, 0x5A8282,
             0xA8AEC0, 0x141820, 0x404854, 0x646C78, 0x8C2828, 0x6C7486, 0x408484, 0x408484}},
};
// Only the first seven entries take part in all() and next_after(), so an entry inserted among
// them changes the cycle; by_name scans the whole table.
constexpr int kCycle = 7;

// The alpha exception has to come after the loop, because the loop writes alpha 255 into every
// slot.
Theme construir(const Entrada& e) {
  Theme t{};
  t.name = e.name;
  for (int i = 0; i < 16; ++i) {
    const std::uint32_t v = e.rgb[i];
    t.slot(i) = rgba8((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  // The one translucent colour of the catalogue.
  if (e.name == "macOS") t.bg_panel_alt.a = from_8bits(235);
  return t;
}

// Decodes an sRGB component to linear light; luminance weights are only meaningful on linear
// values.
float lin(float x) { return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f); }

float luminance(float r, float g, float b) {
  return 0.2126f * lin(r) + 0.7152f * lin(g) + 0.0722f * lin(b);
}

struct Rgb {
  float r, g, b;
};

// Converts hue, saturation and value to RGB, with the hue already split into a sector of 60° and
// the factor k of the middle component. Sector 0 with k = 0.5, s = 1, v = 1 gives (1, 0.5, 0). The
// default branch also takes sector 6, reached when a tiny negative angle plus 360 rounds to 360; k
// is then 0 and the result is the same red as in sector 0.
Rgb candidate(int sector, float k, float s, float v) {
  const float c = s * v;
  const float x = k * c;
  const float m = v - c;
  Rgb o;
  switch (sector) {
    case 0: o = {c, x, 0}; break;
    case 1: o = {x, c, 0}; break;
    case 2: o = {0, c, x}; break;
    case 3: o = {0, x, c}; break;
    case 4: o = {x, 0, c}; break;
    default: o = {c, 0, x}; break;
  }
  return {o.r + m, o.g + m, o.b + m};
}

// Rounds to the nearest 8-bit step and returns it in the catalogue's own unit, so 0.5 becomes 128
// × kUnit8 and compares bit for bit with rgba8 values.
float cuantizar(float x) {
  const float q = std::clamp(x * 255.0f + 0.5f, 0.0f, 255.0f);
  // NaN fails both comparisons of clamp and would survive it: it quantises to 0.
  if (!(q == q)) return 0.0f;
  return static_cast<float>(static_cast<int>(q)) * kUnit8;
}

}  // namespace

Color lerp(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

std::array<Color, 16> Theme::slots() const {
  return {bg_app,   bg_panel, bg_panel_alt,   bg_input,       bg_input_focus, bg_button,
          bg_button_hover, bg_selected, bg_row_hover, fg_text, fg_muted, fg_placeholder,
          fg_destructive, border, border_focus, accent};
}

Color& Theme::slot(int i) {
  Color* s[16] = {&bg_app,   &bg_panel, &bg_panel_alt,   &bg_input,       &bg_input_focus, &bg_button,
                  &bg_button_hover, &bg_selected, &bg_row_hover, &fg_text, &fg_muted, &fg_placeholder,
                  &fg_destructive, &border, &border_focus, &accent};
  // An index out of range is clamped, not rejected: -1 yields bg_app and 20 yields accent.
  return *s[std::clamp(i, 0, 15)];
}

// The non-const overload only picks an address and writes nothing, so casting const away here
// changes no object.
const Color& Theme::slot(int i) const { return const_cast<Theme*>(this)->slot(i); }

// Picks by position: index 3 must remain the entry named "Dark".
Theme Theme::default_() { return construir(kCatalogue[3]); }

std::vector<Theme> Theme::all() {
  std::vector<Theme> out;
  out.reserve(kCycle);
  for (int i = 0; i < kCycle; ++i) out.push_back(construir(kCatalogue[i]));
  return out;
}

std::optional<Theme> Theme::by_name(std::string_view name) {
  for (const auto& e : kCatalogue)
    if (e.name == name) return construir(e);
  return std::nullopt;
}

// The modulo wraps the last entry: "Sunset" is 6, and (6 + 1) % 7 = 0 gives "Brenzo". A theme
// outside the cycle also leads to the first.
Theme Theme::next_after(std::string_view name) {
  for (int i = 0; i < kCycle; ++i)
    if (kCatalogue[i].name == name) return construir(kCatalogue[(i + 1) % kCycle]);
  return construir(kCatalogue[0]);
}

// Index 12 is fg_destructive, which keeps its own hue.
Theme Theme::girado(float degrees) const {
  Theme t = *this;
  for (int i = 0; i < 16; ++i)
    if (i != 12) t.slot(i) = girar_matiz(slot(i), degrees);
  return t;
}

Color Theme::sunken() const {
  const Color c = bg_app;
  // The weights are applied to the encoded components without linearising; the result only chooses
  // between halving a dark background and scaling a light one by 0.93.
  const float l = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  const float f = l < 0.5f ? 0.5f : 0.93f;
  return {cuantizar(c.r * f), cuantizar(c.g * f), cuantizar(c.b * f), cuantizar(c.a)};
}

Color girar_matiz(Color c, float degrees) {
  const float r = c.r, g = c.g, b = c.b;
  const float mx = std::max({r, g, b});
  const float mn = std::min({r, g, b});
  const float delta = mx - mn;
  // Without a spread between channels there is no hue, and the divisions below would be by zero.
  if (delta <= 0.0f || mx <= 0.0f) return c;
  const float s = delta / mx;
  if (s < 0.02f) return c;

  float h;
  if (mx == r)
    h = 60.0f * std::fmod((g - b) / delta, 6.0f);
  else if (mx == g)
    h = 60.0f * ((b - r) / delta + 2.0f);
  else
    h = 60.0f * ((r - g) / delta + 4.0f);
  // When red is largest and green is below blue, the hue comes out between -60 and 0.
  if (h < 0.0f) h += 360.0f;

  const float y = luminance(r, g, b);

  // fmod keeps the sign of its dividend: 30 - 90 stays at -60 and needs the 360 added to become
  // 300.
  float h2 = std::fmod(h + degrees, 360.0f);
  if (h2 < 0.0f) h2 += 360.0f;
  const float p = h2 / 60.0f;
  // Saturating: a NaN angle lands in sector 0 instead of an undefined cast.
  const int sector = platform::numeric::sat_i32(p);
  const float k = 1.0f - std::fabs(std::fmod(p, 2.0f) - 1.0f);
  auto lum = [&](float sat, float val) {
    const Rgb q = candidate(sector, k, sat, val);
    return luminance(q.r, q.g, q.b);
  };

  float sat = s;
  // Even at full value the new hue can be too dark, as when yellow turns to blue. Lowering
  // saturation moves the colour towards white and raises its luminance, so this search looks for
  // the highest saturation that still reaches y.
  if (y > lum(s, 1.0f)) {
    float lo = 0.0f, hi = s;
    for (int i = 0; i < 20; ++i) {
      const float mid = (lo + hi) / 2.0f;
      if (lum(mid, 1.0f) < y)
        hi = mid;
      else
        lo = mid;
    }
    // The lower bound is the side known to be bright enough, which leaves the value search below a
    // solution within 0..1.
    sat = lo;
  }
  float lo = 0.0f, hi = 1.0f;
  // Luminance grows with value, so bisection applies; twenty halvings narrow the interval to about
  // one millionth.
  for (int i = 0; i < 20; ++i) {
    const float mid = (lo + hi) / 2.0f;
    if (lum(sat, mid) < y)
      lo = mid;
    else
      hi = mid;
  }
  const Rgb q = candidate(sector, k, sat, (lo + hi) / 2.0f);
  return {q.r, q.g, q.b, c.a};
}

namespace motion {
float linear(float t) { return std::clamp(t, 0.0f, 1.0f); }
float ease_out_cubic(float t) {
  // Cubing the remaining distance makes the start fast and the end slow: t = 0.5 leaves 0.125, so
  // the result is 0.875.
  const float u = 1.0f - std::clamp(t, 0.0f, 1.0f);
  return 1.0f - u * u * u;
}
}  // namespace motion

}  // namespace quandor_theme
