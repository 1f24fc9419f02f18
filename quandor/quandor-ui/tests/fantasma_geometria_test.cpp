// The drag ghost's box and view, and the geometry snapshot published for other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fantasma.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_text/text.hpp"
#include "quandor_ui/geometria.hpp"
#include "runtime.hpp"

using namespace quandor_ui;
using quandor_compositor::CargaArrastre;
using quandor_layout::Rect;
namespace pw = platform::window;

namespace {

// Each row is a pointer, a content width and a viewport, with the box wanted from them. The box is
// the content plus 20, held between 64 and 260, 26 high, and 14 px right of and below the pointer.
// In the second row 790 + 14 + 120 passes 800, so the box goes to the pointer's other side: 790 -
// 14 - 120 = 656, and 590 - 14 - 26 = 550. In the tiny window the flipped left edge would be -129,
// and is held at 0. In the last row 14 + 64 is exactly 78, which does not flip.
TEST(Fantasma, BoxFollowsThePointerAndFlipsAtTheEdges) {
  const struct {
    const char* name;
    float x, y, c, vw, vh;
    Rect want;
  } cases[] = {
      {"narrow content is raised to 64", 10, 10, 30, 800, 600, {24, 24, 64, 26}},
      {"flipped left and up near the far corner", 790, 590, 100, 800, 600, {656, 550, 120, 26}},
      {"a tiny window: never negative", 5, 5, 100, 50, 30, {0, 0, 120, 26}},
      {"wide content stops at 260", 0, 0, 400, 800, 600, {14, 14, 260, 26}},
      {"flipped only horizontally", 700, 10, 100, 800, 600, {566, 24, 120, 26}},
      {"exactly fitting stays", 0, 0, 44, 78, 54, {14, 14, 64, 26}},
  };
  for (const auto& c : cases) EXPECT_EQ(fantasma::caja(c.x, c.y, c.c, c.vw, c.vh), c.want) << c.name;
}

// The tree stays beside what was mounted into it, because the layout ids of the mounted nodes are
// looked up in a layout computed from that same tree.
struct MountedView {
  quandor_layout::LayoutTree tree;
  quandor_compositor::Mounted m;
  quandor_layout::ComputedLayout layout;
};

TEST(Fantasma, TheViewIsTheBoxWithTheLabelAndABadgeForTwoOrMore) {
  quandor_text::Typesetter ts;
  // 0 and 1 lie below the badge's threshold, 2 is on it, and 12 makes the badge's text two digits
  // wide.
  for (std::uint32_t count : {0u, 1u, 2u, 12u}) {
    SCOPED_TRACE(count);
    CargaArrastre carga;
    carga.label = "una etiqueta bastante larga para la caja del fantasma";
    carga.count = count;
    const float solo = quandor_text::text_width(carga.label, 12);
    const float c = fantasma::ancho_contenido(carga);
    const float badge_w = count >= 2 ? quandor_text::text_width(std::to_string(count), 11) + 18 : 0;
    EXPECT_FLOAT_EQ(c, solo + badge_w);
    // With the pointer at (300, 200) the box starts at (314, 214); even at its full width of 260
    // it ends at 574, so it does not flip and the checks below see only the padding and the gap.
    const Rect box = fantasma::caja(300, 200, c, 800, 600);
    MountedView m;
    m.m = quandor_compositor::montaje::mount(m.tree, fantasma::vista(carga, box));
    auto l = m.tree.compute_with_measure_reciclando(m.m.root, 800, 600,
                                                    quandor_compositor::medicion::standard_measure(m.m, ts), std::nullopt);
    ASSERT_TRUE(l);
    const auto& nodes = m.m.nodes;
    // The nodes come in mount order: the root, the box, the label and, from a count of two, the
    // badge. The indexes below rely on it.
    ASSERT_EQ(nodes.size(), count >= 2 ? 4u : 3u);
    EXPECT_EQ(l->get(nodes[0].layout_id), (Rect{0, 0, 800, 600}));  // covers the viewport
    EXPECT_EQ(l->get(nodes[1].layout_id), box);                      // placed by its insets
    ASSERT_TRUE(nodes[2].text);
    EXPECT_TRUE(nodes[2].text->ellipsis);
    EXPECT_EQ(nodes[2].text->max_lines, std::optional<std::uint32_t>(1));
    const auto label = l->get(nodes[2].layout_id);
    ASSERT_TRUE(label);
    EXPECT_FLOAT_EQ(label->x, box.x + 10);
    if (count >= 2) {
      ASSERT_TRUE(nodes[3].text);
      EXPECT_EQ(nodes[3].text->text, std::to_string(count));
      const auto badge = l->get(nodes[3].layout_id);
      ASSERT_TRUE(badge);
      EXPECT_GE(badge->w, 18);
      EXPECT_FLOAT_EQ(badge->h, 18);
      EXPECT_FLOAT_EQ(badge->x + badge->w, box.x + box.w - 10);  // right padding
      // The box is 26 high and the badge 18, which leaves (26 - 18) / 2 = 4 above it.
      EXPECT_FLOAT_EQ(badge->y, box.y + 4);                      // centred on the cross axis
      EXPECT_FLOAT_EQ(label->x + label->w + 8, badge->x);        // the gap
    } else {
      EXPECT_FLOAT_EQ(label->w, box.w - 20);
    }
  }
}

quandor_compositor::MountedNode nodo(quandor_layout::ComputedLayout& layout, std::optional<std::uint64_t> id,
                                     std::optional<Rect> box) {
  // The counter outlives the calls, so no two nodes share a layout id, even across layouts.
  // Without a box nothing is inserted, and a lookup of that node in the layout finds no rectangle.
  static quandor_compositor::NodeId next = 1;
  quandor_compositor::MountedNode n;
  n.layout_id = next++;
  n.rare_mut().geometry_id = id;
  if (box) layout.insert(n.layout_id, *box);
  return n;
}

TEST(Geometria, NothingBeforeTheFirstIdThenEveryFrameOneHigher) {
  quandor_layout::ComputedLayout layout;
  std::vector<quandor_compositor::MountedNode> without_ids;
  without_ids.push_back(nodo(layout, std::nullopt, Rect{0, 0, 5, 5}));
  // The frame counter belongs to the whole process, so what is expected is counted from here and
  // the test does not depend on which others ran before it.
  const std::uint64_t c0 = geometria::cuadros();
  if (c0 == 0) {  // the first publication of this process is still to come
    geometria::publish_frame(without_ids, layout);
    EXPECT_EQ(geometria::cuadros(), 0u);
    EXPECT_FALSE(geometria::geometria());
  }
  std::vector<quandor_compositor::MountedNode> nodes;
  nodes.push_back(nodo(layout, 5, Rect{1, 2, 3, 4}));
  nodes.push_back(nodo(layout, 9, std::nullopt));  // no box: not measured
  nodes.push_back(nodo(layout, 5, Rect{10, 20, 30, 40}));
  nodes.push_back(nodo(layout, 6, Rect{7, 7, 7, 7}));
  geometria::publish_frame(nodes, layout);
  auto g = geometria::geometria();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->cuadro, c0 + 1);
  ASSERT_EQ(g->medidos.size(), 3u);
  // `indice` is the place in the node list, not among the measured ones: node 1 has no box and is
  // left out, so the second measured entry is node 2.
  EXPECT_EQ(g->medidos[1].indice, 2u);
  EXPECT_EQ(g->rect(5), (Rect{1, 2, 3, 4}));  // the earlier of two with one id
  EXPECT_EQ(g->rect(6), (Rect{7, 7, 7, 7}));
  EXPECT_FALSE(g->rect(9));
  geometria::publish_frame(without_ids, layout);  // an empty snapshot replaces it
  auto h = geometria::geometria();
  ASSERT_TRUE(h);
  EXPECT_EQ(h->cuadro, c0 + 2);
  EXPECT_TRUE(h->medidos.empty());
  EXPECT_EQ(g->medidos.size(), 3u);  // a reader keeps its copy
}

