// The frame's summary of the mounted list and the walks that visit only what it names: each
// gives what the walk over the whole list gives, frame after frame, memo copies passed over
// whole included.
#include "quandor_compositor/render/summary.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>

#include "quandor_compositor/anim.hpp"
#include "quandor_compositor/hero.hpp"
#include "quandor_compositor/render/capas.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/memo.hpp"

#include "fixture.hpp"

using namespace quandor_compositor;

namespace {

const Color kGrey{0.5f, 0.5f, 0.5f, 1};

// A leaf with a seeded mix of the rare features the frame's walks look for.
View leaf(std::mt19937& rng, std::uint64_t key) {
  View v = View::new_().width_px(20).height_px(10);
  const auto pick = [&](int in) { return int(rng() % 100) < in; };
  if (pick(40)) v = std::move(v).animated_enter(key, Duracion::ms(100));
  if (pick(10)) v = std::move(v).hero(HeroSpec{key, anim::ease_out_cubic, Duracion::ms(50)});
  if (pick(8)) v = std::move(v).gpu_painter([](const GpuPaintTarget&) {});
  if (pick(8)) v = std::move(v).paint_over([](Scene&, Typesetter&, PaintRect) {});
  if (pick(8)) v = std::move(v).backdrop_blur(float(rng() % 4));
  if (pick(8)) v = std::move(v).filters({FilterOp{FilterOp::Blur{2}}});
  if (pick(15)) v = std::move(v).geometry_id(key);
  if (pick(5)) v = std::move(v).over_layer(true);
  if (pick(20)) v = std::move(v).background(kGrey);
  return v;
}

View random_tree(std::mt19937& rng, int depth, std::uint64_t& key) {
  std::vector<View> kids;
  const int n = 1 + int(rng() % 4);
  for (int i = 0; i < n; ++i) kids.push_back(depth > 0 && rng() % 3 == 0 ? random_tree(rng, depth - 1, key) : leaf(rng, ++key));
  return leaf(rng, ++key).children(std::move(kids));
}

// What the walks leave on a node, bit for bit.
std::string values(const std::vector<MountedNode>& nodes) {
  std::string out;
  const auto bytes = [&](const auto& x) { out.append(reinterpret_cast<const char*>(&x), sizeof x); };
  for (const auto& n : nodes) {
    bytes(n.alpha.has_value());
    if (n.alpha) bytes(*n.alpha);
    bytes(n.radius);
    bytes(n.background.has_value());
    if (n.background) bytes(*n.background);
    const auto& t = n.raro().transform;
    bytes(t.has_value());
    if (t) for (const double c : {t->a, t->b, t->c, t->d, t->e, t->f}) bytes(c);
    out += '|';
  }
  return out;
}

std::string entries(const AnimRegistry& r) {
  std::vector<std::uint64_t> keys;
  for (const auto& [k, e] : r.entries) keys.push_back(k);
  std::sort(keys.begin(), keys.end());
  std::string out;
  for (const auto k : keys) {
    const AnimEntry& e = r.entries.at(k);
    out += std::to_string(k) + ":" + std::to_string(e.start.time_since_epoch().count()) + ":" +
           std::to_string(e.duration.secs) + "." + std::to_string(e.duration.nanos) + ";";
  }
  return out;
}

}  // namespace

TEST(Summary, NamesEveryNodeEachWalkLooksForInListOrder) {
  for (std::uint32_t seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    std::uint64_t key = 0;
    quandor_layout::LayoutTree t;
    const Mounted m = montaje::mount(t, random_tree(rng, 4, key));
    MountedSummary want;
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
      const MountedNode& n = m.nodes[i];
      if (n.raro().enter) want.enter.push_back(i);
      if (n.raro().hero) want.hero.push_back(i);
      if (n.raro().gpu_painter) want.gpu_painter.push_back(i);
      if (n.raro().paint_over) want.paint_over.push_back(i);
      if (n.raro().backdrop_blur) want.backdrop_blur.push_back(i);
      if (!n.raro().filters.empty()) want.filters.push_back(i);
      if (n.raro().geometry_id) want.geometry.push_back(i);
      want.over_layer |= n.over_layer;
    }
    EXPECT_EQ(summarize(m.nodes), want) << "seed " << seed;
    EXPECT_EQ(!want.gpu_painter.empty(), capas::has_gpu_painter(m.nodes));
    EXPECT_EQ(want.over_layer || !want.paint_over.empty(), capas::has_over_painter(m.nodes));
  }
}

