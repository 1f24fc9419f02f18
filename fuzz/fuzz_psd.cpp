// links: platform_psd
// Arbitrary bytes through the PSD reader, then every layer it answers placed on the canvas;
// whatever it answers must hold together, and a deferred read must answer the same in bands
// (masks too).
#include <cstddef>
#include <cstdint>
#include <vector>
#include <algorithm>
#include <span>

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
      // Empty: a channel that holds its compression code alone.
      if (!ch.plane.empty() && ch.plane.size() != layer.rect.area()) __builtin_trap();
    if (layer.mask && layer.mask->plane.size() != layer.mask->rect.area()) __builtin_trap();
    const auto img = platform::psd::canvas_rgba(*doc, layer);
    if (!img || img->size() != canvas) __builtin_trap();
  }
  const auto bands = platform::psd::read({data, size}, limits, platform::psd::Pixels::Deferred);
  if (!bands || bands->layers.size() != doc->layers.size()) __builtin_trap();
  std::vector<std::uint8_t> rows(canvas);
  for (std::size_t i = 0; i < doc->layers.size(); ++i) {
    auto r = platform::psd::CanvasRows::of_layer(*bands, bands->layers[i]);
    if (!r) __builtin_trap();
    // Bands of 5 rows, the last one shorter.
    for (std::uint32_t y = 0; y < doc->height; y += 5) {
      const std::uint64_t n = std::min<std::uint32_t>(5, doc->height - y);
      const std::uint64_t stride = std::uint64_t{doc->width} * 4;
      if (!r->next(std::span(rows).subspan(y * stride, n * stride))) __builtin_trap();
    }
    if (rows != *platform::psd::canvas_rgba(*doc, doc->layers[i])) __builtin_trap();
    // Its mask, left in the file, in the same bands.
    const auto& mask = bands->layers[i].mask;
    if (mask.has_value() != doc->layers[i].mask.has_value()) __builtin_trap();
    if (!mask) continue;
    auto m = platform::psd::CanvasRows::of_mask(*bands, *mask);
    if (!m) __builtin_trap();
    std::vector<std::uint8_t> mask_rows(canvas / 4);
    for (std::uint32_t y = 0; y < doc->height; y += 5) {
      const std::uint64_t n = std::min<std::uint32_t>(5, doc->height - y);
      if (!m->next(std::span(mask_rows).subspan(y * doc->width, n * doc->width))) __builtin_trap();
    }
    if (mask_rows != *platform::psd::canvas_mask(*doc, *doc->layers[i].mask)) __builtin_trap();
  }
  // The groups' masks, left in the file, in one band.
  if (bands->groups.size() != doc->groups.size()) __builtin_trap();
  for (std::size_t i = 0; i < doc->groups.size(); ++i) {
    const auto& mask = bands->groups[i].mask;
    if (mask.has_value() != doc->groups[i].mask.has_value()) __builtin_trap();
    if (mask && *platform::psd::canvas_mask(*bands, *mask) != *platform::psd::canvas_mask(*doc, *doc->groups[i].mask))
      __builtin_trap();
  }
  if (platform::psd::has_merged(*bands) != !doc->merged.empty()) __builtin_trap();
  return 0;
}
