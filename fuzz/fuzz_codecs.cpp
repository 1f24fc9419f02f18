// links: platform_codecs
// Decodes arbitrary bytes as any supported raster format; a decoded image is also resized,
// so that the sizes the decoder answered are exercised.
#include <cstddef>
#include <cstdint>

#include "platform/codecs.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto img = platform::codecs::decode({data, size});
  if (img) {
    if (img->pixels.size() != std::size_t{img->width} * img->height * 4) __builtin_trap();
    if (auto view = platform::codecs::BufferView::over(img->pixels, img->width, img->height, 4))
      (void)platform::codecs::thumbnail(*view, 22, 22);
  }
  return 0;
}
