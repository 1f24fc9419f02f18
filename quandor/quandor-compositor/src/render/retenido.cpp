#include "quandor_compositor/render/retenido.hpp"

#include <span>
#include <string>

#include "platform/sys.hpp"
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

}  // namespace

MontajeRetenido mount_incremental_reciclando(quandor_layout::LayoutTree& tree, View view,
                                             std::optional<RetainedLayout> retained,
                                             std::optional<Mounted> previous) {
  const bool had_retained = retained.has_value();
  RetainedLayout r = retained ? std::move(*retained) : RetainedLayout{};

  std::vector<std::size_t> counts = std::move(r.spare_child_counts);
  counts.clear();
  view_child_counts(view, counts);
  const bool same_shape = had_retained && r.child_counts == counts;

  Mounted m;
  if (previous) {
    m = std::move(*previous);  // clear() keeps the list's storage and the maps' seeds
    m.nodes.clear();
    m.text_measures.clear();
    m.intrinsic_sizes.clear();
    m.root = 0;
  }
  m.nodes.reserve(counts.size());

  std::vector<std::optional<std::uint64_t>> sigs = std::move(r.spare_measure_sigs);
  sigs.clear();
  sigs.reserve(counts.size());
  r.child_stack.clear();

  auto& engine = tree.engine();
  if (same_shape) {
    m.root = montaje::mount_recursive(tree, std::move(view), m.nodes, m.text_measures, m.intrinsic_sizes,
                                      std::span<const NodeId>(r.ids), r.child_stack);
    for (std::size_t i = 0; i < m.nodes.size(); ++i) {
      const auto& n = m.nodes[i];
      const auto sig = measure_sig_of(n, intrinsic_of(m, n));
      const auto& old = i < r.measure_sigs.size() ? r.measure_sigs[i] : std::optional<std::uint64_t>{};
      if (!sig || !old || *sig != *old) {
        if (auto d = engine.mark_dirty(platform::layout::NodeKey{n.layout_id}); !d)
          platform::sys::fatal("layout node: " + d.error().message);
      }
      sigs.push_back(sig);
    }
  } else {
    tree.clear();
    m.root = montaje::mount_recursive(tree, std::move(view), m.nodes, m.text_measures, m.intrinsic_sizes,
                                      std::nullopt, r.child_stack);
    r.ids.clear();
    r.ids.reserve(m.nodes.size());
    for (const auto& n : m.nodes) {
      r.ids.push_back(n.layout_id);
      sigs.push_back(measure_sig_of(n, intrinsic_of(m, n)));
    }
  }

  intercambiar_retenido(r, std::move(counts), std::move(sigs));
  shrink_nodes(m.nodes);
  r.root = m.root;
  return MontajeRetenido{std::move(m), std::move(r), same_shape};
}

}  // namespace quandor_compositor::retenido
