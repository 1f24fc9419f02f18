// links: platform_codecs
// Decodes arbitrary bytes as any supported raster format (the RLE BMP and row-wise HDR readers
// and the animated WebP's first frame among them); a decoded image is also resized, so that the
// sizes the decoder answered are exercised. The size a file states in its first bytes, which
// judges a file before it is read whole, is read from the same bytes.
#include <cstddef>
#include <cstdint>

#include "platform/codecs.hpp"
#include "platform/codecs/cabecera.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A few bytes may rightly state a picture far larger than themselves (a GIF's screen, an RLE
  // BMP that ends its bitmap at once): the decoder then clears up to a gigabyte, which costs
  // tens of milliseconds under the sanitizers, and mutations of the run-length seeds hit that
  // often enough to take up to a third of a run's processor time. Such a clear is bounded and
  // plain; sizes past the caps still go to the decoder, whose refusal is a path of its own.
  const auto stated = platform::codecs::declared_size({data, size});
  if (stated) {
    const auto [w, h] = *stated;
    const bool within_caps = w <= platform::codecs::kMaxSide && h <= platform::codecs::kMaxSide &&
                             w * h <= platform::codecs::kMaxPixels;
    if (within_caps && w * h > (std::uint64_t{1} << 22)) return 0;
  }
  auto img = platform::codecs::decode({data, size});
  if (img) {
    if (img->pixels.size() != std::size_t{img->width} * img->height * 4) __builtin_trap();
    if (auto view = platform::codecs::BufferView::over(img->pixels, img->width, img->height, 4))
      (void)platform::codecs::thumbnail(*view, 22, 22);
  }
  return 0;
}
