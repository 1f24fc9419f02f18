// Memoised subtrees: when the builder runs, what the splice inserts (subtree ends, synthetic
// ids, rectangles), eviction, nested memos.
#include "quandor_compositor/render/memo.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "quandor_compositor/render/retenido.hpp"

#include "fixture.hpp"

using namespace quandor_compositor;
using memo::MemoRegistry;

namespace {

constexpr NodeId kMax = std::numeric_limits<NodeId>::max();

// A memo view of the given width whose builder counts its calls.
View memo_view(std::uint64_t key, std::uint64_t hash, int& calls, std::function<View()> content, float w = 100) {
  return View::new_().width_px(w).height_px(40).memo(
      MemoNode{share<View()>([&calls, content] {
                 ++calls;
                 return content();
               }),
               key, hash});
}

View panel(int rows) {
  std::vector<View> v;
  for (int i = 0; i < rows; ++i) v.push_back(View::new_().height_px(10).text("fila " + std::to_string(i), 10, kWhite));
  return View::new_().padding_px(2).children(std::move(v));
}

std::vector<std::size_t> ends(const Mounted& m) {
  std::vector<std::size_t> out;
  for (const auto& n : m.nodes) out.push_back(n.subtree_end);
  return out;
}

}  // namespace

TEST(Memo, TakeMemoBuildersLeavesKeyAndHash) {
  int calls = 0;
  View root = View::new_().children(kids(View::new_(), memo_view(7, 70, calls, [] { return View::new_(); })));
  std::vector<memo::MemoRecord> records;
  memo::take_memo_builders(root, records);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].key, 7u);
  EXPECT_EQ(records[0].hash, 70u);
  EXPECT_EQ(records[0].style.size.width, platform::layout::Dimension::px(100));
  ASSERT_TRUE(root.kids[1].rare->memo);
  EXPECT_FALSE(root.kids[1].rare->memo->builder);
  EXPECT_EQ(root.kids[1].rare->memo->key, 7u);
  EXPECT_EQ(calls, 0);
}

TEST(Memo, TheBuilderRunsOnlyWhenHashOrSizeChange) {
  struct Step {
    std::uint64_t hash;
    float window_w;  // the memo fills the window's width
    int calls_after;
  };
  const Step steps[] = {{1, 400, 1}, {1, 400, 1}, {1, 400, 1}, {1, 401, 2}, {1, 401, 2}, {2, 401, 3}, {2, 401, 3}};
  MemoRegistry reg;
  int calls = 0;
  for (const auto& s : steps) {
    View m = View::new_().flex_grow(1).height_px(40).memo(MemoNode{share<View()>([&calls] {
                                                                       ++calls;
                                                                       return panel(3);
                                                                     }),
                                                                     9, s.hash});
    MemoFrame f = memo_frame(View::new_().width_px(s.window_w).children(kids(std::move(m))), reg, s.window_w);
    EXPECT_EQ(calls, s.calls_after) << "hash " << s.hash << " width " << s.window_w;
    ASSERT_EQ(f.m.nodes.size(), 2u + 4u);  // root, placeholder, the panel and its 3 rows
    EXPECT_EQ(f.m.nodes[3].text->text, "fila 0");
  }
}

TEST(Memo, ASingleLeafShiftsEveryLaterSubtreeEndByOne) {
  MemoRegistry reg;
  int calls = 0;
  View root = View::new_().children(
      kids(View::new_().children(kids(memo_view(1, 1, calls, [] { return View::new_().width_px(5).height_px(5); }))),
           View::new_().width_px(10).height_px(10)));
  // Without the memo: root 0 [ row 1 [ placeholder 2 ], leaf 3 ] → ends 4, 3, 3, 4.
  MemoFrame f = memo_frame(std::move(root), reg);
  EXPECT_EQ(ends(f.m), (std::vector<std::size_t>{5, 4, 4, 4, 5}));
  EXPECT_EQ(f.m.nodes[3].layout_id, kMax);
  const auto r = f.l.get(kMax);
  const auto p = f.l.get(f.m.nodes[2].layout_id);
  ASSERT_TRUE(r && p);
  EXPECT_EQ(r->x, p->x);
  EXPECT_EQ(r->y, p->y);
  EXPECT_EQ(r->w, 5);
}

