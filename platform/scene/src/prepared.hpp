#pragma once
// Levels of an image's halvings made ahead of the frames that draw it, and the one way a level
// is made from the image (a rasteriser's and a worker's alike).
#include <mutex>
#include <vector>

#include "platform/scene.hpp"
#include "pyramid.hpp"

namespace platform::scene::detail {

struct PreparedLevels {
  std::vector<std::pair<int, PyramidLevel>> levels;  // (k, its pixels)
};

// The lock of every image's prepared levels.
std::mutex& prepared_mutex();

// Level `level.k`'s pixels over `r` (level pixels) made from the image's, a band at a time on
// the pool's workers, into `level`'s storage (level.width × level.height).
void make_level(const ImageData& img, int k, PyramidLevel& level, const PixelRect& r);

}  // namespace platform::scene::detail
