#include "quandor_compositor/render/retenido.hpp"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/sys.hpp"
#include "quandor_compositor/render/memo.hpp"
#include "render/hash64.hpp"

namespace quandor_compositor::retenido {

void view_child_counts(const View& view, std::vector<std::size_t>& out) {
  out.push_back(view.kids.size());
  for (const auto& k : view.kids) view_child_counts(k, out);
}

std::optional<std::uint64_t> measure_sig_of(const MountedNode& node, const IntrinsicSize* intrinsic) {
  const auto& t = node.text;
  if (t && t->spans) return std::nullopt;
  const bool measured = t && !t->runs;
  if (!measured && !intrinsic) return 0;
  detail::Hash64 h;
  h.u8(measured ? 1 : 0);
  if (measured) {
    h.str(t->text);
    h.opt(t->max_lines, [&](std::uint32_t v) { h.u32(v); });
    h.opt(t->family, [&](const std::string& f) { h.str(f); });
    h.str(t->font_features);
    h.str(t->font_variations);
    for (float f : {t->size, t->weight, t->line_height, t->letter_spacing, t->word_spacing, t->stretch}) h.f32(f);
    for (bool b : {t->italic, t->ellipsis, t->no_wrap, t->break_anywhere}) h.u8(b);
    h.u8(t->align);
  }
  h.u8(intrinsic ? 1 : 0);
  if (intrinsic) {
    h.f32(intrinsic->w);
    h.f32(intrinsic->h);
  }
  return h.finish();
}

void intercambiar_retenido(RetainedLayout& r, std::vector<std::size_t>&& child_counts,
                           std::vector<std::optional<std::uint64_t>>&& measure_sigs) {
  r.spare_child_counts = std::move(r.child_counts);
  r.child_counts = std::move(child_counts);
  r.spare_measure_sigs = std::move(r.measure_sigs);
  r.measure_sigs = std::move(measure_sigs);
}

namespace {
struct KeyHash {
  std::size_t operator()(const ViewKey& k) const noexcept {
    std::uint64_t z = k.valor ^ (std::uint64_t(k.tipo) << 56) ^ 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return std::size_t(z ^ (z >> 31));
  }
};
}  // namespace

namespace {

const IntrinsicSize* intrinsic_of(const Mounted& m, const MountedNode& n) {
  if (m.intrinsic_sizes.empty()) return nullptr;
  const auto it = m.intrinsic_sizes.find(n.layout_id);
  return it == m.intrinsic_sizes.end() ? nullptr : &it->second;
}

// Storage grown far beyond the live size is given back (more than four times, at least 1).
void shrink_nodes(std::vector<MountedNode>& nodes) {
  const std::size_t live = std::max<std::size_t>(nodes.size(), 1);
  if (nodes.capacity() <= 4 * live) return;
  std::vector<MountedNode> smaller;
  smaller.reserve(2 * live);
  for (auto& n : nodes) smaller.push_back(std::move(n));
  nodes.swap(smaller);
}

// A node's identity: its memo key, else its enter animation's key (tagged apart), else none.
ViewKey key_of(const View& v) {
  if (!v.rare) return {};
  if (v.rare->memo) return {1, v.rare->memo->key};
  if (v.rare->enter) return {2, v.rare->enter->key};
  return {};
}

// The child counts and keys as mounting sees them: a memo placeholder mounts none of its
// declared children, so the lists have one entry per mounted node.
void mounted_shape(const View& view, std::vector<std::size_t>& counts, std::vector<ViewKey>& keys) {
  keys.push_back(key_of(view));
  if (view.rare && view.rare->memo) {
    counts.push_back(0);
    return;
  }
  counts.push_back(view.kids.size());
  for (const auto& k : view.kids) mounted_shape(k, counts, keys);
}

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// Subtree sizes of a preorder list of child counts; false when the list is not one tree.
bool subtree_sizes(const std::vector<std::size_t>& counts, std::vector<std::size_t>& out) {
  out.assign(counts.size(), 1);
  std::vector<std::pair<std::size_t, std::size_t>> open;  // node, children still to come
  for (std::size_t i = 0; i < counts.size(); ++i) {
    if (i > 0 && open.empty()) return false;
    open.emplace_back(i, counts[i]);
    while (!open.empty() && open.back().second == 0) {
      const std::size_t done = open.back().first;
      open.pop_back();
      if (!open.empty()) {
        out[open.back().first] += out[done];
        --open.back().second;
      }
    }
  }
  return open.empty();
}

// Which node of the last frame each node of this one takes over, top down. Children of a
// parent whose count is the same pair up in order. Where the count changed, the children must
// be told apart by their keys: those with a key pair with the old child of that key, those
// without pair in order when there are as many as before (otherwise nothing is paired and the
// whole tree is mounted anew). A pair of the same shape takes over the whole subtree; another
// is paired the same way inside. New children are mounted anew, old ones left over are freed:
// a fold or an insertion in a keyed list keeps every other row's nodes.
struct Matching {
  const std::vector<std::size_t>& counts_v;
  const std::vector<ViewKey>& keys_v;
  const std::vector<std::size_t>& counts_n;
  const std::vector<ViewKey>& keys_n;
  std::vector<std::size_t> old_sizes, new_sizes;
  std::vector<std::size_t> old_of;  // per new node: its old index, or kNone
  std::vector<char> reparent;       // per new node: its list of children changed
  std::vector<char> used;         // per old node: taken over
  std::unordered_map<ViewKey, std::size_t, KeyHash> by_key;

