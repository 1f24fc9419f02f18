// Filters as the filter engine reads them: regions and subregions in user space, colour
// spaces, explicit inputs, per-kind defaults and what malformed primitives turn into.
#include "svg_test_util.hpp"

namespace {

using namespace svg_test;
namespace fl = platform::svg::filter;
using platform::geometry::Rect;

// The filters of the group made for the element with id "t" (a shape with a filter).
std::vector<std::shared_ptr<const fl::Filter>> filters_of(const Tree& t) {
  // A filtered shape is wrapped in a group that takes over its id, so a search for a Group finds
  // it only while filters are attached. An element that lost its filter is a plain Path under the
  // same id and ends in the failure branch, which returns an empty list so the caller can go on.
  const Group* g = find<Group>(t.root, "t");
  if (!g) {
    ADD_FAILURE() << "no group t";
    return {};
  }
  return g->filters;
}

// The count check is not fatal, so an empty list is answered with a default Filter that callers
// can dereference. They assert the primitive count before indexing, which stops a test at that
// point. The returned shared_ptr keeps the filter alive after its tree is gone, and the many calls
// that pass a temporary from filtered_rect depend on it.
std::shared_ptr<const fl::Filter> one_filter(const Tree& t) {
  auto fs = filters_of(t);
  EXPECT_EQ(fs.size(), 1u);
  return fs.empty() ? std::make_shared<const fl::Filter>() : fs[0];
}

// A 30 × 40 rectangle at (10, 20) filtered by `filter` (whose id must be "f").
Tree filtered_rect(const std::string& filter, const std::string& svg_attrs = R"(width="200" height="100")") {
  // The default attributes give no viewBox, so user units are pixels and percentages in user space
  // refer to 200 × 100. The rectangle spans x 10 to 40 and y 20 to 60; nearly all expected numbers
  // below derive from that box, so changing it means recomputing them.
  return parse_ok(doc("<defs>" + filter + R"~(</defs><rect id="t" x="10" y="20" width="30" height="40" filter="url(#f)"/>)~",
                      svg_attrs));
}

// A Region holds edges (left, top, right, bottom), not a size. Ten percent of 30 is 3 and of 40 is
// 4, hence 10 - 3, 20 - 4, 40 + 3 and 60 + 4.
constexpr fl::Region kDefaultRegion{7, 16, 43, 64};  // the box grown by 10 % on each side

TEST(FilterRegions, DefaultIsTheBoxGrownByTenPercent) {
  auto f = one_filter(filtered_rect(R"(<filter id="f"><feFlood/></filter>)"));
  EXPECT_EQ(f->id, "f");
  EXPECT_EQ(f->rect, kDefaultRegion);
  ASSERT_EQ(f->primitives.size(), 1u);
  EXPECT_EQ(f->primitives[0].rect, kDefaultRegion);
  // Linear RGB is the initial value of color-interpolation-filters, and a primitive without a
  // result attribute still receives a generated name.
  EXPECT_EQ(f->primitives[0].color_space, fl::ColorSpace::LinearRGB);
  EXPECT_EQ(f->primitives[0].result, "result1");
}

// The attribute strings are pasted verbatim into the filter tag and into its single feOffset. Both
// expected regions are edges in user space, so a width has to be added to its start.
struct RegionCase {
  const char* filter_attrs;
  const char* primitive_attrs;
  fl::Region region, subregion;
};

// The instantiation below runs this fixture as Table/FilterRegions. That prefix keeps it apart
// from the plain TESTs named FilterRegions, since GoogleTest demands one fixture class per suite
// name.
class FilterRegions : public testing::TestWithParam<RegionCase> {};

TEST_P(FilterRegions, ResolveInUserSpace) {
  const RegionCase& c = GetParam();
  auto f = one_filter(filtered_rect(std::string(R"(<filter id="f" )") + c.filter_attrs + "><feOffset " +
                                                 c.primitive_attrs + "/></filter>"));
  EXPECT_EQ(f->rect, c.region) << c.filter_attrs;
  ASSERT_EQ(f->primitives.size(), 1u);
  EXPECT_EQ(f->primitives[0].rect, c.subregion) << c.primitive_attrs;
}

// With bounding box units, x="-50%" is 10 - 15 = -5 and a width of 200% is 60, so the right edge
// is 55. In user space the defaults of -10% and 120% refer to the viewport: -20 to 220 and -10 to
// 110. A primitive's height="10%" is 10 of the viewport's 100, so it ends at 16 + 10 = 26. With
// primitive units on the box, x is 10 + 0.5 × 30 = 25, y is 20 + 0.25 × 40 = 30, and the region's
// height of 48 carries the bottom to 78.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterRegions,
    testing::Values(
        RegionCase{R"(x="0" y="0" width="1" height="1")", "", {10, 20, 40, 60}, {10, 20, 40, 60}},
        RegionCase{R"(x="-50%" width="200%")", "", {-5, 16, 55, 64}, {-5, 16, 55, 64}},
        RegionCase{R"(filterUnits="userSpaceOnUse")", "", {-20, -10, 220, 110}, {-20, -10, 220, 110}},
        RegionCase{R"(filterUnits="userSpaceOnUse" x="1" y="2" width="50%" height="3")", "", {1, 2, 101, 5},
                   {1, 2, 101, 5}},
        // Each subregion attribute on its own; the missing ones come from the region.
        RegionCase{"", R"(x="12" width="5")", kDefaultRegion, {12, 16, 17, 64}},
        RegionCase{"", R"(height="10%")", kDefaultRegion, {7, 16, 43, 26}},
        // The height is not given: it is the region's, from the given y.
        RegionCase{R"(primitiveUnits="objectBoundingBox")", R"(x="0.5" y="25%" width="0.1")", kDefaultRegion,
                   {25, 30, 28, 78}},
        // A subregion without area disables the primitive: transparent black over the region.
        RegionCase{"", R"(width="0")", kDefaultRegion, kDefaultRegion}));

// A negative width counts like a zero one. The feOffset is replaced as a whole, so its dx leaves
// no trace, and the primitive stays in the list so that later ones can still refer to its result.
TEST(FilterRegions, DisabledPrimitiveIsATransparentFlood) {
  auto f = one_filter(filtered_rect(R"(<filter id="f"><feOffset width="-1" dx="3"/></filter>)"));
  ASSERT_EQ(f->primitives.size(), 1u);
  EXPECT_EQ(f->primitives[0].kind, fl::Kind(fl::Flood{Color{0, 0, 0}, 0}));
}

// These filters exist and parse, but leave no area to work on, so the element disappears from the
// tree instead of being drawn unfiltered. The last body has a valid region in user space; it fails
// because its primitive units need a box and an empty group has none.
TEST(FilterRegions, EmptyRegionOrBoxHidesTheElement) {
  for (const char* body : {
           R"~(<filter id="f" width="0"><feFlood/></filter><rect id="t" width="5" height="5" filter="url(#f)"/>)~",
           R"(<filter id="f" filterUnits="userSpaceOnUse" height="-3"><feFlood/></filter>)"
           R"~(<rect id="t" width="5" height="5" filter="url(#f)"/>)~",
           // bbox units on a line, whose box has no height
           R"~(<filter id="f"><feFlood/></filter><line id="t" x2="5" stroke="black" filter="url(#f)"/>)~",
           // primitive units in bbox on a box without area
           R"(<filter id="f" filterUnits="userSpaceOnUse" primitiveUnits="objectBoundingBox"><feFlood/></filter>)"
           R"~(<g id="t" filter="url(#f)"/>)~",
       }) {
    Tree t = parse_ok(doc(body));
    EXPECT_TRUE(t.root.children.empty()) << body;
  }
}

// This is the opposite outcome to an empty region: when the value cannot be used, the element is
// still drawn. One bad entry discards the list, so "url(#f) grayscale(-1)" loses its valid
// reference too. "#notfilter" names an element that exists but is of another type.
TEST(FilterRegions, UnusableReferencesLeaveTheElementUnfiltered) {
  // A function that does not parse makes the whole value invalid, as CSS has it.
  for (const char* filter : {"url(#missing)", "url(#notfilter)", "blur(-2px)", "url(#f) grayscale(-1)", "frobnicate(1)",
                             "blur(2%)", "drop-shadow(1px)"}) {
    Tree t = parse_ok(doc(std::string(R"(<filter id="f"><feFlood/></filter><g id="notfilter"/>)"
                                      R"(<rect id="t" width="5" height="5" filter=")") +
                          filter + R"("/>)"));
    // No filters left, so no group either: the plain rect.
    EXPECT_NE(find<Path>(t.root, "t"), nullptr) << filter;
  }
}

// An empty group is normally worthless, but a filter such as a flood can paint without any
// content. The layer box is the union of both regions: x 0 to 10 with 5 to 15, y 0 to 10 with -5
// to 5, giving 0, -5, 15, 10. It is in the group's own coordinates, so the translation by 100 does
// not show in it.
TEST(FilterRegions, GroupWithFiltersButNoContentIsKeptAndLayerBoxIsTheRegions) {
  Tree t = parse_ok(doc(R"(<filter id="a" filterUnits="userSpaceOnUse" x="0" y="0" width="10" height="10"><feFlood/></filter>)"
                        R"(<filter id="b" filterUnits="userSpaceOnUse" x="5" y="-5" width="10" height="10"><feFlood/></filter>)"
                        R"~(<g id="t" filter="url(#a) url(#b)" transform="translate(100 0)"/>)~"));
  const Group* g = find<Group>(t.root, "t");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->filters.size(), 2u);
  EXPECT_EQ(g->filters[0]->id, "a");
  EXPECT_EQ(g->filters[1]->id, "b");
  EXPECT_FALSE(g->bounding_box);
  EXPECT_EQ(g->layer_bounding_box, (Rect{0, -5, 15, 10}));
}

// Inputs resolve in document order, and a name counts only once an earlier primitive has produced
// it. The feTile that asks for "later" therefore falls back to result5, the merge just before it,
// although a primitive of that name follows.
TEST(FilterInputs, AreExplicitWithGeneratedNames) {
  auto f = one_filter(filtered_rect(
      R"~(<filter id="f"><feFlood result="result1"/>)"        // a name the generator must avoid
      R"(<feOffset/>)"                                        // the previous result
      R"(<feGaussianBlur in="nothing-yet"/>)"                 // unknown: the previous result
      R"(<feBlend in="SourceAlpha" in2="BackgroundImage"/>)"  // no background here
      R"(<feMerge><feMergeNode in="result1"/><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>)~"
      R"(<feTile in="later"/><feFlood result="later"/></filter>)"));
  ASSERT_EQ(f->primitives.size(), 7u);
  std::vector<std::string> names;
  for (const auto& p : f->primitives) names.push_back(p.result);
  // Generated names are numbered on from the ones already taken: result1 is the author's, so the
  // first unnamed primitive becomes result2.
  EXPECT_EQ(names, (std::vector<std::string>{"result1", "result2", "result3", "result4", "result5", "result6", "later"}));
  using fl::Reference;
  using fl::SourceAlpha;
  using fl::SourceGraphic;
  EXPECT_EQ(std::get<fl::Offset>(f->primitives[1].kind).input, fl::Input(Reference{"result1"}));
  EXPECT_EQ(std::get<fl::GaussianBlur>(f->primitives[2].kind).input, fl::Input(Reference{"result2"}));
  // SourceAlpha is kept as given, while BackgroundImage is replaced by the source graphic.
  const auto& blend = std::get<fl::Blend>(f->primitives[3].kind);
  EXPECT_EQ(blend.input, fl::Input(SourceAlpha{}));
  EXPECT_EQ(blend.input2, fl::Input(SourceGraphic{}));
  // A feMergeNode without an input takes the result of the primitive before the whole feMerge,
  // result4, and not the node that precedes it.
  EXPECT_EQ(std::get<fl::Merge>(f->primitives[4].kind).inputs,
            (std::vector<fl::Input>{Reference{"result1"}, Reference{"result4"}, SourceGraphic{}}));
  EXPECT_EQ(std::get<fl::Tile>(f->primitives[5].kind).input, fl::Input(Reference{"result5"}));
}

// The filter element is set to sRGB because the initial value is linear RGB: a primitive that
// comes out as sRGB shows that the value was inherited. The second one shows that a stylesheet
// rule on the primitive itself wins over inheritance.
TEST(FilterColorSpaces, InheritFromTheFilterElementAndCanBeStyled) {
  auto f = one_filter(filtered_rect(
      R"(<style>.lin { color-interpolation-filters: linearRGB }</style>)"
      R"(<filter id="f" color-interpolation-filters="sRGB"><feFlood/><feOffset class="lin"/>)"
      R"(<feOffset color-interpolation-filters="auto"/><feOffset style="color-interpolation-filters:inherit"/></filter>)"));
  ASSERT_EQ(f->primitives.size(), 4u);
  EXPECT_EQ(f->primitives[0].color_space, fl::ColorSpace::SRGB);
  EXPECT_EQ(f->primitives[1].color_space, fl::ColorSpace::LinearRGB);
  EXPECT_EQ(f->primitives[2].color_space, fl::ColorSpace::SRGB);
  EXPECT_EQ(f->primitives[3].color_space, fl::ColorSpace::SRGB);
}

// The name becomes part of the GoogleTest test name, so it may hold only letters, digits and
// underscores and must be unique in the table.
struct KindCase {
  const char* name;
  const char* primitive;  // the only primitive of the filter
  fl::Kind kind;
  // GoogleTest finds this function by argument lookup and prints the case's name where it would
  // otherwise dump the bytes of the struct.
  friend void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }
};

class FilterKinds : public testing::TestWithParam<KindCase> {};

// The primitive stands alone in its filter, so it has no previous result and an input left out
// resolves to the source graphic. The comparison covers the variant's alternative and its fields,
// without any tolerance for floats.
TEST_P(FilterKinds, ResolveTheirParameters) {
  const KindCase& c = GetParam();
  auto f = one_filter(filtered_rect(std::string(R"(<filter id="f">)") + c.primitive + "</filter>"));
  ASSERT_EQ(f->primitives.size(), 1u);
  EXPECT_EQ(f->primitives[0].kind, c.kind) << c.primitive;
}

// The defaulted arguments are what the primitive yields when bias, edgeMode and preserveAlpha are
// absent. Mind the order: here the bias comes after the target, while in ConvolveMatrix it comes
// right after the divisor.
fl::Kind convolve(std::uint32_t cols, std::uint32_t rows, std::vector<float> kernel, float divisor, std::uint32_t tx,
                  std::uint32_t ty, float bias = 0, fl::EdgeMode edge = fl::EdgeMode::Duplicate, bool alpha = false) {
  return fl::ConvolveMatrix{fl::SourceGraphic{}, cols, rows, std::move(kernel), divisor, bias, tx, ty, edge, alpha};
}
// The matrix is stored by rows, four of five columns, so the diagonal lies at row × 5 + row: 0, 6,
// 12 and 18.
fl::MatrixValues identity_matrix() {
  fl::MatrixValues m;
  m.values[0] = m.values[6] = m.values[12] = m.values[18] = 1;
  return m;
}
// What a primitive in error turns into: it paints nothing, which differs from passing its input
// through. Not every bad value ends here; a negative deviation gives a blur of 0, and a colour
// matrix with the wrong count becomes the identity.
const fl::Kind kTransparent = fl::Flood{Color{0, 0, 0}, 0};
const fl::Input kSrc = fl::SourceGraphic{};

// The last feFunc of a channel wins, so the bogus feFuncR turns the earlier table into Identity. A
// missing divisor is the kernel's sum, 3 for the diagonal kernel, or 1 when the sum is 0; a
// missing target is half the order rounded down, 3 / 2 = 1. The shadow's opacity multiplies the
// colour's alpha by flood-opacity: 0.5 × 0.5 = 0.25. Turbulence truncates towards zero, 3.7 to 3
// and -2.9 to -2. An order of 0 falls back to 3, but 2.5 is an error. The spot light's exponent of
// -2 falls back to 1.
INSTANTIATE_TEST_SUITE_P(
    Table, FilterKinds,
    testing::Values(
        KindCase{"blend_default", "<feBlend/>", fl::Blend{kSrc, kSrc, fl::BlendMode::Normal}},
        KindCase{"blend_mode", R"(<feBlend mode="color-dodge"/>)", fl::Blend{kSrc, kSrc, fl::BlendMode::ColorDodge}},
        KindCase{"matrix_default", "<feColorMatrix/>", fl::ColorMatrix{kSrc, identity_matrix()}},
        KindCase{"matrix_wrong_count", R"(<feColorMatrix values="1 2 3"/>)", fl::ColorMatrix{kSrc, identity_matrix()}},
        KindCase{"saturate", R"(<feColorMatrix type="saturate" values="0.25"/>)", fl::ColorMatrix{kSrc, fl::Saturate{0.25f}}},
        KindCase{"saturate_default", R"(<feColorMatrix type="saturate"/>)", fl::ColorMatrix{kSrc, fl::Saturate{1}}},
        KindCase{"hue_rotate", R"(<feColorMatrix type="hueRotate" values="90"/>)", fl::ColorMatrix{kSrc, fl::HueRotate{90}}},
        KindCase{"luminance", R"(<feColorMatrix type="luminanceToAlpha"/>)", fl::ColorMatrix{kSrc, fl::LuminanceToAlpha{}}},
        KindCase{"transfer",
                 R"(<feComponentTransfer><feFuncR type="table" tableValues="0 1"/><feFuncG type="discrete"/>)"
                 R"(<feFuncB type="linear" slope="2"/><feFuncA type="gamma" exponent="3"/><feFuncR type="bogus"/></feComponentTransfer>)",
                 fl::ComponentTransfer{kSrc, fl::Identity{}, fl::Discrete{}, fl::Linear{2, 0}, fl::Gamma{1, 3, 0}}},
        KindCase{"composite_default", "<feComposite/>", fl::Composite{kSrc, kSrc, fl::Over{}}},
        KindCase{"composite_arithmetic", R"(<feComposite operator="arithmetic" k2="1" k4="0.5"/>)",
                 fl::Composite{kSrc, kSrc, fl::Arithmetic{0, 1, 0, 0.5f}}},
        KindCase{"convolve", R"(<feConvolveMatrix kernelMatrix="1 0 0 0 1 0 0 0 1"/>)", convolve(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 3, 1, 1)},
        KindCase{"convolve_sum_rounded", R"(<feConvolveMatrix order="2 1" kernelMatrix="0.1 0.2" targetX="0"/>)",
                 convolve(2, 1, {0.1f, 0.2f}, 0.3f, 0, 0)},
        KindCase{"convolve_zero_sum", R"(<feConvolveMatrix order="2" kernelMatrix="1 -1 1 -1" edgeMode="wrap" preserveAlpha="true" bias="0.5"/>)",
                 convolve(2, 2, {1, -1, 1, -1}, 1, 1, 1, 0.5f, fl::EdgeMode::Wrap, true)},
        KindCase{"convolve_order_not_positive", R"(<feConvolveMatrix order="0" kernelMatrix="0 0 0 0 1 0 0 0 0" edgeMode="none"/>)",
                 convolve(3, 3, {0, 0, 0, 0, 1, 0, 0, 0, 0}, 1, 1, 1, 0, fl::EdgeMode::None)},
        KindCase{"convolve_explicit_zero_divisor", R"(<feConvolveMatrix kernelMatrix="1 1 1 1 1 1 1 1 1" divisor="0"/>)", kTransparent},
        KindCase{"convolve_short_kernel", R"(<feConvolveMatrix kernelMatrix="1 1 1"/>)", kTransparent},
        KindCase{"convolve_no_kernel", "<feConvolveMatrix/>", kTransparent},
        KindCase{"convolve_target_outside", R"(<feConvolveMatrix kernelMatrix="1 1 1 1 1 1 1 1 1" targetY="3"/>)", kTransparent},
        KindCase{"convolve_fractional_order", R"(<feConvolveMatrix order="2.5" kernelMatrix="1 1 1 1"/>)", kTransparent},
        KindCase{"diffuse", R"(<feDiffuseLighting lighting-color="red" diffuseConstant="2"><feDistantLight azimuth="45" elevation="30"/></feDiffuseLighting>)",
                 fl::DiffuseLighting{kSrc, 1, 2, Color{255, 0, 0}, fl::DistantLight{45, 30}}},
        KindCase{"diffuse_without_light", "<feDiffuseLighting/>", kTransparent},
        KindCase{"specular_spot",
                 R"(<feSpecularLighting specularExponent="20" surfaceScale="3"><feSpotLight x="1" y="2" z="3" pointsAtX="4" specularExponent="-2" limitingConeAngle="30"/></feSpecularLighting>)",
                 fl::SpecularLighting{kSrc, 3, 1, 20, Color{255, 255, 255}, fl::SpotLight{1, 2, 3, 4, 0, 0, 1, 30.0f}}},
        KindCase{"specular_point", R"(<feSpecularLighting><fePointLight x="5" z="7"/></feSpecularLighting>)",
                 fl::SpecularLighting{kSrc, 1, 1, 1, Color{255, 255, 255}, fl::PointLight{5, 0, 7}}},
        KindCase{"displacement", R"(<feDisplacementMap scale="10" xChannelSelector="R" yChannelSelector="bogus"/>)",
                 fl::DisplacementMap{kSrc, kSrc, 10, fl::ColorChannel::R, fl::ColorChannel::A}},
        KindCase{"drop_shadow_default", "<feDropShadow/>", fl::DropShadow{kSrc, 2, 2, 2, 2, Color{0, 0, 0}, 1}},
        KindCase{"drop_shadow", R"~(<feDropShadow dx="-1" stdDeviation="3 4" flood-color="rgba(255,0,0,0.5)" flood-opacity="0.5"/>)~",
                 fl::DropShadow{kSrc, -1, 2, 3, 4, Color{255, 0, 0}, 0.25f}},
        KindCase{"flood", R"(<feFlood style="flood-color:#102030;flood-opacity:2"/>)", fl::Flood{Color{16, 32, 48}, 1}},
        KindCase{"flood_current_color", R"(<feFlood color="lime" flood-color="currentColor"/>)", fl::Flood{Color{0, 255, 0}, 1}},
        KindCase{"blur_default", "<feGaussianBlur/>", fl::GaussianBlur{kSrc, 0, 0}},
        KindCase{"blur_one_value", R"(<feGaussianBlur stdDeviation="2.5"/>)", fl::GaussianBlur{kSrc, 2.5f, 2.5f}},
        KindCase{"blur_negative", R"(<feGaussianBlur stdDeviation="2 -1"/>)", fl::GaussianBlur{kSrc, 0, 0}},
        KindCase{"image", R"(<feImage href="https://example.org/x.png"/>)", fl::Image{}},
        KindCase{"merge_empty", "<feMerge/>", fl::Merge{}},
        KindCase{"morphology", R"(<feMorphology operator="dilate" radius="1 2"/>)",
                 fl::Morphology{kSrc, fl::MorphologyOperator::Dilate, 1, 2}},
        KindCase{"morphology_default", "<feMorphology/>", fl::Morphology{kSrc, fl::MorphologyOperator::Erode, 0, 0}},
        KindCase{"offset", R"(<feOffset dx="0.7" dy="-1.6"/>)", fl::Offset{kSrc, 0.7f, -1.6f}},
        KindCase{"tile", "<feTile/>", fl::Tile{kSrc}},
        KindCase{"turbulence_default", "<feTurbulence/>", fl::Turbulence{0, 0, 1, 0, false, fl::TurbulenceKind::Turbulence}},
        KindCase{"turbulence", R"(<feTurbulence type="fractalNoise" baseFrequency="0.05 0.1" numOctaves="3.7" seed="-2.9" stitchTiles="stitch"/>)",
                 fl::Turbulence{0.05f, 0.1f, 3, -2, true, fl::TurbulenceKind::FractalNoise}}),
    [](const auto& info) { return std::string(info.param.name); });

// Lengths scale by the box's 30 × 40 without its origin: a deviation of 0.1 gives 3 and 4, the
// offset 15 and 10. Positions add the origin, so the light is at 10 + 15 = 25 and 20 + 20 = 40.
// Its z has no axis of its own and scales by the root mean square of both sides, about 35.36.
// Frequencies are per unit of length and are divided instead: 3 / 30 = 0.1 and 3 / 40 = 0.075.
TEST(FilterKinds, ObjectBoundingBoxPrimitiveUnitsScaleLengthsAndPositions) {
  auto f = one_filter(filtered_rect(
      R"(<filter id="f" primitiveUnits="objectBoundingBox"><feGaussianBlur stdDeviation="0.1"/><feOffset dx="0.5" dy="0.25"/>)"
      R"(<feDiffuseLighting><fePointLight x="0.5" y="0.5" z="1"/></feDiffuseLighting>)"
      R"(<feTurbulence baseFrequency="3"/></filter>)"));
  ASSERT_EQ(f->primitives.size(), 4u);
  EXPECT_EQ(std::get<fl::GaussianBlur>(f->primitives[0].kind), (fl::GaussianBlur{kSrc, 3, 4}));
  EXPECT_EQ(std::get<fl::Offset>(f->primitives[1].kind), (fl::Offset{fl::Reference{"result1"}, 15, 10}));
  const auto& light = std::get<fl::PointLight>(std::get<fl::DiffuseLighting>(f->primitives[2].kind).light);
  EXPECT_FLOAT_EQ(light.x, 25);
  EXPECT_FLOAT_EQ(light.y, 40);
  EXPECT_FLOAT_EQ(light.z, static_cast<float>(std::sqrt((30.0 * 30 + 40 * 40) / 2)));
  const auto& turb = std::get<fl::Turbulence>(f->primitives[3].kind);
  EXPECT_FLOAT_EQ(turb.base_frequency_x, 0.1f);
  EXPECT_FLOAT_EQ(turb.base_frequency_y, 0.075f);
}

// The document that the filter application builds around a filter's source text.
TEST(FilterWrapper, OneRectangleDocumentCarriesTheFilterOnItsGroup) {
  // This is a complete document with its own root, so it goes to parse_ok directly and not through
  // doc.
  const std::string text =
      R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="64" height="48">)"
      R"(<defs><filter id="f" x="0" y="0" width="64" height="48" filterUnits="userSpaceOnUse" )"
      R"(color-interpolation-filters="sRGB"><feGaussianBlur in="SourceGraphic" stdDeviation="2" result="b"/>)"
      R"(<feOffset in="b" dx="1" dy="1"/></filter></defs>)"
      R"~(<rect x="0" y="0" width="64" height="48" fill="black" filter="url(#f)"/></svg>)~";
  Tree t = parse_ok(text);
  // The rectangle has no id, so its group is reached by position. Definitions add no nodes to the
  // tree, which leaves it as the only child.
  ASSERT_EQ(t.root.children.size(), 1u);
  const auto& g = std::get<Group>(t.root.children[0]);
  ASSERT_EQ(g.filters.size(), 1u);
  const auto& f = g.filters[0];
  EXPECT_EQ(f->rect, (fl::Region{0, 0, 64, 48}));
  ASSERT_EQ(f->primitives.size(), 2u);
  EXPECT_EQ(f->primitives[0].result, "b");
  EXPECT_EQ(f->primitives[0].color_space, fl::ColorSpace::SRGB);
  EXPECT_EQ(f->primitives[1].kind, fl::Kind(fl::Offset{fl::Reference{"b"}, 1, 1}));
  EXPECT_EQ(g.layer_bounding_box, (Rect{0, 0, 64, 48}));
}

}  // namespace

namespace {

using platform::geometry::Affine;

// The reference points into the filter, and callers pass the temporary pointer from one_filter.
// The tree therefore has to stay in a named variable for as long as the image is used, because its
// group is what keeps the filter alive. On a mismatch the static empty image is returned, whose
// missing content makes the caller's next check fail without a dangling reference.
const fl::Image& image_of(const std::shared_ptr<const fl::Filter>& f, std::size_t i = 0) {
  static const fl::Image none;
  if (!f || f->primitives.size() <= i || !std::holds_alternative<fl::Image>(f->primitives[i].kind)) {
    ADD_FAILURE() << "no feImage at " << i;
    return none;
  }
  return std::get<fl::Image>(f->primitives[i].kind);
}

}  // namespace

// An element named by href: as it stands in the document (its own transform and style, not its
// ancestors'), moved to the subregion's corner of the filtered element's user space.
TEST(FilterImage, AnElementIsDrawnAtTheSubregionsCorner) {
  for (const char* href : {R"~(href="#c")~", R"~(xlink:href="#c")~"}) {
    const Tree t = filtered_rect(std::string(R"~(<g fill="#00ff00" transform="scale(9)"><circle id="c" cx="5" cy="6" r="2" transform="translate(1 0)"/></g>)~"
                                             R"~(<filter id="f"><feImage x="3" y="4" )~") + href + "/></filter>");
    const fl::Image& im = image_of(one_filter(t));
    ASSERT_TRUE(im.content) << href;
    // The content starts at the subregion's x and y in user units, not at the filtered rectangle's
    // corner (10, 20), and the scale of 9 on the circle's parent is left out.
    EXPECT_EQ(im.content->abs_transform, Affine::translate(3, 4));
    const Path* c = find<Path>(*im.content, "c");
    ASSERT_TRUE(c);
    // The placement is on the left of the product, so the circle's own translation applies first
    // and the two add up to (4, 4).
    EXPECT_EQ(c->abs_transform, Affine::translate(3, 4) * Affine::translate(1, 0));
    ASSERT_TRUE(c->fill);
    EXPECT_EQ(c->fill->paint, Paint(Color{0, 255, 0})) << "the style it inherits where it stands";
  }
}

// A picture, embedded or beside the file, fills the subregion as preserveAspectRatio says; an
// SVG document is its tree placed there. What names an address or nothing has no content.
TEST(FilterImage, PicturesFillTheSubregion) {
  const std::string png = "data:image/png;base64,iVBORw0KGgo=";
  {
    const Tree t = filtered_rect(R"~(<filter id="f"><feImage x="1" y="2" width="8" height="6" preserveAspectRatio="xMinYMax slice" href=")~" +
                                 png + R"~("/></filter>)~");
    const fl::Image& im = image_of(one_filter(t));
    ASSERT_TRUE(im.content);
    ASSERT_EQ(im.content->children.size(), 1u);
    const auto* p = std::get_if<Image>(&im.content->children[0]);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->format, Image::Format::Png);
    // The node takes the subregion's corner and size, not the picture's own dimensions. Fitting
    // the pixels is left to whoever draws it, which is why alignment and slice are carried along:
    // xMin becomes Min, YMax becomes Max.
    EXPECT_EQ(p->abs_transform, Affine::translate(1, 2));
    EXPECT_EQ(p->width, 8.0);
    EXPECT_EQ(p->height, 6.0);
    EXPECT_EQ(p->align_x, Image::Align::Min);
    EXPECT_EQ(p->align_y, Image::Align::Max);
    EXPECT_TRUE(p->slice);
  }
  {
    // A 20 × 10 document meets a 40 × 40 subregion: twice its size, centred.
    const Tree t = filtered_rect(
        R"~(<filter id="f"><feImage x="0" y="0" width="40" height="40" href="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' width='20' height='10'%3E%3Crect id='r' width='20' height='10'/%3E%3C/svg%3E"/></filter>)~");
    const fl::Image& im = image_of(one_filter(t));
    ASSERT_TRUE(im.content);
    const Path* r = find<Path>(*im.content, "r");
    ASSERT_TRUE(r);
    // The scale is the smaller of 40 / 20 and 40 / 10, so 2. The drawing is then 40 × 20, and half
    // of the 20 left over in height moves it down by 10.
    EXPECT_EQ(r->abs_transform, Affine::translate(0, 10) * Affine::scale(2));
  }
  // The primitive remains an feImage in each case, otherwise image_of would report a failure; only
  // its content is empty.
  for (const char* href : {"https://example.org/x.png", "x.png", "#nada", "data:image/png;base64,@@"}) {
    const Tree t = filtered_rect(std::string(R"~(<filter id="f"><feImage href=")~") + href + R"~("/></filter>)~");
    EXPECT_FALSE(image_of(one_filter(t)).content) << href;
  }
}

// An feImage that names the filtered element or an ancestor of it draws that element without
// its filter there, as browsers do, and says so; feImages that name one another stop at a
// bound, named, however they multiply.
TEST(FilterImage, LoopsAreBrokenAndNamed) {
  {
    // The feImage names the group that holds the filtered rectangle, so expanding it meets the
    // same filter again.
    const Tree t = parse_ok(doc(R"~(<filter id="f"><feImage href="#a"/></filter>)~"
                                R"~(<g id="a"><rect id="hermano" width="5" height="5"/><rect id="t" x="10" y="20" width="30" height="40" filter="url(#f)"/></g>)~",
                                R"~(width="200" height="100")~"));
    const fl::Image& im = image_of(one_filter(t));
    ASSERT_TRUE(im.content);
    EXPECT_TRUE(find<Path>(*im.content, "hermano"));
    // Finding a Path under this id is the proof that the filter was dropped in the copy, since a
    // filtered shape would be a Group there. The sibling found before it shows that the rest of
    // the ancestor is drawn as usual.
    const Path* dentro = find<Path>(*im.content, "t");
    ASSERT_TRUE(dentro) << "drawn as a plain shape, without its filter";
    // The key must match the reported text to the letter, and at() throws when it is absent, which
    // also fails the test. A count of 1 means the loop was cut once.
    EXPECT_EQ(t.unrendered.others.at("feImage href=\"#a\" (el elemento filtrado, sin su filtro)"), 1u);
  }
  {
    // Each element's filter draws the one before it twice: 2^n contents unbounded.
    std::string cuerpo = R"~(<rect id="e0" width="4" height="4"/>)~";
    // Rectangle e30 alone would need 2^30 copies of e0, over a thousand million. The regions are
    // fixed in user space so that none comes out empty and ends the chain early.
    for (int i = 1; i <= 30; ++i) {
      const std::string p = "e" + std::to_string(i - 1), f = "f" + std::to_string(i);
      cuerpo += "<filter id=\"" + f + "\" filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"9\" height=\"9\"><feImage href=\"#" + p +
                "\"/><feImage href=\"#" + p + "\"/></filter><rect id=\"e" + std::to_string(i) +
                "\" width=\"4\" height=\"4\" filter=\"url(#" + f + ")\"/>";
    }
    // Returning from this call at all is half of the test, since the expansion has to be cut while
    // parsing.
    const Tree t = parse_ok(doc(cuerpo, R"~(width="10" height="10")~"));
    bool nombrado = false;
    // Only the start of the name is compared, so the test does not depend on which link of the
    // chain reaches the bound or how many do.
    for (const auto& [nombre, n] : t.unrendered.others) nombrado |= nombre.starts_with("feImage href=");
    EXPECT_TRUE(nombrado);
  }
}
