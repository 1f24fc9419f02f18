#pragma once
// Hero transitions: a keyed node whose layout rectangle changes between two frames travels
// from its old rectangle to the new one through its transform.
#include <cstdint>
#include <span>
#include <unordered_map>
#include <unordered_set>

#include "quandor_compositor/anim.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"

namespace quandor_compositor {

namespace hero {

struct Tween {
  quandor_layout::Rect from;
  Easing easing = anim::linear;
  Instant start;
  Duracion duration;
};

// Applied about the centre of `current`, makes it cover `previous`.
Affine back_transform(const quandor_layout::Rect& current, const quandor_layout::Rect& previous);

}  // namespace hero

class HeroRegistry {
 public:
  static HeroRegistry new_() { return {}; }
  // Sets the transforms of the travelling nodes; true while a tween still runs.
  bool reconcile(std::span<MountedNode> nodes, const quandor_layout::ComputedLayout& layout, Instant now);
  // Visiting only `heroes`, the indices in list order of the nodes with a hero spec.
  bool reconcile(std::span<MountedNode> nodes, const quandor_layout::ComputedLayout& layout, Instant now,
                 const std::vector<std::size_t>* heroes);

  std::unordered_map<std::uint64_t, quandor_layout::Rect> last_rects;
  std::unordered_map<std::uint64_t, hero::Tween> tweens;

 private:
  std::unordered_set<std::uint64_t> seen_;  // working set, kept for its capacity
};

}  // namespace quandor_compositor