  Matching(const std::vector<std::size_t>& cv, const std::vector<ViewKey>& kv,
                 const std::vector<std::size_t>& cn, const std::vector<ViewKey>& kn)
      : counts_v(cv), keys_v(kv), counts_n(cn), keys_n(kn) {}

  bool prepare() {
    if (counts_v.empty() || counts_n.empty()) return false;
    if (!subtree_sizes(counts_v, old_sizes) || !subtree_sizes(counts_n, new_sizes)) return false;
    old_of.assign(counts_n.size(), kNone);
    reparent.assign(counts_n.size(), 0);
    used.assign(counts_v.size(), 0);
    return match(0, 0);
  }

  bool same_shape_as(std::size_t o, std::size_t n) const {
    return old_sizes[o] == new_sizes[n] &&
           std::equal(counts_v.begin() + std::ptrdiff_t(o), counts_v.begin() + std::ptrdiff_t(o + old_sizes[o]),
                      counts_n.begin() + std::ptrdiff_t(n));
  }

  bool pair_up(std::size_t o, std::size_t n) {
    if (!same_shape_as(o, n)) return match(o, n);
    for (std::size_t k = 0; k < new_sizes[n]; ++k) {
      old_of[n + k] = o + k;
      used[o + k] = 1;
    }
    return true;
  }

