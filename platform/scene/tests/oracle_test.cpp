// The rasteriser against pictures that other programs drew from the same description:
// SVG through rsvg-convert, CSS conic gradients and box shadows through Chromium
// (tests/fixtures/make_oracles.py holds the other half of each case).
#include <cmath>
#include <functional>
#include <numbers>

#include "golden.hpp"

using namespace platform::scene;
using namespace golden;

namespace {

const Color kYellow = Color::rgba8(0xfa, 0xdc, 0x28);
const Color kBlue = Color::rgba8(0x1e, 0x3c, 0xc8);

// The path text must parse: the result is unwrapped on the spot, with no branch for a failed
// parse.
BezPath svg_path(const char* d) { return BezPath::from_svg(d).value(); }

// The first point opens the subpath and the rest extend it. It is never closed, so a stroke shows
// caps at both ends, and an empty list gives an empty path.
BezPath polyline(std::initializer_list<Point> pts) {
  BezPath p;
  bool first = true;
  for (Point q : pts) {
    if (first) p.move_to(q);
    else p.line_to(q);
    first = false;
  }
  return p;
}

// Red, yellow and blue at 0, 0.5 and 1 along any of the three gradient kinds; `e` decides what is
// seen beyond the two ends.
Gradient stops3(std::variant<Linear, Radial, Sweep> kind, Extend e = Extend::Pad) {
  return {kind, e, {{0, kRed}, {0.5f, kYellow}, {1, kBlue}}};
}

Stroke pen(double width, Join join = Join::Miter, Cap cap = Cap::Butt) {
  Stroke s;
  s.width = width;
  s.join = join;
  s.start_cap = s.end_cap = cap;
  return s;
}

const Rect kFrame{0, 0, 96, 64};

// The two-colour backdrop and its band lie outside the layer, so `mode` acts between them and the
// layer's flattened content. The disc spans x 14 to 58 and so meets both backdrop halves at x =
// 48; the square overlaps it from x = 50, and there the two are first composed source-over within
// the layer.
void mix_case(Scene& s, Mix mode) {
  s.fill(Fill::NonZero, I, Color::rgba8(0x28, 0xa0, 0xdc), std::nullopt, Rect{0, 0, 48, 64});
  s.fill(Fill::NonZero, I, Color::rgba8(0xf0, 0xc8, 0x3c), std::nullopt, Rect{48, 0, 96, 64});
  // Written as floats because an alpha of 0.5 falls between two bytes (127.5), while the colour
  // channels stay exact byte fractions.
  s.fill(Fill::NonZero, I, Color{0x80 / 255.0f, 0x1a / 255.0f, 0x80 / 255.0f, 0.5f}, std::nullopt, Rect{0, 40, 96, 52});
  s.push_layer({mode, Compose::SrcOver}, 1, I, kFrame);
  s.fill(Fill::NonZero, I, stops3(Linear{{14, 8}, {58, 52}}), std::nullopt, Ellipse{{36, 30}, 22, 22});
  s.fill(Fill::NonZero, I, Color{0x33 / 255.0f, 0xe6 / 255.0f, 0x4d / 255.0f, 0.6f}, std::nullopt, Rect{50, 14, 80, 44});
  s.pop_layer();
}

struct OracleCase {
  // Not owned: the characters must outlive the case. It also names the reference picture's file.
  const char* name;
  std::uint32_t w, h;
  std::function<void(Scene&)> paint;
  double max_mean;      // mean channel difference allowed
  double max_off_share; // share of pixels allowed off by more than 24
};

// Built once, on the first call, and handed out by reference to the same list afterwards.
const std::vector<OracleCase>& oracle_cases() {
  static const std::vector<OracleCase> all = [] {
    std::vector<OracleCase> v = {
        {"fills", 96, 64,
         [](Scene& s) {
           s.fill(Fill::NonZero, I, kBlue, std::nullopt, Rect{4, 4, 28, 20});
           s.fill(Fill::NonZero, I, kRed, std::nullopt, RoundedRect::from_rect(Rect{34, 4, 62, 22}, 6));
           s.fill(Fill::NonZero, I, Color{0x1a / 255.0f, 0x99 / 255.0f, 0x33 / 255.0f, 0.7f}, std::nullopt,
                  Ellipse{{80, 13}, 12, 8});
           // The same star is drawn twice, the second moved right by 46. Its edges wind twice
           // round the middle, so the non-zero rule fills the centre and even-odd leaves it open.
           s.fill(Fill::NonZero, I, kBlue, std::nullopt, svg_path("M24 25 L30.47 44.9 L13.54 32.6 L34.46 32.6 L17.53 44.9 Z"));
           s.fill(Fill::EvenOdd, I, kBlue, std::nullopt, svg_path("M70 25 L76.47 44.9 L59.54 32.6 L80.46 32.6 L63.53 44.9 Z"));
         },
         0.3, 0.003},
        {"strokes", 96, 64,
         [](Scene& s) {
           s.stroke(pen(5), I, kBlue, std::nullopt, polyline({{6, 22}, {16, 8}, {26, 22}, {36, 10}}));
           s.stroke(pen(5, Join::Round, Cap::Round), I, kBlue, std::nullopt, polyline({{44, 22}, {54, 8}, {64, 22}, {74, 10}}));
           s.stroke(pen(5, Join::Bevel, Cap::Square), I, kRed, std::nullopt, polyline({{6, 52}, {16, 38}, {26, 52}, {36, 40}}));
           // Half-pixel coordinates put the one-pixel stroke on whole pixels along the straight
           // sides: the left one covers x 50 to 51 exactly.
           s.stroke(pen(1), I, kRed, std::nullopt, RoundedRect::from_rect(Rect{50.5, 38.5, 84.5, 58.5}, 6));
         },
         0.3, 0.003},
        {"dashes", 96, 64,
         [](Scene& s) {
           Stroke a = pen(3);
           a.dashes = {8, 4};
           s.stroke(a, I, kBlue, std::nullopt, polyline({{4, 8}, {92, 8}}));
           // Half of the 12-unit period: the line starts 6 into its 8-unit dash, so it paints x 4
           // to 6, skips to 10, then paints 10 to 18.
           a.dash_offset = 6;
           s.stroke(a, I, kRed, std::nullopt, polyline({{4, 16}, {92, 16}}));
           Stroke b = pen(2, Join::Round);
           // The period is 18 and each full leg about 34.06 long, so the corner at (52, 30) comes
           // 68.12 along, 14.12 into the period and inside the short dash (13 to 15). It is the
           // one corner where the round join shows; the other two fall in gaps.
           b.dashes = {10, 3, 2, 3};
           s.stroke(b, I, kBlue, std::nullopt, polyline({{8, 30}, {30, 56}, {52, 30}, {74, 56}, {90, 30}}));
         },
         0.3, 0.003},
        {"linear_gradients", 96, 64,
         [](Scene& s) {
           s.fill(Fill::NonZero, I, stops3(Linear{{10, 10}, {24, 50}}), std::nullopt, Rect{4, 4, 30, 60});
           // The position along this gradient is ((x − 40) + (y − 10)) / 20, which runs from −0.55
           // to 3.55 over the rectangle, so repeats are tested before the start as well as past
           // the end.
           s.fill(Fill::NonZero, I, stops3(Linear{{40, 10}, {50, 20}}, Extend::Repeat), std::nullopt, Rect{35, 4, 61, 60});
           s.fill(Fill::NonZero, I, stops3(Linear{{70, 10}, {80, 20}}, Extend::Reflect), std::nullopt, Rect{66, 4, 92, 60});
         },
         0.5, 0.003},
        {"radial_gradients", 96, 64,
         [](Scene& s) {
           s.fill(Fill::NonZero, I, stops3(Radial{{24, 32}, 0, {24, 32}, 18}), std::nullopt, Rect{4, 4, 44, 60});
           // The start point lies about 7.2 from the end circle's centre, within its radius of 16,
           // so the off-centre gradient is defined over the whole rectangle.
           s.fill(Fill::NonZero, I, stops3(Radial{{66, 28}, 0, {72, 32}, 16}, Extend::Reflect), std::nullopt,
                  Rect{52, 4, 92, 60});
         },
         0.5, 0.003},
        {"group_opacity", 96, 64,
         [](Scene& s) {
           // Opacity applies to the flattened group, so the blue square does not show through the
           // red disc where they overlap, as it would if each shape were faded alone.
           s.push_layer({}, 0.5f, I, kFrame);
           s.fill(Fill::NonZero, I, kBlue, std::nullopt, Rect{6, 6, 36, 36});
           s.fill(Fill::NonZero, I, kRed, std::nullopt, Ellipse{{34, 34}, 16, 16});
           s.pop_layer();
           s.push_layer({}, 0.7f, I, kFrame);
           s.fill(Fill::NonZero, I, Color::rgba8(0x1a, 0x99, 0x33), std::nullopt, Rect{56, 10, 86, 54});
           s.fill(Fill::NonZero, I, kYellow, std::nullopt, Rect{62, 20, 92, 40});
           s.pop_layer();
         },
         0.3, 0.003},
        {"clips", 96, 64,
         [](Scene& s) {
           const Gradient g = stops3(Linear{{0, 0}, {96, 64}});
           s.push_layer({}, 1, I, Ellipse{{24, 32}, 18, 26});
           s.fill(Fill::NonZero, I, g, std::nullopt, Rect{0, 0, 48, 64});
           s.pop_layer();
           // The fill rule here belongs to the clip: the star's centre stays outside it and the
           // gradient does not appear there.
           s.push_layer({}, 1, I, svg_path("M72 6 L83 40 L54 19 L90 19 L61 40 Z"), Fill::EvenOdd);
           s.fill(Fill::NonZero, I, g, std::nullopt, Rect{48, 0, 96, 64});
           s.pop_layer();
         },
         0.3, 0.003},
        // Chromium samples the conic at pixel centres too; its ramp has its own rounding.
        {"conic", 160, 96,
         [](Scene& s) {
           // The last stop repeats the first colour, so no seam shows where the turn closes.
           const Gradient full{Sweep{{60, 48}, 0, 2 * std::numbers::pi}, Extend::Pad,
                               {{0, kRed}, {1 / 3.0f, kYellow}, {2 / 3.0f, kBlue}, {1, kRed}}};
           s.fill(Fill::NonZero, I, full, std::nullopt, Rect{0, 0, 160, 96});
           // "from 120deg" is a turn of the whole gradient: a brush transform.
           const Gradient half{Sweep{{0, 0}, 0, 2 * std::numbers::pi}, Extend::Pad,
                               {{0, kRed}, {0.25f, kYellow}, {0.5f, kBlue}}};
           // CSS counts conic angles from straight up and the sweep from the x axis, hence 120 −
           // 90 = 30 degrees, or π/6. The gradient is centred on the origin so that it turns about
           // its own centre before being moved to (130, 48).
           s.fill(Fill::NonZero, I, half, Affine::translate(130, 48) * Affine::rotate(std::numbers::pi / 6),
                  Rect{110, 20, 150, 76});
         },
         1.0, 0.01},
        // A CSS blur radius is twice the standard deviation.
        {"box_shadow", 160, 96,
         [](Scene& s) {
           // Shadow and box share a rectangle and a radius of 10, so the opaque box drawn next
           // hides all but the blurred rim. Drawing them in the other order would darken the box.
           s.draw_blurred_rounded_rect(I, Rect{20, 20, 70, 60}, {0, 0, 0, 0.8f}, 10, 4);
           s.fill(Fill::NonZero, I, kBlue, std::nullopt, RoundedRect::from_rect(Rect{20, 20, 70, 60}, 10));
           // The rectangle is the box below grown by a spread of 2 and offset by (4, 6): the left
           // side is 100 − 2 + 4 = 102, the right 140 + 2 + 4 = 146.
           s.draw_blurred_rounded_rect(I, Rect{102, 28, 146, 62}, kBlue, 0, 6);
           s.fill(Fill::NonZero, I, kRed, std::nullopt, Rect{100, 24, 140, 54});
         },
         1.0, 0.01},
    };
    const std::pair<const char*, Mix> mixes[] = {
        {"multiply", Mix::Multiply},     {"screen", Mix::Screen},        {"overlay", Mix::Overlay},
        {"darken", Mix::Darken},         {"lighten", Mix::Lighten},      {"color_dodge", Mix::ColorDodge},
        {"color_burn", Mix::ColorBurn},  {"hard_light", Mix::HardLight}, {"soft_light", Mix::SoftLight},
        {"difference", Mix::Difference}, {"exclusion", Mix::Exclusion},  {"hue", Mix::Hue},
        {"saturation", Mix::Saturation}, {"color", Mix::Color},          {"luminosity", Mix::Luminosity}};
    // Static because the cases keep only pointers into these strings.
    static std::vector<std::string> names;
    // Without room reserved up front, growing the vector would move the strings, and pointers
    // already taken from short ones, stored inside the string object, would dangle.
    names.reserve(std::size(mixes));
    for (auto [n, m] : mixes) {
      names.push_back(std::string("mix_") + n);
      // The mode is captured by value, as the loop variable is gone by the time the case is
      // painted.
      v.push_back({names.back().c_str(), 96, 64, [m](Scene& s) { mix_case(s, m); }, 0.5, 0.003});
    }
    return v;
  }();
  return all;
}

}  // namespace

