#pragma once
// Ink ripples: a disc growing from the pressed point to the farthest corner of the view while
// it fades, clipped to the view's rounded box.
#include <cstdint>
#include <span>
#include <vector>

#include "quandor_compositor/anim.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"

namespace quandor_compositor {

struct Splash {
  Instant start;
  Duracion duration;
  Easing easing = anim::ease_out_cubic;
  std::uint64_t key = 0;
  Color color;
  float x = 0, y = 0;  // relative to the view's top-left corner

  float raw(Instant now) const;
  bool done(Instant now) const;
};

class RippleRegistry {
 public:
  static RippleRegistry new_() { return {}; }
  void trigger(std::uint64_t key, float x, float y, Color color, Duracion duration, Instant now);
  // Drops finished splashes and draws the others; true while any remains.
  bool paint(Scene& scene, std::span<const MountedNode> nodes, const quandor_layout::ComputedLayout& layout,
             Instant now);

  std::vector<Splash> splashes;
};

}  // namespace quandor_compositor
