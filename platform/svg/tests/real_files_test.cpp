// Files written by other programs come through with the structure they were drawn with.
#include <fstream>
#include <iterator>

#include "svg_test_util.hpp"

namespace {

using namespace svg_test;
namespace fl = platform::svg::filter;

std::string read(const char* name) {
  std::ifstream f(std::string(TEST_DATA_DIR "/") + name, std::ios::binary);
  EXPECT_TRUE(f) << name;
  return {std::istreambuf_iterator<char>(f), {}};
}

TEST(RealFiles, InkscapeIcon) {
  Tree t = parse_ok(read("gimp-selection-grow.svg"));
  EXPECT_FLOAT_EQ(t.width, 16.000959f);
  EXPECT_FLOAT_EQ(t.height, 16.000641f);
  const Group* icon = find<Group>(t.root, "gimp-selection-grow");
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->children.size(), 17u);
  EXPECT_EQ(paths(t).size(), 17u);

  // A translucent, blurred rectangle: a group with the opacity and the filter.
  const Group* blurred = find<Group>(t.root, "rect12533");
  ASSERT_NE(blurred, nullptr);
  EXPECT_FLOAT_EQ(blurred->opacity, 0.3f);
  ASSERT_EQ(blurred->filters.size(), 1u);
  const fl::Filter& f = *blurred->filters[0];
  EXPECT_EQ(f.id, "filter12578-8");
  EXPECT_NEAR(f.rect.left, 189.8002, 1e-4);
  EXPECT_NEAR(f.rect.top, 469.9, 1e-4);
  EXPECT_NEAR(f.rect.right, 192.2002, 1e-4);
  EXPECT_NEAR(f.rect.bottom, 471.1, 1e-4);
  ASSERT_EQ(f.primitives.size(), 1u);
  EXPECT_EQ(f.primitives[0].color_space, fl::ColorSpace::SRGB);
  EXPECT_EQ(f.primitives[0].kind, fl::Kind(fl::GaussianBlur{fl::SourceGraphic{}, 0.014999999f, 0.014999999f}));
  // Its swatch gradient has one stop, reached through an href: a plain colour.
  const auto& p = std::get<Path>(blurred->children[0]);
  EXPECT_EQ(p.fill->paint, Paint(Color{0xdd, 0xdd, 0xdd}));
  EXPECT_NEAR(p.abs_transform.a, 1.9562507, 1e-12);
  EXPECT_NEAR(p.abs_transform.e, -158.96084 - 22.038405 - 184.60032, 1e-9);
}

TEST(RealFiles, CompressedIconGivesTheSameTree) {
  EXPECT_EQ(parse_ok(read("gimp-selection-grow.svgz")), parse_ok(read("gimp-selection-grow.svg")));
}

TEST(RealFiles, DoxygenLogo) {
  Tree t = parse_ok(read("doxygen-logo.svg"));
  EXPECT_FLOAT_EQ(t.width, 104);
  EXPECT_FLOAT_EQ(t.height, 31);
  const auto ps = paths(t);
  ASSERT_EQ(ps.size(), 5u);
  // The shadow: blurred and translucent, in a group of its own.
  const auto& outer = std::get<Group>(t.root.children[0]);
  const auto& shadow = std::get<Group>(outer.children[0]);
  EXPECT_FLOAT_EQ(shadow.opacity, 0.3f);
  ASSERT_EQ(shadow.filters.size(), 1u);
  const auto& box = *shadow.bounding_box;
  const fl::Region& r = shadow.filters[0]->rect;
  EXPECT_NEAR(r.left, box.x0 - 0.010676 * box.width(), 1e-4);
  EXPECT_NEAR(r.right, box.x0 + (1.0214 - 0.010676) * box.width(), 1e-4);
  EXPECT_NEAR(r.top, box.y0 - 0.045304 * box.height(), 1e-4);
  // Gradient "c": user space, its own transform, the stops of "a".
  const LinearGradient* c = nullptr;
  for (const Path* p : ps)
    if (p->stroke)
      if (const auto* lg = std::get_if<LinearGradient>(&p->stroke->paint); lg && lg->id == "c") c = lg;
  if (!c)
    for (const Path* p : ps)
      if (p->fill)
        if (const auto* lg = std::get_if<LinearGradient>(&p->fill->paint); lg && lg->id == "c") c = lg;
  ASSERT_NE(c, nullptr);
  EXPECT_DOUBLE_EQ(c->y1, 24.821);
  EXPECT_DOUBLE_EQ(c->y2, 26.773);
  EXPECT_EQ(c->transform, (platform::geometry::Affine{.6816, 0, 0, 1.0248, 72.391, -.91809}));
  ASSERT_EQ(c->stops.size(), 2u);
  EXPECT_EQ(c->stops[0].color, (Color{0x53, 0x73, 0xB4}));
}

}  // namespace
