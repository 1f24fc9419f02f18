#include "quandor_compositor/render/memo.hpp"

#include <algorithm>
#include <iterator>

#include "platform/sys.hpp"
#include "quandor_compositor/render/medicion.hpp"

namespace quandor_compositor::memo {

using quandor_layout::Rect;

namespace {

// The fields of MountedNode held by value, from `alpha` on.
void copy_values(MountedNode& n, const MountedNode& s) {
  n.alpha = s.alpha;
  n.radius = s.radius;
  n.background = s.background;
  n.hover_background = s.hover_background;
  n.over_layer = s.over_layer;
  n.clip = s.clip;
  n.layout_id = s.layout_id;
  n.subtree_end = s.subtree_end;
  n.has_layout_builder = s.has_layout_builder;
  n.memo_key = s.memo_key;
}

// Every field of MountedNode, in its declared order (memo_test checks the record's size), written
// over `n` whatever it held; the text, the rare record, the message and the callables are
// shared, not copied.
void clone_into(MountedNode& n, const MountedNode& s) {
  n.text = s.text;
  n.painter = s.painter;
  n.on_click = s.on_click;
  n.semantics = s.semantics;
  n.rare = s.rare;
  n.underlay = s.underlay;
  copy_values(n, s);
}

// The same fields as clone_into, but a counted pointer already holding the source's is left as
// it is: a copy written over last frame's copy of the same node touches no count.
template <class P>
void equalize(P& a, const P& b) {
  if (a != b) a = b;
}
bool same_semantics(const std::optional<SemanticsSpec>& a, const std::optional<SemanticsSpec>& b) {
  if (!a || !b) return !a && !b;
  return a->checked == b->checked && a->pressed == b->pressed && a->expanded == b->expanded &&
         a->disabled == b->disabled && a->read_only == b->read_only && a->required == b->required &&
         a->hidden == b->hidden && a->focused == b->focused && a->label == b->label &&
         a->description == b->description && a->value == b->value && a->role == b->role;
}
void clone_over(MountedNode& n, const MountedNode& s) {
  equalize(n.text, s.text);
  equalize(n.painter, s.painter);
  if (!n.on_click.mismo(s.on_click)) n.on_click = s.on_click;
  if (!same_semantics(n.semantics, s.semantics)) n.semantics = s.semantics;
  equalize(n.rare, s.rare);
  equalize(n.underlay, s.underlay);
  copy_values(n, s);
}

}  // namespace

MountedNode clone_node(const MountedNode& s) {
  MountedNode n;
  clone_into(n, s);
  return n;
}

void take_memo_builders(View& view, std::vector<MemoRecord>& out) {
  if (view.rare && view.rare->memo && view.rare->memo->builder) {
    auto& m = *view.rare->memo;
    out.push_back(MemoRecord{std::move(m.builder), m.key, m.hash, view.style});
    m.builder = nullptr;
  }
  for (auto& k : view.kids) take_memo_builders(k, out);
}

namespace {

// Memos nested this deep inside one another are left as empty placeholders.
constexpr std::size_t kMaxNesting = 32;

std::optional<std::size_t> placeholder_of(const std::vector<MountedNode>& nodes, std::uint64_t key) {
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].memo_key == key) return i;
  return std::nullopt;
}

// Copies of src[1..n) go right after dst[p]; p's subtree and every later or enclosing node
// shift by n − 1. `on_copy(copy, k)` adjusts each copy before it is inserted.
template <class OnCopy>
void insert_after(std::vector<MountedNode>& dst, std::size_t p, const std::vector<MountedNode>& src, OnCopy&& on_copy) {
  const std::size_t n = src.size();
  if (n <= 1) return;
  for (auto& d : dst)
    if (d.subtree_end > p) d.subtree_end += n - 1;
  std::vector<MountedNode> copies;
  copies.reserve(n - 1);
  for (std::size_t k = 1; k < n; ++k) {
    MountedNode c = clone_node(src[k]);
    c.subtree_end = p + src[k].subtree_end;
    on_copy(c, k);
    copies.push_back(std::move(c));
  }
  dst.insert(dst.begin() + std::ptrdiff_t(p + 1), std::make_move_iterator(copies.begin()),
             std::make_move_iterator(copies.end()));
}

struct Built {
  std::vector<MountedNode> nodes;
  std::vector<Rect> rects;
};

