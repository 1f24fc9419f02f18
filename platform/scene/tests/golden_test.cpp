// Every primitive and every layer mode against its committed golden picture. The pictures
// are small; the grids keep one tile per mode so a failure names the mode.
#include <cmath>
#include <functional>
#include <numbers>

#include "golden.hpp"

using namespace platform::scene;
using namespace golden;
using platform::geometry::RoundedRectRadii;

namespace {

// Each step turns 4π/5, or 144 degrees, from the previous corner, so the path visits every second
// corner of a pentagon and crosses itself. The middle is wound twice: a non-zero fill covers it
// and an even-odd fill leaves it open, which is what the pictures using this shape rely on.
BezPath star(double cx, double cy, double r) {
  BezPath p;
  for (int i = 0; i < 5; ++i) {
    const double a = -std::numbers::pi / 2 + i * 4 * std::numbers::pi / 5;
    const Point q{cx + r * std::cos(a), cy + r * std::sin(a)};
    if (i == 0) p.move_to(q);
    else p.line_to(q);
  }
  p.close_path();
  return p;
}

// An open path with two sharp corners, 30 wide and 14 high before any stroke width, so both joins
// and caps show.
BezPath zigzag(double x, double y) {
  BezPath p;
  p.move_to({x, y + 14});
  p.line_to({x + 10, y});
  p.line_to({x + 20, y + 14});
  p.line_to({x + 30, y + 2});
  return p;
}

// Even cells share one colour, while odd ones take red from x and blue from y, so a flipped or
// transposed image cannot match. With n = 8, the odd cell at x = 7, y = 0 has red 223 and blue 0.
// The colour bytes are not scaled by alpha.
std::shared_ptr<const ImageData> checker(std::uint32_t n, std::uint8_t alpha = 255) {
  std::vector<std::uint8_t> px(std::size_t(n) * n * 4);
  for (std::uint32_t y = 0; y < n; ++y)
    for (std::uint32_t x = 0; x < n; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * n + x) * 4];
      const bool on = (x + y) % 2 == 0;
      p[0] = on ? 250 : std::uint8_t(x * 255 / n);
      p[1] = on ? 200 : 30;
      p[2] = on ? 30 : std::uint8_t(y * 255 / n);
      p[3] = alpha;
    }
  return ImageData::create(n, n, std::move(px));
}

// Despite the name there are three stops. The two ends differ, so Repeat jumps from the last ink
// to the first where Reflect runs back smoothly.
Gradient two_stop(std::variant<Linear, Radial, Sweep> kind, Extend e = Extend::Pad) {
  return {kind, e, {{0, kRed}, {0.5f, Color::rgba8(250, 220, 40)}, {1, kInk}}};
}

// Lays the string out on one line by advances alone, with no kerning or shaping. The starting x is
// the pen position and y stays the same for the whole run.
GlyphRun text(const platform::font::FontData& font, std::u32string_view str, float size, float x, float y) {
  const auto face = platform::font::Face::parse(font.bytes(), int(font.index()));
  GlyphRun r;
  r.font = font;
  r.font_size = size;
  // Advances are in font units; this factor turns them into the units of the font size.
  const float scale = size / float(face->units_per_em());
  for (char32_t c : str) {
    // A character the font does not map becomes glyph 0, and still moves the pen by that glyph's
    // advance.
    const auto g = face->glyph(c).value_or(0);
    r.glyphs.push_back({g, x, y});
    x += face->advance(g) * scale;
  }
  return r;
}

