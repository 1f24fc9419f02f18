#include "quandor_compositor/ripple.hpp"

#include <algorithm>
#include <cmath>

#include "quandor_compositor/render/geometria.hpp"

namespace quandor_compositor {

float Splash::raw(Instant now) const {
  if (anim::is_zero(duration)) return 1.0f;
  return std::min(anim::secs_f32(anim::elapsed(start, now)) / anim::secs_f32(duration), 1.0f);
}

bool Splash::done(Instant now) const { return anim::reached(anim::elapsed(start, now), duration); }

void RippleRegistry::trigger(std::uint64_t key, float x, float y, Color color, Duracion duration, Instant now) {
  splashes.push_back(Splash{now, duration, anim::ease_out_cubic, key, color, x, y});
}

bool RippleRegistry::paint(Scene& scene, std::span<const MountedNode> nodes,
                           const quandor_layout::ComputedLayout& layout, Instant now) {
  std::erase_if(splashes, [&](const Splash& s) { return s.done(now); });
  if (splashes.empty()) return false;
  for (const Splash& s : splashes) {
    auto node = std::find_if(nodes.begin(), nodes.end(),
                             [&](const MountedNode& n) { return n.raro().ripple && n.raro().ripple->key == s.key; });
    if (node == nodes.end()) continue;
    const auto r = layout.get(node->layout_id);
    if (!r || !(r->w > 0) || !(r->h > 0)) continue;
    const double x0 = r->x, y0 = r->y, x1 = double(r->x) + r->w, y1 = double(r->y) + r->h;
    const double cx = x0 + s.x, cy = y0 + s.y;
    double reach = 0;
    for (auto [px, py] : {std::pair{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}})
      reach = std::max(reach, std::hypot(px - cx, py - cy));
    const float t = s.raw(now);
    const double radius = double(s.easing ? s.easing(t) : t) * reach;
    if (!(radius > 0)) continue;
    const float opacity = s.color.a * (1.0f - t);
    if (!(opacity > 0)) continue;
    const auto clip = geometria::node_rrect(x0, y0, x1, y1, node->radius, node->raro().corner_radii, 0);
    scene.push_layer(BlendMode{}, 1.0f, Affine::identity(), clip, platform::scene::Fill::NonZero);
    scene.fill(platform::scene::Fill::NonZero, Affine::identity(), Color{s.color.r, s.color.g, s.color.b, opacity},
               std::nullopt, platform::scene::Ellipse{{cx, cy}, radius, radius});
    scene.pop_layer();
  }
  return true;
}

}  // namespace quandor_compositor