// The wrapper root (the memo's style, the builder's view as its one child) mounted and laid
// out at w × h in `tree`; memos inside it are built the same way and spliced in place.
Built build(quandor_layout::LayoutTree& tree, const MemoRecord& rec, float w, float h, Typesetter& ts,
            std::vector<std::uint64_t>& chain) {
  View wrapper;
  wrapper.style = rec.style;
  wrapper.kids.push_back((*rec.builder)());
  std::vector<MemoRecord> nested;
  take_memo_builders(wrapper.kids.front(), nested);

  tree.clear();
  Mounted m = montaje::mount(tree, std::move(wrapper));
  auto layout = tree.compute_with_measure_reciclando(m.root, w, h, medicion::standard_measure(m, ts), std::nullopt);
  if (!layout) platform::sys::fatal("layout memo: " + layout.error().display());
  const Rect origin = layout->get(m.nodes.front().layout_id).value_or(Rect{});
  Built b;
  b.rects.reserve(m.nodes.size());
  for (const auto& n : m.nodes) {
    const auto r = layout->get(n.layout_id);
    b.rects.push_back(r ? Rect{r->x - origin.x, r->y - origin.y, r->w, r->h} : Rect{});
  }
  b.nodes = std::move(m.nodes);

  chain.push_back(rec.key);
  for (const auto& inner : nested) {
    // A memo inside itself would never end: it stays an empty placeholder.
    if (chain.size() >= kMaxNesting || std::find(chain.begin(), chain.end(), inner.key) != chain.end()) continue;
    const auto p = placeholder_of(b.nodes, inner.key);
    if (!p) continue;
    const Rect at = b.rects[*p];
    quandor_layout::LayoutTree sub;
    Built ib = build(sub, inner, at.w, at.h, ts, chain);
    std::vector<Rect> moved;
    moved.reserve(ib.rects.size());
    for (std::size_t k = 1; k < ib.rects.size(); ++k)
      moved.push_back(Rect{at.x + ib.rects[k].x, at.y + ib.rects[k].y, ib.rects[k].w, ib.rects[k].h});
    insert_after(b.nodes, *p, ib.nodes, [](MountedNode&, std::size_t) {});
    b.rects.insert(b.rects.begin() + std::ptrdiff_t(*p + 1), moved.begin(), moved.end());
  }
  chain.pop_back();
  return b;
}

}  // namespace

namespace {

// The record's entry, built or reused for a placeholder of size `at`.
const MemoEntry& entry_for(MemoRecord& rec, const Rect& at, MemoRegistry& registry, Typesetter& ts,
                           std::vector<std::uint64_t>& chain) {
  auto it = registry.entries.find(rec.key);
  const bool current = it != registry.entries.end() && it->second.hash == rec.hash && it->second.width == at.w &&
                       it->second.height == at.h;
  if (!current) {
    quandor_layout::LayoutTree tree;
    if (it != registry.entries.end()) {
      tree = std::move(it->second.tree);
      registry.entries.erase(it);
    }
    Built b = build(tree, rec, at.w, at.h, ts, chain);
    auto summary = std::make_shared<const MountedSummary>(
        summarize(std::span<const MountedNode>(b.nodes).subspan(std::min<std::size_t>(1, b.nodes.size()))));
    it = registry.entries
             .insert_or_assign(rec.key, MemoEntry{std::move(tree), std::move(b.nodes), std::move(b.rects), rec.hash,
                                                  at.w, at.h, ++registry.generations, std::move(summary)})
             .first;
  }
  rec.builder = nullptr;  // a current entry's builder is dropped uncalled
  return it->second;
}

// One record at a time, each placeholder looked up in the list as the earlier splices left it:
// the reference, kept for frames whose records repeat a key.
void splice_one_by_one(std::vector<MemoRecord>& records, Mounted& mounted, quandor_layout::ComputedLayout& layout,
                       MemoRegistry& registry, Typesetter& ts) {
  NodeId next_id = kFirstSyntheticId;
  std::vector<std::uint64_t> chain;
  for (auto& rec : records) {
    registry.used.insert(rec.key);
    const auto p = placeholder_of(mounted.nodes, rec.key);
    if (!p) continue;
    const auto at = layout.get(mounted.nodes[*p].layout_id);
    if (!at) continue;
    const MemoEntry& e = entry_for(rec, *at, registry, ts, chain);
    insert_after(mounted.nodes, *p, e.nodes, [&](MountedNode& c, std::size_t k) {
      c.layout_id = next_id--;
      const Rect& r = e.rects[k];
      layout.insert(c.layout_id, Rect{at->x + r.x, at->y + r.y, r.w, r.h});
    });
  }
}

// Placeholders by key, from one sorted list (no allocation per key): a key's first one in
// list order.
struct PlaceholdersByKey {
  std::vector<std::pair<std::uint64_t, std::size_t>> sorted;

  PlaceholdersByKey(const std::vector<MountedNode>& nodes, std::size_t expected) {
    sorted.reserve(expected);
    for (std::size_t i = 0; i < nodes.size(); ++i)
      if (nodes[i].memo_key) sorted.emplace_back(*nodes[i].memo_key, i);
    std::sort(sorted.begin(), sorted.end());
  }

  std::optional<std::size_t> find(std::uint64_t key) const {
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair{key, std::size_t{0}});
    if (it == sorted.end() || it->first != key) return std::nullopt;
    return it->second;
  }
};

// What each placeholder of the list receives and how far each original node moves back.
struct SplicePlan {
  struct AtNode {
    const MemoEntry* entry;
    NodeId first_id;
    std::optional<std::size_t> previous_at;  // the key's placeholder in the lent list
  };
  std::vector<std::optional<AtNode>> at_node;
  std::vector<std::size_t> before;  // copies inserted ahead of original index i
  std::size_t total = 0;
};

