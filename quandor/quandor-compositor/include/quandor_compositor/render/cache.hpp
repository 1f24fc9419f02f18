#pragma once
// The repaint cache: a view marks a subtree as a repaint boundary with a stable key; its
// drawing is recorded once into a scene in boundary-local coordinates and appended again,
// moved to the boundary's place, while the hash of everything painting reads of the subtree
// stays the same. Boundaries are taken only where no ancestor opens a layer, transform or
// clip; hovered, drop-target and dynamic ones (custom, over and GPU painters, masks, enter
// animations, heroes, ripples, underlays, sticky nodes) are painted directly.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"

namespace quandor_compositor {

struct CachedBoundary {
  Scene scene;
  std::uint64_t hash = 0;
};

class RepaintCache {
 public:
  RepaintCache() = default;
  void begin_frame() { seen.clear(); }
  void gc();
  void clear();  // drops every recording; the counters go on

  std::unordered_map<std::uint64_t, CachedBoundary> boundaries;
  std::unordered_set<std::uint64_t> seen;
  std::uint64_t hits = 0, misses = 0;  // for the life of the cache
};

namespace cache {

void paint_cached(Scene& scene, const Mounted& mounted, const quandor_layout::ComputedLayout& layout, Typesetter& ts,
                  std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target, RepaintCache& cache);

// The hash of nodes [start, end) relative to the boundary origin (bx, by): layout boxes and
// every attribute painting reads, handlers and semantics excepted.
std::uint64_t boundary_hash(const std::vector<MountedNode>& nodes, const quandor_layout::ComputedLayout& layout,
                            std::size_t start, std::size_t end, float bx, float by);

// Opens a layer, a transform or a clip while painting, or is painted by another pass.
bool forms_layer(const MountedNode& n);
// Its drawing can change while everything the hash reads stays the same.
bool is_dynamic(const MountedNode& n);

}  // namespace cache
}  // namespace quandor_compositor
