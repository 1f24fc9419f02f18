#pragma once
// One pass over a frame's mounted list for everything the frame's later walks look for: the
// nodes that carry each rarely used feature, by index in list order. A walk that visits only
// those does what a walk over the whole list does, since every other node is passed over.
#include <cstddef>
#include <span>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"

namespace quandor_compositor {

struct MountedSummary {
  std::vector<std::size_t> enter;          // an entrance or exit animation
  std::vector<std::size_t> hero;           // a hero transition
  std::vector<std::size_t> gpu_painter;
  std::vector<std::size_t> paint_over;     // a painter of the over layer
  std::vector<std::size_t> backdrop_blur;
  std::vector<std::size_t> filters;        // a non-empty filter list
  std::vector<std::size_t> geometry;       // a geometry id, published after the frame
  bool over_layer = false;                 // some node forms an over layer

  friend bool operator==(const MountedSummary&, const MountedSummary&) = default;
};

MountedSummary summarize(std::span<const MountedNode> nodes);
// The same, with each memo run's own summary in place of a pass over its copies.
MountedSummary summarize(std::span<const MountedNode> nodes, std::span<const MemoRun> runs);

}  // namespace quandor_compositor
