// Retained mounting: which engine nodes survive a frame and which are dirtied, by table of
// frame-to-frame changes; the measure signature; the recycled storage.
#include "quandor_compositor/render/retenido.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "fixture.hpp"

using namespace quandor_compositor;
using retenido::RetainedLayout;

namespace {

// Each value but Base names one departure from the Base tree, so a table row pairing Base with
// another value isolates the effect of that single change.
enum class Var { Base, Background, Text, GainChild, Swap, Intrinsic, Spans, Colour };

// root(0) [ A text(1), B row(2) [ C swatch(3), D text(4) ], F intrinsic leaf(5), G text(6) ]
View tree_of(Var v) {
  View swatch = View::new_().width_px(12).height_px(12).background(v == Var::Background ? Color{1, 0, 0, 1}
                                                                                         : Color{0, 0, 1, 1});
  View label = View::new_().text(v == Var::Text ? "fondo 2" : "fondo", 13, v == Var::Colour ? Color{1, 0, 0, 1} : kWhite);
  // Swapping keeps the row at two children, so the child counts of the whole tree equal Base's and
  // only the contents at positions 3 and 4 trade places.
  std::vector<View> row = v == Var::Swap ? kids(std::move(label), std::move(swatch)) : kids(std::move(swatch), std::move(label));
  // A third child shifts every later mounted index by one and makes the counts differ from Base's,
  // which rules out reuse.
  if (v == Var::GainChild) row.push_back(View::new_().width_px(4).height_px(4));
  View g = View::new_().text("pie", 12, kWhite);
  if (v == Var::Spans) g = std::move(g).text_spans({bold_span()});
  return View::new_().width_px(300).height_px(200).children(
      kids(View::new_().text("Capas", 14, kWhite), View::new_().gap_px(4).children(std::move(row)),
           View::new_().intrinsic_size({v == Var::Intrinsic ? 40.0f : 30.0f, 20}), std::move(g)));
}

// Mounts a frame and lays it out at 300×200. The layout pass matters as much as the mount: it
// leaves the engine nodes clean, so flags found after the next mount were set by that mount. The
// previous frame's records are moved in, and the caller goes on with the returned ones.
retenido::RetainedMount mount_and_layout(quandor_layout::LayoutTree& tree, View v, std::optional<RetainedLayout> ret,
                                           std::optional<Mounted> prev) {
  auto r = retenido::mount_incremental_reciclando(tree, std::move(v), std::move(ret), std::move(prev));
  auto& ts = qc_fixture::typesetter();
  auto l = tree.compute_with_measure_reciclando(r.mounted.root, 300, 200, medicion::standard_measure(r.mounted, ts),
                                                std::nullopt);
  EXPECT_TRUE(l.has_value());
  return r;
}

// Gives mounted indices instead of engine ids, so that expectations can be written in the
// numbering of tree_of. Each layout_id must still exist in this tree's engine, since the answer is
// dereferenced directly.
std::set<std::size_t> dirty_nodes(const quandor_layout::LayoutTree& tree, const Mounted& m) {
  std::set<std::size_t> out;
  for (std::size_t i = 0; i < m.nodes.size(); ++i)
    if (*tree.engine().dirty({m.nodes[i].layout_id})) out.insert(i);
  return out;
}

}  // namespace

