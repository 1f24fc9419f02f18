// Replays trees of text leaves that headless Chromium laid out in the typesetter's own face
// (platform/layout/tests/data/make_fixtures.py --text): measured by the real typesetter and
// baseline-aligned, every box within 0.1 px unrounded and exactly once rounded.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <unordered_map>

#include "fixture.hpp"
#include "platform/layout/tree.hpp"
#include "quandor_compositor/render/medicion.hpp"

using namespace platform::layout;
using nlohmann::json;

namespace {

constexpr const char* kFixture = MORVEX_SOURCE_DIR "/platform/layout/tests/data/chromium_text_boxes.json";

// Any JSON string becomes auto, whatever it says; every other value must be an object that holds
// px, because the lookup on a const json has no fallback for an absent key.
Dimension dim(const json& v) {
  if (v.is_string()) return Dimension::autom();
  return Dimension::px(v["px"].get<float>());
}
// Used for padding, border and gap, which take no auto here, so the px key is required.
Length len(const json& v) { return Length::px(v["px"].get<float>()); }

// Starts from a default Style and overwrites only what the JSON names, so an absent property keeps
// the engine's default. The check below covers property names, not values: a keyword that a chain
// does not test lands in that chain's last branch.
Style style_of(const json& s) {
  // A property this replay does not read would pass unnoticed.
  static const std::set<std::string> read = {"display", "width", "height", "margin", "padding", "border", "gap",
                                             "flex_direction", "flex_wrap", "align_items", "grid_template_columns"};
  for (const auto& [k, v] : s.items()) EXPECT_TRUE(read.count(k)) << "unread property " << k;
  Style st;
  if (s.contains("display")) st.display = s["display"] == "grid" ? Display::grid : Display::flex;
  if (s.contains("width")) st.size.width = dim(s["width"]);
  if (s.contains("height")) st.size.height = dim(s["height"]);
  // The four sides are copied by position, so the JSON array must follow the member order of the
  // style's edge struct.
  if (s.contains("margin")) st.margin = {dim(s["margin"][0]), dim(s["margin"][1]), dim(s["margin"][2]), dim(s["margin"][3])};
  if (s.contains("padding"))
    st.padding = {len(s["padding"][0]), len(s["padding"][1]), len(s["padding"][2]), len(s["padding"][3])};
  if (s.contains("border"))
    st.border = {len(s["border"][0]), len(s["border"][1]), len(s["border"][2]), len(s["border"][3])};
  if (s.contains("gap")) st.gap = {len(s["gap"][0]), len(s["gap"][1])};
  if (s.contains("flex_direction"))
    st.flex_direction = s["flex_direction"] == "column" ? FlexDirection::column : FlexDirection::row;
  if (s.contains("flex_wrap"))
    st.flex_wrap = s["flex_wrap"] == "wrap" ? FlexWrap::wrap
                   : s["flex_wrap"] == "wrap-reverse" ? FlexWrap::wrap_reverse : FlexWrap::nowrap;
  if (s.contains("align_items")) {
    const std::string a = s["align_items"];
    st.align_items = a == "baseline" ? AlignItems::baseline : a == "flex-start" ? AlignItems::flex_start : AlignItems::stretch;
  }
  if (s.contains("grid_template_columns"))
    for (const json& v : s["grid_template_columns"])
      st.grid_template_columns.push_back(v.is_string() ? TrackSize::autom()
                                         : v.contains("fr") ? TrackSize::fr(v["fr"].get<float>())
                                                            : TrackSize::px(v["px"].get<float>()));
  return st;
}

// What build leaves behind for the replay: keys[i] is the node whose expected box is boxes[i], and
// texts, indexed by the key's bits, is what the measure callback searches.
struct Built {
  std::vector<NodeKey> keys;  // preorder
  std::unordered_map<std::uint64_t, quandor_compositor::TextMeasure> texts;
};

// Numbers nodes in preorder although the tree is created bottom-up. A root with two leaves gets
// slots 0, 1 and 2, while new_node runs for 1, 2 and then 0, since a parent needs its children's
// keys. Returns the key so the caller can attach the node.
NodeKey build(Tree& t, const json& n, Built& out) {
  // The slot is taken before the recursion and filled after it; pushing the key at the end would
  // give postorder and pair nodes with the wrong boxes.
  const std::size_t index = out.keys.size();
  out.keys.push_back({});
  std::vector<NodeKey> kids;
  for (const json& c : n["children"]) kids.push_back(build(t, c, out));
  auto k = t.new_node(style_of(n["style"]), kids);
  EXPECT_TRUE(k.has_value());
  out.keys[index] = *k;
  if (n.contains("text")) {
    quandor_compositor::TextMeasure m;
    m.text = n["text"][0].get<std::string>();
    m.size = n["text"][1].get<float>();
    m.align = 0;
    out.texts[k->bits] = m;
  }
  return *k;
}

}  // namespace

