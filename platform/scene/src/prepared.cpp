#include "prepared.hpp"

#include <memory>
#include <new>

#include "bands.hpp"
#include "convert.hpp"

namespace platform::scene {

namespace detail {

std::mutex& prepared_mutex() {
  static auto* m = new std::mutex;  // never destroyed: images may go during static destruction
  return *m;
}

void make_level(const ImageData& img, int k, PyramidLevel& level, const PixelRect& r) {
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return;
  const int w = int(img.width()), h = int(img.height());
  const std::size_t stride = std::size_t(level.width);
  const BaseSource base = [&](const PixelRect& b, std::uint32_t* dst, std::size_t st) { convert_into(img, b, dst, st); };
  in_bands(int(r.y0), int(r.y1), std::size_t(r.x1 - r.x0) << (2 * k), [&](int y0, int y1) {
    level_pixels(w, h, k, {r.x0, std::uint32_t(y0), r.x1, std::uint32_t(y1)}, level.px.get() + std::size_t(y0) * stride + r.x0,
                 stride, base);
  });
}

bool take_prepared_level(const ImageData& image, int k, PyramidLevel& out) {
  std::lock_guard lock(prepared_mutex());
  if (!image.prepared_) return false;
  auto& v = image.prepared_->levels;
  for (auto it = v.begin(); it != v.end(); ++it)
    if (it->first == k) {
      out = std::move(it->second);
      v.erase(it);
      return true;
    }
  return false;
}

void note_level_drawn(const ImageData& image, int k) { image.last_level_.store(k, std::memory_order_relaxed); }

}  // namespace detail

void ImageData::prepare_level(const std::shared_ptr<const ImageData>& image, int k) {
  if (!image || k < 1 || k > detail::Pyramid::depth(int(image->width()), int(image->height())) ||
      image->level_prepared(k))
    return;
  detail::PyramidLevel level;
  std::tie(level.width, level.height) = detail::level_size(int(image->width()), int(image->height()), k);
  try {
    // Written whole next: no zeros first.
    level.px = std::make_unique_for_overwrite<std::uint32_t[]>(std::size_t(level.width) * std::size_t(level.height));
    detail::make_level(*image, k, level, {0, 0, std::uint32_t(level.width), std::uint32_t(level.height)});
    std::lock_guard lock(detail::prepared_mutex());
    if (!image->prepared_) image->prepared_ = std::make_shared<detail::PreparedLevels>();
    image->prepared_->levels.emplace_back(k, std::move(level));
  } catch (const std::bad_alloc&) {
  }
}

bool ImageData::level_prepared(int k) const {
  std::lock_guard lock(detail::prepared_mutex());
  if (!prepared_) return false;
  for (const auto& [j, l] : prepared_->levels)
    if (j == k) return true;
  return false;
}

}  // namespace platform::scene
