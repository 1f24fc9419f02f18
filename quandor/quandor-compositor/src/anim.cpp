#include "quandor_compositor/anim.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace quandor_compositor {
namespace anim {

float linear(float t) { return t; }

Duracion elapsed(Instant start, Instant now) {
  if (now <= start) return {};
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
  return {std::uint64_t(ns / 1'000'000'000), std::uint32_t(ns % 1'000'000'000)};
}

float secs_f32(Duracion d) { return float(d.secs) + float(d.nanos) / 1e9f; }

bool reached(Duracion e, Duracion d) {
  if (e.secs != d.secs) return e.secs > d.secs;
  return e.nanos >= d.nanos;
}

float eased_progress(Instant start, Duracion duration, Easing easing, Instant now) {
  if (is_zero(duration)) return 1.0f;
  const float p = std::min(secs_f32(elapsed(start, now)) / secs_f32(duration), 1.0f);
  return easing ? easing(p) : p;
}

}  // namespace anim

namespace {

bool same_f(double a, double b) { return !std::isnan(a) && std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }
bool same_f(float a, float b) { return !std::isnan(a) && std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

template <class T, class Eq>
bool same_opt(const std::optional<T>& a, const std::optional<T>& b, Eq eq) {
  if (a.has_value() != b.has_value()) return false;
  return !a || eq(*a, *b);
}

double lerp(double a, double b, double e) { return a + (b - a) * e; }

Affine lerp_affine(const Affine& a, const Affine& b, double e) {
  return {lerp(a.a, b.a, e), lerp(a.b, b.b, e), lerp(a.c, b.c, e),
          lerp(a.d, b.d, e), lerp(a.e, b.e, e), lerp(a.f, b.f, e)};
}

AnimValues values_of(const MountedNode& n) { return {n.raro().transform, n.alpha, n.radius, n.background}; }

void write_values(MountedNode& n, const AnimValues& v) {
  if (!(n.raro().transform == v.transform)) n.rare_mut().transform = v.transform;
  n.alpha = v.alpha;
  n.radius = v.radius;
  n.background = v.background;
}

}  // namespace

bool same_values(const AnimValues& a, const AnimValues& b) {
  auto eq_aff = [](const Affine& x, const Affine& y) {
    return same_f(x.a, y.a) && same_f(x.b, y.b) && same_f(x.c, y.c) && same_f(x.d, y.d) && same_f(x.e, y.e) &&
           same_f(x.f, y.f);
  };
  auto eq_col = [](const Color& x, const Color& y) {
    return same_f(x.r, y.r) && same_f(x.g, y.g) && same_f(x.b, y.b) && same_f(x.a, y.a);
  };
  return same_opt(a.transform, b.transform, eq_aff) &&
         same_opt(a.alpha, b.alpha, [](float x, float y) { return same_f(x, y); }) && same_f(a.radius, b.radius) &&
         same_opt(a.background, b.background, eq_col);
}

AnimValues AnimEntry::value(Instant now) const {
  const double e = anim::eased_progress(start, duration, easing, now);
  AnimValues v;
  if (from.transform)
    v.transform = lerp_affine(*from.transform, to.transform.value_or(Affine::identity()), e);
  else if (to.transform)
    v.transform = lerp_affine(Affine::identity(), *to.transform, e);
  if (from.alpha)
    v.alpha = float(lerp(*from.alpha, to.alpha.value_or(1.0f), e));
  else if (to.alpha)
    v.alpha = float(lerp(1.0, *to.alpha, e));
  v.radius = lerp(from.radius, to.radius, e);
  if (from.background && to.background) {
    const Color& a = *from.background;
    const Color& b = *to.background;
    v.background = Color{float(lerp(a.r, b.r, e)), float(lerp(a.g, b.g, e)), float(lerp(a.b, b.b, e)),
                         float(lerp(a.a, b.a, e))};
  } else {
    v.background = to.background;
  }
  return v;
}

bool AnimEntry::done(Instant now) const { return anim::reached(anim::elapsed(start, now), duration); }

bool AnimEntry::done_kept(Instant now) {
  if (found_done && now >= done_seen_at && start == done_start && duration == done_duration) return true;
  if (!done(now)) return false;
  found_done = true;
  done_seen_at = now;
  done_start = start;
  done_duration = duration;
  return true;
}

bool Ghost::done(Instant now) const { return anim::reached(anim::elapsed(instant, now), duration); }

float Ghost::alpha(Instant now) const {
  if (hold_opacity) return done(now) ? 0.0f : 1.0f;
  if (anim::is_zero(duration)) return 0.0f;
  return 1.0f - anim::eased_progress(instant, duration, easing, now);
}

std::optional<Affine> Ghost::xf(Instant now) const {
  if (!exit_transform) return std::nullopt;
  const double e = anim::eased_progress(instant, duration, easing, now);
  const Affine& x = *exit_transform;
  const double a = lerp(1, x.a, e), b = lerp(0, x.b, e), c = lerp(0, x.c, e), d = lerp(1, x.d, e);
  const double tx = lerp(0, x.e, e), ty = lerp(0, x.f, e);
  const double px = pivot_x, py = pivot_y;
  // L·(p' − p) + p + t
  return Affine{a, b, c, d, px - (a * px + c * py) + tx, py - (b * px + d * py) + ty};
}

AnimRegistry::AnimRegistry(Clock reloj) : clock_(std::move(reloj)) {}

void AnimRegistry::make_ghost(std::uint64_t key, LiveExit&& x, Instant now) {
  ghosts.insert_or_assign(key, Ghost{x.exit_transform, std::move(x.scene), now, x.duration, x.easing, x.pivot_x,
                                     x.pivot_y, x.ghost_underlay, x.hold_opacity});
}

bool AnimRegistry::reconcile(std::span<MountedNode> nodes, Instant now) { return reconcile(nodes, now, nullptr); }

struct AnimRegistry::Paso {
  Instant now;
  std::uint64_t cuadro;
  std::size_t distinct_count = 0, vistas = 0;
  std::size_t desfase = 0;  // added to vistas modulo 2^64: the place in the last order
  bool running = false;
};

// Whether a content key that changed restarts the entrance; the live exit it had goes to a ghost.
bool AnimRegistry::restart_for_content(const AnimSpec& spec, Instant now) {
  const std::uint64_t key = spec.key;
  kept_.insert(key);
  auto [it, fresh] = content_keys.try_emplace(key, *spec.content_key);
  if (fresh || it->second == *spec.content_key) return false;
  it->second = *spec.content_key;
  if (auto le = live_exits.find(key); le != live_exits.end()) {
    LiveExit x = std::move(le->second);
    live_exits.erase(le);
    x.exit_transform = spec.exit_transform;
    x.ghost_underlay = spec.ghost_underlay;
    x.hold_opacity = spec.hold_opacity;
    make_ghost(key, std::move(x), now);
  }
  return true;
}

// The key's entry, made when it has none, and its place in the next frame's order. The keys come
// in the last frame's order while the list keeps its shape: the entry met at this place then is
// this key's, without a lookup. Where rows were taken out or put in (a fold, an insertion) the
// order goes on from the place the next known key held.
AnimEntry& AnimRegistry::entry_in_order(Paso& p, const AnimSpec& spec, const AnimValues& current, bool& quiet) {
  const std::uint64_t key = spec.key;
  AnimEntry* previous = nullptr;
  const std::size_t where = p.vistas + p.desfase;
  if (where < orden_.v.size() && orden_.v[where].first == key) previous = orden_.v[where].second;
  auto it = previous ? entries.end() : entries.find(key);
  if (it != entries.end() && it->second.visto != p.cuadro) p.desfase = it->second.lugar - p.vistas;
  ++p.vistas;
  if (!previous && it == entries.end()) {
    AnimEntry e;
    if (spec.animate_in) {
      e.from = {spec.from_transform ? spec.from_transform : current.transform, 0.0f, current.radius,
                current.background};
      e.to = current;
      e.start = p.now;
      e.duration = spec.duration;
      e.easing = spec.easing;
    } else {
      e.from = e.to = current;
      e.start = p.now;
      e.duration = {};
      e.easing = anim::linear;
    }
    it = entries.emplace(key, std::move(e)).first;
    quiet = false;
  }
  AnimEntry& e = previous ? *previous : it->second;
  new_order_.v.emplace_back(key, &e);
  e.lugar = new_order_.v.size() - 1;
  return e;
}

// Counts the entry as met in this frame, once; whether that left it as it was. An entry of other
// copies met here: those can no longer be passed over as they were, and when they were this
// frame they already counted it.
bool AnimRegistry::count_met(Paso& p, AnimEntry& e, std::uint64_t run) {
  bool quiet = true, counted = false;
  if (e.run && e.run != run) {
    if (auto r = runs_.find(e.run); r != runs_.end()) {
      r->second.quiet = false;
      counted = r->second.cuadro == p.cuadro && r->second.passed;
    }
    quiet = false;
  }
  e.run = run;
  if (e.visto != p.cuadro) {
    e.visto = p.cuadro;
    if (!counted) ++p.distinct_count;
  } else {
    quiet = false;
  }
  return quiet;
}

// Whether the node's visit left its entry and the node as they were (the entry settled, the
// values unchanged, its key met once in the frame); `run` is the memo key of the copies it
// belongs to, 0 outside them.
bool AnimRegistry::visit(Paso& p, MountedNode& node, std::uint64_t run) {
  if (!node.raro().enter) return true;
  const AnimSpec& spec = *node.raro().enter;
  bool quiet = !spec.animate_out && !spec.content_key;
  bool restart = false;
  if (spec.animate_out) {
    kept_.insert(spec.key);
    cancel_.insert(spec.key);
  } else if (spec.content_key) {
    restart = restart_for_content(spec, p.now);
  }
  const AnimValues current = values_of(node);
  AnimEntry& e = entry_in_order(p, spec, current, quiet);
  quiet = count_met(p, e, run) && quiet;
  bool unchanged = false;
  if (restart) {
    e.from = {spec.from_transform ? spec.from_transform : current.transform,
              spec.fade_in ? std::optional<float>(0.0f) : current.alpha, current.radius, current.background};
    e.to = current;
    e.start = p.now;
    e.duration = spec.duration;
    e.easing = spec.easing;
  } else if (!same_values(current, e.to)) {
    e.from = e.value(p.now);
    e.to = current;
    e.start = p.now;
    e.duration = spec.duration;
    e.easing = spec.easing;
  } else {
    unchanged = true;
  }
  const bool settled = e.done_kept(p.now);
  if (settled) {
    // The node already holds the values it settled on (compared bit for bit just above).
    if (!unchanged) write_values(node, e.to);
  } else {
    write_values(node, e.value(p.now));
    p.running = true;
  }
  return quiet && unchanged && !restart && settled;
}

// Memo copies that were met whole and quiet in the last reconcile, and are the same copies now,
// would be visited to no effect: each would find its entry settled at the values the node holds.
// They are passed over as a whole; their entries count as met.
void AnimRegistry::visit_keyed(Paso& p, std::span<MountedNode> nodes, const std::vector<std::size_t>& ks,
                               std::span<const MemoRun> runs) {
  const bool trusted = entries.size() == size_;
  std::size_t r = 0;
  for (std::size_t k = 0; k < ks.size();) {
    const std::size_t i = ks[k];
    if (i >= nodes.size()) {
      ++k;
      continue;
    }
    while (r < runs.size() && runs[r].end <= i) ++r;
    if (r == runs.size() || runs[r].begin > i) {
      visit(p, nodes[i], 0);
      ++k;
      continue;
    }
    const MemoRun& run = runs[r++];
    std::size_t stop = k;  // the keyed nodes of this run: [k, stop)
    while (stop < ks.size() && ks[stop] < run.end) ++stop;
    RunState& st = runs_[run.key];
    if (trusted && st.quiet && st.generation == run.generation && st.cuadro + 1 == p.cuadro && !(p.now < st.since)) {
      st.cuadro = p.cuadro;
      st.passed = true;
      p.distinct_count += st.count;
      k = stop;
      continue;
    }
    bool quiet = true;
    for (std::size_t j = k; j < stop; ++j)
      if (ks[j] < nodes.size()) quiet &= visit(p, nodes[ks[j]], run.key);
    st = RunState{run.generation, p.cuadro, stop - k, p.now, quiet && stop > k, false};
    k = stop;
  }
  std::erase_if(runs_, [&](const auto& kv) { return kv.second.cuadro != p.cuadro; });
}

// Drops what the frame did not meet: entries, content keys, and live exits (to ghosts); ghosts
// cancelled or done go too.
void AnimRegistry::drop_unmet(const Paso& p) {
  // Every seen key has an entry, so equal counts of entries and distinct seen keys mean
  // there is nothing to drop; a key repeated in the frame is counted once.
  if (entries.size() != p.distinct_count)
    std::erase_if(entries, [&](const auto& kv) {
      if (kv.second.visto == p.cuadro) return false;
      const auto run = kv.second.run ? runs_.find(kv.second.run) : runs_.end();
      return run == runs_.end() || run->second.cuadro != p.cuadro || !run->second.passed;
    });
  // Every entry met stays (pointers into the map survive its growth): next frame's order.
  std::swap(orden_.v, new_order_.v);
  size_ = entries.size();
  // The entries left are those seen.
  if (!content_keys.empty())
    std::erase_if(content_keys, [&](const auto& kv) { return !entries.contains(kv.first); });
  for (auto it = live_exits.begin(); it != live_exits.end();) {
    if (kept_.contains(it->first)) {
      ++it;
      continue;
    }
    make_ghost(it->first, std::move(it->second), p.now);
    it = live_exits.erase(it);
  }
  std::erase_if(ghosts, [&](const auto& kv) { return cancel_.contains(kv.first) || kv.second.done(p.now); });
}

bool AnimRegistry::reconcile(std::span<MountedNode> nodes, Instant now, const std::vector<std::size_t>* keyed,
                             std::span<const MemoRun> runs) {
  kept_.clear();
  cancel_.clear();
  Paso p{now, ++frame_};
  // Entries taken away from outside since the last frame: the order kept then may name some gone.
  if (entries.size() < size_) orden_.v.clear();
  new_order_.v.clear();
  if (keyed) {
    visit_keyed(p, nodes, *keyed, runs);
  } else {
    for (MountedNode& node : nodes) visit(p, node, 0);
  }
  drop_unmet(p);
  return p.running || !ghosts.empty();
}

void AnimRegistry::prepare_underlays(std::span<MountedNode> nodes, Instant now) {
  prepare_underlays(nodes, now, nullptr);
}

void AnimRegistry::prepare_underlays(std::span<MountedNode> nodes, Instant now, const std::vector<std::size_t>* keyed) {
  underlay_keys.clear();
  if (ghosts.empty()) return;
  const platform::geometry::Rect big{-1'000'000, -1'000'000, 1'000'000, 1'000'000};
  const auto visit = [&](MountedNode& node) {
    if (!node.raro().enter || !node.raro().enter->content_key) return;
    auto g = ghosts.find(node.raro().enter->key);
    if (g == ghosts.end() || !g->second.ghost_underlay) return;
    const float a = g->second.alpha(now);
    if (!(a > 0)) return;
    auto scene = std::make_shared<Scene>();
    scene->push_layer(BlendMode{}, std::min(a, 1.0f), Affine::identity(), big);
    scene->append(g->second.scene, g->second.xf(now));
    scene->pop_layer();
    node.underlay = std::move(scene);
    underlay_keys.push_back(node.raro().enter->key);
  };
  if (keyed) {
    for (const std::size_t i : *keyed)
      if (i < nodes.size()) visit(nodes[i]);
  } else {
    for (MountedNode& node : nodes) visit(node);
  }
}

std::vector<LiveExitNode> AnimRegistry::live_exit_nodes(std::span<const MountedNode> nodes, Instant now,
                                                       const std::vector<std::size_t>* keyed) const {
  std::vector<LiveExitNode> out;
  const auto visit = [&](std::size_t i) {
    const auto& spec = nodes[i].raro().enter;
    if (!spec || !(spec->content_key || spec->animate_out)) return;
    if (toca_refrescar(spec->key, now)) out.push_back({i, nodes[i].subtree_end, spec->key});
  };
  if (keyed) {
    for (const std::size_t i : *keyed)
      if (i < nodes.size()) visit(i);
  } else {
    for (std::size_t i = 0; i < nodes.size(); ++i) visit(i);
  }
  return out;
}

bool AnimRegistry::toca_refrescar(std::uint64_t key, Instant now) const {
  if (live_exits.empty()) return true;
  auto it = live_exits.find(key);
  if (it == live_exits.end()) return true;
  return now - it->second.instant >= kRefresh;
}

void AnimRegistry::store_live_exit_en(std::uint64_t key, Scene scene, float pivot_x, float pivot_y,
                                      const AnimSpec& spec, Instant now) {
  live_exits.insert_or_assign(key, LiveExit{spec.exit_transform, std::move(scene), now, spec.duration, spec.easing,
                                            pivot_x, pivot_y, spec.ghost_underlay, spec.hold_opacity});
}

void AnimRegistry::store_live_exit(std::uint64_t key, Scene scene, float pivot_x, float pivot_y,
                                   const AnimSpec& spec) {
  store_live_exit_en(key, std::move(scene), pivot_x, pivot_y, spec, clock_());
}

bool AnimRegistry::replay_ghosts(Scene& scene, Instant now, float width, float height) const {
  for (const auto& [key, g] : ghosts) {
    if (std::find(underlay_keys.begin(), underlay_keys.end(), key) != underlay_keys.end()) continue;
    float a;
    if (g.hold_opacity) {
      if (g.done(now)) continue;
      a = 1;
    } else {
      a = anim::is_zero(g.duration) ? 0.0f : 1.0f - anim::eased_progress(g.instant, g.duration, g.easing, now);
      if (!(a > 0)) continue;
    }
    scene.push_layer(BlendMode{}, std::clamp(a, 0.0f, 1.0f), Affine::identity(),
                     platform::geometry::Rect{0, 0, double(width), double(height)});
    scene.append(g.scene, g.xf(now));
    scene.pop_layer();
  }
  return !ghosts.empty();
}

void AnimRegistry::clear_exits() {
  ghosts.clear();
  live_exits.clear();
}

// ---- size animations ----

std::pair<float, float> SizeAnimEntry::value(Instant now) const {
  const float e = anim::eased_progress(start, duration, easing, now);
  return {from_w + (to_w - from_w) * e, from_h + (to_h - from_h) * e};
}

bool SizeAnimEntry::done(Instant now) const { return anim::reached(anim::elapsed(start, now), duration); }

bool SizeAnimRegistry::is_animating(std::uint64_t key, Instant now) const {
  auto it = entries.find(key);
  return it != entries.end() && !it->second.done(now);
}

bool anim::reconcile_size_anim_inner(View& view, SizeAnimRegistry& registry, Instant now,
                                     std::vector<std::uint64_t>& seen) {
  bool running = false;
  if (view.rare && view.rare->size_anim) {
    const auto w = view.style.size.width.fixed_px();
    const auto h = view.style.size.height.fixed_px();
    if (w && h) {
      const SizeAnimSpec& spec = *view.rare->size_anim;
      seen.push_back(spec.key);
      auto [it, fresh] = registry.entries.try_emplace(spec.key);
      SizeAnimEntry& e = it->second;
      if (fresh) {
        e = SizeAnimEntry{*w, *h, *w, *h, spec.easing, now, {}};
      } else if (!(e.to_w == *w && e.to_h == *h)) {
        const auto [cw, ch] = e.value(now);
        e = SizeAnimEntry{cw, ch, *w, *h, spec.easing, now, spec.duration};
      }
      const bool done = e.done(now);
      const auto [vw, vh] = done ? std::pair{e.to_w, e.to_h} : e.value(now);
      view.style.size.width = platform::layout::Dimension::px(vw);
      view.style.size.height = platform::layout::Dimension::px(vh);
      running = !done;
    }
  }
  for (View& kid : view.kids) running = reconcile_size_anim_inner(kid, registry, now, seen) || running;
  return running;
}

bool anim::reconcile_size_anim(View& root, SizeAnimRegistry& registry, Instant now) {
  std::vector<std::uint64_t> seen;
  const bool running = reconcile_size_anim_inner(root, registry, now, seen);
  auto& distinct = registry.distinct_;
  distinct.clear();
  distinct.insert(seen.begin(), seen.end());
  if (registry.entries.size() != distinct.size())
    std::erase_if(registry.entries, [&](const auto& kv) { return !distinct.contains(kv.first); });
  return running;
}

}  // namespace quandor_compositor
