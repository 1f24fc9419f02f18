#pragma once
#include <cstddef>
#include <optional>

#include "quandor_compositor/render/montaje.hpp"

namespace quandor_compositor::rango {

// Paints nodes start ≤ j < end into the scene. `transform` is working state: callers pass a
// fresh one per call. Every layer pushed inside the range is popped before returning.
void paint_range(Scene& scene, const std::vector<MountedNode>& mounted, const quandor_layout::ComputedLayout& layout,
                 Typesetter& ts, std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                 std::size_t start, std::size_t end, Affine& transform);
// The same, choosing whether subtrees drawn wholly outside a rectangular clip are skipped (the
// call above skips them); with `cull` off every node is drawn.
void paint_range(Scene& scene, const std::vector<MountedNode>& mounted, const quandor_layout::ComputedLayout& layout,
                 Typesetter& ts, std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target,
                 std::size_t start, std::size_t end, Affine& transform, bool cull);

}  // namespace quandor_compositor::rango
