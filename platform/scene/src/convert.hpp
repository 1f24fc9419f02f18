#pragma once
// The conversion of an image's pixels into cairo's premultiplied ARGB32, shared by the
// rasteriser and its bench.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/scene.hpp"

namespace platform::scene::detail {

// The image's pixels inside `r` into rows of `to_stride` pixels whose first is the pixel (r.x0, r.y0).
void convert_into(const ImageData& img, PixelRect r, std::uint32_t* to, std::size_t to_stride);
// While set, the conversion runs its baseline loops only (tests compare the two).
extern std::atomic<bool> convert_baseline_only;

}  // namespace platform::scene::detail
