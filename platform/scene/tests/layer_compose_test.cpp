// Layers composed with their modes. A layer with both a mix other than normal and a compose other
// than source-over has its content mixed with the backdrop first (the W3C compositing model:
// Cs' = (1 − αb)·Cs + αb·B(Cb, Cs)), then composed with the compose operator
// (co = αs·Fa·Cs' + αb·Fb·Cb). Under a shaped clip a layer composes alike wherever it lies.
#include <cmath>
#include <string>

#include "golden.hpp"

using namespace platform::scene;
using namespace golden;

namespace {

struct Rgb {
  double r, g, b;
};

double mezcla(Mix m, double cb, double cs) {
  switch (m) {
    case Mix::Multiply: return cb * cs;
    case Mix::Screen: return cb + cs - cb * cs;
    case Mix::Darken: return std::min(cb, cs);
    case Mix::Lighten: return std::max(cb, cs);
    case Mix::Difference: return std::fabs(cb - cs);
    case Mix::Exclusion: return cb + cs - 2 * cb * cs;
    case Mix::HardLight: return cs <= 0.5 ? cb * 2 * cs : mezcla(Mix::Screen, cb, 2 * cs - 1);
    case Mix::Overlay: return mezcla(Mix::HardLight, cs, cb);
    default: return cs;
  }
}

// Porter-Duff factors (Fa, Fb) of each compose mode.
std::pair<double, double> factores(Compose c, double as, double ab) {
  switch (c) {
    case Compose::Clear: return {0, 0};
    case Compose::Copy: return {1, 0};
    case Compose::Dest: return {0, 1};
    case Compose::SrcOver: return {1, 1 - as};
    case Compose::DestOver: return {1 - ab, 1};
    case Compose::SrcIn: return {ab, 0};
    case Compose::DestIn: return {0, as};
    case Compose::SrcOut: return {1 - ab, 0};
    case Compose::DestOut: return {0, 1 - as};
    case Compose::SrcAtop: return {ab, 1 - as};
    case Compose::DestAtop: return {1 - ab, as};
    case Compose::Xor: return {1 - ab, 1 - as};
    case Compose::Plus:
    case Compose::PlusLighter: return {1, 1};
  }
  return {1, 1 - as};
}

// The premultiplied bytes the model gives for source (cs, as) over backdrop (cb, ab).
std::array<int, 4> esperado(Mix m, Compose c, Rgb cs, double as, Rgb cb, double ab) {
  const auto [fa, fb] = factores(c, as, ab);
  const double s[3] = {cs.r, cs.g, cs.b}, b[3] = {cb.r, cb.g, cb.b};
  std::array<int, 4> out{};
  for (int k = 0; k < 3; ++k) {
    const double mixed = (1 - ab) * s[k] + ab * mezcla(m, b[k], s[k]);
    out[std::size_t(k)] = int(std::lround(std::min(1.0, as * fa * mixed + ab * fb * b[k]) * 255));
  }
  out[3] = int(std::lround(std::min(1.0, as * fa + ab * fb) * 255));
  return out;
}

Color color(Rgb c, double a) { return Color{float(c.r), float(c.g), float(c.b), float(a)}; }

}  // namespace

TEST(LayerMixCompose, TheContentIsMixedWithTheBackdropThenComposed) {
  // Over a transparent frame: a backdrop on the left two thirds, a layer over the right two
  // thirds holding content on its left half. Three probes: content over backdrop, content alone,
  // backdrop alone inside the layer.
  const Rgb cb{0.8, 0.35, 0.1}, cs{0.2, 0.6, 0.9};
  const double ab = 0.75, as = 0.8, layer_alpha = 0.6;
  const Mix mixes[] = {Mix::Multiply, Mix::Screen, Mix::Darken, Mix::Lighten, Mix::Difference,
                       Mix::Exclusion, Mix::HardLight, Mix::Overlay};
  for (const Mix m : mixes)
    for (int ci = 0; ci <= int(Compose::PlusLighter); ++ci) {
      const Compose c = Compose(ci);
      SCOPED_TRACE("mix " + std::to_string(int(m)) + ", compose " + std::to_string(ci));
      Scene s;
      s.fill(Fill::NonZero, I, color(cb, ab), std::nullopt, Rect{0, 0, 40, 20});
      s.push_layer(BlendMode{m, c}, float(layer_alpha), I, Rect{20, 0, 60, 20});
      s.fill(Fill::NonZero, I, color(cs, as), std::nullopt, Rect{20, 0, 50, 20});
      s.pop_layer();
      const auto p = render(s, 60, 20, {0, 0, 0, 0});
      const double a = as * layer_alpha;
      struct Sonda {
        std::uint32_t x;
        std::array<int, 4> want;
      } const sondas[] = {
          {30, esperado(m, c, cs, a, cb, ab)},            // both
          {45, esperado(m, c, cs, a, cb, 0)},             // content alone
          {55, esperado(m, c, cs, 0, cb, 0)},             // nothing at all inside the layer
          {10, esperado(Mix::Normal, Compose::Dest, cs, 0, cb, ab)},  // outside the layer
      };
      for (const Sonda& sd : sondas) {
        const auto got = p.at(sd.x, 10);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[std::size_t(k)], sd.want[std::size_t(k)], 3) << "x " << sd.x << " byte " << k;
      }
    }
  // Backdrop alone inside the layer, for composes that keep or drop it.
  for (const Compose c : {Compose::SrcIn, Compose::Copy, Compose::DestOver, Compose::Xor}) {
    Scene s;
    s.fill(Fill::NonZero, I, color(cb, ab), std::nullopt, Rect{0, 0, 60, 20});
    s.push_layer(BlendMode{Mix::Multiply, c}, 1, I, Rect{20, 0, 60, 20});
    s.fill(Fill::NonZero, I, color(cs, as), std::nullopt, Rect{20, 0, 40, 20});
    s.pop_layer();
    const auto got = render(s, 60, 20, {0, 0, 0, 0}).at(50, 10);
    const auto want = esperado(Mix::Multiply, c, cs, 0, cb, ab);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(got[std::size_t(k)], want[std::size_t(k)], 3) << "compose " << int(c);
  }
}

