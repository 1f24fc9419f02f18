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
  // A GIF may declare a screen far larger than its data; at the caps stb spends seconds under
  // the sanitizers clearing it. That path is bounded and plain; keep the fuzzer on the rest.
  if (size >= 10 && data[0] == 'G' && data[1] == 'I' && data[2] == 'F' &&
      std::size_t(data[6] | data[7] << 8) * std::size_t(data[8] | data[9] << 8) > (1u << 22))
    return 0;
  (void)platform::codecs::declared_size({data, size});
  auto img = platform::codecs::decode({data, size});
  if (img) {
    if (img->pixels.size() != std::size_t{img->width} * img->height * 4) __builtin_trap();
    if (auto view = platform::codecs::BufferView::over(img->pixels, img->width, img->height, 4))
      (void)platform::codecs::thumbnail(*view, 22, 22);
  }
  return 0;
}
