#pragma once
// Animation registries driven once per frame by the redraw: enter/exit animations with their
// ghosts (AnimRegistry) and fixed-size animations on the view tree (SizeAnimRegistry).
// Every instant comes from the caller's monotonic clock, so tests drive time exactly.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/view.hpp"

namespace quandor_compositor {

using Instant = std::chrono::steady_clock::time_point;
// The injectable monotonic clock (the runtime's; tests pass a fake one).
using Clock = std::function<Instant()>;

namespace anim {

float linear(float t);

// now − start, never negative.
Duracion elapsed(Instant start, Instant now);
float secs_f32(Duracion d);
// Whole seconds first, then nanoseconds.
bool reached(Duracion elapsed, Duracion duration);
// 1 for a zero duration (the easing is not called), else easing(min(elapsed ÷ duration, 1)).
float eased_progress(Instant start, Duracion duration, Easing easing, Instant now);
inline bool is_zero(Duracion d) { return d.secs == 0 && d.nanos == 0; }

}  // namespace anim

struct AnimValues {
  std::optional<Affine> transform;
  std::optional<float> alpha;
  double radius = 0;
  std::optional<Color> background;
};
// Same presence and bit-for-bit equal numbers; a NaN never equals anything.
bool same_values(const AnimValues& a, const AnimValues& b);

struct AnimEntry {
  AnimValues from, to;
  Instant start;
  Duracion duration;
  Easing easing = anim::linear;
  // The last reconcile that met this key (0: none yet).
  std::uint64_t visto = 0;
  AnimValues value(Instant now) const;
  bool done(Instant now) const;
  // done(now), answered without the clock's arithmetic when an earlier instant was found done
  // with the same start and duration (time since the start only grows): most entries of a long
  // list are settled, and each frame asks every one of them.
  bool done_kept(Instant now);
  bool found_done = false;
  Instant done_seen_at, done_start;
  Duracion done_duration;
  // Where the last reconcile met this key in its order of keyed nodes.
  std::size_t lugar = 0;
  // The memo key of the copies that last met this entry (0: a node outside them).
  std::uint64_t run = 0;
};

struct LiveExit {
  std::optional<Affine> exit_transform;
  Scene scene;
  Instant instant;
  Duracion duration;
  Easing easing = anim::ease_out_cubic;
  float pivot_x = 0, pivot_y = 0;
  bool ghost_underlay = false, hold_opacity = false;
};

struct Ghost {
  std::optional<Affine> exit_transform;
  Scene scene;
  Instant instant;  // start of the exit animation
  Duracion duration;
  Easing easing = anim::ease_out_cubic;
  float pivot_x = 0, pivot_y = 0;
  bool ghost_underlay = false, hold_opacity = false;

  float alpha(Instant now) const;
  std::optional<Affine> xf(Instant now) const;
  bool done(Instant now) const;
};

struct LiveExitNode {
  std::size_t index = 0, subtree_end = 0;
  std::uint64_t key = 0;
  friend bool operator==(const LiveExitNode&, const LiveExitNode&) = default;
};

class AnimRegistry {
 public:
  static constexpr auto kRefresh = std::chrono::milliseconds(120);

  explicit AnimRegistry(Clock reloj = std::chrono::steady_clock::now);
  static AnimRegistry new_(Clock reloj = std::chrono::steady_clock::now) { return AnimRegistry(std::move(reloj)); }

  bool reconcile(std::span<MountedNode> nodes, Instant now);
  void prepare_underlays(std::span<MountedNode> nodes, Instant now);
  // With `keyed`, the indices in list order of every node with an entrance spec (a frame's
  // summary): the same work as over the whole list, visiting only those.
  // With the frame's memo runs as well, copies met whole and unchanged in the last reconcile,
  // every entry of them settled, are passed over whole: their entries are trusted to be as that
  // reconcile left them (outside code that changes an entry in place must pass no runs).
  bool reconcile(std::span<MountedNode> nodes, Instant now, const std::vector<std::size_t>* keyed,
                 std::span<const MemoRun> runs = {});
  void prepare_underlays(std::span<MountedNode> nodes, Instant now, const std::vector<std::size_t>* keyed);
  std::vector<LiveExitNode> live_exit_nodes(std::span<const MountedNode> nodes, Instant now,
                                            const std::vector<std::size_t>* keyed = nullptr) const;
  bool toca_refrescar(std::uint64_t key, Instant now) const;
  void store_live_exit_en(std::uint64_t key, Scene scene, float pivot_x, float pivot_y, const AnimSpec& spec,
                          Instant now);
  void store_live_exit(std::uint64_t key, Scene scene, float pivot_x, float pivot_y, const AnimSpec& spec);
  bool replay_ghosts(Scene& scene, Instant now, float width, float height) const;
  void clear_exits();

