#pragma once
// Over layers and GPU painters: the content drawn in a second pass over the finished frame.
// An over-layer root's subtree and every node's `paint_over` painter go into a scene of their
// own, with the origin moved to the corner of the region the pass covers; GPU painters record
// their own commands. (Redraw step 32 drives this; it owns the region's rounding and the
// scratch texture.)
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"

namespace quandor_compositor::capas {

// (x0, y0, x1, y1) in window coordinates.
using OverBox = std::array<float, 4>;

// The union of what the over pass can touch: every box of each over-layer root's subtree and
// every node with an over painter, each grown by its shadow (3 × blur + spread around the
// offset box), then 8 px on every side. None when there is no such node with a box.
std::optional<OverBox> over_bbox(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout);

// Calls every over painter of a node with a box, in list order, with its box shifted by
// (−ox, −oy). True when at least one ran.
bool paint_over_at(Scene& scene, const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                   Typesetter& ts, float ox, float oy);

// Paints every over-layer root's subtree translated by (−ox, −oy). A root nested inside
// another's subtree is painted right after the enclosing one (the range painter skips it).
// True when at least one was painted. With QUANDOR_DEBUG_OVER, "[over] …" lines on stderr.
bool paint_over_layers_at(Scene& scene, const std::vector<MountedNode>& nodes,
                          const quandor_layout::ComputedLayout& layout, Typesetter& ts,
                          std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target, float ox,
                          float oy);

// Some node has `paint_over` or the over-layer flag.
bool has_over_painter(const std::vector<MountedNode>& nodes);
// Some node has a GPU painter.
bool has_gpu_painter(const std::vector<MountedNode>& nodes);

// Calls every GPU painter of a node with a box, in list order, with its box unshifted and the
// target's size. The handles are the GPU layer's (see GpuPaintTarget). True when one ran.
bool paint_gpu(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout, void* device,
               void* queue, void* encoder, void* target_view, std::uint32_t width, std::uint32_t height);
// The same over `painters`, the indices in list order of the nodes with a GPU painter.
bool paint_gpu(const std::vector<MountedNode>& nodes, const std::vector<std::size_t>& painters,
               const quandor_layout::ComputedLayout& layout, void* device, void* queue, void* encoder,
               void* target_view, std::uint32_t width, std::uint32_t height);

// QUANDOR_DEBUG_OVER set to any valid UTF-8 value (the empty one too); read once.
bool debug_over_enabled();

}  // namespace quandor_compositor::capas
