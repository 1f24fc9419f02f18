#pragma once
// Renders a recorded scene on the CPU into premultiplied RGBA8.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/scene.hpp"

namespace platform::scene {

struct RenderError {
  enum class Kind {
    InvalidSize,  // a side of 0 or more than 32767
    ShortTarget,  // the target is smaller than its rows need, or its stride is too small
    Drawing,      // the drawing library refused the frame (out of memory)
  };
  Kind kind;
  std::string detail;
  std::string mensaje() const;
  friend bool operator==(const RenderError&, const RenderError&) = default;
};

// Keeps what frames share: converted images (by data id), loaded fonts, scratch memory. One
// rasteriser serves one thread at a time.
class Rasterizer {
 public:
  static constexpr std::uint32_t kMaxSide = 32767;

  Rasterizer();
  ~Rasterizer();
  Rasterizer(Rasterizer&&) noexcept;
  Rasterizer& operator=(Rasterizer&&) noexcept;

  // The scene over `base` at width × height into `out`: R, G, B, A bytes (premultiplied),
  // rows of `stride` bytes. Layers left open are closed at the end.
  std::expected<void, RenderError> render(const Scene& scene, std::uint32_t width, std::uint32_t height, Color base,
                                          std::span<std::uint8_t> out, std::size_t stride);
  // The same, writing only the pixels inside `only` (each equal to the whole frame's; the
  // rest of `out` is left as it was). Draws that reach none of them are passed over.
  std::expected<void, RenderError> render(const Scene& scene, std::uint32_t width, std::uint32_t height, Color base,
                                          std::span<std::uint8_t> out, std::size_t stride,
                                          std::span<const PixelRect> only);
  // The same into packed rows.
  std::expected<std::vector<std::uint8_t>, RenderError> render(const Scene& scene, std::uint32_t width,
                                                               std::uint32_t height, Color base);

  // Images whose data has not been drawn for this many frames leave the cache.
  static constexpr std::uint32_t kImageCacheFrames = 8;
  std::size_t cached_images() const;

  // A large image drawn scaled or turned (not in a group, at full brush alpha) is sampled into
  // a frame-sized buffer kept while the same draw repeats; a revision of the image
  // (ImageData::revise) is sampled again only where it changed. The frame's pixels are those of
  // filtering the image in place. Off: every frame filters the image (to compare the two).
  void keep_resampled_images(bool on);
  std::size_t resampled_images() const;  // at most two, dropped like images
  // A blurred rounded rectangle's pixels are kept and drawn again wherever the same one falls a
  // whole number of pixels away (on a 1/256 pixel grid, axis-aligned), up to 8 MiB: each is the
  // pixels of blurring it there. Off: every draw blurs (to compare the two).
  void keep_shadows(bool on);
  std::size_t kept_shadows() const;

  struct Impl;  // opaque

 private:
  std::unique_ptr<Impl> impl_;
};

// What the rasterisers of this process hold for images, in bytes, as of the end of their last
// frames: whole converted images, levels of their halvings, and resampled frames.
struct ImageMemory {
  std::uint64_t converted = 0, levels = 0, resampled = 0;
};
ImageMemory image_memory();

}  // namespace platform::scene