  // Outside code may add entries; only reconcile and clear take them away (the order it keeps
  // points into this map).
  std::unordered_map<std::uint64_t, AnimEntry> entries;
  std::unordered_map<std::uint64_t, LiveExit> live_exits;
  std::unordered_map<std::uint64_t, Ghost> ghosts;
  std::unordered_map<std::uint64_t, std::uint64_t> content_keys;
  std::vector<std::uint64_t> underlay_keys;

 private:
  void make_ghost(std::uint64_t key, LiveExit&& exit, Instant now);
  // One reconcile's counts, and its stages.
  struct Paso;
  bool restart_for_content(const AnimSpec& spec, Instant now);
  AnimEntry& entry_in_order(Paso& p, const AnimSpec& spec, const AnimValues& current, bool& quiet);
  bool count_met(Paso& p, AnimEntry& e, std::uint64_t run);
  bool visit(Paso& p, MountedNode& node, std::uint64_t run);
  void visit_keyed(Paso& p, std::span<MountedNode> nodes, const std::vector<std::size_t>& keyed,
                   std::span<const MemoRun> runs);
  void drop_unmet(const Paso& p);

  Clock clock_;
  // Counts the reconciles: an entry met in this one carries its number, so a frame marks what
  // it saw without a set of every key.
  std::uint64_t frame_ = 0;
  // The keyed nodes of the last reconcile in list order with their entries; trusted only while
  // `entries` has the size that reconcile left (outside code may change the public map).
  // A copy of the registry starts without it: its pointers are the original's.
  struct Orden {
    std::vector<std::pair<std::uint64_t, AnimEntry*>> v;
    Orden() = default;
    Orden(const Orden&) {}
    Orden(Orden&&) noexcept = default;
    Orden& operator=(const Orden&) {
      v.clear();
      return *this;
    }
    Orden& operator=(Orden&&) noexcept = default;
  };
  Orden orden_, new_order_;
  std::size_t size_ = 0;
  // Per memo key, the copies its last reconcile met: their generation, that reconcile's number
  // and instant, how many keyed nodes they hold and whether each was left as it was.
  struct RunState {
    std::uint64_t generation = 0, cuadro = 0;
    std::size_t count = 0;
    Instant since;
    bool quiet = false;
    bool passed = false;  // passed over whole in that reconcile
  };
  std::unordered_map<std::uint64_t, RunState> runs_;
  // Per-frame working sets, kept for their capacity.
  std::unordered_set<std::uint64_t> kept_, cancel_;
};

// ---- size animations ----

struct SizeAnimEntry {
  float from_w = 0, from_h = 0, to_w = 0, to_h = 0;
  Easing easing = anim::ease_out_cubic;
  Instant start;
  Duracion duration;
  std::pair<float, float> value(Instant now) const;
  bool done(Instant now) const;
};

class SizeAnimRegistry {
 public:
  static SizeAnimRegistry new_() { return {}; }
  void clear() { entries.clear(); }
  bool is_animating(std::uint64_t key, Instant now) const;

  std::unordered_map<std::uint64_t, SizeAnimEntry> entries;
  std::unordered_set<std::uint64_t> distinct_;  // working set of reconcile_size_anim
};

namespace anim {
// Rewrites the fixed pixel sizes of the keyed views below `root` (inclusive); true while
// some size animation still runs.
bool reconcile_size_anim(View& root, SizeAnimRegistry& registry, Instant now);
bool reconcile_size_anim_inner(View& view, SizeAnimRegistry& registry, Instant now,
                               std::vector<std::uint64_t>& seen);
}  // namespace anim

}  // namespace quandor_compositor
