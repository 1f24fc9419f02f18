#include "quandor_compositor/render/summary.hpp"

namespace quandor_compositor {

namespace {

void add_node(MountedSummary& s, const MountedNode& n, std::size_t i) {
  s.over_layer |= n.over_layer;
  if (!n.rare) return;  // the defaults carry none of them
  const ViewRare& r = *n.rare;
  if (r.enter) s.enter.push_back(i);
  if (r.hero) s.hero.push_back(i);
  if (r.gpu_painter) s.gpu_painter.push_back(i);
  if (r.paint_over) s.paint_over.push_back(i);
  if (r.backdrop_blur) s.backdrop_blur.push_back(i);
  if (!r.filters.empty()) s.filters.push_back(i);
  if (r.geometry_id) s.geometry.push_back(i);
}

void add_shifted(std::vector<std::size_t>& to, const std::vector<std::size_t>& from, std::size_t at) {
  for (const std::size_t i : from) to.push_back(at + i);
}

}  // namespace

MountedSummary summarize(std::span<const MountedNode> nodes) {
  MountedSummary s;
  for (std::size_t i = 0; i < nodes.size(); ++i) add_node(s, nodes[i], i);
  return s;
}

MountedSummary summarize(std::span<const MountedNode> nodes, std::span<const MemoRun> runs) {
  MountedSummary s;
  std::size_t r = 0;
  for (std::size_t i = 0; i < nodes.size();) {
    while (r < runs.size() && runs[r].end <= i) ++r;
    // A run's copies are the entry's nodes as kept, which its summary was taken over.
    if (r < runs.size() && runs[r].begin == i && runs[r].summary && runs[r].end <= nodes.size() &&
        runs[r].end > runs[r].begin) {
      const MountedSummary& m = *runs[r].summary;
      add_shifted(s.enter, m.enter, i);
      add_shifted(s.hero, m.hero, i);
      add_shifted(s.gpu_painter, m.gpu_painter, i);
      add_shifted(s.paint_over, m.paint_over, i);
      add_shifted(s.backdrop_blur, m.backdrop_blur, i);
      add_shifted(s.filters, m.filters, i);
      add_shifted(s.geometry, m.geometry, i);
      s.over_layer |= m.over_layer;
      i = runs[r++].end;
      continue;
    }
    add_node(s, nodes[i], i);
    ++i;
  }
  return s;
}

}  // namespace quandor_compositor