TEST(Memo, SyntheticIdsCountDownAcrossTheMemosOfAFrame) {
  MemoRegistry reg;
  int a = 0, b = 0;
  View root = View::new_().flex_direction(platform::layout::FlexDirection::column).children(
      kids(memo_view(1, 1, a, [] { return panel(1); }), View::new_().height_px(20),
           memo_view(2, 1, b, [] { return panel(2); })));
  for (int pass = 0; pass < 2; ++pass) {  // built, then reused: the same ids
    MemoFrame f = memo_frame(pass == 0 ? std::move(root)
                              : View::new_().flex_direction(platform::layout::FlexDirection::column).children(
                                    kids(memo_view(1, 1, a, [] { return panel(1); }), View::new_().height_px(20),
                                         memo_view(2, 1, b, [] { return panel(2); }))),
                    reg);
    // root, P1, panel, row, spacer, P2, panel, row, row
    ASSERT_EQ(f.m.nodes.size(), 9u);
    const std::vector<NodeId> want{kMax, kMax - 1, kMax - 2, kMax - 3, kMax - 4};
    const std::vector<NodeId> got{f.m.nodes[2].layout_id, f.m.nodes[3].layout_id, f.m.nodes[6].layout_id,
                                  f.m.nodes[7].layout_id, f.m.nodes[8].layout_id};
    EXPECT_EQ(got, want);
    EXPECT_EQ(ends(f.m), (std::vector<std::size_t>{9, 4, 4, 4, 5, 9, 9, 8, 9}));
    // The second memo's rows sit below the spacer, 2 px inside the panel's padding.
    const auto p2 = f.l.get(f.m.nodes[5].layout_id);
    const auto row = f.l.get(kMax - 3);
    ASSERT_TRUE(p2 && row);
    EXPECT_EQ(p2->y, 60);
    EXPECT_EQ(row->y, 62);
    EXPECT_EQ(row->x, 2);
  }
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
}

TEST(Memo, EvictionOnlyInFramesWithMemoRecords) {
  MemoRegistry reg;
  int a = 0, b = 0;
  auto with = [&](bool first, bool second) {
    std::vector<View> v;
    if (first) v.push_back(memo_view(1, 1, a, [] { return panel(1); }));
    if (second) v.push_back(memo_view(2, 1, b, [] { return panel(1); }));
    v.push_back(View::new_());
    return View::new_().children(std::move(v));
  };
  memo_frame(with(true, true), reg);
  EXPECT_EQ(reg.entries.size(), 2u);
  memo_frame(with(false, false), reg);  // no memo at all: nothing is evicted
  EXPECT_EQ(reg.entries.size(), 2u);
  memo_frame(with(false, true), reg);
  EXPECT_EQ(reg.entries.size(), 1u);
  EXPECT_TRUE(reg.entries.contains(2));
  memo_frame(with(true, true), reg);
  EXPECT_EQ(a, 2);  // evicted, so built again
  EXPECT_EQ(b, 1);
}

TEST(Memo, AMemoWithoutPlaceholderStillCountsAsUsed) {
  MemoRegistry reg;
  int a = 0, b = 0;
  memo_frame(View::new_().children(kids(memo_view(1, 1, a, [] { return panel(1); }))), reg);
  // Key 1 sits in the declared children of another memo: never mounted, never built.
  View hidden = memo_view(2, 1, b, [] { return panel(1); });
  hidden.kids.push_back(memo_view(1, 1, a, [] { return panel(1); }));
  memo_frame(View::new_().children(kids(std::move(hidden))), reg);
  EXPECT_EQ(a, 1);
  EXPECT_TRUE(reg.entries.contains(1));
}

