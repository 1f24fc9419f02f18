// links: platform_psd
// Arbitrary bytes through the PSD reader, then every layer it answers placed on the canvas;
// whatever it answers must hold together.
#include <cstddef>
#include <cstdint>

#include "platform/psd.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::psd::Limits limits;
  limits.max_bytes = std::uint64_t{64} << 20;  // keeps each run within the fuzzer's memory
  const auto doc = platform::psd::read({data, size}, limits);
  if (!doc) return 0;
  const std::uint64_t canvas = std::uint64_t{doc->width} * doc->height * 4;
  if (!doc->merged.empty() && doc->merged.size() != canvas) __builtin_trap();
  for (std::size_t i = 0; i < doc->groups.size(); ++i) {
    const auto& g = doc->groups[i];
    if (g.id != i || (g.parent && *g.parent >= i)) __builtin_trap();
  }
  for (const auto& layer : doc->layers) {
    if (layer.group && *layer.group >= doc->groups.size()) __builtin_trap();
    for (const auto& ch : layer.channels)
      if (ch.plane.size() != layer.rect.area()) __builtin_trap();
    if (layer.mask && layer.mask->plane.size() != layer.mask->rect.area()) __builtin_trap();
    const auto img = platform::psd::canvas_rgba(*doc, layer);
    if (!img || img->size() != canvas) __builtin_trap();
  }
  return 0;
}
