/*
 * Animates a keyed node from its previous layout rectangle to its new one. Each reconcile compares
 * the node's computed rectangle with the one remembered for its key, starts a tween when they
 * differ, and writes the tween's current transform into the node. It needs the frame's finished
 * layout, and returns true while a tween still has to run.
 */
#include "quandor_compositor/hero.hpp"

#include <algorithm>

namespace quandor_compositor {

// Scales by the size ratio and moves centre to centre, so the scale must be applied about the
// centre of r. For r at x 0, width 100, and o at x 200, width 50: sx is 0.5 and tx is 225 - 50 =
// 175. The floor keeps an empty r from dividing by zero.
Affine hero::back_transform(const quandor_layout::Rect& r, const quandor_layout::Rect& o) {
  const double sx = double(o.w) / std::max(double(r.w), 1e-6);
  const double sy = double(o.h) / std::max(double(r.h), 1e-6);
  const double tx = (double(o.x) + double(o.w) / 2) - (double(r.x) + double(r.w) / 2);
  const double ty = (double(o.y) + double(o.h) / 2) - (double(r.y) + double(r.h) / 2);
  return {sx, 0, 0, sy, tx, ty};
}

bool HeroRegistry::reconcile(std::span<MountedNode> nodes, const quandor_layout::ComputedLayout& layout,
                             Instant now) {
  return reconcile(nodes, layout, now, nullptr);
}

bool HeroRegistry::reconcile(std::span<MountedNode> nodes, const quandor_layout::ComputedLayout& layout, Instant now,
                             const std::vector<std::size_t>* heroes) {
  seen_.clear();
  bool running = false;
  const auto visit = [&](MountedNode& node) {
    if (!node.raro().hero) return;
    const auto r = layout.get(node.layout_id);
    if (!r) return;
    const HeroSpec& spec = *node.raro().hero;
    seen_.insert(spec.key);
    // Must run before last_rects is overwritten below; a key met for the first time has nothing to
    // compare and starts no tween.
    if (auto last = last_rects.find(spec.key); last != last_rects.end() && !(last->second == *r))
      tweens.insert_or_assign(spec.key, hero::Tween{last->second, spec.easing, now, spec.duration});
    if (auto t = tweens.find(spec.key); t != tweens.end()) {
      // A zero duration completes in the frame that starts it instead of showing the old
      // rectangle for one frame.
      const float dur = std::max(anim::secs_f32(t->second.duration), 1e-6f);
      const float p = anim::is_zero(t->second.duration)
                          ? 1.0f
                          : std::min(anim::secs_f32(anim::elapsed(t->second.start, now)) / dur, 1.0f);
      if (p >= 1.0f) {
        if (node.raro().transform) node.rare_mut().transform.reset();
        tweens.erase(t);
      } else {
        const double e = t->second.easing ? t->second.easing(p) : p;
        const Affine b = hero::back_transform(*r, t->second.from);
        const Affine i = Affine::identity();
        // Blends from the old rectangle's transform to identity: at e 0.5, a scale of 0.5 becomes
        // 0.75.
        node.rare_mut().transform = Affine{b.a + (i.a - b.a) * e, b.b + (i.b - b.b) * e, b.c + (i.c - b.c) * e,
                                b.d + (i.d - b.d) * e, b.e + (i.e - b.e) * e, b.f + (i.f - b.f) * e};
        running = true;
      }
    }
    last_rects.insert_or_assign(spec.key, *r);
  };
  if (heroes) {
    for (const std::size_t i : *heroes)
      if (i < nodes.size()) visit(nodes[i]);
  } else {
    for (MountedNode& node : nodes) visit(node);
  }
  // A key repeated in the frame counts once, so a vanished key is never kept by the count.
  if (last_rects.size() != seen_.size()) {
    // Each seen key was stored in last_rects, so equal sizes mean that no key vanished.
    std::erase_if(last_rects, [&](const auto& kv) { return !seen_.contains(kv.first); });
    std::erase_if(tweens, [&](const auto& kv) { return !seen_.contains(kv.first); });
  }
  return running;
}

}  // namespace quandor_compositor