// Both registries see the same frames, one walking every node, the other the summary's keyed
// nodes with the memo copies: the same nodes after them, the same entries, the same answers.
TEST(Summary, TheReconcilesOverTheSummaryAndMemoRunsMatchTheWholeWalk) {
  using std::chrono::milliseconds;
  struct Step {
    int first_row;     // the rows from here on, in runs of 8
    int grey_row;      // a row outside the runs whose background changes (-1: none)
    int shown;         // rows standing alone before the runs
    bool duplicate;    // a lone row repeating the key of a row inside a run
    int advance_ms;
  };
  const Step steps[] = {
      {0, -1, 4, false, 0},   {0, -1, 4, false, 200}, {0, -1, 4, false, 16}, {0, -1, 4, false, 16},
      {0, 2, 4, false, 16},   {0, 2, 4, false, 300},  {8, -1, 4, false, 16}, {8, -1, 4, false, 300},
      {8, -1, 4, false, 16},  {8, -1, 4, true, 16},   {8, -1, 4, true, 16},  {8, -1, 4, false, 16},
      {8, -1, 2, false, 300}, {8, -1, 2, false, 16},  {0, -1, 4, false, 16}, {0, -1, 4, false, 500},
      {0, -1, 4, false, 16},  {16, -1, 0, false, 16}, {16, -1, 0, false, 16}, {16, -1, 0, false, 400},
  };
  const auto view = [](const Step& s) {
    std::vector<View> kids;
    for (int r = 0; r < s.shown; ++r) {
      View v = View::new_().width_px(50).height_px(10).animated_enter(1000 + std::uint64_t(r), Duracion::ms(100));
      if (r == s.grey_row) v = std::move(v).background(kGrey);
      kids.push_back(std::move(v));
    }
    if (s.duplicate) kids.push_back(View::new_().height_px(10).animated_enter(std::uint64_t(s.first_row + 3), Duracion::ms(100)));
    for (int run = s.first_row; run < 40; run += 8) {
      const auto build = share<View()>([run] {
        std::vector<View> rows;
        for (int r = run; r < run + 8; ++r)
          rows.push_back(View::new_().height_px(10).animated_enter(std::uint64_t(r), Duracion::ms(100)));
        return View::new_().children(std::move(rows));
      });
      kids.push_back(View::new_().width_px(50).height_px(80).memo(MemoNode{build, 500 + std::uint64_t(run), 1}));
    }
    return View::new_().children(std::move(kids));
  };

  AnimRegistry whole, summed;
  HeroRegistry heroes_whole, heroes_summed;
  memo::MemoRegistry reg_whole, reg_summed;
  Instant now{milliseconds(1000)};
  std::size_t passed_runs = 0;
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    now += milliseconds(steps[k].advance_ms);
    MemoFrame a = memo_frame(view(steps[k]), reg_whole, 400, 4000);
    MemoFrame b = memo_frame(view(steps[k]), reg_summed, 400, 4000);
    ASSERT_EQ(a.m.nodes.size(), b.m.nodes.size());
    ASSERT_FALSE(b.m.memo_runs.empty());
    // The memo runs' own summaries stand for their copies.
    const MountedSummary s = summarize(b.m.nodes, b.m.memo_runs);
    EXPECT_EQ(s, summarize(b.m.nodes)) << "step " << k;
    const bool ra = whole.reconcile(a.m.nodes, now);
    const bool rb = summed.reconcile(b.m.nodes, now, &s.enter, b.m.memo_runs);
    EXPECT_EQ(ra, rb) << "step " << k;
    EXPECT_EQ(heroes_whole.reconcile(a.m.nodes, a.l, now), heroes_summed.reconcile(b.m.nodes, b.l, now, &s.hero));
    whole.prepare_underlays(a.m.nodes, now);
    summed.prepare_underlays(b.m.nodes, now, &s.enter);
    EXPECT_EQ(whole.live_exit_nodes(a.m.nodes, now), summed.live_exit_nodes(b.m.nodes, now, &s.enter));
    EXPECT_EQ(values(a.m.nodes), values(b.m.nodes)) << "step " << k;
    EXPECT_EQ(entries(whole), entries(summed)) << "step " << k;
    // The fast path did pass copies over: count the steps whose entries it did not visit.
    for (const auto& [key, e] : summed.entries)
      if (e.visto != whole.entries.at(key).visto) {
        ++passed_runs;
        break;
      }
  }
  EXPECT_GT(passed_runs, 0u);
}

TEST(Summary, GpuPaintersOverTheSummaryRunInTheSameOrder) {
  for (std::uint32_t seed = 1; seed <= 10; ++seed) {
    std::mt19937 rng(seed);
    std::uint64_t key = 0;
    View root = random_tree(rng, 4, key);
    memo::MemoRegistry reg;
    MemoFrame f = memo_frame(std::move(root), reg, 400, 4000);
    // Each painter records its node's box: the order and boxes both walks give.
    std::vector<std::string> whole, summed;
    std::vector<std::string>* into = &whole;
    for (auto& n : f.m.nodes)
      if (n.raro().gpu_painter)
        n.rare_mut().gpu_painter = share<void(const GpuPaintTarget&)>([&into](const GpuPaintTarget& t) {
          into->push_back(std::to_string(t.rect.x) + "," + std::to_string(t.rect.y));
        });
    const bool a = capas::paint_gpu(f.m.nodes, f.l, nullptr, nullptr, nullptr, nullptr, 400, 300);
    into = &summed;
    const bool b = capas::paint_gpu(f.m.nodes, summarize(f.m.nodes).gpu_painter, f.l, nullptr, nullptr, nullptr, nullptr,
                                    400, 300);
    EXPECT_EQ(a, b);
    EXPECT_EQ(whole, summed) << "seed " << seed;
  }
}