// Each record's entry is made current and its copies' rectangles are laid out under the
// synthetic ids, in record order.
SplicePlan plan_splice(std::vector<MemoRecord>& records, const Mounted& mounted, quandor_layout::ComputedLayout& layout,
                       MemoRegistry& registry, Typesetter& ts) {
  const auto& nodes = mounted.nodes;
  const std::size_t n = nodes.size();
  const PlaceholdersByKey first(nodes, records.size());
  // The last frame's placeholders by key: their copies follow them in the lent list.
  const PlaceholdersByKey previous(mounted.earlier, 0);

  SplicePlan plan;
  plan.at_node.resize(n);
  plan.before.assign(n + 1, 0);
  NodeId next_id = kFirstSyntheticId;
  std::vector<std::uint64_t> chain;
  for (auto& rec : records) {
    registry.used.insert(rec.key);
    const auto f = first.find(rec.key);
    if (!f) continue;
    const std::size_t p = *f;
    const auto at = layout.get(nodes[p].layout_id);
    if (!at) continue;
    const MemoEntry& e = entry_for(rec, *at, registry, ts, chain);
    if (e.nodes.size() <= 1) continue;
    plan.at_node[p] = SplicePlan::AtNode{&e, next_id, previous.find(rec.key)};
    plan.before[p + 1] += e.nodes.size() - 1;
    plan.total += e.nodes.size() - 1;
    for (std::size_t k = 1; k < e.nodes.size(); ++k) {
      const Rect& r = e.rects[k];
      layout.insert(next_id--, Rect{at->x + r.x, at->y + r.y, r.w, r.h});
    }
  }
  return plan;
}

// The list widened once, in place, from the back: each node moved to its place, each
// placeholder's copies written after it.
void widen_in_place(Mounted& mounted, SplicePlan& plan) {
  auto& nodes = mounted.nodes;
  auto& earlier = mounted.earlier;
  auto& before = plan.before;
  const std::size_t n = nodes.size();
  for (std::size_t i = 1; i <= n; ++i) before[i] += before[i - 1];
  const auto moved_end = [&](std::size_t e) { return e + before[std::min(e, n)]; };

  nodes.resize(n + plan.total);
  auto& runs = mounted.memo_runs;
  for (std::size_t i = n; i-- > 0;) {
    const std::size_t to = i + before[i];  // where original node i ends up
    if (const auto& pl = plan.at_node[i]) {
      runs.push_back(
          {to + 1, to + pl->entry->nodes.size(), *nodes[i].memo_key, pl->entry->generation, pl->entry->summary});
      const auto& src = pl->entry->nodes;
      for (std::size_t k = src.size() - 1; k >= 1; --k) {
        // Written in the slot itself: a copy moved in would cost a second pass over every node.
        // The last frame's node at the same place of the key's copies, moved in first, mostly
        // holds the source's values already (any node would do: every field ends the source's).
        MountedNode& c = nodes[to + k];
        if (pl->previous_at && *pl->previous_at + k < earlier.size()) {
          c = std::move(earlier[*pl->previous_at + k]);
          clone_over(c, src[k]);
        } else {
          clone_into(c, src[k]);
        }
        c.subtree_end = to + src[k].subtree_end;
        c.layout_id = pl->first_id - NodeId(k - 1);
      }
    }
    if (to != i) nodes[to] = std::move(nodes[i]);
    nodes[to].subtree_end = moved_end(nodes[to].subtree_end);
  }
  std::reverse(runs.begin(), runs.end());
}

// With distinct keys every placeholder is a node of the list as mounted and each one's copies
// follow it directly, so the list is widened once, in place, from the back: the same list, ids
// and rectangles as one record at a time, in time linear in the nodes instead of their product
// with the records, and in the storage the list already has.
void splice_at_once(std::vector<MemoRecord>& records, Mounted& mounted, quandor_layout::ComputedLayout& layout,
                    MemoRegistry& registry, Typesetter& ts) {
  SplicePlan plan = plan_splice(records, mounted, layout, registry, ts);
  if (plan.total == 0) return;
  widen_in_place(mounted, plan);
}

}  // namespace

void splice_memos(std::vector<MemoRecord> records, Mounted& mounted, quandor_layout::ComputedLayout& layout,
                  MemoRegistry& registry, Typesetter& ts) {
  struct GiveBack {
    std::vector<MountedNode>& v;
    ~GiveBack() { v.clear(); }  // the lent nodes are freed, the storage kept for the next frame
  } give_back{mounted.earlier};
  mounted.memo_runs.clear();
  if (records.empty()) return;
  registry.used.clear();
  std::vector<std::uint64_t> keys;
  keys.reserve(records.size());
  for (const auto& r : records) keys.push_back(r.key);
  std::sort(keys.begin(), keys.end());
  const bool distinct = std::adjacent_find(keys.begin(), keys.end()) == keys.end();
  if (distinct)
    splice_at_once(records, mounted, layout, registry, ts);
  else
    splice_one_by_one(records, mounted, layout, registry, ts);
  std::erase_if(registry.entries, [&](const auto& kv) { return !registry.used.contains(kv.first); });
}

}  // namespace quandor_compositor::memo