// The name is also the golden's file name, so renaming a case makes it look for another picture.
// The sizes are those of the rendered picture, and must match the stored one exactly.
struct Case {
  const char* name;
  std::uint32_t w, h;
  std::function<void(Scene&)> paint;
};

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"fill_shapes", 96, 48,
       [](Scene& s) {
         // The left and top edges fall on half pixels and the other two on whole ones, so soft and
         // crisp edges are both compared.
         s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{4.5, 4.5, 28, 20});
         s.fill(Fill::NonZero, I, kRed, std::nullopt,
                RoundedRect::from_rect(Rect{34, 4, 62, 24}, RoundedRectRadii{0, 4, 8, 12}));
         s.fill(Fill::NonZero, I, Color{0.1f, 0.6f, 0.2f, 0.7f}, std::nullopt, Ellipse{{80, 14}, 12, 8});
         s.fill(Fill::NonZero, I, kInk, std::nullopt, star(24, 36, 11));
         s.fill(Fill::EvenOdd, I, kInk, std::nullopt, star(60, 36, 11));
         // The rectangle is centred on the origin, so it turns about its own middle before being
         // moved into place.
         s.fill(Fill::NonZero, Affine::translate(80, 36) * Affine::rotate(0.5), kRed, std::nullopt,
                Rect{-8, -5, 8, 5});
       }},
      {"stroke_joins_caps", 120, 64,
       [](Scene& s) {
         // Joins and caps are paired by index: three strokes show every listed join and cap once,
         // not all nine combinations.
         const Join joins[] = {Join::Miter, Join::Round, Join::Bevel};
         const Cap caps[] = {Cap::Butt, Cap::Square, Cap::Round};
         for (int i = 0; i < 3; ++i) {
           Stroke st;
           st.width = 5;
           st.join = joins[i];
           st.start_cap = st.end_cap = caps[i];
           s.stroke(st, I, kInk, std::nullopt, zigzag(6 + i * 38, 8));
         }
         Stroke thin;
         thin.width = 1;
         // With a width of 1, centre lines at half coordinates make the straight sides cover whole
         // pixels: 6.5 spans 6 to 7.
         s.stroke(thin, I, kRed, std::nullopt, RoundedRect::from_rect(Rect{6.5, 38.5, 40.5, 58.5}, 6));
         Stroke limited;
         limited.width = 4;
         limited.join = Join::Miter;
         // The miter length over the stroke width is about 1.72 at the first corner and 1.64 at
         // the second, so both exceed this limit.
         limited.miter_limit = 1.5;  // the sharp corner bevels
         s.stroke(limited, I, kRed, std::nullopt, zigzag(50, 40));
         s.stroke(thin, Affine::translate(100, 48) * Affine::scale(3, 1), kInk, std::nullopt,
                  Ellipse{{0, 0}, 5, 8});
       }},
      {"stroke_dashes", 96, 48,
       [](Scene& s) {
         Stroke st;
         st.width = 3;
         st.start_cap = st.end_cap = Cap::Butt;
         // The pattern repeats every 12 units, so the 88-unit line holds seven full dashes and
         // ends in a half one, from x = 88 to 92.
         st.dashes = {8, 4};
         BezPath line;
         line.move_to({4, 8});
         line.line_to({92, 8});
         s.stroke(st, I, kInk, std::nullopt, line);
         // Starts 6 units into the pattern: 2 units of dash remain, from x = 4 to 6, then a gap up
         // to 10.
         st.dash_offset = 6;
         s.stroke(st, Affine::translate(0, 8), kRed, std::nullopt, line);
         Stroke odd = st;
         odd.dashes = {6};  // an odd list repeats
         odd.dash_offset = 0;
         odd.start_cap = odd.end_cap = Cap::Round;
         s.stroke(odd, I, kInk, std::nullopt, Ellipse{{48, 34}, 30, 10});
       }},
      {"gradients", 128, 64,
       [](Scene& s) {
         const Extend ex[] = {Extend::Pad, Extend::Repeat, Extend::Reflect};
         for (int i = 0; i < 3; ++i) {
           const double x = 4 + i * 42;
           // The gradient's axis covers only 14 of the 38 pixels, leaving 10 before it and 14
           // after it where the extend mode decides the colour.
           s.fill(Fill::NonZero, I, two_stop(Linear{{x + 10, 0}, {x + 24, 0}}, ex[i]), std::nullopt,
                  Rect{x, 4, x + 38, 28});
           // The centres are 3 apart and the radii differ by 8, so the small circle lies wholly
           // inside the large one and the rings widen without a bare region.
           s.fill(Fill::NonZero, I, two_stop(Radial{{x + 16, 46}, 2, {x + 19, 46}, 10}, ex[i]), std::nullopt,
                  Rect{x, 34, x + 38, 60});
         }
       }},
      {"gradient_brush_transform", 96, 48,
       [](Scene& s) {
         // The brush turns with its own transform inside a shape that is itself moved.
         s.fill(Fill::NonZero, Affine::translate(4, 4), two_stop(Linear{{0, 0}, {20, 0}}, Extend::Repeat),
                Affine::rotate(0.6), Rect{0, 0, 40, 40});
         s.fill(Fill::NonZero, Affine::translate(52, 4) * Affine::scale(2, 1),
                two_stop(Radial{{10, 20}, 0, {10, 20}, 12}), std::nullopt, Ellipse{{10, 20}, 10, 18});
       }},
      {"sweep", 96, 48,
       [](Scene& s) {
         s.fill(Fill::NonZero, I, two_stop(Sweep{{24, 24}, 0, 2 * std::numbers::pi}), std::nullopt,
                Ellipse{{24, 24}, 20, 20});
         // The sweep spans 1.5 radians, about a quarter of the turn; reflections fill the rest. A
         // turn is not a whole number of spans, so a seam shows.
         s.fill(Fill::NonZero, I, two_stop(Sweep{{72, 24}, 0.5, 2.0}, Extend::Reflect), std::nullopt,
                Rect{52, 4, 92, 44});
       }},
      {"images", 96, 48,
       [](Scene& s) {
         const auto img = checker(8);
         s.draw_image({img}, Affine::translate(2, 2));  // natural size
         s.draw_image({img, Extend::Pad, Extend::Pad, ImageQuality::Low}, Affine::translate(14, 2) * Affine::scale(4));
         s.draw_image({img, Extend::Pad, Extend::Pad, ImageQuality::Medium, 0.5f},
                      Affine::translate(66, 6) * Affine::rotate(0.3) * Affine::scale(3));
         // An image brush tiling a shape.
         s.fill(Fill::NonZero, I, ImageBrush{img, Extend::Repeat, Extend::Repeat, ImageQuality::Low},
                Affine::scale(2), Ellipse{{8, 38}, 7, 8});
         s.draw_image({checker(6, 128)}, Affine::translate(2, 12) * Affine::scale(2));
       }},
      {"blurred_rects", 128, 64,
       [](Scene& s) {
         s.draw_blurred_rounded_rect(I, Rect{12, 12, 52, 44}, {0, 0, 0, 0.8f}, 0, 4);
         s.draw_blurred_rounded_rect(I, Rect{70, 12, 116, 44}, Color{0.1f, 0.2f, 0.8f, 1}, 10, 3);
         // The only turned blur here: its edges follow no pixel row or column.
         s.draw_blurred_rounded_rect(Affine::translate(40, 54) * Affine::rotate(0.4), Rect{-14, -4, 14, 4},
                                     kRed, 3, 2);
         s.draw_blurred_rounded_rect(I, Rect{90, 50, 120, 60}, kInk, 2, 0);  // no blur: sharp
       }},
      {"clips", 128, 40,
       [](Scene& s) {
         const Shape clips[] = {Rect{6, 6, 26, 34},
                                RoundedRect::from_rect(Rect{36, 4, 58, 36}, RoundedRectRadii{10, 0, 10, 0}),
                                Ellipse{{78, 20}, 12, 15}, star(110, 20, 16)};
         for (int i = 0; i < 4; ++i) {
           const double x = i * 32;
           // The star alone is clipped by the even-odd rule, so its middle is cut out. The fill
           // below covers the whole 32 by 40 tile, leaving the clip to decide what shows.
           s.push_layer({}, 1, I, clips[i], i == 3 ? Fill::EvenOdd : Fill::NonZero);
           s.fill(Fill::NonZero, I, two_stop(Linear{{x, 0}, {x + 32, 40}}), std::nullopt, Rect{x, 0, x + 32, 40});
           s.pop_layer();
         }
       }},
      {"group_opacity_and_nesting", 96, 48,
       [](Scene& s) {
         // Two overlapping shapes in a half-opaque group: the overlap is not darker.
         s.push_layer({}, 0.5f, I, Rect{0, 0, 48, 48});
         s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{6, 6, 30, 30});
         s.fill(Fill::NonZero, I, kRed, std::nullopt, Ellipse{{30, 30}, 12, 12});
         s.pop_layer();
         // Nested clips intersect; the layer transform moves only the clip.
         s.push_layer({}, 1, Affine::translate(50, 0), Rect{0, 4, 40, 44});
         // The turned square reaches about 19.7 pixels from (70, 24), so it just fits within the
         // outer clip, x 50 to 90 and y 4 to 44.
         s.push_layer({}, 0.8f, Affine::translate(70, 24) * Affine::rotate(0.7), Rect{-14, -14, 14, 14});
         s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{48, 0, 96, 48});
         s.pop_layer();
         s.pop_layer();
       }},
      {"luminance_mask", 96, 48,
       [](Scene& s) {
         // Content, then a mask whose luminance keeps it: white keeps, black removes.
         s.push_layer({}, 1, I, Rect{4, 4, 92, 44});
         s.fill(Fill::NonZero, I, kInk, std::nullopt, Rect{4, 4, 92, 44});
         s.fill(Fill::NonZero, I, kRed, std::nullopt, Ellipse{{48, 24}, 30, 14});
         // The mask is pushed inside the content's layer, after the content it acts on, and must
         // be popped before that layer.
         s.push_luminance_mask_layer(1, I, Rect{4, 4, 92, 44});
         s.fill(Fill::NonZero, I, Gradient{Linear{{4, 0}, {92, 0}}, Extend::Pad, {{0, {0, 0, 0, 1}}, {1, {1, 1, 1, 1}}}},
                std::nullopt, Rect{4, 4, 92, 44});
         // Half white lifts the dark end of the mask: at x = 20 the grey goes from about 0.18 to
         // 0.59, so more of the content survives there.
         s.fill(Fill::NonZero, I, Color{1, 1, 1, 0.5f}, std::nullopt, Rect{10, 30, 30, 44});
         s.pop_layer();
         s.pop_layer();
       }},
      {"append_under_transform", 96, 48,
       [](Scene& s) {
         // Recorded once and appended three times, so its own transforms, clip and gradient must
         // all follow the outer one. At the second place the 12-unit square becomes 18 wide,
         // starting at (33, 7).
         Scene part;
         part.fill(Fill::NonZero, Affine::translate(2, 2), kInk, std::nullopt, Rect{0, 0, 12, 12});
         part.push_layer({}, 0.6f, I, Ellipse{{10, 10}, 8, 8});
         part.fill(Fill::NonZero, I, two_stop(Linear{{0, 0}, {20, 0}}), std::nullopt, Rect{0, 0, 20, 20});
         part.pop_layer();
         s.append(part);
         s.append(part, Affine::translate(30, 4) * Affine::scale(1.5));
         s.append(part, Affine::translate(80, 10) * Affine::rotate(0.8));
       }},
      {"glyphs", 128, 64,
       [](Scene& s) {
         const auto inter = platform::font::FontData::from_static(platform::font::inter_regular());
         const auto dejavu = platform::font::FontData::from_static(platform::font::dejavu_sans());
         s.draw_glyphs(text(inter, U"Hola, ñandú", 15, 4, 16));
         GlyphRun g = text(dejavu, U"Grad", 22, 4, 40);
         g.brush = two_stop(Linear{{4, 0}, {60, 0}});
         s.draw_glyphs(g);
         GlyphRun o = text(dejavu, U"Ok", 24, 66, 40);
         Stroke st;
         st.width = 1;
         o.style = st;
         o.brush = kRed;
         s.draw_glyphs(o);
         GlyphRun k = text(inter, U"skew", 13, 8, 58);
         // This slants each glyph, while the run's transform below turns the whole line about the
         // origin, not the text's start: (8, 58) lands near (10.9, 57.5).
         k.glyph_transform = Affine::skew_x(-0.3);  // a synthetic oblique
         k.transform = Affine::translate(0, 0) * Affine::rotate(-0.05);
         k.brush_alpha = 0.6f;
         s.draw_glyphs(k);
       }},
  };
  return all;
}

}  // namespace