TEST(Oracle, EveryCaseMatchesTheOtherProgramsPicture) {
  for (const OracleCase& c : oracle_cases()) {
    const auto want = read_png(golden::data_dir() / "oracle" / (std::string(c.name) + ".png"));
    // A missing or differently sized picture ends the whole test here, leaving later cases unrun;
    // the tolerance checks below let the loop go on.
    ASSERT_TRUE(want.has_value()) << c.name;
    ASSERT_EQ(want->w, c.w) << c.name;
    ASSERT_EQ(want->h, c.h) << c.name;
    Scene s;
    c.paint(s);
    const Picture got = render(s, c.w, c.h);
    const auto d = golden::diff(*want, got, 24);
    // At 96 × 64 there are 6144 pixels, so a share of 0.003 lets 18 of them be off and fails at
    // 19.
    const double share = double(d.over) / (c.w * c.h);
    EXPECT_LE(d.mean, c.max_mean) << c.name;
    EXPECT_LE(share, c.max_off_share) << c.name << ": " << d.over << " pixels off by more than 24, max " << d.max;
    // The same two limits as the checks above, so a rendering is written out just for the cases
    // that fail, ready to compare with the reference.
    if (d.mean > c.max_mean || share > c.max_off_share)
      golden::write_png(std::filesystem::path(TEST_BINARY_DIR) / ("oracle-got-" + std::string(c.name) + ".png"), got);
    std::printf("%-18s mean %.3f  max %3d  over24 %zu\n", c.name, d.mean, d.max, d.over);
  }
}