TEST(Retenido, TheFirstFrameCreatesEveryEngineNode) {
  quandor_layout::LayoutTree tree;
  auto r = retenido::mount_incremental_reciclando(tree, tree_of(Var::Base), std::nullopt, std::nullopt);
  EXPECT_FALSE(r.reused);
  EXPECT_EQ(r.mounted.nodes.size(), 7u);
  EXPECT_EQ(tree.engine().size(), 7u);
  // Counts stand in mounted order, each parent before its children: the root has 4, A none, the
  // row B 2, and the four leaves after it none.
  EXPECT_EQ(r.retained.child_counts, (std::vector<std::size_t>{4, 0, 2, 0, 0, 0, 0}));
  ASSERT_EQ(r.retained.ids.size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_EQ(r.retained.ids[i], r.mounted.nodes[i].layout_id);
  EXPECT_EQ(r.retained.root, r.mounted.root);
}

TEST(Retenido, SecondFrameReuseAndDirtyNodesByChange) {
  struct Case {
    const char* name;
    Var first, second;
    bool reused;
    // A change that affects layout also dirties the ancestors. A new text in D (4) therefore gives
    // {0, 2, 4}: the leaf, its row and the root, while siblings stay clean.
    std::set<std::size_t> dirty;  // mounted indices, when reused
  };
  // Background and text colour dirty nothing because layout doesn't read them. Spans is paired
  // with itself to show that a text with spans is dirtied even when the tree is the same, as it
  // has no signature to compare. The last row's empty set isn't checked, since nothing is reused
  // there.
  const Case cases[] = {
      {"unchanged", Var::Base, Var::Base, true, {}},
      {"background only", Var::Base, Var::Background, true, {}},
      {"text colour only", Var::Base, Var::Colour, true, {}},
      {"one text", Var::Base, Var::Text, true, {0, 2, 4}},
      {"intrinsic size of a leaf", Var::Base, Var::Intrinsic, true, {0, 5}},
      {"children swapped, counts equal", Var::Base, Var::Swap, true, {0, 2, 3, 4}},
      {"span text, every frame", Var::Spans, Var::Spans, true, {0, 6}},
      {"a gained child", Var::Base, Var::GainChild, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quandor_layout::LayoutTree tree;
    auto one = mount_and_layout(tree, tree_of(c.first), std::nullopt, std::nullopt);
    // Ids and engine size are copied here because the next mount takes over the first frame's
    // records and changes the same engine.
    const std::vector<NodeId> old_ids = one.retained.ids;
    const std::size_t engine_nodes = tree.engine().size();
    // No layout follows this mount; computing one would clear the very flags that are compared
    // below.
    auto two = retenido::mount_incremental_reciclando(tree, tree_of(c.second), std::move(one.retained),
                                                      std::move(one.mounted));
    EXPECT_EQ(two.reused, c.reused);
    if (c.reused) {
      EXPECT_EQ(tree.engine().size(), engine_nodes);  // nothing created
      EXPECT_EQ(two.retained.ids, old_ids);
      for (std::size_t i = 0; i < two.mounted.nodes.size(); ++i) EXPECT_EQ(two.mounted.nodes[i].layout_id, old_ids[i]);
      EXPECT_EQ(dirty_nodes(tree, two.mounted), c.dirty);
    } else {
      // Without reuse the old engine nodes must all be gone. Together with the size check this
      // shows that the engine holds the new frame's nodes and no leftovers.
      for (NodeId id : old_ids) EXPECT_FALSE(tree.engine().contains({id}));
      EXPECT_EQ(tree.engine().size(), two.mounted.nodes.size());
      for (std::size_t i = 0; i < two.mounted.nodes.size(); ++i) EXPECT_EQ(two.retained.ids[i], two.mounted.nodes[i].layout_id);
    }
  }
}

TEST(Retenido, MeasureSignatureFollowsWhatMeasuringReads) {
  // Mounts the view alone in a tree of its own and signs its root node. The intrinsic size is
  // looked up in the mounted side map by layout id, and a null pointer stands for a node that has
  // none.
  const auto sig = [](View v) {
    quandor_layout::LayoutTree tree;
    Mounted m = montaje::mount(tree, std::move(v));
    const auto it = m.intrinsic_sizes.find(m.nodes[0].layout_id);
    return retenido::measure_sig_of(m.nodes[0], it == m.intrinsic_sizes.end() ? nullptr : &it->second);
  };
  const auto base = [] { return View::new_().text("Capa 1", 13, kWhite); };
  // Three kinds of answer are told apart: 0 for a view without text and also for one with text
  // runs, no value for spans, and a nonzero number for plain text.
  EXPECT_EQ(sig(View::new_()), std::optional<std::uint64_t>(0));
  EXPECT_EQ(sig(base().text_runs({{0, 2, RunBrush{1, 0, 0, 1}}})), std::optional<std::uint64_t>(0));
  EXPECT_EQ(sig(base().text_spans({bold_span()})), std::nullopt);
  ASSERT_TRUE(sig(base()).has_value());
  // Were a plain text to sign as 0, it would look the same as a node without text, and gaining or
  // losing the text would pass for no change.
  EXPECT_NE(*sig(base()), 0u);
  EXPECT_EQ(sig(base()), sig(base()));

  struct Case {
    const char* name;
    View v;
    // True when the signature must equal that of the base text: colour and line decorations leave
    // the measured size alone, while the other rows change what measuring reads.
    bool same;
  };
  Case cases[] = {
      {"colour", View::new_().text("Capa 1", 13, Color{1, 0, 0, 1}), true},
      {"underline", base().underline(true), true},
      {"strikethrough", base().strikethrough(true), true},
      {"content", View::new_().text("Capa 2", 13, kWhite), false},
      {"size", View::new_().text("Capa 1", 14, kWhite), false},
      {"family", base().font_family("Noto Sans"), false},
      {"weight", base().font_weight(700), false},
      {"letter spacing", base().letter_spacing(1), false},
      {"stretch", base().font_stretch(75), false},
      {"features", base().font_features("liga=0"), false},
      {"no wrap", base().no_wrap(true), false},
      {"ellipsis", base().ellipsis(1), false},
      {"intrinsic size", base().intrinsic_size({10, 10}), false},
  };
  // The reference is mutable because each view is moved into sig, so a case can be used only once.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sig(std::move(c.v)) == sig(base()), c.same);
  }
}

TEST(Retenido, RecycledStorageAndAlternatingLists) {
  quandor_layout::LayoutTree tree;
  auto one = mount_and_layout(tree, tree_of(Var::Base), std::nullopt, std::nullopt);
  // The hash seed serves as a mark of the map's identity: finding it again in the second frame
  // shows that the map was handed on.
  const auto seed = one.mounted.text_measures.hash_function().seed;
  // Moving a vector keeps its buffer, so this address can be followed from frame to frame. It is
  // only compared, never read through.
  const auto* counts_storage = one.retained.child_counts.data();
  auto two = retenido::mount_incremental_reciclando(tree, tree_of(Var::Base), std::move(one.retained),
                                                    std::move(one.mounted));
  EXPECT_EQ(two.mounted.text_measures.hash_function().seed, seed);
  EXPECT_EQ(two.retained.spare_child_counts.data(), counts_storage);  // the old list is the spare
  // The two count lists take turns: frame one's buffer is the spare in frame two and is filled
  // again as the current list in frame three.
  auto three = retenido::mount_incremental_reciclando(tree, tree_of(Var::Base), std::move(two.retained),
                                                      std::move(two.mounted));
  EXPECT_EQ(three.retained.child_counts.data(), counts_storage);  // and current again

  // A list grown far beyond the live size is given back.
  Mounted big;
  big.nodes.reserve(1000);
  auto four = retenido::mount_incremental_reciclando(tree, tree_of(Var::Base), std::nullopt, std::move(big));
  EXPECT_EQ(four.mounted.nodes.size(), 7u);
  // The bound is four times the 7 live nodes, far below the 1000 reserved above.
  EXPECT_LE(four.mounted.nodes.capacity(), 28u);
}

namespace {

using Filas = std::vector<int>;

// root [ column [ header, row… (an enter key each; every third holds a text) ], footer… ]
View lista(const Filas& filas, int pies = 1, bool fixed_height = true) {
  std::vector<View> k;
  k.push_back(View::new_().text("Capas", 14, kWhite));
  for (int f : filas) {
    // The enter key identifies the row from frame to frame, so row 3 has key 103 wherever it
    // stands in the list.
    View row = View::new_().height_px(20).animated_enter(std::uint64_t(100 + f), Duracion::ms(160));
    // Rows differ in the number of nodes they hold: row 3 brings a text child and row 4 doesn't,
    // so keeping or dropping a row has to handle its whole subtree.
    if (f % 3 == 0) row = std::move(row).children(kids(View::new_().text("fila " + std::to_string(f), 12, kWhite)));
    k.push_back(std::move(row));
  }
  std::vector<View> raiz;
  raiz.push_back(View::new_().flex_direction(platform::layout::FlexDirection::column).children(std::move(k)));
  for (int p = 0; p < pies; ++p) raiz.push_back(View::new_().text("pie", 12, kWhite));
  View v = View::new_().width_px(300).flex_direction(platform::layout::FlexDirection::column);
  // Without the fixed height the root's height follows from its content, which is what the
  // measuring test needs.
  if (fixed_height) v = std::move(v).height_px(2000);
  return std::move(v).children(std::move(raiz));
}

// Lays the mounted tree out at 300×2000 and returns one box per node in mounted order, so two
// trees can be compared without their engine ids agreeing. A node absent from the layout shows up
// as a box of −1s.
std::vector<quandor_layout::Rect> cajas(quandor_layout::LayoutTree& tree, const Mounted& m) {
  auto l = tree.compute_with_measure_reciclando(m.root, 300, 2000,
                                                medicion::standard_measure(m, qc_fixture::typesetter()), std::nullopt);
  EXPECT_TRUE(l.has_value());
  std::vector<quandor_layout::Rect> out;
  for (const auto& n : m.nodes) out.push_back(l ? l->get(n.layout_id).value_or(quandor_layout::Rect{-1, -1, -1, -1})
                                                : quandor_layout::Rect{});
  return out;
}

}  // namespace

// Where only a keyed list changed, the rows that stay keep their engine nodes, the others come
// and go, nothing leaks, and the layout equals a fresh mount's; any other change of shape, or a
// key repeated in the old list, mounts everything anew.
TEST(Retenido, KeyedListsKeepTheRowsThatStay) {
  // The upper end is excluded: rango(0, 5) gives rows 0 to 4.
  const auto rango = [](int a, int b) {
    Filas f;
    for (int i = a; i < b; ++i) f.push_back(i);
    return f;
  };
  const auto plus = [](Filas a, const Filas& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* name;
    Filas first, second;
    // The first frame has one footer throughout, so 2 here adds an unkeyed child to the root
    // besides the change in the rows.
    int pies_second;
    bool kept;
  };
  const Case cases[] = {
      {"rows hidden in the middle (a fold)", rango(0, 20), plus(rango(0, 5), rango(10, 20)), 1, true},
      {"rows shown again (an unfold)", plus(rango(0, 5), rango(10, 20)), rango(0, 20), 1, true},
      {"a row at the front", rango(1, 8), rango(0, 8), 1, true},
      {"a row at the end", rango(0, 8), rango(0, 9), 1, true},
      {"reordered, one gone", rango(0, 10), plus(Filas{3, 1, 2, 0}, rango(5, 10)), 1, true},
      {"every row another", rango(0, 6), rango(20, 24), 1, true},
      {"all rows gone", rango(0, 6), Filas{}, 1, true},
      {"a key repeated among the new rows", rango(0, 4), Filas{0, 0, 1, 2, 3}, 1, true},
      {"a key repeated among the old rows", Filas{0, 0, 1, 2}, rango(0, 2), 1, false},
      {"an unkeyed child gained as well", rango(0, 8), rango(0, 5), 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quandor_layout::LayoutTree tree;
    auto one = retenido::mount_incremental_reciclando(tree, lista(c.first), std::nullopt, std::nullopt);
    (void)cajas(tree, one.mounted);
    std::map<std::uint64_t, NodeId> old_rows;  // enter key → the row's engine node
    // A key that occurs twice keeps the later node here, which does no harm because the case with
    // repeated old keys doesn't consult this map.
    for (const auto& n : one.mounted.nodes)
      if (n.raro().enter) old_rows[n.raro().enter->key] = n.layout_id;
    const std::vector<NodeId> old_ids = one.retained.ids;
    auto two = retenido::mount_incremental_reciclando(tree, lista(c.second, c.pies_second), std::move(one.retained),
                                                      std::move(one.mounted));
    // False even where rows are kept: the flag tells whether the whole shape was taken over, and
    // here the list itself changed.
    EXPECT_FALSE(two.reused);
    const auto got = cajas(tree, two.mounted);
    quandor_layout::LayoutTree fresh_tree;
    Mounted fresh = montaje::mount(fresh_tree, lista(c.second, c.pies_second));
    // The fresh tree has no earlier state, so a stale box left on a kept engine node would show as
    // a difference.
    EXPECT_EQ(got, cajas(fresh_tree, fresh));
    // For the fold, 31 nodes become 24: rows 5 to 9 leave, and with them the texts of rows 6 and
    // 9.
    EXPECT_EQ(tree.engine().size(), two.mounted.nodes.size());
    ASSERT_EQ(two.retained.ids.size(), two.mounted.nodes.size());
    for (std::size_t i = 0; i < two.mounted.nodes.size(); ++i) EXPECT_EQ(two.retained.ids[i], two.mounted.nodes[i].layout_id);
    if (c.kept) {
      EXPECT_EQ(two.mounted.root, old_ids.front());
      std::set<std::uint64_t> seen;
      for (const auto& n : two.mounted.nodes) {
        if (!n.raro().enter) continue;
        const auto it = old_rows.find(n.raro().enter->key);
        // Only the first new row with a given key is expected to have the old node. With new rows
        // 0, 0, 1, 2, 3 the second 0 is passed over, since one engine node can't stand in two
        // places.
        if (it != old_rows.end() && seen.insert(it->first).second) {
          EXPECT_EQ(n.layout_id, it->second);
        }
      }
    } else {
      for (NodeId id : old_ids) EXPECT_FALSE(tree.engine().contains({id}));
    }
    // And back: the first frame's layout again.
    auto three = retenido::mount_incremental_reciclando(tree, lista(c.first), std::move(two.retained),
                                                        std::move(two.mounted));
    // Returning to the first list runs each change in the opposite direction on a tree that has
    // already been altered once.
    quandor_layout::LayoutTree back_tree;
    Mounted back = montaje::mount(back_tree, lista(c.first));
    EXPECT_EQ(cajas(tree, three.mounted), cajas(back_tree, back));
    EXPECT_EQ(tree.engine().size(), three.mounted.nodes.size());
  }
}

// A measure in a tree kept from the last one equals a measure in a fresh tree, call after call.
TEST(Retenido, ARetainedMeasureEqualsAFreshOne) {
  const auto rango = [](int a, int b) {
    Filas f;
    for (int i = a; i < b; ++i) f.push_back(i);
    return f;
  };
  struct Case {
    Filas filas;
    int pies;
  };
  // The order is part of the test: the same list twice, rows leaving the front and returning, a
  // second footer, no rows at all, then more rows than before.
  const Case cases[] = {{rango(0, 20), 1}, {rango(0, 20), 1}, {rango(5, 20), 1}, {rango(0, 20), 1},
                        {rango(0, 3), 2},  {Filas{}, 1},      {rango(0, 40), 1}};
  // Declared outside the loop so that each call starts from the state the previous one left.
  medicion::MedidorRetenido medidor;
  for (std::size_t k = 0; k < std::size(cases); ++k) {
    const auto& c = cases[k];
    // Each measure consumes its view, so the list is built twice.
    EXPECT_EQ(medidor.alto(lista(c.filas, c.pies, false), 300), medicion::measured_height(lista(c.filas, c.pies, false), 300))
        << "call " << k;
  }
}