TEST(Memo, NestedMemosAreExpandedWhenTheEntryIsBuilt) {
  MemoRegistry reg;
  int outer = 0, inner = 0;
  View root = View::new_().children(kids(memo_view(1, 1, outer, [&inner] {
    return View::new_().padding_px(5).children(kids(memo_view(2, 1, inner, [] { return panel(2); }, 50)));
  })));
  MemoFrame f = memo_frame(std::move(root), reg);
  // root, P1, outer content, P2, panel, row, row
  ASSERT_EQ(f.m.nodes.size(), 7u);
  EXPECT_EQ(f.m.nodes[3].memo_key, std::optional<std::uint64_t>(2));
  EXPECT_EQ(f.m.nodes[5].text->text, "fila 0");
  EXPECT_EQ(ends(f.m), (std::vector<std::size_t>{7, 7, 7, 7, 7, 6, 7}));
  const auto row = f.l.get(f.m.nodes[5].layout_id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->x, 5 + 2);  // outer padding, then the panel's
  const auto p2 = f.l.get(f.m.nodes[3].layout_id);
  ASSERT_TRUE(p2);
  EXPECT_EQ(p2->x, 5);
  EXPECT_EQ(p2->w, 50);
  EXPECT_EQ(inner, 1);

  // A memo that nests itself stays an empty placeholder instead of recursing for ever.
  MemoRegistry reg2;
  int self = 0;
  std::function<View()> again;
  again = [&] { return View::new_().children(kids(memo_view(3, 1, self, again, 20))); };
  MemoFrame g = memo_frame(View::new_().children(kids(memo_view(3, 1, self, again))), reg2);
  EXPECT_EQ(self, 1);
  EXPECT_EQ(g.m.nodes.size(), 4u);
}

TEST(Memo, CopiesOfSplicedNodesKeepEveryField) {
  // A field added to MountedNode changes its size: memo::clone_node must copy it too.
  EXPECT_EQ(sizeof(MountedNode), 256u) << "add the new field to memo::clonar_nodo, then update this size";
  MountedNode n;
  TextSpec t;
  t.text = "capa";
  n.text = std::make_shared<const TextSpec>(std::move(t));
  n.on_click = Message(5);
  n.rare_mut().on_long_press = Message(6);
  n.rare_mut().repaint_boundary = 3;
  n.memo_key = 4;
  n.rare_mut().filters = {FilterOp{FilterOp::Blur{2}}};
  n.painter = share<void(Scene&, Typesetter&, PaintRect)>([](Scene&, Typesetter&, PaintRect) {});
  const MountedNode c = memo::clone_node(n);
  EXPECT_EQ(c.text->text, "capa");
  ASSERT_TRUE(c.on_click.como<int>() && c.raro().on_long_press.como<int>());
  EXPECT_EQ(*c.on_click.como<int>(), 5);
  EXPECT_EQ(*c.raro().on_long_press.como<int>(), 6);
  EXPECT_EQ(c.raro().repaint_boundary, n.raro().repaint_boundary);
  EXPECT_EQ(c.memo_key, n.memo_key);
  EXPECT_EQ(c.raro().filters.size(), 1u);
  EXPECT_EQ(c.painter, n.painter);  // shared, not copied
  EXPECT_EQ(c.rare, n.rare);
  EXPECT_EQ(c.text, n.text);
}

