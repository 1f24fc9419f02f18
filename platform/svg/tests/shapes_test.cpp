// Every shape element as path segments, with the SVG rules for sizes that are missing,
// automatic or out of range.
#include "svg_test_util.hpp"

namespace {

using namespace svg_test;
using platform::geometry::Rect;

// One letter per element: M, L, Q, C, Z.
std::string signature(const platform::geometry::BezPath& p) {
  std::string s;
  for (const auto& el : p.elements()) s += "MLQCZ"[el.index()];
  return s;
}

struct ShapeCase {
  const char* element;
  const char* segments;  // empty: the element draws nothing
  Rect box;
};

class Shapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(Shapes, BecomePaths) {
  const ShapeCase& c = GetParam();
  // 200 × 100 view box, so that percentages differ by axis.
  Tree t = parse_ok(doc(c.element, R"(width="200" height="100" font-size="10")"));
  const auto ps = paths(t);
  if (std::string_view(c.segments).empty()) {
    EXPECT_TRUE(ps.empty()) << c.element;
    return;
  }
  ASSERT_EQ(ps.size(), 1u) << c.element;
  EXPECT_EQ(signature(ps[0]->data), c.segments) << c.element;
  EXPECT_NEAR(ps[0]->bounding_box.x0, c.box.x0, 1e-9) << c.element;
  EXPECT_NEAR(ps[0]->bounding_box.y0, c.box.y0, 1e-9) << c.element;
  EXPECT_NEAR(ps[0]->bounding_box.x1, c.box.x1, 1e-9) << c.element;
  EXPECT_NEAR(ps[0]->bounding_box.y1, c.box.y1, 1e-9) << c.element;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Shapes,
    testing::Values(
        ShapeCase{R"(<rect x="1" y="2" width="3" height="4"/>)", "MLLLZ", {1, 2, 4, 6}},
        ShapeCase{R"(<rect width="10%" height="10%"/>)", "MLLLZ", {0, 0, 20, 10}},
        ShapeCase{R"(<rect x="1em" width="2mm" height="1in"/>)", "MLLLZ", {10, 0, 10 + 2 * 96 / 25.4, 96}},
        ShapeCase{R"(<rect width="0" height="4"/>)", "", {}},
        ShapeCase{R"(<rect width="-3" height="4"/>)", "", {}},
        ShapeCase{R"(<rect width="4"/>)", "", {}},
        ShapeCase{R"(<rect width="10" height="4" rx="1"/>)", "MLCLCLCLCZ", {0, 0, 10, 4}},
        // ry follows rx when missing; radii beyond half a side are clamped.
        ShapeCase{R"(<rect width="10" height="4" ry="50"/>)", "MLCLCLCLCZ", {0, 0, 10, 4}},
        ShapeCase{R"(<rect width="10" height="4" rx="-1" ry="0"/>)", "MLLLZ", {0, 0, 10, 4}},
        ShapeCase{R"(<circle cx="5" cy="6" r="2"/>)", "MCCCCZ", {3, 4, 7, 8}},
        ShapeCase{R"(<circle r="0"/>)", "", {}},
        ShapeCase{R"(<ellipse cx="5" cy="5" rx="3" ry="1"/>)", "MCCCCZ", {2, 4, 8, 6}},
        ShapeCase{R"(<ellipse cx="5" cy="5" rx="3"/>)", "MCCCCZ", {2, 2, 8, 8}},
        ShapeCase{R"(<ellipse cx="5" cy="5"/>)", "", {}},
        ShapeCase{R"(<line x1="1" y1="2" x2="5" y2="2" stroke="black"/>)", "ML", {1, 2, 5, 2}},
        ShapeCase{R"(<polyline points="0,0 10,0 10,10 5" stroke="black"/>)", "MLL", {0, 0, 10, 10}},
        ShapeCase{R"(<polygon points="0 0 10 0 10 10"/>)", "MLLZ", {0, 0, 10, 10}},
        ShapeCase{R"(<polygon points="0 0"/>)", "", {}},
        ShapeCase{R"(<polygon points="0 0 5 5 x 9 9"/>)", "MLZ", {0, 0, 5, 5}},
        ShapeCase{R"(<path d="M0 0 Q 3 3 6 0 T 12 0"/>)", "MQQ", {0, -1.5, 12, 1.5}},
        ShapeCase{R"(<path d="M0 0 C 0 10 10 10 10 0 S 20 -10 20 0 z"/>)", "MCCZ", {0, -7.5, 20, 7.5}},
        ShapeCase{R"(<path d="M0 10 A 10 10 0 0 1 20 10"/>)", "MCC", {0, 0, 20, 10}},
        ShapeCase{R"(<path d="m1 1 h4 v4 H1 z m10 0 l1 1"/>)", "MLLLZML", {1, 1, 12, 5}},
        // SVG keeps what precedes a fault in the data.
        ShapeCase{R"(<path d="M0 0 L 5 5 L 7 oops 9 9"/>)", "ML", {0, 0, 5, 5}},
        ShapeCase{R"(<path d="L 5 5"/>)", "", {}},
        ShapeCase{R"(<path d="M 5 5"/>)", "", {}},
        ShapeCase{R"(<path d="M0 0 L 1e400 0"/>)", "", {}}));

}  // namespace
