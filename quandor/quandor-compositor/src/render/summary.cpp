#include "quandor_compositor/render/summary.hpp"

namespace quandor_compositor {

MountedSummary summarize(std::span<const MountedNode> nodes) {
  MountedSummary s;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const MountedNode& n = nodes[i];
    s.over_layer |= n.over_layer;
    if (!n.rare) continue;  // the defaults carry none of them
    const ViewRare& r = *n.rare;
    if (r.enter) s.enter.push_back(i);
    if (r.hero) s.hero.push_back(i);
    if (r.gpu_painter) s.gpu_painter.push_back(i);
    if (r.paint_over) s.paint_over.push_back(i);
    if (r.backdrop_blur) s.backdrop_blur.push_back(i);
    if (!r.filters.empty()) s.filters.push_back(i);
    if (r.geometry_id) s.geometry.push_back(i);
  }
  return s;
}

}  // namespace quandor_compositor