// A fatal check inside expect_golden returns only from that helper, so a missing picture does not
// stop the later cases. Each case gets a fresh scene over the default opaque white.
TEST(Golden, EveryPrimitiveMatchesItsPicture) {
  for (const Case& c : cases()) {
    Scene s;
    c.paint(s);
    expect_golden(c.name, render(s, c.w, c.h));
  }
}

namespace {

// A tile: a two-colour backdrop with a translucent band, and over it a layer in the mode
// holding a gradient disc and a half-transparent square.
void mode_tile(Scene& s, double x, double y, BlendMode mode, float alpha) {
  constexpr double k = 32;
  s.fill(Fill::NonZero, I, Color::rgba8(40, 160, 220), std::nullopt, Rect{x, y, x + k / 2, y + k});
  s.fill(Fill::NonZero, I, Color::rgba8(240, 200, 60), std::nullopt, Rect{x + k / 2, y, x + k, y + k});
  s.fill(Fill::NonZero, I, Color{0.5f, 0.1f, 0.5f, 0.5f}, std::nullopt, Rect{x, y + 20, x + k, y + 28});
  // The layer stops 2 pixels short of the tile's edge, so a border of untouched backdrop stays for
  // comparison. Its content leaves part of the clip empty, which shows what a mode does where the
  // source is transparent.
  s.push_layer(mode, alpha, I, Rect{x + 2, y + 2, x + k - 2, y + k - 2});
  s.fill(Fill::NonZero, I, two_stop(Linear{{x, y}, {x + k, y + k}}), std::nullopt, Ellipse{{x + 12, y + 12}, 10, 10});
  s.fill(Fill::NonZero, I, Color{0.2f, 0.9f, 0.3f, 0.6f}, std::nullopt, Rect{x + 14, y + 8, x + 28, y + 22});
  s.pop_layer();
}

// Indexed by the numeric value of Mix, so the order must follow the enumerators. Each name ends up
// in a golden's file name.
const char* const kMixNames[] = {"normal", "multiply", "screen", "overlay", "darken", "lighten",
                                 "color_dodge", "color_burn", "hard_light", "soft_light", "difference",
                                 "exclusion", "hue", "saturation", "color", "luminosity"};
// The same rule holds here for Compose.
const char* const kComposeNames[] = {"clear", "copy", "dest", "src_over", "dest_over", "src_in", "dest_in",
                                     "src_out", "dest_out", "src_atop", "dest_atop", "xor", "plus",
                                     "plus_lighter"};

// The count must not exceed the length of the chosen name table, since it indexes that table and
// is cast to the mode.
void grid(const char* name, int count, bool mix) {
  // Every tile is also checked alone, so a difference names its mode.
  for (int i = 0; i < count; ++i) {
    Scene s;
    // One half of the mode varies while the other stays at Normal or SrcOver.
    const BlendMode m = mix ? BlendMode{Mix(i), Compose::SrcOver} : BlendMode{Mix::Normal, Compose(i)};
    mode_tile(s, 0, 0, m, 1);
    // The second tile repeats the mode at half layer opacity, in the same picture.
    mode_tile(s, 32, 0, m, 0.5f);
    // The base is transparent rather than white, so a mode that removes the backdrop shows up in
    // the alpha bytes too. A result is named like "mix_multiply".
    expect_golden(std::string(name) + "_" + (mix ? kMixNames[i] : kComposeNames[i]), render(s, 64, 32, {0, 0, 0, 0}));
  }
}

}  // namespace

// A new mode needs both a name in its table and a higher count here, or it goes undrawn.
TEST(Golden, EveryMixModeMatchesItsPicture) { grid("mix", 16, true); }
TEST(Golden, EveryComposeModeMatchesItsPicture) { grid("compose", 14, false); }