TEST(Geometria, ReadersOnOtherThreadsSeeWholeSnapshotsInOrder) {
  std::atomic<bool> fin{false}, ready{false};
  std::atomic<int> bad{0}, seen{0};
  const std::uint64_t antes = geometria::cuadros();  // snapshots of earlier tests are not this one's
  std::thread reader([&] {
    std::uint64_t ultimo = 0;
    for (;;) {
      ready = true;
      // Read before the snapshot: if the flag is already set, the writer's last publication has
      // happened and the read below must find it. Reading it afterwards could end the loop on an
      // older snapshot.
      const bool last = fin.load();  // one more read once the writer is done
      auto g = geometria::geometria();
      if (!g || g->cuadro <= antes) {
        if (last) break;
        continue;
      }
      // Each snapshot holds `cuadro % 7` nodes whose ids are its frame number.
      bool ok = g->cuadro >= ultimo && g->medidos.size() == g->cuadro % 7;
      for (const auto& m : g->medidos) ok = ok && m.id == g->cuadro;
      if (!ok) ++bad;
      ultimo = g->cuadro;
      ++seen;
      if (last) break;
    }
  });
  while (!ready.load()) std::this_thread::yield();
  // The reader is already looping by now, so the publications overlap its reads.
  for (int i = 0; i < 2000; ++i) {
    Geometria g;
    // The next number can be foretold because this thread alone publishes here. For frame 8 the
    // snapshot gets 8 % 7 = 1 node, with id 8; a mix of two snapshots would break the size or the
    // ids.
    const std::uint64_t siguiente = geometria::cuadros() + 1;
    for (std::uint64_t k = 0; k < siguiente % 7; ++k) g.medidos.push_back({Rect{}, siguiente, std::uint32_t(k)});
    g.cuadro = 12345;  // ignored: publishing stamps its own
    geometria::publicar_geometria(std::move(g));
  }
  fin = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(seen.load(), 0);
}

