#include "quandor_compositor/render/capas.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/encoding.hpp"
#include "quandor_compositor/render/rango.hpp"

namespace quandor_compositor::capas {

namespace {

// A comparison with NaN keeps the earlier value.
float smaller(float earlier, float v) { return v < earlier ? v : earlier; }
float greater(float earlier, float v) { return v > earlier ? v : earlier; }

OverBox box_of(const MountedNode& n, const quandor_layout::Rect& r) {
  OverBox b{r.x, r.y, r.x + r.w, r.y + r.h};
  if (n.raro().shadow) {
    const float k = float(3.0 * n.raro().shadow->blur + n.raro().shadow->spread);
    const float dx = float(n.raro().shadow->offset_x), dy = float(n.raro().shadow->offset_y);
    b = {smaller(b[0], b[0] + dx - k), smaller(b[1], b[1] + dy - k), greater(b[2], b[2] + dx + k),
         greater(b[3], b[3] + dy + k)};
  }
  return b;
}

void unir(std::optional<OverBox>& acc, const OverBox& b) {
  if (!acc) {
    acc = b;
    return;
  }
  auto& a = *acc;
  a = {smaller(a[0], b[0]), smaller(a[1], b[1]), greater(a[2], b[2]), greater(a[3], b[3])};
}

}  // namespace

bool debug_over_enabled() {
  static const bool on = [] {
    const char* v = std::getenv("QUANDOR_DEBUG_OVER");
    return v && platform::encoding::valid_utf8(v);
  }();
  return on;
}

std::optional<OverBox> over_bbox(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout) {
  std::optional<OverBox> u;
  std::size_t i = 0;
  while (i < nodes.size()) {
    const MountedNode& n = nodes[i];
    if (n.over_layer) {
      const std::size_t end = std::min(n.subtree_end, nodes.size());
      for (std::size_t j = i; j < end; ++j)
        if (const auto r = layout.get(nodes[j].layout_id)) unir(u, box_of(nodes[j], *r));
      i = std::max(i + 1, n.subtree_end);
      continue;
    }
    if (n.raro().paint_over)
      if (const auto r = layout.get(n.layout_id)) unir(u, box_of(n, *r));
    ++i;
  }
  if (!u) return std::nullopt;
  const auto& b = *u;
  return OverBox{b[0] - 8, b[1] - 8, b[2] + 8, b[3] + 8};
}

bool paint_over_at(Scene& scene, const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                   Typesetter& ts, float ox, float oy) {
  bool ran = false;
  for (const auto& n : nodes) {
    if (!n.raro().paint_over) continue;
    const auto r = layout.get(n.layout_id);
    if (!r) continue;
    (*n.raro().paint_over)(scene, ts, PaintRect{r->x - ox, r->y - oy, r->w, r->h});
    ran = true;
  }
  return ran;
}

bool paint_over_layers_at(Scene& scene, const std::vector<MountedNode>& nodes,
                          const quandor_layout::ComputedLayout& layout, Typesetter& ts,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target, float ox,
                          float oy) {
  const bool debug = debug_over_enabled();
  std::size_t n = 0;
  auto pintar = [&](std::size_t i) {
    const MountedNode& root = nodes[i];
    if (debug) {
      const auto r = layout.get(root.layout_id);
      std::fprintf(stderr, "[over] capa #%zu idx=%zu subtree_end=%zu rect=%s\n", n, i, root.subtree_end,
                   r ? ("Some(" + quandor_layout::debug(*r) + ")").c_str() : "None");
    }
    platform::geometry::Affine xf = platform::geometry::Affine::translate(-double(ox), -double(oy));
    rango::paint_range(scene, nodes, layout, ts, hovered, drop_target, i, std::min(root.subtree_end, nodes.size()), xf);
    ++n;
  };
  std::size_t i = 0;
  while (i < nodes.size()) {
    if (!nodes[i].over_layer) {
      ++i;
      continue;
    }
    const std::size_t end = std::max(i + 1, std::min(nodes[i].subtree_end, nodes.size()));
    pintar(i);
    // The range painter skips nested roots: each is painted right after its enclosing one,
    // in preorder, so a deeper one follows its own parent.
    for (std::size_t j = i + 1; j < end; ++j)
      if (nodes[j].over_layer) pintar(j);
    i = end;
  }
  if (debug) std::fprintf(stderr, "[over] total capas over pintadas: %zu (nodos=%zu)\n", n, nodes.size());
  return n > 0;
}

bool has_over_painter(const std::vector<MountedNode>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const MountedNode& n) { return n.raro().paint_over || n.over_layer; });
}

bool has_gpu_painter(const std::vector<MountedNode>& nodes) {
  return std::any_of(nodes.begin(), nodes.end(), [](const MountedNode& n) { return bool(n.raro().gpu_painter); });
}

namespace {

bool paint_gpu_node(const MountedNode& n, const quandor_layout::ComputedLayout& layout, void* device, void* queue,
                    void* encoder, void* target_view, std::uint32_t width, std::uint32_t height) {
  if (!n.raro().gpu_painter) return false;
  const auto r = layout.get(n.layout_id);
  if (!r) return false;
  (*n.raro().gpu_painter)(
      GpuPaintTarget{device, queue, encoder, target_view, PaintRect{r->x, r->y, r->w, r->h}, width, height});
  return true;
}

}  // namespace

bool paint_gpu(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout, void* device,
               void* queue, void* encoder, void* target_view, std::uint32_t width, std::uint32_t height) {
  bool ran = false;
  for (const auto& n : nodes) ran |= paint_gpu_node(n, layout, device, queue, encoder, target_view, width, height);
  return ran;
}

bool paint_gpu(const std::vector<MountedNode>& nodes, const std::vector<std::size_t>& painters,
               const quandor_layout::ComputedLayout& layout, void* device, void* queue, void* encoder,
               void* target_view, std::uint32_t width, std::uint32_t height) {
  bool ran = false;
  for (const std::size_t i : painters)
    if (i < nodes.size()) ran |= paint_gpu_node(nodes[i], layout, device, queue, encoder, target_view, width, height);
  return ran;
}

}  // namespace quandor_compositor::capas