// A copy shares the rare record until one of them changes it: then the changed node has its own
// and the other keeps every value (an animation writing a spliced node's transform leaves the
// memo's kept node as it was).
TEST(Memo, ChangingASplicedCopyLeavesTheKeptNode) {
  MountedNode n;
  n.rare_mut().tooltip = "t";
  n.rare_mut().transform = Affine::translate(1, 2);
  MountedNode c = memo::clone_node(n);
  c.rare_mut().transform = Affine::translate(5, 6);
  EXPECT_NE(c.rare, n.rare);
  EXPECT_EQ(n.raro().transform, Affine::translate(1, 2));
  EXPECT_EQ(c.raro().transform, Affine::translate(5, 6));
  EXPECT_EQ(c.raro().tooltip, "t");
  // A node alone with its record changes it in place; a node without one reads the defaults.
  const ViewRare* propio = c.rare.get();
  c.rare_mut().cursor = 3;
  EXPECT_EQ(c.rare.get(), propio);
  const MountedNode blank;
  EXPECT_EQ(blank.raro().cursor, 21);
  EXPECT_EQ(blank.raro().image_fit, 4);
  EXPECT_FALSE(blank.raro().tooltip);
}

// Many memos in a frame, nested at different depths, some of a single node, between plain
// rows: the frame equals the one the splice gives taking the records one at a
// time (each placeholder looked up in the list as the earlier records left it), node by node.
TEST(Memo, ManyMemosSplicedAtOnceEqualOneAtATime) {
  auto arbol = [](int& calls) {
    std::vector<View> filas;
    for (int i = 0; i < 40; ++i) {
      const std::uint64_t key = 1000 + std::uint64_t(i);
      if (i % 7 == 3) {  // a plain row between the memos
        filas.push_back(View::new_().height_px(12).text("llano " + std::to_string(i), 10, kWhite));
        continue;
      }
      View m = memo_view(key, 5, calls, [i] { return i % 5 == 0 ? View::new_().width_px(3).height_px(3) : panel(1 + i % 3); });
      filas.push_back(i % 4 == 0 ? View::new_().padding_px(1).children(kids(std::move(m))) : std::move(m));
    }
    return View::new_().flex_direction(platform::layout::FlexDirection::column).children(std::move(filas));
  };
  MemoRegistry reg;
  int calls = 0;
  (void)memo_frame(arbol(calls), reg);  // entries built
  View root = arbol(calls);
  std::vector<memo::MemoRecord> records;
  memo::take_memo_builders(root, records);
  View copy = arbol(calls);
  MemoFrame fast = memo_frame(std::move(copy), reg);

  quandor_layout::LayoutTree tree;
  MemoFrame ref;
  ref.m = montaje::mount(tree, std::move(root));
  auto& ts = qc_fixture::typesetter();
  ref.l = *tree.compute_with_measure_reciclando(ref.m.root, 400, 300, medicion::standard_measure(ref.m, ts),
                                               std::nullopt);
  NodeId next = kMax;
  for (const auto& rec : records) {
    auto& nodes = ref.m.nodes;
    std::size_t p = 0;
    while (p < nodes.size() && nodes[p].memo_key != rec.key) ++p;
    if (p == nodes.size()) continue;
    const auto at = ref.l.get(nodes[p].layout_id);
    ASSERT_TRUE(at);
    const memo::MemoEntry& e = reg.entries.at(rec.key);
    const std::size_t n = e.nodes.size();
    for (auto& d : nodes)
      if (d.subtree_end > p) d.subtree_end += n - 1;
    for (std::size_t k = 1; k < n; ++k) {
      MountedNode c = memo::clone_node(e.nodes[k]);
      c.subtree_end = p + e.nodes[k].subtree_end;
      c.layout_id = next--;
      ref.l.insert(c.layout_id, {at->x + e.rects[k].x, at->y + e.rects[k].y, e.rects[k].w, e.rects[k].h});
      nodes.insert(nodes.begin() + std::ptrdiff_t(p + k), std::move(c));
    }
  }
  ASSERT_EQ(fast.m.nodes.size(), ref.m.nodes.size());
  for (std::size_t i = 0; i < ref.m.nodes.size(); ++i) {
    const auto& a = fast.m.nodes[i];
    const auto& b = ref.m.nodes[i];
    EXPECT_EQ(a.subtree_end, b.subtree_end) << i;
    EXPECT_EQ(a.layout_id, b.layout_id) << i;
    EXPECT_EQ(a.memo_key, b.memo_key) << i;
    EXPECT_EQ(a.text ? a.text->text : "", b.text ? b.text->text : "") << i;
    const auto ra = fast.l.get(a.layout_id), rb = ref.l.get(b.layout_id);
    ASSERT_EQ(ra.has_value(), rb.has_value()) << i;
    if (ra) {
      EXPECT_TRUE(ra->x == rb->x && ra->y == rb->y && ra->w == rb->w && ra->h == rb->h) << i;
    }
  }
  EXPECT_GT(fast.m.nodes.size(), 100u);
}

