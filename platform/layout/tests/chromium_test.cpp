// Replays seeded random trees that headless Chromium laid out (tests/data/make_fixtures.py):
// every box within 0.1 px unrounded (the browser snaps to 1/64 px), and exactly once rounded.
// Seeds listed in tests/data/known_divergent_seeds.txt are trees on which this engine and
// the browser still disagree; every other seed must match, and a listed seed that comes to
// match must leave the list (so the list only ever shrinks).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "platform/layout/tree.hpp"

using namespace platform::layout;
using nlohmann::json;

namespace {

// Turns JSON cases into trees, lays them out and compares the boxes. The small readers map JSON
// values to style types, style_of joins them into a style, and build creates the nodes while
// recording keys, hidden flags and leaf contents. The measure function looks up those contents
// during the computation, and absolute() then adds up the parent-relative locations. Everything is
// matched by preorder index: box i of the case belongs to key i, so build and the fixture must
// walk the tree in the same order.
Dimension dim(const json& v) {
  if (v.is_string()) return Dimension::autom();
  if (v.contains("px")) return Dimension::px(v["px"].get<float>());
  return Dimension::percent(v["pct"].get<float>());
}
// Has no automatic form, unlike dim, so a string here is not read as a keyword.
Length len(const json& v) {
  if (v.contains("px")) return Length::px(v["px"].get<float>());
  return Length::percent(v["pct"].get<float>());
}
// Any string is read as auto; other keyword track sizes have no form here.
TrackSize track(const json& v) {
  if (v.is_string()) return TrackSize::autom();
  if (v.contains("px")) return TrackSize::px(v["px"].get<float>());
  if (v.contains("fr")) return TrackSize::fr(v["fr"].get<float>());
  return TrackSize::percent(v["pct"].get<float>());
}
GridLine line(const json& v) {
  if (v.is_string()) return GridLine::autom();
  if (v.contains("line")) return GridLine::line(v["line"].get<int>());
  return GridLine::span(v["span"].get<int>());
}
// An unknown name records a failure but does not stop the run: the fallback value lets the
// remaining trees be compared. The two readers below do the same.
AlignItems align_items(const std::string& s) {
  static const std::pair<const char*, AlignItems> m[] = {
      {"start", AlignItems::start}, {"end", AlignItems::end}, {"flex-start", AlignItems::flex_start},
      {"flex-end", AlignItems::flex_end}, {"center", AlignItems::center}, {"stretch", AlignItems::stretch},
      {"baseline", AlignItems::baseline}};
  for (auto& [k, v] : m) if (s == k) return v;
  ADD_FAILURE() << s;
  return AlignItems::stretch;
}
AlignContent align_content(const std::string& s) {
  static const std::pair<const char*, AlignContent> m[] = {
      {"start", AlignContent::start}, {"end", AlignContent::end}, {"flex-start", AlignContent::flex_start},
      {"flex-end", AlignContent::flex_end}, {"center", AlignContent::center}, {"stretch", AlignContent::stretch},
      {"space-between", AlignContent::space_between}, {"space-around", AlignContent::space_around},
      {"space-evenly", AlignContent::space_evenly}};
  for (auto& [k, v] : m) if (s == k) return v;
  ADD_FAILURE() << s;
  return AlignContent::stretch;
}
// There is no stretch entry here, and the fallback is flex_start, unlike the two readers above.
JustifyContent justify(const std::string& s) {
  static const std::pair<const char*, JustifyContent> m[] = {
      {"start", JustifyContent::start}, {"end", JustifyContent::end}, {"flex-start", JustifyContent::flex_start},
      {"flex-end", JustifyContent::flex_end}, {"center", JustifyContent::center},
      {"space-between", JustifyContent::space_between}, {"space-around", JustifyContent::space_around},
      {"space-evenly", JustifyContent::space_evenly}};
  for (auto& [k, v] : m) if (s == k) return v;
  ADD_FAILURE() << s;
  return JustifyContent::flex_start;
}

// Sets only the properties present in the JSON, so the rest keep the defaults of Style. The
// fixture therefore has to leave out only values whose browser setting equals those defaults.
Style style_of(const json& s) {
  Style st;
  if (s.contains("display")) {
    const std::string d = s["display"];
    st.display = d == "grid" ? Display::grid : d == "none" ? Display::none : Display::flex;
  }
  if (s.value("position", "relative") == "absolute") st.position = Position::absolute;
  // The four sides are stored as left, right, top, bottom, not in the clockwise order of the CSS
  // shorthand. Margin, padding and border use the same order, so the fixture must write them that
  // way.
  if (s.contains("inset")) st.inset = {dim(s["inset"][0]), dim(s["inset"][1]), dim(s["inset"][2]), dim(s["inset"][3])};
  if (s.contains("width")) st.size.width = dim(s["width"]);
  if (s.contains("height")) st.size.height = dim(s["height"]);
  if (s.contains("min_width")) st.min_size.width = dim(s["min_width"]);
  if (s.contains("min_height")) st.min_size.height = dim(s["min_height"]);
  if (s.contains("max_width")) st.max_size.width = dim(s["max_width"]);
  if (s.contains("max_height")) st.max_size.height = dim(s["max_height"]);
  if (s.contains("aspect_ratio")) st.aspect_ratio = s["aspect_ratio"].get<float>();
  if (s.contains("margin")) st.margin = {dim(s["margin"][0]), dim(s["margin"][1]), dim(s["margin"][2]), dim(s["margin"][3])};
  if (s.contains("padding")) st.padding = {len(s["padding"][0]), len(s["padding"][1]), len(s["padding"][2]), len(s["padding"][3])};
  if (s.contains("border")) st.border = {len(s["border"][0]), len(s["border"][1]), len(s["border"][2]), len(s["border"][3])};
  if (s.contains("gap")) st.gap = {len(s["gap"][0]), len(s["gap"][1])};
  if (s.contains("flex_direction")) {
    const std::string d = s["flex_direction"];
    // The last branch catches every other string, so a misspelt direction becomes column-reverse
    // without a failure.
    st.flex_direction = d == "row" ? FlexDirection::row : d == "row-reverse" ? FlexDirection::row_reverse
                        : d == "column" ? FlexDirection::column : FlexDirection::column_reverse;
  }
  if (s.contains("flex_wrap")) {
    const std::string w = s["flex_wrap"];
    st.flex_wrap = w == "wrap" ? FlexWrap::wrap : w == "wrap-reverse" ? FlexWrap::wrap_reverse : FlexWrap::nowrap;
  }
  if (s.contains("flex_grow")) st.flex_grow = s["flex_grow"].get<float>();
  if (s.contains("flex_shrink")) st.flex_shrink = s["flex_shrink"].get<float>();
  if (s.contains("flex_basis")) st.flex_basis = dim(s["flex_basis"]);
  if (s.contains("align_items")) st.align_items = align_items(s["align_items"]);
  if (s.contains("align_self")) st.align_self = align_items(s["align_self"]);
  if (s.contains("align_content")) st.align_content = align_content(s["align_content"]);
  if (s.contains("justify_content")) st.justify_content = justify(s["justify_content"]);
  if (s.contains("overflow")) {
    // Any value other than hidden becomes clip, on both axes; visible overflow is expressed by
    // leaving the key out.
    const Overflow o = s["overflow"] == "hidden" ? Overflow::hidden : Overflow::clip;
    st.overflow = {o, o};
  }
  if (s.contains("grid_template_columns")) for (auto& v : s["grid_template_columns"]) st.grid_template_columns.push_back(track(v));
  if (s.contains("grid_template_rows")) for (auto& v : s["grid_template_rows"]) st.grid_template_rows.push_back(track(v));
  if (s.contains("grid_column")) st.grid_column = {line(s["grid_column"][0]), line(s["grid_column"][1])};
  if (s.contains("grid_row")) st.grid_row = {line(s["grid_row"][0]), line(s["grid_row"][1])};
  return st;
}

struct Content {
  int count;
  float w, h;
};

// The leaves' content: `count` inline blocks of w × h that wrap like words, standing on the
// first line's baseline.
Measured measure_blocks(const Content& c, Size<std::optional<float>> known, Size<AvailableSpace> avail) {
  const float max_w = static_cast<float>(c.count) * c.w;
  float width;
  // A width set by the layout wins. Otherwise the content is one block wide at min-content, one
  // full line at max-content, and in a definite space as wide as that space within those two
  // bounds: five blocks of 20 in a space of 50 give 50.
  if (known.width) width = *known.width;
  else if (avail.width.kind == AvailableSpace::Kind::min_content) width = c.w;
  else if (avail.width.kind == AvailableSpace::Kind::max_content) width = max_w;
  else width = std::min(max_w, std::max(c.w, avail.width.value));
  // The small slack keeps float error from losing a block: a width of 59.999 with blocks of 20
  // still holds 3. At least one block stands on each line even if it is too wide, and the upper
  // bound needs a count of 1 or more.
  const int per_line = std::clamp(static_cast<int>(std::floor((width + 0.01f) / c.w)), 1, c.count);
  // Division rounded up: 5 blocks at 2 per line give (5 + 2 - 1) / 2 = 3 lines.
  const int lines = (c.count + per_line - 1) / per_line;
  return {width, known.height ? *known.height : static_cast<float>(lines) * c.h, c.h};
}

// The two vectors run in step, one entry per node. Contents are found by the bits of the key
// instead, since a key is what the measure function receives.
struct Built {
  std::vector<NodeKey> keys;  // preorder
  std::vector<bool> hidden;   // inside a display-none subtree
  std::unordered_map<std::uint64_t, Content> contents;
};

// Creates the children before their parent, because new_node needs their keys, yet records the
// nodes in preorder. For a root with children a and b, the creation order is a, b, root, while the
// indices are root 0, a 1, b 2.
NodeKey build(Tree& t, const json& n, Built& out, bool hidden) {
  const std::size_t index = out.keys.size();
  // Holds the node's place before the recursion adds its descendants; the real key is filled in
  // once the node exists.
  out.keys.push_back({});
  Style st = style_of(n["style"]);
  // Passed down to the children, so each node below a hidden one counts as hidden whatever its own
  // display is.
  const bool me_hidden = hidden || st.display == Display::none;
  out.hidden.push_back(me_hidden);
  std::vector<NodeKey> kids;
  for (auto& c : n["children"]) kids.push_back(build(t, c, out, me_hidden));
  auto k = t.new_node(std::move(st), kids);
  EXPECT_TRUE(k.has_value());
  out.keys[index] = *k;
  if (n.contains("measure")) {
    auto& m = n["measure"];
    // The array holds the count, then the width and height of one block.
    out.contents[k->bits] = {m[0].get<int>(), m[1].get<float>(), m[2].get<float>()};
  }
  return *k;
}

// A file that cannot be opened gives an empty set, and then every seed has to match.
std::set<int> known_divergent() {
  std::set<int> seeds;
  std::ifstream f(TEST_DATA_DIR "/known_divergent_seeds.txt");
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Throws on a line that does not start with a number; text after the number is ignored.
    seeds.insert(std::stoi(line));
  }
  return seeds;
}