TEST(ChromiumText, TextLeavesMatchTheBrowser) {
  std::ifstream f(kFixture);
  ASSERT_TRUE(f) << kFixture;
  std::stringstream ss;
  ss << f.rdbuf();
  const json data = json::parse(ss.str());
  // build never sets line_height on a TextMeasure, so the default has to equal the one the browser
  // pages used, or every text height would be compared on different terms.
  ASSERT_EQ(data["line_height"].get<float>(), quandor_compositor::TextMeasure{}.line_height);
  auto& ts = qc_fixture::typesetter();
  // With no cases the loop below would pass without comparing anything.
  ASSERT_GT(data["cases"].size(), 0u);
  for (const json& c : data["cases"]) {
    Tree t;
    Built b;
    const NodeKey root = build(t, c["tree"], b);
    // Called back during compute for a node's content size. A node without an entry in texts
    // measures 0 by 0, so its size comes from style and children alone.
    MeasureFn fn = [&](Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeKey node) -> Measured {
      auto it = b.texts.find(node.bits);
      if (it == b.texts.end()) return Measured{0, 0};
      return quandor_compositor::medicion::measure_text_node(ts, it->second, known, avail);
    };
    const float vw = c["viewport"][0].get<float>(), vh = c["viewport"][1].get<float>();
    ASSERT_TRUE(t.compute(root, {AvailableSpace::definite(vw), AvailableSpace::definite(vh)}, &fn));
    // Layout locations are relative to the parent, the browser's boxes are absolute. These maps
    // hold each node's absolute origin, unrounded and rounded. Preorder guarantees that a parent's
    // entry is written before a child reads it.
    std::unordered_map<std::uint64_t, std::array<double, 2>> origin, origin_r;
    for (std::size_t i = 0; i < b.keys.size(); ++i) {
      const NodeKey k = b.keys[i];
      const Layout l = *t.unrounded_layout(k), lr = *t.layout(k);
      const auto p = t.parent(k).value();
      const std::array<double, 2> o = p ? origin[p->bits] : std::array<double, 2>{0, 0};
      const std::array<double, 2> orr = p ? origin_r[p->bits] : std::array<double, 2>{0, 0};
      origin[k.bits] = {o[0] + l.location.x, o[1] + l.location.y};
      origin_r[k.bits] = {orr[0] + lr.location.x, orr[1] + lr.location.y};
      const double mine[4] = {o[0] + l.location.x, o[1] + l.location.y, l.size.width, l.size.height};
      const json& e = c["boxes"][i];
      for (int a = 0; a < 4; ++a)
        EXPECT_NEAR(mine[a], e[a].get<double>(), 0.1)
            << c["name"].get<std::string>() << ": node " << i << " coordinate " << a;
      // Works on the four edges, because rounding applies to edges and not to sizes.
      const double el = e[0], et = e[1], er = el + e[2].get<double>(), eb = et + e[3].get<double>();
      // True when the fraction is within 1/32 of one half: 10.52 is 0.02 away and counts, 10.54 is
      // 0.04 away and does not. Near a half, a tiny difference in the unrounded value flips the
      // rounding, so such boxes skip the exact comparison.
      auto tie = [](double v) { return std::fabs(v - std::floor(v) - 0.5) < 1.0 / 32; };
      if (tie(el) || tie(er) || tie(et) || tie(eb)) continue;
      EXPECT_EQ(orr[0] + lr.location.x, std::round(el)) << c["name"].get<std::string>() << ": node " << i;
      EXPECT_EQ(orr[1] + lr.location.y, std::round(et)) << c["name"].get<std::string>() << ": node " << i;
      // The rounded width is the distance between rounded edges. With x 10.4 and width 20.3 the
      // edges 10.4 and 30.7 round to 10 and 31, giving 21, while rounding the width itself would
      // give 20.
      EXPECT_EQ(lr.size.width, std::round(er) - std::round(el)) << c["name"].get<std::string>() << ": node " << i;
      EXPECT_EQ(lr.size.height, std::round(eb) - std::round(et)) << c["name"].get<std::string>() << ": node " << i;
    }
  }
}