  bool match(std::size_t o, std::size_t n) {
    old_of[n] = o;
    used[o] = 1;
    const std::size_t a = counts_v[o], b = counts_n[n];
    std::vector<std::size_t> hv, hn;
    hv.reserve(a);
    hn.reserve(b);
    for (std::size_t c = o + 1, k = 0; k < a; ++k, c += old_sizes[c]) hv.push_back(c);
    for (std::size_t c = n + 1, k = 0; k < b; ++k, c += new_sizes[c]) hn.push_back(c);
    if (a == b) {
      for (std::size_t k = 0; k < a; ++k)
        if (!pair_up(hv[k], hn[k])) return false;
      return true;
    }
    reparent[n] = 1;
    std::vector<std::size_t> unkeyed_v, unkeyed_n;
    by_key.clear();
    for (std::size_t c : hv) {
      if (!keys_v[c].tipo) unkeyed_v.push_back(c);
      else if (!by_key.emplace(keys_v[c], c).second) return false;  // a repeated key
    }
    for (std::size_t c : hn)
      if (!keys_n[c].tipo) unkeyed_n.push_back(c);
    if (unkeyed_v.size() != unkeyed_n.size()) return false;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    pairs.reserve(b);
    for (std::size_t c : hn) {
      if (!keys_n[c].tipo) continue;
      const auto it = by_key.find(keys_n[c]);
      if (it == by_key.end()) continue;
      pairs.emplace_back(it->second, c);
      by_key.erase(it);  // a key repeated among the new children pairs once
    }
    for (std::size_t k = 0; k < unkeyed_v.size(); ++k) pairs.emplace_back(unkeyed_v[k], unkeyed_n[k]);
    for (const auto& [pv, pn] : pairs)
      if (!pair_up(pv, pn)) return false;
    return true;
  }
};

void mark_dirty(platform::layout::Tree& engine, NodeId id) {
  if (auto d = engine.mark_dirty(platform::layout::NodeKey{id}); !d)
    platform::sys::fatal("layout node: " + d.error().message);
}

// The previous list lends its storage; clear() keeps the list's storage and the maps' seeds.
Mounted take_previous_storage(std::optional<Mounted>&& previous, const std::vector<ViewKey>& keys) {
  Mounted m;
  if (previous) {
    m = std::move(*previous);
    // With memo placeholders to splice, the last frame's nodes go to the splice instead of
    // being freed here: their kept copies mostly hold what the splice would write.
    if (std::any_of(keys.begin(), keys.end(), [](const ViewKey& k) { return k.tipo == 1; }))
      m.nodes.swap(m.earlier);
    else
      m.earlier.clear();
    m.nodes.clear();
    m.text_measures.clear();
    m.intrinsic_sizes.clear();
    m.root = 0;
  }
  return m;
}

// The same shape: every node keeps its engine node, dirtied where its measure changed.
void mount_same_shape(quandor_layout::LayoutTree& tree, View&& view, Mounted& m, RetainedLayout& r,
                      std::vector<std::optional<std::uint64_t>>& sigs) {
  m.root = montaje::mount_recursive(tree, std::move(view), m.nodes, m.text_measures, m.intrinsic_sizes,
                                    std::span<const NodeId>(r.ids), r.child_stack);
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    const auto& n = m.nodes[i];
    const auto sig = measure_sig_of(n, intrinsic_of(m, n));
    const auto& old = i < r.measure_sigs.size() ? r.measure_sigs[i] : std::optional<std::uint64_t>{};
    if (!sig || !old || *sig != *old) mark_dirty(tree.engine(), n.layout_id);
    sigs.push_back(sig);
  }
}

// Keyed lists changed: the paired nodes keep their engine nodes, the new ones are made, the
// old ones no one took over are freed.
void mount_paired(quandor_layout::LayoutTree& tree, View&& view, Mounted& m, RetainedLayout& r,
                  const Matching& pairs, std::size_t count, std::vector<std::optional<std::uint64_t>>& sigs) {
  auto& engine = tree.engine();
  std::vector<NodeId> previous_ids(count);
  for (std::size_t i = 0; i < count; ++i)
    previous_ids[i] = pairs.old_of[i] == kNone ? memo::kFirstSyntheticId : r.ids[pairs.old_of[i]];
  m.root = montaje::mount_recursive(tree, std::move(view), m.nodes, m.text_measures, m.intrinsic_sizes,
                                    std::span<const NodeId>(previous_ids), r.child_stack);
  if (m.nodes.size() != count) platform::sys::fatal("layout node: mounted list and shape differ");
  // A kept parent whose children changed takes the new list (which dirties it) before the
  // old nodes that no one took over are freed, parents first, so each is a root by then.
  std::vector<platform::layout::NodeKey> children;
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    if (!pairs.reparent[i]) continue;
    children.clear();
    for (std::size_t j = i + 1; j < m.nodes[i].subtree_end; j = m.nodes[j].subtree_end)
      children.push_back({m.nodes[j].layout_id});
    if (auto s = engine.set_children({m.nodes[i].layout_id}, children); !s)
      platform::sys::fatal("layout node: " + s.error().message);
  }
  for (std::size_t o = 0; o < r.ids.size(); ++o)
    if (!pairs.used[o])
      if (auto d = engine.remove({r.ids[o]}); !d) platform::sys::fatal("layout node: " + d.error().message);
  for (std::size_t i = 0; i < m.nodes.size(); ++i) {
    const auto& n = m.nodes[i];
    const auto sig = measure_sig_of(n, intrinsic_of(m, n));
    if (const std::size_t o = pairs.old_of[i]; o != kNone) {
      const auto& old = r.measure_sigs[o];
      if (!sig || !old || *sig != *old) mark_dirty(engine, n.layout_id);
    }
    sigs.push_back(sig);
  }
  r.ids.clear();
  for (const auto& n : m.nodes) r.ids.push_back(n.layout_id);
}