namespace {

// A tile as the mode goldens draw it: a two-colour backdrop with a translucent band, and over it
// a layer in the mode holding a gradient disc and a half-transparent square.
void tile(Scene& s, double x, double y, BlendMode mode, float alpha) {
  constexpr double k = 32;
  s.fill(Fill::NonZero, I, Color::rgba8(40, 160, 220), std::nullopt, Rect{x, y, x + k / 2, y + k});
  s.fill(Fill::NonZero, I, Color::rgba8(240, 200, 60), std::nullopt, Rect{x + k / 2, y, x + k, y + k});
  s.fill(Fill::NonZero, I, Color{0.5f, 0.1f, 0.5f, 0.5f}, std::nullopt, Rect{x, y + 20, x + k, y + 28});
  s.push_layer(mode, alpha, I, Ellipse{{x + k / 2, y + k / 2}, k / 2 - 2, k / 2 - 3});
  const Gradient g{Linear{{x, y}, {x + k, y + k}}, Extend::Pad,
                   {{0, Color::rgba8(220, 40, 40)}, {0.5f, Color::rgba8(250, 220, 40)}, {1, Color::rgba8(30, 60, 200)}}};
  s.fill(Fill::NonZero, I, g, std::nullopt, Ellipse{{x + 12, y + 12}, 10, 10});
  s.fill(Fill::NonZero, I, Color{0.2f, 0.9f, 0.3f, 0.6f}, std::nullopt, Rect{x + 14, y + 8, x + 28, y + 22});
  s.pop_layer();
}

}  // namespace

TEST(LayerMixCompose, MixedAndComposedLayersMatchTheirPicture) {
  // Rows: compose modes; columns: mix modes (separable and not), the last at half alpha; each
  // layer clipped by an ellipse, the grid itself inside an isolated layer to be composed in a group.
  const Compose composes[] = {Compose::SrcIn, Compose::SrcAtop, Compose::DestOver, Compose::Xor, Compose::Copy,
                              Compose::Plus};
  const Mix mixes[] = {Mix::Multiply, Mix::Screen, Mix::Overlay, Mix::ColorDodge, Mix::Difference, Mix::Hue,
                       Mix::Luminosity};
  Scene s;
  s.push_layer({}, 0.9f, I, Rect{0, 0, 7 * 32, 6 * 32});
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 7; ++c) tile(s, c * 32, r * 32, {mixes[c], composes[r]}, c == 6 ? 0.5f : 1);
  s.pop_layer();
  expect_golden("mix_compose", render(s, 7 * 32, 6 * 32, {0, 0, 0, 0}));
}

TEST(LayerClip, ALayerUnderAShapedClipComposesAlikeWhereverItLies) {
  // The same tile at the frame's origin and moved by whole pixels: every compose mode (those
  // that clear outside their content too), a mixed one and a luminance mask, each clipped by an
  // ellipse, give the same pixels.
  auto escena = [](double x, double y, int modo) {
    Scene s;
    s.fill(Fill::NonZero, I, Color::rgba8(40, 160, 220, 128), std::nullopt, Rect{x, y, x + 32, y + 32});
    const Shape clip = Ellipse{{x + 16, y + 16}, 14, 13};
    if (modo < 14) {
      s.push_layer(BlendMode{Mix::Normal, Compose(modo)}, 1, I, clip);
    } else if (modo == 14) {
      s.push_layer(BlendMode{Mix::Screen, Compose::SrcIn}, 1, I, clip);
    } else {
      s.push_layer({}, 1, I, clip);
      s.fill(Fill::NonZero, I, Color::rgba8(230, 60, 40), std::nullopt, Rect{x, y, x + 32, y + 32});
      s.push_luminance_mask_layer(1, I, clip);
    }
    s.fill(Fill::NonZero, I, Color{0.9f, 0.9f, 0.3f, 0.6f}, std::nullopt, Rect{x + 10, y + 6, x + 26, y + 24});
    s.pop_layer();
    if (modo == 15) s.pop_layer();
    return s;
  };
  for (int modo = 0; modo < 16; ++modo) {
    SCOPED_TRACE("mode " + std::to_string(modo));
    const auto a = render(escena(0, 0, modo), 32, 32, {0, 0, 0, 0});
    const auto b = render(escena(37, 21, modo), 80, 60, {0, 0, 0, 0});
    int peor = 0;
    for (std::uint32_t y = 0; y < 32; ++y)
      for (std::uint32_t x = 0; x < 32; ++x)
        for (int k = 0; k < 4; ++k) peor = std::max(peor, std::abs(a.at(x, y)[std::size_t(k)] - b.at(x + 37, y + 21)[std::size_t(k)]));
    EXPECT_LE(peor, 1);
  }
}
