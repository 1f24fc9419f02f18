// The over-layer pass: views marked over and over painters, drawn on top of the frame's GPU
// passes. Not built yet: this stand-in draws nothing and composites nothing.
#include "pasos_gpu.hpp"

namespace quandor_ui::redraw {

bool paso_over(RuntimeState& st, PasosGpu& gpu, const quandor_hal::Frame& frame, const RenderCache::Parte& main,
               const std::optional<RenderCache::Parte>& overlay, std::optional<std::size_t> hover,
               std::optional<std::size_t> drop, std::optional<std::size_t> overlay_hover) {
  (void)st, (void)gpu, (void)frame, (void)main, (void)overlay, (void)hover, (void)drop, (void)overlay_hover;
  return false;  // STAND-IN (over layer): filled by the over-layer pass
}

}  // namespace quandor_ui::redraw