json load() {
  // LAYOUT_REPLAY_FILE=path replays another file of the same form (trees probed in the browser).
  const char* other = std::getenv("LAYOUT_REPLAY_FILE");
  // The directory macro is a string literal, joined to the file name at compile time. If the file
  // cannot be opened, the text stays empty and the JSON parser throws.
  std::ifstream f(other ? other : TEST_DATA_DIR "/chromium_boxes.json");
  std::stringstream ss;
  ss << f.rdbuf();
  return json::parse(ss.str());
}

// Absolute boxes in preorder.
std::vector<std::array<double, 4>> absolute(const Tree& t, const Built& b, bool rounded) {
  std::vector<std::array<double, 4>> r(b.keys.size());
  // Preorder puts each parent before its children, so the parent's origin is already stored when a
  // child looks it up.
  std::unordered_map<std::uint64_t, std::array<double, 2>> origin;
  for (std::size_t i = 0; i < b.keys.size(); ++i) {
    const NodeKey k = b.keys[i];
    const Layout l = rounded ? *t.layout(k) : *t.unrounded_layout(k);
    auto p = t.parent(k).value();
    std::array<double, 2> o{0, 0};
    // The root has no parent and keeps the origin 0, 0.
    if (p) o = origin[p->bits];
    const double x = o[0] + l.location.x, y = o[1] + l.location.y;
    origin[k.bits] = {x, y};
    r[i] = {x, y, l.size.width, l.size.height};
  }
  return r;
}

}  // namespace

