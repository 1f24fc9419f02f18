// The CSS filter functions as the primitives their definitions give, each function a filter of
// its own in sRGB whose region grows from what the element draws.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "svg_test_util.hpp"

namespace {

using namespace svg_test;
using platform::svg::filter::ColorMatrix;
using platform::svg::filter::ColorSpace;
using platform::svg::filter::ComponentTransfer;
using platform::svg::filter::DropShadow;
using platform::svg::filter::Flood;
using platform::svg::filter::GaussianBlur;
using platform::svg::filter::HueRotate;
using platform::svg::filter::Identity;
using platform::svg::filter::Kind;
using platform::svg::filter::Linear;
using platform::svg::filter::MatrixValues;
using platform::svg::filter::Primitive;
using platform::svg::filter::Region;
using platform::svg::filter::Saturate;
using platform::svg::filter::SourceGraphic;
using platform::svg::filter::Table;

const Group& filtered(const Tree& t) {
  const Group* g = find<Group>(t.root, "t");
  EXPECT_NE(g, nullptr);
  static const Group none;
  return g ? *g : none;
}

TEST(FilterFunctions, EachFunctionIsItsPrimitive) {
  struct Case {
    const char* value;
    Kind kind;
  };
  auto matrix = [](std::initializer_list<float> rows) {
    MatrixValues m;
    std::size_t i = 0;
    for (float v : rows) m.values[i++] = v;
    return m;
  };
  const Linear half{0.5f, 0};
  const Case cases[] = {
      {"blur(2px)", GaussianBlur{SourceGraphic{}, 2, 2}},
      {"blur()", GaussianBlur{SourceGraphic{}, 0, 0}},
      {"blur(0.5em)", GaussianBlur{SourceGraphic{}, 8, 8}},
      // The third length is the deviation; the colour defaults to currentColor (here red).
      {"drop-shadow(3px 4px 2px)", DropShadow{SourceGraphic{}, 3, 4, 2, 2, Color{255, 0, 0}, 1}},
      {"drop-shadow(rgba(0,0,255,0.5) -1px 2px)", DropShadow{SourceGraphic{}, -1, 2, 0, 0, Color{0, 0, 255}, 0.5f}},
      {"drop-shadow(1px 1px lime)", DropShadow{SourceGraphic{}, 1, 1, 0, 0, Color{0, 255, 0}, 1}},
      {"saturate(250%)", ColorMatrix{SourceGraphic{}, Saturate{2.5f}}},
      {"hue-rotate(0.5turn)", ColorMatrix{SourceGraphic{}, HueRotate{180}}},
      {"hue-rotate(-90deg)", ColorMatrix{SourceGraphic{}, HueRotate{-90}}},
      {"hue-rotate(0)", ColorMatrix{SourceGraphic{}, HueRotate{0}}},
      {"grayscale(1)", ColorMatrix{SourceGraphic{}, matrix({0.2126f, 0.7152f, 0.0722f, 0, 0,  //
                                                             0.2126f, 0.7152f, 0.0722f, 0, 0,  //
                                                             0.2126f, 0.7152f, 0.0722f, 0, 0,  //
                                                             0, 0, 0, 1, 0})}},
      // Past 1 is 1.
      {"sepia(300%)", ColorMatrix{SourceGraphic{}, matrix({0.393f, 0.769f, 0.189f, 0, 0,  //
                                                            0.349f, 0.686f, 0.168f, 0, 0,  //
                                                            0.272f, 0.534f, 0.131f, 0, 0,  //
                                                            0, 0, 0, 1, 0})}},
      {"grayscale(0)", ColorMatrix{SourceGraphic{}, matrix({1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0})}},
      {"invert(25%)", ComponentTransfer{SourceGraphic{}, Table{{0.25f, 0.75f}}, Table{{0.25f, 0.75f}},
                                        Table{{0.25f, 0.75f}}, Identity{}}},
      {"opacity(0.5)", ComponentTransfer{SourceGraphic{}, Identity{}, Identity{}, Identity{}, Table{{0, 0.5f}}}},
      {"brightness(50%)", ComponentTransfer{SourceGraphic{}, half, half, half, Identity{}}},
      {"contrast(2)", ComponentTransfer{SourceGraphic{}, Linear{2, -0.5f}, Linear{2, -0.5f}, Linear{2, -0.5f}, Identity{}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const Tree t = parse_ok(doc(std::string(R"(<rect id="t" width="10" height="10" color="red" filter=")") + c.value +
                                "\"/>"));
    const Group& g = filtered(t);
    ASSERT_EQ(g.filters.size(), 1u);
    ASSERT_EQ(g.filters[0]->primitives.size(), 1u);
    const Primitive& p = g.filters[0]->primitives[0];
    EXPECT_EQ(p.color_space, ColorSpace::SRGB);
    EXPECT_EQ(p.rect, g.filters[0]->rect);
    if (const auto* m = std::get_if<ColorMatrix>(&p.kind); m && std::holds_alternative<MatrixValues>(m->kind)) {
      const auto& got = std::get<MatrixValues>(m->kind).values;
      const auto& want = std::get<MatrixValues>(std::get<ColorMatrix>(c.kind).kind).values;
      for (std::size_t i = 0; i < 20; ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
    } else {
      EXPECT_EQ(p.kind, c.kind);
    }
  }
}

// A blur grows the region by three deviations, a shadow by its offset and three of its own, from
// the box of what the element draws (its stroke included); a list chains them, each from the
// region before it, and references to filter elements take their place in it.
TEST(FilterFunctions, RegionsGrowFromWhatIsDrawn) {
  const Tree t = parse_ok(doc(
      R"(<filter id="f"><feFlood/></filter>)"
      R"(<rect id="t" x="10" y="10" width="20" height="20" stroke="black" stroke-width="2" stroke-linejoin="round")"
      R"~( filter="blur(1px) drop-shadow(4px -2px 1px) url(#f) invert()"/>)~"));
  const Group& g = filtered(t);
  ASSERT_EQ(g.filters.size(), 4u);
  // Half the width times 1.5 for a round join: 1.5.
  EXPECT_EQ(g.filters[0]->rect, (Region{5.5f, 5.5f, 34.5f, 34.5f}));
  EXPECT_EQ(g.filters[1]->rect, (Region{5.5f, 0.5f, 41.5f, 35.5f}));
  EXPECT_TRUE(std::holds_alternative<Flood>(g.filters[2]->primitives[0].kind));
  EXPECT_EQ(g.filters[3]->rect, g.filters[1]->rect);
  EXPECT_TRUE(t.unrendered.others.empty());
}

// A value that does not parse is ignored and named, with the value as written.
TEST(FilterFunctions, AnInvalidValueIsNamed) {
  const Tree t = parse_ok(doc(R"~(<rect id="t" width="5" height="5" filter="blur(2px) glow(3)"/>)~"));
  EXPECT_NE(find<Path>(t.root, "t"), nullptr);
  EXPECT_EQ(t.unrendered.others, (std::map<std::string, std::uint64_t>{{"filter=\"blur(2px) glow(3)\"", 1}}));
}

}  // namespace
