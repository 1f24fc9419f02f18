#pragma once
// The frame's GPU passes, recorded after the scene is in the frame's intermediate image and
// before present: the separately rendered overlay, backdrop blurs, node filters, GPU painters,
// the over layer (its own files), the overlay composite and one submission.
//
// GPU painters are handed `GpuPaintTarget` with: `device` and `queue` both a
// `platform::gpu::GraphicsDevice*` (the device owns its one queue), `encoder` a
// `platform::gpu::GraphicsEncoder*` and `target_view` a `const platform::gpu::Image*`.
#include <array>
#include <optional>
#include <variant>
#include <vector>

#include "state.hpp"
#include "quandor_hal/compositors.hpp"

namespace quandor_ui::redraw {

// The overlay, blur and colour-filter compositors on the state's device: made with the
// window's GPU stack, and again whenever the stack is made anew.
void create_post_compositors(RuntimeState& st);

// The whole overlay tree into the state's scene, over what it holds.
void paint_overlay(RuntimeState& st, const RenderCache::Part& overlay, std::optional<std::size_t> overlay_hover);

// One in-place pass over a node's box: a Gaussian blur (its standard deviation) or a
// row-by-row 4 × 5 colour matrix.
struct BoxStep {
  quandor_hal::RectF box;
  std::variant<float, std::array<float, 20>> op;
};
// The backdrop blurs of the outermost blurred nodes with a box: a blur's subtree adds none.
std::vector<BoxStep> background_blurs(const RenderCache::Part& part);
// One pass per blur and colour-matrix filter of the outermost filtered nodes with a box, in
// list order (drop shadows are painted with the scene; a filtered node's subtree adds none).
std::vector<BoxStep> filtros(const RenderCache::Part& part);

// What the passes of one frame share: the encoder, made on first use, and whether anything
// wrote to the frame.
class GpuSteps {
 public:
  explicit GpuSteps(RuntimeState& st) : st_(st) {}
  // The frame's encoder "quandor-ui-gpu-paint"; none (reported once) when the device refuses it.
  platform::gpu::GraphicsEncoder* encoder();
  bool used_passes = false;
  // Finishes and submits the encoder when a pass wrote; otherwise drops it unsubmitted.
  void submit();

 private:
  RuntimeState& st_;
  std::optional<platform::gpu::GraphicsEncoder> encoder_;
  bool refused_ = false;
};

// Before the over layer: the overlay into its own image when separate, then the blurs, the
// filters and the GPU painters of the main tree, then the overlay's GPU painters.
void steps_before_over(RuntimeState& st, GpuSteps& gpu, const quandor_hal::Frame& frame,
                          const RenderCache::Part& main, const std::optional<RenderCache::Part>& overlay,
                          std::optional<std::size_t> overlay_hover, bool overlay_separate);

// The over-layer pass (over_step.cpp) over the frame's intermediate image, after the GPU
// painters. True when it composited.
bool over_step(RuntimeState& st, GpuSteps& gpu, const quandor_hal::Frame& frame, const RenderCache::Part& main,
               const std::optional<RenderCache::Part>& overlay, std::optional<std::size_t> hover,
               std::optional<std::size_t> drop, std::optional<std::size_t> overlay_hover);

// The separately rendered overlay over everything else.
void compose_overlay(RuntimeState& st, GpuSteps& gpu, const quandor_hal::Frame& frame);

}  // namespace quandor_ui::redraw
