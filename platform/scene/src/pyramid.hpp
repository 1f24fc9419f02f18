#pragma once
// Successive halvings of a converted image, for sampling it scaled down: each pixel of a level
// is the rounded mean of the 2 × 2 premultiplied pixels under it in the level above (an odd
// side repeats its last row or column, so a level is the halving of the edge-padded image).
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/scene.hpp"

namespace platform::scene::detail {

// Rows of 32-bit premultiplied pixels; the four bytes are averaged alike, whatever their order.
struct PixelView {
  const std::uint32_t* px = nullptr;
  int width = 0, height = 0;
  std::size_t stride = 0;  // in pixels
};

struct PyramidLevel {
  int width = 0, height = 0;
  std::unique_ptr<std::uint32_t[]> px;  // packed rows
  PixelView view() const { return {px.get(), width, height, std::size_t(width)}; }
};

// The levels below `base`, built on demand (level k is the k-th halving, k ≥ 1) and kept up to
// date with it over the rectangles that changed. A level's storage never moves once built.
class Pyramid {
 public:
  // How many halvings there are until both sides are 1 (0 for a 1 × 1 image).
  static int depth(int width, int height);

  // Levels 1..n exist afterwards (n is capped at the depth); false when memory ran out, the
  // levels built before kept.
  bool build(const PixelView& base, int n);
  // The built levels brought up to date with `base` inside `changed` (base pixels; cut to it).
  void update(const PixelView& base, std::span<const PixelRect> changed);

  int built() const { return int(levels_.size()); }
  const PyramidLevel& level(int k) const { return levels_[std::size_t(k - 1)]; }
  PyramidLevel& level(int k) { return levels_[std::size_t(k - 1)]; }
  void clear() { levels_.clear(); }

 private:
  std::vector<PyramidLevel> levels_;
};

// The halving of `src` into `dst` over dst's pixels [x0, x1) × [y0, y1).
void halve(const PixelView& src, std::uint32_t* dst, std::size_t dst_stride, int x0, int y0, int x1, int y1);
// While set, the halving runs its baseline loop only (tests compare the two).
extern std::atomic<bool> halve_baseline_only;

// The sides of level k of a base of w × h (level 0 is the base).
std::pair<int, int> level_size(int w, int h, int k);
// Writes the base's pixels over a rectangle of it into rows of `stride` pixels.
using BaseSource = std::function<void(const PixelRect&, std::uint32_t* dst, std::size_t stride)>;
// Level k's pixels over `r` (level pixels, inside it) into `dst`, made from the base a few rows
// at a time rather than from the levels above kept whole: the pixels `Pyramid` builds, while
// only a band of the base is ever held.
void level_pixels(int base_w, int base_h, int k, const PixelRect& r, std::uint32_t* dst, std::size_t stride,
                  const BaseSource& base);
// The pixels of level k that a change of the base inside `changed` reaches, rounded out level
// by level as `Pyramid::update` rounds them (empty when it reaches none).
PixelRect level_reach(int base_w, int base_h, int k, const PixelRect& changed);

}  // namespace platform::scene::detail
