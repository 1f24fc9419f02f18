#pragma once
// Blurred rounded rectangles kept from draw to draw: a window's buttons cast the same shadow
// row after row and frame after frame, at places a whole number of pixels apart.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "effects.hpp"

namespace platform::scene::detail {

class ShadowCache {
 public:
  // What blur_fill writes into `t`, taken from an earlier draw whose pixels are the same ones
  // moved by whole pixels (or worked out and kept).
  void fill(const Target& t, const Affine& transform, const Rect& r, double radius, double sigma, Color color,
            BlurScratch& scratch);
  std::size_t size() const { return kept_.size(); }
  void clear();

  // What the cache may hold at most.
  static constexpr std::size_t kMaxBytes = std::size_t{8} << 20, kMaxEntries = 512;

 private:
  struct Key {
    int w = 0, h = 0;
    // The bit patterns of the blur's terms relative to the target's corner, and the colour's.
    std::uint64_t bits[12] = {};
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept;
  };
  struct Kept {
    std::vector<std::uint32_t> px;
    std::uint64_t used = 0;
  };
  std::unordered_map<Key, Kept, KeyHash> kept_;
  std::size_t bytes_ = 0;
  std::uint64_t clock_ = 0;
  void make_room(std::size_t bytes);
};

}  // namespace platform::scene::detail