// Any other change: the tree is cleared and mounted anew.
void mount_anew(quandor_layout::LayoutTree& tree, View&& view, Mounted& m, RetainedLayout& r,
                std::vector<std::optional<std::uint64_t>>& sigs) {
  tree.clear();
  m.root = montaje::mount_recursive(tree, std::move(view), m.nodes, m.text_measures, m.intrinsic_sizes, std::nullopt,
                                    r.child_stack);
  r.ids.clear();
  r.ids.reserve(m.nodes.size());
  for (const auto& n : m.nodes) {
    r.ids.push_back(n.layout_id);
    sigs.push_back(measure_sig_of(n, intrinsic_of(m, n)));
  }
}

}  // namespace

RetainedMount mount_incremental_reciclando(quandor_layout::LayoutTree& tree, View view,
                                             std::optional<RetainedLayout> retained,
                                             std::optional<Mounted> previous) {
  const bool had_retained = retained.has_value();
  RetainedLayout r = retained ? std::move(*retained) : RetainedLayout{};

  std::vector<std::size_t> counts = std::move(r.spare_child_counts);
  std::vector<ViewKey> keys = std::move(r.spare_keys);
  counts.clear();
  keys.clear();
  mounted_shape(view, counts, keys);
  const bool same_shape = had_retained && r.child_counts == counts;
  // Another shape: where only keyed lists changed, the subtrees that kept theirs keep their nodes.
  std::optional<Matching> pairs;
  if (had_retained && !same_shape && r.ids.size() == r.child_counts.size() &&
      r.measure_sigs.size() == r.child_counts.size() && r.keys.size() == r.child_counts.size()) {
    pairs.emplace(r.child_counts, r.keys, counts, keys);
    if (!pairs->prepare()) pairs.reset();
  }

  Mounted m = take_previous_storage(std::move(previous), keys);
  m.nodes.reserve(counts.size());

  std::vector<std::optional<std::uint64_t>> sigs = std::move(r.spare_measure_sigs);
  sigs.clear();
  sigs.reserve(counts.size());
  r.child_stack.clear();

  if (same_shape) mount_same_shape(tree, std::move(view), m, r, sigs);
  else if (pairs) mount_paired(tree, std::move(view), m, r, *pairs, counts.size(), sigs);
  else mount_anew(tree, std::move(view), m, r, sigs);

  pairs.reset();  // it refers to the lists swapped below
  intercambiar_retenido(r, std::move(counts), std::move(sigs));
  r.spare_keys = std::move(r.keys);
  r.keys = std::move(keys);
  shrink_nodes(m.nodes);
  r.root = m.root;
  return RetainedMount{std::move(m), std::move(r), same_shape};
}

}  // namespace quandor_compositor::retenido