TEST(Chromium, RandomTreesMatchTheBrowser) {
  const json data = load();
  // Without this check, an empty case list would pass having compared nothing.
  ASSERT_GT(data["cases"].size(), 0u);
  const std::set<int> known = known_divergent();
  int failed_cases = 0, matched = 0;
  std::vector<int> now_matching;
  // LAYOUT_REPLAY_SEED=n replays that tree alone (for debugging).
  const char* only = std::getenv("LAYOUT_REPLAY_SEED");
  for (const json& c : data["cases"]) {
    if (only && c["seed"].get<int>() != std::atoi(only)) continue;
    // A new tree for each case, so no cache or key carries over from the one before.
    Tree t;
    Built b;
    const NodeKey root = build(t, c["tree"], b, false);
    // The parameter named known is the size already fixed by the layout and hides the set of seeds
    // of the same name. Nodes without recorded content measure as 0 × 0.
    MeasureFn fn = [&](Size<std::optional<float>> known, Size<AvailableSpace> avail, NodeKey node) {
      auto it = b.contents.find(node.bits);
      if (it == b.contents.end()) return Measured{0, 0};
      return measure_blocks(it->second, known, avail);
    };
    const float vw = c["viewport"][0].get<float>(), vh = c["viewport"][1].get<float>();
    // A refused computation ends the whole test here, whereas differing boxes below only record a
    // failure and let the other trees run.
    ASSERT_TRUE(t.compute(root, {AvailableSpace::definite(vw), AvailableSpace::definite(vh)}, &fn));
    const auto mine = absolute(t, b, false);
    const auto mine_r = absolute(t, b, true);
    // Collects the differences of the whole tree; if it is still empty after the loop, the case
    // matched.
    std::ostringstream why;
    for (std::size_t i = 0; i < b.keys.size(); ++i) {
      const json& e = c["boxes"][i];
      const double ex = e[0], ey = e[1], ew = e[2], eh = e[3];
      // Hidden nodes must have no size; their position is not compared, nor is their rounded box.
      if (b.hidden[i]) {
        if (mine[i][2] != 0 || mine[i][3] != 0) why << " node " << i << " hidden but sized";
        continue;
      }
      const double exp[4] = {ex, ey, ew, eh};
      // LAYOUT_REPLAY_VERBOSE=2 prints every box of the tree, the engine's then the browser's.
      if (const char* v = std::getenv("LAYOUT_REPLAY_VERBOSE"); v && std::string(v) == "2")
        std::printf("#%zu [%g,%g,%g,%g] [%g,%g,%g,%g]\n", i, mine[i][0], mine[i][1], mine[i][2], mine[i][3], ex, ey, ew, eh);
      for (int a = 0; a < 4; ++a)
        if (std::fabs(mine[i][a] - exp[a]) > 0.1) {
          why << " node " << i << " [" << mine[i][0] << "," << mine[i][1] << "," << mine[i][2] << "," << mine[i][3]
              << "] vs [" << ex << "," << ey << "," << ew << "," << eh << "]";
          // One message per node is enough, since it already prints all four values.
          break;
        }
      // Rounded: edges of the browser's box rounded, unless an edge sits on a half pixel
      // within the browser's own 1/64 snapping (either way would be right).
      const double l = ex, r = ex + ew, tp = ey, bt = ey + eh;
      // Measures the distance from the nearest half: 10.49 is 0.01 away and counts as a tie, 10.4
      // is 0.1 away and does not. A single such edge skips the rounded comparison of the whole
      // box.
      auto tie = [](double v) { return std::fabs(v - std::floor(v) - 0.5) < 1.0 / 32; };
      if (tie(l) || tie(r) || tie(tp) || tie(bt)) continue;
      // std::round takes negative halves away from zero, while the engine rounds them up; those
      // edges were skipped as ties, so the two agree here.
      const double rl = std::round(l), rr = std::round(r), rt = std::round(tp), rb = std::round(bt);
      // The size is the difference of the rounded edges, not the rounded size: a box at 10.4 that
      // is 5.3 wide ends at 15.7, so its edges are 10 and 16 and its width is 6. Exact comparison
      // works because both sides are whole numbers.
      if (mine_r[i][0] != rl || mine_r[i][1] != rt || mine_r[i][2] != rr - rl || mine_r[i][3] != rb - rt)
        why << " node " << i << " rounded [" << mine_r[i][0] << "," << mine_r[i][1] << "," << mine_r[i][2] << ","
            << mine_r[i][3] << "]";
    }
    const int seed = c["seed"].get<int>();
    if (!why.str().empty()) {
      // LAYOUT_REPLAY_VERBOSE=1 prints the listed trees' differences too.
      if (known.count(seed)) {
        if (std::getenv("LAYOUT_REPLAY_VERBOSE")) std::printf("listed seed %d:%s\n", seed, why.str().c_str());
        continue;
      }
      // Failures are recorded without stopping, so one run reports every differing seed.
      ++failed_cases;
      ADD_FAILURE() << "seed " << seed << " (" << c.value("name", c.value("family", "plain")) << "):" << why.str();
    } else {
      ++matched;
      if (known.count(seed)) now_matching.push_back(seed);
    }
  }
  EXPECT_EQ(failed_cases, 0);
  // Reported after the loop, so that one run names all the seeds to take off the list.
  for (int seed : now_matching) ADD_FAILURE() << "seed " << seed << " matches now: remove it from the list";
  // Puts the count into the test report; it includes listed seeds that now match.
  RecordProperty("matching_trees", matched);
}