// Through the runtime: every full frame publishes where the views with an id were laid out.
struct Measurable : App {
  Model init() override { return Model(0); }
  Model update(Model m, Msg, const Handle&) override { return m; }
  View view(const Model&) override {
    std::vector<View> kids;
    kids.push_back(View().width_px(30).height_px(20).geometry_id(77));
    return View().padding_px(5).children(std::move(kids));
  }
  std::string title() override { return "medible"; }
  // The non-empty message is what makes a dropped file lead to another update and view.
  Msg on_file_drop(const std::string&) override { return Msg(1); }
};

TEST(Geometria, EachFullFramePublishesTheMeasuredViews) {
  using namespace std::chrono_literals;
  pw::FakeEventLoop loop;
  Measurable app;
  Runtime rt(app, Handle::proxy(loop.proxy()), RuntimeOptions{true, [&loop] { return loop.now(); }});
  loop.at(5ms, 0, pw::ev::DroppedFile{"/tmp/x.png"});  // a message: a second full frame
  const std::uint64_t antes = geometria::cuadros();
  ASSERT_TRUE(loop.run(rt));
  EXPECT_EQ(geometria::cuadros(), antes + 2);
  auto g = geometria::geometria();
  ASSERT_TRUE(g);
  EXPECT_EQ(g->cuadro, antes + 2);
  // The root's padding of 5 moves the 30 by 20 child to (5, 5). Its index is 1 because the root,
  // which has no id, is node 0.
  EXPECT_EQ(g->rect(77), (Rect{5, 5, 30, 20}));
  ASSERT_EQ(g->medidos.size(), 1u);
  EXPECT_EQ(g->medidos[0].indice, 1u);
}

}  // namespace
