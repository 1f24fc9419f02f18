#pragma once
// The post-compositors: passes recorded after the scene is in the intermediate image and
// before present. The caller owns, finishes and submits the encoder.
#include <array>
#include <cstdint>
#include <optional>

#include "platform/gpu_graphics.hpp"
#include "quandor_hal/hal.hpp"

namespace quandor_hal {

using platform::gpu::GraphicsEncoder;
using platform::gpu::Image;
using platform::gpu::Scissor;

// x, y, w, h in pixels.
using RectF = std::array<float, 4>;

// The part of the rectangle inside a W × H target, as whole pixels (truncated with
// saturation); none when it is empty.
std::optional<Scissor> recorte(RectF rect, float width, float height);
// min(ceil(3σ), 32).
float blur_radius(float sigma);
// The 32-byte BlurParams record.
std::array<float, 8> blur_params(float dx, float dy, std::uint32_t width, std::uint32_t height, float sigma);
// The 80-byte ColorParams record of a row-by-row 4 × 5 matrix.
std::array<float, 20> color_params(const std::array<float, 20>& m);
// (x0, y0, x1, y1) in y-up normalised device coordinates; a side of 0 counts as 1.
std::array<float, 4> ndc_of_rect(RectF rect, std::uint32_t width, std::uint32_t height);

// Premultiplied sources unless QUANDOR_OVERLAY_BLEND says "straight" (read at creation).
class OverlayCompositor {
 public:
  // Creation does not fail: a pipeline the device refuses is reported as an uncaptured
  // error, and the compositor then records nothing.
  static OverlayCompositor create(Hal& hal);
  void composite(Hal& hal, GraphicsEncoder& encoder, const Image& target, const Image& source);
  void composite_rect(Hal& hal, GraphicsEncoder& encoder, const Image& target, const Image& source, RectF rect,
                      std::uint32_t width, std::uint32_t height);
  void composite_ndc(Hal& hal, GraphicsEncoder& encoder, const Image& target, const Image& source,
                     std::array<float, 4> dst);
  bool straight() const { return straight_; }

 private:
  std::optional<platform::gpu::PassPipeline> pipeline_;
  platform::gpu::Sampler sampler_;
  bool straight_ = false;
};

// A scratch image of the target's size, kept while the size stays.
struct CompositorScratch {
  Image image;
  std::uint32_t width = 0, height = 0;
};

class BlurCompositor {
 public:
  static BlurCompositor create(Hal& hal);
  // Blurs the rectangle of the width × height target in place. The horizontal pass covers
  // the rectangle grown by the radius in rows (within the target), so the vertical pass
  // reads no stale scratch rows.
  void blur(Hal& hal, GraphicsEncoder& encoder, const Image& target, std::uint32_t width, std::uint32_t height,
            RectF rect, float sigma);
  const std::optional<CompositorScratch>& scratch() const { return scratch_; }

 private:
  std::optional<platform::gpu::PassPipeline> pipeline_;
  platform::gpu::Sampler sampler_;
  std::optional<CompositorScratch> scratch_;
};

class ColorFilterCompositor {
 public:
  static ColorFilterCompositor create(Hal& hal);
  void apply(Hal& hal, GraphicsEncoder& encoder, const Image& target, std::uint32_t width, std::uint32_t height,
             RectF rect, const std::array<float, 20>& matrix);
  const std::optional<CompositorScratch>& scratch() const { return scratch_; }

 private:
  std::optional<platform::gpu::PassPipeline> pipeline_;
  platform::gpu::Sampler sampler_;
  std::optional<CompositorScratch> scratch_;
};

}  // namespace quandor_hal