// A frame whose memo rows all come from kept entries (no builder runs) equals the frame that
// mounts every row's content in its place, node for node: every field a row's content carries
// (texts, messages, semantics, tooltips, images, borders, animations, handlers) and every box.
// Only the layout ids (synthetic) and the placeholders' memo keys differ.
TEST(Memo, KeptSubtreesEqualTheContentMountedInPlace) {
  const auto image = platform::scene::ImageData::create(2, 2, std::vector<std::uint8_t>(16, 200));
  auto contenido = [image](int i) {
    std::vector<View> parts;
    parts.push_back(View::new_().width_px(12).height_px(12).image(platform::scene::ImageBrush{image}));
    parts.push_back(View::new_()
                         .flex_grow(1)
                         .height_px(20)
                         .text("fila número " + std::to_string(i), 11, kWhite)
                         .on_click(Message(i))
                         .hover_background(Color{0.2f, 0.3f, 0.4f, 1})
                         .tooltip("detalles " + std::to_string(i))
                         .role(Role::Button)
                         .aria_label("fila " + std::to_string(i)));
    parts.push_back(View::new_().width_px(8).height_px(8).border(1.5, kWhite).on_right_click(Message(-i)).cursor(3));
    return View::new_().align_items(platform::layout::AlignItems::center).children(std::move(parts));
  };
  auto arbol = [&](int& calls, bool in_place) {
    std::vector<View> filas;
    for (int i = 0; i < 30; ++i) {
      View fila = View::new_().width(platform::layout::Dimension::percent(100)).height_px(24)
                      .animated_enter(std::uint64_t(500 + i), Duracion::ms(160));
      if (in_place)
        fila = std::move(fila).children(kids(contenido(i)));
      else
        fila = std::move(fila).memo(MemoNode{share<View()>([&calls, &contenido, i] {
                                               ++calls;
                                               return contenido(i);
                                             }),
                                             std::uint64_t(9000 + i), std::uint64_t(i)});
      filas.push_back(std::move(fila));
    }
    return View::new_().flex_direction(platform::layout::FlexDirection::column).children(std::move(filas));
  };
  MemoRegistry reg;
  int calls = 0;
  (void)memo_frame(arbol(calls, false), reg);
  EXPECT_EQ(calls, 30);
  MemoFrame kept = memo_frame(arbol(calls, false), reg);
  EXPECT_EQ(calls, 30);  // every row from its kept entry
  MemoRegistry none;
  MemoFrame ref = memo_frame(arbol(calls, true), none);

  ASSERT_EQ(kept.m.nodes.size(), ref.m.nodes.size());
  for (std::size_t i = 0; i < ref.m.nodes.size(); ++i) {
    SCOPED_TRACE(i);
    const MountedNode& a = kept.m.nodes[i];
    const MountedNode& b = ref.m.nodes[i];
    EXPECT_EQ(a.subtree_end, b.subtree_end);
    const auto ra = kept.l.get(a.layout_id), rb = ref.l.get(b.layout_id);
    ASSERT_EQ(ra.has_value(), rb.has_value());
    if (ra) {
      EXPECT_TRUE(*ra == *rb);
    }
    ASSERT_EQ(bool(a.text), bool(b.text));
    if (a.text) {
      EXPECT_EQ(a.text->text, b.text->text);
      EXPECT_EQ(a.text->size, b.text->size);
      EXPECT_EQ(a.text->color, b.text->color);
      EXPECT_EQ(a.text->align, b.text->align);
    }
    ASSERT_EQ(a.on_click.has_value(), b.on_click.has_value());
    if (a.on_click.has_value()) {
      EXPECT_EQ(*a.on_click.como<int>(), *b.on_click.como<int>());
    }
    ASSERT_EQ(a.semantics.has_value(), b.semantics.has_value());
    if (a.semantics) {
      EXPECT_EQ(a.semantics->role, b.semantics->role);
      EXPECT_EQ(*a.semantics->label, *b.semantics->label);
    }
    EXPECT_EQ(a.background, b.background);
    EXPECT_EQ(a.hover_background, b.hover_background);
    EXPECT_EQ(a.radius, b.radius);
    EXPECT_EQ(a.alpha, b.alpha);
    EXPECT_EQ(a.clip, b.clip);
    const ViewRare& x = a.raro();
    const ViewRare& y = b.raro();
    EXPECT_EQ(x.tooltip, y.tooltip);
    EXPECT_EQ(bool(x.image), bool(y.image));
    if (x.image) {
      EXPECT_EQ(x.image->image, y.image->image);
    }
    EXPECT_EQ(bool(x.border), bool(y.border));
    if (x.border) {
      EXPECT_EQ(x.border->width, y.border->width);
    }
    EXPECT_EQ(x.cursor, y.cursor);
    EXPECT_EQ(x.image_fit, y.image_fit);
    EXPECT_EQ(x.on_right_click.has_value(), y.on_right_click.has_value());
    if (x.on_right_click.has_value()) {
      EXPECT_EQ(*x.on_right_click.como<int>(), *y.on_right_click.como<int>());
    }
    EXPECT_EQ(bool(x.enter), bool(y.enter));
    if (x.enter) {
      EXPECT_EQ(x.enter->key, y.enter->key);
      EXPECT_EQ(x.enter->duration, y.enter->duration);
    }
  }
  EXPECT_EQ(ref.m.nodes.size(), 1u + 30u * 5u);
}

