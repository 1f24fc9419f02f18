// Gradients in user space: units, transforms, href inheritance, stops and the cases that
// become a plain colour or no paint.
#include <fmt/core.h>

#include <cmath>
#include <numbers>

#include "convert.hpp"
#include "svg_test_util.hpp"

namespace {

using namespace svg_test;
using platform::geometry::Affine;
using platform::geometry::Rect;

const Path& only_path(const Tree& t) {
  auto ps = paths(t);
  EXPECT_EQ(ps.size(), 1u);
  static const Path none;
  return ps.empty() ? none : *ps[0];
}

TEST(Gradients, ObjectBoundingBoxUnitsFoldIntoTheTransform) {
  Tree t = parse_ok(doc(R"~(<linearGradient id="g" x1="0" y1="0" x2="100%" y2="0" gradientTransform="rotate(90)">)~"
                        R"(<stop offset="0" stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>)"
                        R"~(<rect x="10" y="20" width="30" height="40" fill="url(#g)"/>)~"));
  const auto& lg = std::get<LinearGradient>(only_path(t).fill->paint);
  EXPECT_EQ(lg.id, "g");
  EXPECT_EQ(std::tie(lg.x1, lg.y1, lg.x2, lg.y2), std::make_tuple(0.0, 0.0, 1.0, 0.0));
  const Affine want = Affine{30, 0, 0, 40, 10, 20} * Affine::rotate(std::numbers::pi / 2);
  const double got[] = {lg.transform.a, lg.transform.b, lg.transform.c, lg.transform.d, lg.transform.e, lg.transform.f};
  const double exp[] = {want.a, want.b, want.c, want.d, want.e, want.f};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], exp[i], 1e-12);
  EXPECT_EQ(lg.spread, SpreadMethod::Pad);
  ASSERT_EQ(lg.stops.size(), 2u);
  EXPECT_EQ(lg.stops[0], (Stop{0, Color{255, 0, 0}, 1}));
  EXPECT_EQ(lg.stops[1], (Stop{1, Color{0, 0, 255}, 1}));
}

TEST(Gradients, UserSpaceUnitsResolvePercentagesAgainstTheViewport) {
  Tree t = parse_ok(doc(R"(<radialGradient id="g" gradientUnits="userSpaceOnUse" cx="50%" cy="10" r="10%" fx="25%" )"
                        R"(spreadMethod="reflect"><stop offset="0"/><stop offset="1"/></radialGradient>)"
                        R"~(<rect width="10" height="10" fill="url(#g)"/>)~",
                        R"(width="200" height="100" viewBox="0 0 200 100")"));
  const auto& rg = std::get<RadialGradient>(only_path(t).fill->paint);
  EXPECT_DOUBLE_EQ(rg.cx, 100);
  EXPECT_DOUBLE_EQ(rg.cy, 10);
  EXPECT_NEAR(rg.r, std::sqrt((200.0 * 200 + 100 * 100) / 2) / 10, 1e-9);
  EXPECT_DOUBLE_EQ(rg.fx, 50);
  EXPECT_DOUBLE_EQ(rg.fy, 10);  // the focus defaults to the centre
  EXPECT_TRUE(rg.transform.is_identity());
  EXPECT_EQ(rg.spread, SpreadMethod::Reflect);
}

TEST(Gradients, HrefInheritsAttributesAndStopsAlongTheChain) {
  // Inkscape's pattern: a gradient with the stops, referenced by one with the geometry.
  Tree t = parse_ok(doc(R"(<defs><linearGradient id="stops"><stop offset="0.2" style="stop-color:#ff0000;stop-opacity:0.5"/>)"
                        R"(<stop offset="10%" stop-color="lime"/><stop offset="1.5" stop-color="blue"/></linearGradient>)"
                        R"(<linearGradient id="mid" xlink:href="#stops" spreadMethod="repeat" x2="0.5"/>)"
                        R"(<linearGradient id="geo" href="#mid" gradientUnits="userSpaceOnUse" x1="1" y1="2" y2="4"/>)"
                        R"(<radialGradient id="cycle" href="#cycle2"/><radialGradient id="cycle2" href="#cycle">)"
                        R"(<stop offset="0"/></radialGradient></defs>)"
                        R"~(<rect width="10" height="10" fill="url(#geo)"/>)~"));
  const auto& lg = std::get<LinearGradient>(only_path(t).fill->paint);
  EXPECT_EQ(lg.id, "geo");
  EXPECT_EQ(std::tie(lg.x1, lg.y1, lg.x2, lg.y2), std::make_tuple(1.0, 2.0, 0.5, 4.0));
  EXPECT_EQ(lg.spread, SpreadMethod::Repeat);
  // Offsets are clamped to [0, 1] and never go back.
  ASSERT_EQ(lg.stops.size(), 3u);
  EXPECT_EQ(lg.stops[0], (Stop{0.2f, Color{255, 0, 0}, 0.5f}));
  EXPECT_EQ(lg.stops[1], (Stop{0.2f, Color{0, 255, 0}, 1}));
  EXPECT_EQ(lg.stops[2], (Stop{1, Color{0, 0, 255}, 1}));
}

TEST(Gradients, StopColoursFollowTheirOwnAncestors) {
  Tree t = parse_ok(doc(R"(<defs color="red"><linearGradient id="g" stop-color="blue">)"
                        R"(<stop offset="0" stop-color="currentColor"/><stop offset="1" stop-color="inherit"/>)"
                        R"~(<stop offset="1" stop-color="rgba(0,0,0,0.5)" stop-opacity="0.5"/></linearGradient></defs>)~"
                        R"~(<g color="lime"><rect width="1" height="1" fill="url(#g)"/></g>)~"));
  const auto& lg = std::get<LinearGradient>(only_path(t).fill->paint);
  ASSERT_EQ(lg.stops.size(), 3u);
  EXPECT_EQ(lg.stops[0].color, (Color{255, 0, 0}));
  EXPECT_EQ(lg.stops[1].color, (Color{0, 0, 255}));
  EXPECT_FLOAT_EQ(lg.stops[2].opacity, 0.25f);
}

struct SolidCase {
  const char* name;
  const char* defs;
  const char* fill;
  std::optional<Color> color;  // none: no fill
  float opacity;
  friend void PrintTo(const SolidCase& c, std::ostream* os) { *os << c.name; }
};

class DegenerateGradients : public testing::TestWithParam<SolidCase> {};

TEST_P(DegenerateGradients, BecomeAColourOrNothing) {
  const SolidCase& c = GetParam();
  Tree t = parse_ok(doc(std::string("<defs>") + c.defs + R"(</defs><rect width="10" height="10" stroke="black" fill=")" +
                        c.fill + R"("/>)"));
  const Path& p = only_path(t);
  if (!c.color) {
    EXPECT_FALSE(p.fill);
    return;
  }
  ASSERT_TRUE(p.fill);
  EXPECT_EQ(std::get<Color>(p.fill->paint), *c.color);
  EXPECT_FLOAT_EQ(p.fill->opacity, c.opacity);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DegenerateGradients,
    testing::Values(
        SolidCase{"no_stops", R"(<linearGradient id="g"/>)", "url(#g) red", std::nullopt, 1},
        SolidCase{"one_stop", R"(<linearGradient id="g"><stop stop-color="lime" stop-opacity="0.5"/></linearGradient>)",
                  "url(#g)", Color{0, 255, 0}, 0.5f},
        SolidCase{"zero_length_vector",
                  R"(<linearGradient id="g" x2="0"><stop stop-color="red"/><stop offset="1" stop-color="blue"/></linearGradient>)",
                  "url(#g)", Color{0, 0, 255}, 1},
        SolidCase{"zero_radius",
                  R"(<radialGradient id="g" r="0"><stop stop-color="red"/><stop offset="1" stop-color="blue"/></radialGradient>)",
                  "url(#g)", Color{0, 0, 255}, 1},
        SolidCase{"negative_radius",
                  R"(<radialGradient id="g" r="-1"><stop stop-color="red"/><stop offset="1"/></radialGradient>)",
                  "url(#g)", std::nullopt, 1},
        SolidCase{"singular_transform",
                  R"~(<linearGradient id="g" gradientTransform="scale(0)"><stop/><stop offset="1"/></linearGradient>)~",
                  "url(#g)", std::nullopt, 1},
        SolidCase{"not_a_paint_server", R"(<rect id="g" width="1" height="1"/>)", "url(#g) #00f", Color{0, 0, 255}, 1},
        SolidCase{"fallback_current_color", "", R"(url(#nothing) currentColor" color="red)", Color{255, 0, 0}, 1}));

TEST(Gradients, BoundingBoxUnitsOnAShapeWithoutAreaPaintNothing) {
  Tree t = parse_ok(doc(R"(<linearGradient id="g"><stop/><stop offset="1"/></linearGradient>)"
                        R"~(<line x2="10" stroke="url(#g)"/><line id="solid" x2="10" stroke="url(#g) red"/>)~"));
  // The first line has no usable paint at all; the fallback does not apply to a usable server.
  ASSERT_EQ(paths(t).size(), 2u);  // both keep their black fill
  for (const Path* p : paths(t)) EXPECT_FALSE(p->stroke);
}

// The tile in pattern space, the pattern transform, and the content in tile coordinates.
TEST(Patterns, ResolvedForTheShapeTheyPaint) {
  const char* const kRect = R"~(<rect x="10" y="20" width="10" height="20" fill="url(#p)"/>)~";
  struct Caso {
    const char* nombre;
    std::string pattern, shape;
    Rect tile;
    Affine transform, content;  // the content group's own transform
  };
  const Caso casos[] = {
      {"user space", R"~(<pattern id="p" patternUnits="userSpaceOnUse" x="1" y="2" width="4" height="5"><rect width="2" height="2"/></pattern>)~",
       kRect, Rect{1, 2, 5, 7}, {}, {}},
      {"bounding-box units (the default)", R"~(<pattern id="p" x="0.1" width="0.5" height="25%"><rect width="2" height="2"/></pattern>)~",
       kRect, Rect{11, 20, 16, 25}, {}, {}},
      {"bounding-box content", R"~(<pattern id="p" width="1" height="1" patternContentUnits="objectBoundingBox"><rect width="0.5" height="0.5"/></pattern>)~",
       kRect, Rect{10, 20, 20, 40}, {}, Affine::scale(10, 20)},
      {"a view box, which content units do not change",
       R"~(<pattern id="p" patternUnits="userSpaceOnUse" width="4" height="4" viewBox="1 1 2 2" patternContentUnits="objectBoundingBox"><rect width="2" height="2"/></pattern>)~",
       kRect, Rect{0, 0, 4, 4}, {}, Affine{2, 0, 0, 2, -2, -2}},
      {"attributes and content through href",
       R"~(<pattern id="base" patternUnits="userSpaceOnUse" width="4" height="6"><rect width="2" height="2"/></pattern>)~"
       R"~(<pattern id="p" href="#base" patternTransform="translate(3 0)"/>)~",
       kRect, Rect{0, 0, 4, 6}, Affine::translate(3, 0), {}},
  };
  for (const Caso& c : casos) {
    Tree t = parse_ok(doc(c.pattern + c.shape));
    ASSERT_TRUE(only_path(t).fill) << c.nombre;
    const auto& p = std::get<Pattern>(only_path(t).fill->paint);
    EXPECT_EQ(p.tile, c.tile) << c.nombre;
    EXPECT_EQ(p.transform, c.transform) << c.nombre;
    ASSERT_TRUE(p.content) << c.nombre;
    EXPECT_EQ(p.content->transform, c.content) << c.nombre;
    ASSERT_EQ(p.content->children.size(), 1u) << c.nombre;
    EXPECT_EQ(std::get<Path>(p.content->children[0]).abs_transform, c.content) << c.nombre;
  }
}

TEST(Patterns, WithoutTileOrContentOrInsideThemselvesPaintNothing) {
  for (const char* pattern : {
           R"~(<pattern id="p" width="0" height="4"><rect width="2" height="2"/></pattern>)~",
           R"~(<pattern id="p" width="4" height="4"/>)~",
           R"~(<pattern id="p" width="4" height="4"><rect width="2" height="2" fill="none"/></pattern>)~",
       }) {
    Tree t = parse_ok(doc(std::string(pattern) + R"~(<rect width="10" height="10" fill="url(#p)" stroke="red"/>)~"));
    EXPECT_FALSE(only_path(t).fill) << pattern;
  }
  // A tile that paints with its own pattern: the inner use paints nothing, the outer draws.
  Tree t = parse_ok(doc(R"~(<pattern id="p" patternUnits="userSpaceOnUse" width="4" height="4">)~"
                        R"~(<rect width="2" height="2" fill="url(#p)" stroke="blue"/></pattern>)~"
                        R"~(<rect width="10" height="10" fill="url(#p)"/>)~"));
  const auto& p = std::get<Pattern>(only_path(t).fill->paint);
  ASSERT_TRUE(p.content);
  EXPECT_FALSE(std::get<Path>(p.content->children[0]).fill);
}

// Tiles of bounding-box content are built once per shape size: 2,000 shapes of as many sizes
// on a tile of 100 elements would visit 200,000. Past the bound of 100,000 visits, further
// patterns paint nothing (no tile is drawn in part), well before the tree's memory bound would
// refuse the file.
TEST(Patterns, TileBuildsAreBounded) {
  std::string d = R"~(<pattern id="p" width="1" height="1" patternContentUnits="objectBoundingBox">)~";
  for (int i = 0; i < 100; ++i) d += R"~(<rect width="0.001" height="0.5"/>)~";
  d += "</pattern>";
  for (int i = 0; i < 2000; ++i) d += "<rect width=\"" + std::to_string(10 + i) + "\" height=\"10\" fill=\"url(#p)\" stroke=\"red\"/>";
  Tree t = parse_ok(doc(d));
  const auto ps = paths(t);
  ASSERT_EQ(ps.size(), 2000u);
  std::size_t con_motivo = 0;
  for (const Path* p : ps) {
    if (!p->fill) continue;
    ++con_motivo;
    EXPECT_EQ(std::get<Pattern>(p->fill->paint).content->children.size(), 100u);
  }
  EXPECT_EQ(con_motivo, 1000u);
}

TEST(Patterns, OneContentForEveryUseWithTheSameContentTransform) {
  Tree t = parse_ok(doc(R"~(<pattern id="p" patternUnits="userSpaceOnUse" width="4" height="4"><rect width="2" height="2"/></pattern>)~"
                        R"~(<rect width="10" height="10" fill="url(#p)"/><circle r="5" fill="url(#p)" stroke="url(#p)"/>)~"));
  const auto ps = paths(t);
  ASSERT_EQ(ps.size(), 2u);
  EXPECT_EQ(std::get<Pattern>(ps[0]->fill->paint).content, std::get<Pattern>(ps[1]->fill->paint).content);
  EXPECT_EQ(std::get<Pattern>(ps[1]->stroke->paint).content, std::get<Pattern>(ps[1]->fill->paint).content);
}

}  // namespace

namespace {

std::string stop_text(const Stop& s) {
  return fmt::format(R"(<stop offset="{}" stop-color="#{:02x}{:02x}{:02x}" stop-opacity="{}"/>)", s.offset, s.color.r,
                     s.color.g, s.color.b, s.opacity);
}

const std::vector<Stop>& stops_of(const Tree& t) { return std::get<LinearGradient>(only_path(t).fill->paint).stops; }

Tree gradient_doc(const std::vector<Stop>& stops) {
  std::string body = R"(<linearGradient id="g">)";
  for (const Stop& s : stops) body += stop_text(s);
  return parse_ok(doc(body + R"~(</linearGradient><rect width="10" height="10" fill="url(#g)"/>)~"));
}

}  // namespace

// Up to 256 stops a gradient is kept as written, even stops that change nothing; past that the
// stops that change nothing go first: one inside a run of one colour, one inside a run of
// equal offsets.
TEST(GradientStops, PastTheCapTheOnesThatChangeNothingGoFirst) {
  auto colour = [](std::uint32_t i) {
    const std::uint32_t c = (i + 1) * 2654435761u;
    return Color{std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8)};
  };
  std::vector<Stop> base;
  for (std::uint32_t i = 0; i < 256; ++i) base.push_back(Stop{i / 255.0f, colour(i), 1});
  base[11].color = base[10].color;  // a run of one colour; kept while the cap is not passed
  EXPECT_EQ(stops_of(gradient_doc(base)), base);

  // One stop more inside that run: one of the run's stops goes, the gradient is the same.
  std::vector<Stop> flat = base;
  flat.insert(flat.begin() + 11, Stop{10.5f / 255, base[10].color, 1});
  std::vector<Stop> want = flat;
  want.erase(want.begin() + 11);
  EXPECT_EQ(stops_of(gradient_doc(flat)), want);

  // A hard edge written with three stops at one offset: the middle one goes, the edge stays.
  std::vector<Stop> edge = base;
  edge.erase(edge.begin() + 11);
  edge.insert(edge.begin() + 100, Stop{edge[100].offset, Color{200, 200, 200}, 1});
  edge.insert(edge.begin() + 100, Stop{edge[100].offset, Color{1, 2, 3}, 0.5f});
  ASSERT_EQ(edge.size(), 257u);
  want = edge;
  want.erase(want.begin() + 101);
  EXPECT_EQ(stops_of(gradient_doc(edge)), want);
}

// The issue's file: 100,000 stops of every colour. The gradient keeps 256 of them, its ends
// among them, in order; the work stays linear in the stops.
TEST(GradientStops, AHundredThousandAreReducedToTheCap) {
  std::string body = R"(<linearGradient id="g">)";
  std::vector<Stop> all;
  for (std::uint32_t i = 0; i < 100000; ++i) {
    const std::uint32_t c = i * 2654435761u;
    all.push_back(Stop{i / 99999.0f, Color{std::uint8_t(c >> 24), std::uint8_t(c >> 16), std::uint8_t(c >> 8)}, 1});
    body += stop_text(all.back());
  }
  body += R"~(</linearGradient><rect width="2000" height="2000" fill="url(#g)"/>)~";
  const std::string text = doc(body, R"(width="2000" height="2000")");
  auto t = parse_text(text);
  ASSERT_TRUE(t) << t.error().mensaje();
  const auto& kept = stops_of(*t);
  ASSERT_EQ(kept.size(), 256u);
  EXPECT_EQ(kept.front().color, all.front().color);
  EXPECT_EQ(kept.back().color, all.back().color);
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_LE(kept[i - 1].offset, kept[i].offset);
}

// A smooth gradient written with many stops keeps its colours: every stop that went lies within
// a byte of what the kept ones give at its offset.
TEST(GradientStops, ReducedSmoothGradientsKeepTheirColours) {
  std::vector<Stop> wave;
  for (int i = 0; i < 2000; ++i) {
    const double x = i / 1999.0;
    wave.push_back(Stop{float(x), Color{std::uint8_t(127.5 + 127.5 * std::sin(6.28318 * x)), std::uint8_t(255 * x), 0},
                        float(1 - x * 0.5)});
  }
  std::vector<Stop> kept = wave;
  reduce_stops(kept, 256);
  ASSERT_EQ(kept.size(), 256u);
  std::size_t k = 0;
  for (const Stop& s : wave) {
    while (k + 1 < kept.size() && kept[k + 1].offset <= s.offset) ++k;
    if (k + 1 == kept.size()) break;
    const Stop &a = kept[k], &b = kept[k + 1];
    const double t = (s.offset - a.offset) / (b.offset - a.offset);
    EXPECT_NEAR(s.color.r, a.color.r + (b.color.r - a.color.r) * t, 2.0) << s.offset;
    EXPECT_NEAR(s.color.g, a.color.g + (b.color.g - a.color.g) * t, 2.0) << s.offset;
    EXPECT_NEAR(s.opacity * 255, (a.opacity + (b.opacity - a.opacity) * t) * 255, 2.0) << s.offset;
  }
}
