// The cascade: presentation attributes, style sheets, style=, !important and inheritance,
// and what the resolved fill and stroke of one shape come out as.
#include "svg_test_util.hpp"

namespace {

using namespace svg_test;

struct FillCase {
  const char* name;
  const char* css;   // the style sheet
  const char* body;  // elements; the one under test has id "t"
  std::optional<Color> color;  // none: no fill at all
  float opacity;
  friend void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }
};

class Cascade : public testing::TestWithParam<FillCase> {};

TEST_P(Cascade, ResolvesTheFill) {
  const FillCase& c = GetParam();
  Tree t = parse_ok(doc(std::string("<style>") + c.css + "</style>" + c.body));
  const Path* p = find<Path>(t.root, "t");
  if (!c.color) {
    if (p) {
      EXPECT_FALSE(p->fill);
    }
    return;
  }
  ASSERT_NE(p, nullptr);
  ASSERT_TRUE(p->fill);
  EXPECT_EQ(std::get<Color>(p->fill->paint), *c.color);
  EXPECT_FLOAT_EQ(p->fill->opacity, c.opacity);
}

constexpr Color kRed{255, 0, 0}, kGreen{0, 128, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Table, Cascade,
    testing::Values(
        FillCase{"initial_black", "", R"(<rect id="t" width="1" height="1"/>)", kBlack, 1},
        FillCase{"attribute", "", R"(<rect id="t" fill="blue" width="1" height="1"/>)", kBlue, 1},
        FillCase{"sheet_beats_attribute", "rect { fill: red }", R"(<rect id="t" fill="blue" width="1" height="1"/>)",
                 kRed, 1},
        FillCase{"style_beats_sheet", "#t { fill: red }",
                 R"(<rect id="t" style="fill: green" width="1" height="1"/>)", kGreen, 1},
        FillCase{"important_beats_style", "rect { fill: red !important }",
                 R"(<rect id="t" style="fill: green" width="1" height="1"/>)", kRed, 1},
        FillCase{"important_style_beats_important_sheet", "#t { fill: red ! important }",
                 R"(<rect id="t" style="fill: green !important" width="1" height="1"/>)", kGreen, 1},
        FillCase{"id_beats_classes", "#t { fill: blue } .a.b.c { fill: red }",
                 R"(<rect id="t" class="a b c" width="1" height="1"/>)", kBlue, 1},
        FillCase{"class_beats_type", ".a { fill: blue } rect { fill: red }",
                 R"(<rect id="t" class="a" width="1" height="1"/>)", kBlue, 1},
        FillCase{"later_wins_on_equal_specificity", ".a { fill: red } .b { fill: blue }",
                 R"(<rect id="t" class="b a" width="1" height="1"/>)", kBlue, 1},
        FillCase{"descendant_and_child", "g > rect { fill: red } svg g rect { fill: blue }",
                 R"(<g><rect id="t" width="1" height="1"/></g>)", kBlue, 1},
        FillCase{"child_does_not_match_grandchild", "svg > rect { fill: red }",
                 R"(<g><rect id="t" width="1" height="1"/></g>)", kBlack, 1},
        FillCase{"attribute_selectors", R"([data-k="v"] { fill: red } [data-k^="v"][data-k$="v"] { fill: blue })",
                 R"(<rect id="t" data-k="v" width="1" height="1"/>)", kBlue, 1},
        FillCase{"siblings_and_first_child", "circle + rect { fill: red } rect:first-child { fill: blue }",
                 R"(<g><circle r="1"/><rect id="t" width="1" height="1"/></g>)", kRed, 1},
        FillCase{"dynamic_pseudo_classes_never_match", "rect:hover { fill: red }",
                 R"(<rect id="t" width="1" height="1"/>)", kBlack, 1},
        FillCase{"invalid_selector_drops_the_rule", "rect, ::: { fill: red }",
                 R"(<rect id="t" width="1" height="1"/>)", kBlack, 1},
        FillCase{"at_rules_and_comments_skipped",
                 "@import url(x.css); /* rect { fill: red } */ @media print { rect { fill: red } } rect{fill:blue}",
                 R"(<rect id="t" width="1" height="1"/>)", kBlue, 1},
        FillCase{"inherited_from_group", "", R"(<g fill="blue"><rect id="t" width="1" height="1"/></g>)", kBlue, 1},
        FillCase{"current_color_follows_the_element", "",
                 R"(<g fill="currentColor" color="red"><rect id="t" color="blue" width="1" height="1"/></g>)", kBlue,
                 1},
        FillCase{"inherit_keyword", "", R"(<g fill="blue"><rect id="t" fill="red" style="fill:inherit" width="1" height="1"/></g>)",
                 kBlue, 1},
        FillCase{"invalid_value_is_ignored", "", R"(<g fill="blue"><rect id="t" fill="bogus" width="1" height="1"/></g>)",
                 kBlue, 1},
        FillCase{"rgba_alpha_joins_the_opacity", "",
                 R"~(<rect id="t" fill="rgba(255,0,0,0.5)" fill-opacity="50%" width="1" height="1"/>)~", kRed, 0.25f},
        FillCase{"hex_with_alpha", "", R"(<rect id="t" fill="#0000ff80" width="1" height="1"/>)", kBlue,
                 128.0f / 255.0f},
        FillCase{"hsl", "", R"~(<rect id="t" fill="hsl(120, 100%, 25.1%)" width="1" height="1"/>)~",
                 kGreen, 1},
        FillCase{"none", "", R"(<rect id="t" fill="none" stroke="black" width="1" height="1"/>)", std::nullopt, 1},
        FillCase{"url_to_nothing_uses_fallback", "", R"(<rect id="t" fill="url(#missing) red" width="1" height="1"/>)",
                 kRed, 1},
        FillCase{"url_to_nothing_without_fallback", "",
                 R"~(<rect id="t" fill="url(#missing)" stroke="black" width="1" height="1"/>)~", std::nullopt, 1},
        FillCase{"style_type_other_than_css", "",
                 R"(<style type="text/x-other">rect { fill: red }</style><rect id="t" width="1" height="1"/>)", kBlack,
                 1}));

TEST(Cascade, CdataSheetAndCaseInsensitiveProperties) {
  Tree t = parse_ok(doc(R"(<style><![CDATA[ .st0{FILL:#F00;Stroke:blue;stroke-width:2px} ]]></style>)"
                        R"(<path id="t" class="st0" d="M0 0H4V4z"/>)"));
  const Path* p = find<Path>(t.root, "t");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::get<Color>(p->fill->paint), kRed);
  ASSERT_TRUE(p->stroke);
  EXPECT_EQ(std::get<Color>(p->stroke->paint), kBlue);
  EXPECT_FLOAT_EQ(p->stroke->width, 2);
}

struct StrokeCase {
  const char* attrs;
  std::optional<Stroke> want;
};

class Strokes : public testing::TestWithParam<StrokeCase> {};

TEST_P(Strokes, Resolve) {
  const StrokeCase& c = GetParam();
  Tree t = parse_ok(doc(std::string(R"(<g font-size="10"><path id="t" d="M0 0L10 0" fill="none" )") + c.attrs +
                            "/></g>",
                        R"(width="100" height="100")"));
  const Path* p = find<Path>(t.root, "t");
  if (!c.want) {
    EXPECT_EQ(p, nullptr) << c.attrs;
    return;
  }
  ASSERT_NE(p, nullptr) << c.attrs;
  ASSERT_TRUE(p->stroke);
  EXPECT_EQ(*p->stroke, *c.want) << c.attrs;
}

Stroke stroke(float width, std::vector<float> dashes = {}, LineCap cap = LineCap::Butt,
              LineJoin join = LineJoin::Miter, float miter = 4, float offset = 0, float opacity = 1) {
  Stroke s;
  s.paint = Color{0, 0, 0};
  s.width = width;
  s.dasharray = std::move(dashes);
  s.cap = cap;
  s.join = join;
  s.miter_limit = miter;
  s.dashoffset = offset;
  s.opacity = opacity;
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Table, Strokes,
    testing::Values(
        StrokeCase{R"(stroke="black")", stroke(1)},
        StrokeCase{R"(stroke="black" stroke-width="0")", std::nullopt},
        StrokeCase{R"(stroke="black" stroke-width="2em")", stroke(20)},
        StrokeCase{R"(stroke="black" stroke-width="10%")", stroke(10)},
        StrokeCase{R"(stroke="black" stroke-dasharray="4 2" stroke-dashoffset="1")", stroke(1, {4, 2}, LineCap::Butt,
                                                                                            LineJoin::Miter, 4, 1)},
        StrokeCase{R"(stroke="black" stroke-dasharray="5,3,1")", stroke(1, {5, 3, 1, 5, 3, 1})},
        StrokeCase{R"(stroke="black" stroke-dasharray="4 -2")", stroke(1)},
        StrokeCase{R"(stroke="black" stroke-dasharray="0 0")", stroke(1)},
        StrokeCase{R"(stroke="black" stroke-linecap="round" stroke-linejoin="bevel" stroke-miterlimit="8")",
                   stroke(1, {}, LineCap::Round, LineJoin::Bevel, 8)},
        StrokeCase{R"(stroke="black" stroke-linejoin="miter-clip" stroke-miterlimit="0.5")",
                   stroke(1, {}, LineCap::Butt, LineJoin::MiterClip, 4)},
        StrokeCase{R"~(stroke="rgb(0,0,0,0.5)" stroke-opacity="0.5")~",
                   stroke(1, {}, LineCap::Butt, LineJoin::Miter, 4, 0, 0.25f)},
        StrokeCase{R"(stroke="none")", std::nullopt}));

}  // namespace