// Frames through retained mounting, whose last list is lent to the splice, equal the same frames
// spliced into a list mounted afresh, field by field: whatever the last frame's copies went
// through after their splice (an animation's alpha and transform, an underlay, a handler or a
// name replaced) and however the placeholders moved between frames (rows added and removed
// above them, a memo gone and come back).
TEST(Memo, CopiesWrittenOverTheLastFrameEqualFreshCopies) {
  auto fila = [](int i) {
    return View::new_()
        .height_px(10)
        .text("fila " + std::to_string(i), 10, kWhite)
        .role(Role::Button)
        .aria_label("fila " + std::to_string(i))
        .on_click(Message(i))
        .animated_enter(std::uint64_t(7000 + i), Duracion::ms(160));
  };
  struct Paso {
    int antes;        // plain rows above the memos
    bool without_third;  // the third memo left out
  };
  auto arbol = [&](const Paso& p) {
    std::vector<View> v;
    for (int i = 0; i < p.antes; ++i) v.push_back(View::new_().height_px(12).text("llano", 10, kWhite));
    for (int j = 0; j < 5; ++j) {
      if (p.without_third && j == 2) continue;
      v.push_back(View::new_().height_px(40).memo(MemoNode{share<View()>([&fila, j] {
                                                                std::vector<View> filas;
                                                                for (int i = 0; i < 4; ++i) filas.push_back(fila(10 * j + i));
                                                                return View::new_()
                                                                    .flex_direction(platform::layout::FlexDirection::column)
                                                                    .children(std::move(filas));
                                                              }),
                                                              std::uint64_t(500 + j), 1}));
    }
    return View::new_().flex_direction(platform::layout::FlexDirection::column).children(std::move(v));
  };
  auto& ts = qc_fixture::typesetter();
  MemoRegistry reg;
  quandor_layout::LayoutTree retained_tree;
  std::optional<retenido::RetainedLayout> retenido;
  std::optional<Mounted> previo;
  const std::vector<Paso> pasos = {{0, false}, {0, false}, {2, false}, {1, true}, {1, false}, {3, false}, {3, false}};
  for (std::size_t f = 0; f < pasos.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f));
    View raiz = arbol(pasos[f]);
    std::vector<memo::MemoRecord> records;
    memo::take_memo_builders(raiz, records);
    auto r = retenido::mount_incremental_reciclando(retained_tree, std::move(raiz), std::exchange(retenido, std::nullopt),
                                                    std::exchange(previo, std::nullopt));
    retenido = std::move(r.retained);
    MemoFrame a;
    a.m = std::move(r.mounted);
    a.l = *retained_tree.compute_with_measure_reciclando(a.m.root, 400, 300, medicion::standard_measure(a.m, ts),
                                                          std::nullopt);
    memo::splice_memos(std::move(records), a.m, a.l, reg, ts);
    EXPECT_TRUE(a.m.earlier.empty());
    const MemoFrame b = memo_frame(arbol(pasos[f]), reg);  // the same entries: the sources are shared

    ASSERT_EQ(a.m.nodes.size(), b.m.nodes.size());
    for (std::size_t i = 0; i < a.m.nodes.size(); ++i) {
      SCOPED_TRACE("node " + std::to_string(i));
      const MountedNode& x = a.m.nodes[i];
      const MountedNode& y = b.m.nodes[i];
      EXPECT_EQ(x.subtree_end, y.subtree_end);
      EXPECT_EQ(x.memo_key, y.memo_key);
      const auto rx = a.l.get(x.layout_id), ry = b.l.get(y.layout_id);
      ASSERT_EQ(rx.has_value(), ry.has_value());
      if (rx) { EXPECT_TRUE(rx->x == ry->x && rx->y == ry->y && rx->w == ry->w && rx->h == ry->h); }
      // The mounted nodes are each pipeline's own; the copies come from the same entries.
      const bool copy = x.layout_id >= kMax - 1000;
      EXPECT_EQ(copy, y.layout_id >= kMax - 1000);
      if (!copy) continue;
      EXPECT_EQ(x.layout_id, y.layout_id);
      EXPECT_EQ(x.text, y.text);
      EXPECT_EQ(x.painter, y.painter);
      EXPECT_TRUE(x.on_click.mismo(y.on_click));
      ASSERT_EQ(x.semantics.has_value(), y.semantics.has_value());
      if (x.semantics) {
        EXPECT_EQ(x.semantics->label, y.semantics->label);
        EXPECT_EQ(x.semantics->role, y.semantics->role);
      }
      EXPECT_EQ(x.rare, y.rare);
      EXPECT_EQ(x.underlay, y.underlay);
      EXPECT_EQ(x.alpha, y.alpha);
      EXPECT_EQ(x.radius, y.radius);
      EXPECT_EQ(x.background, y.background);
      EXPECT_EQ(x.clip, y.clip);
    }
    // What a frame does to its copies after the splice, as animations and heroes do.
    for (std::size_t i = 0; i < a.m.nodes.size(); ++i) {
      MountedNode& n = a.m.nodes[i];
      if (!n.semantics) continue;
      if (i % 5 == 0) n.alpha = 0.5f;
      if (i % 5 == 1) n.rare_mut().transform = Affine::translate(3, 0);
      if (i % 5 == 2) n.underlay = std::make_shared<const Scene>();
      if (i % 5 == 3) n.on_click = Message(99);
      if (i % 5 == 4) n.semantics->label = std::make_shared<const std::string>("otro");
    }
    previo = std::move(a.m);
  }
}
