#pragma once
// The canvas view's geometry: the image fitted to the view, times the zoom, centred and moved
// by the pan. Pure functions over plain numbers, computed in double precision, plus the one
// process-wide cell where the canvas painter records where it last painted.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "model.hpp"
#include "quandor_compositor/view.hpp"

namespace morvex::viewport {

using quandor_compositor::PaintRect;

// Scale s and the image's top-left corner (ox, oy) in view-local pixels.
struct Transform {
  double s = 0, ox = 0, oy = 0;
};

// None for an empty image or a view that is not wider and taller than 0; the scale itself is
// not checked (zoom ≤ 0 gives s ≤ 0).
std::optional<Transform> transform_lienzo(std::uint32_t iw, std::uint32_t ih, float w, float h, float zoom, float pan_x,
                                          float pan_y);

// The image point shown at the view-local point, unrounded and unclamped; none when s ≤ 0.
std::optional<std::array<double, 2>> local_a_imagen(float x, float y, float w, float h, std::uint32_t iw,
                                                    std::uint32_t ih, float zoom, float pan_x, float pan_y);

// The eyedropper read: the RGBA bytes of the pixel under the point; none outside the image
// (its right and bottom edges included) or beyond the end of the bytes.
std::optional<std::array<std::uint8_t, 4>> recoger_color_en(std::span<const std::uint8_t> rgba, std::uint32_t iw,
                                                            std::uint32_t ih, float x, float y, float w, float h,
                                                            float zoom, float pan_x, float pan_y);

// The pan that keeps the image point under the window point (cx, cy) in place when the zoom
// goes from `zoom_viejo` to `zoom_nuevo`; the current pan when nothing can be computed.
std::pair<float, float> pan_para_zoom_a_cursor(std::uint32_t iw, std::uint32_t ih, PaintRect rect, float cx, float cy,
                                               float zoom_viejo, float zoom_nuevo, float pan_x, float pan_y);

// The marquee's rectangle: from the start pixel's corner out to whole pixels on the pointer's
// side, clamped to the image; none when it covers no whole pixel.
std::optional<model::CajaPx> rect_imagen_desde_drag(const model::ArrastreMarco& arrastre, std::uint32_t iw,
                                                           std::uint32_t ih, float zoom, float pan_x, float pan_y);

// Where the canvas view was last painted (window pixels). Empty until the first paint, never
// cleared afterwards.
void lienzo_rect_set(PaintRect r);
std::optional<PaintRect> lienzo_rect();

}  // namespace morvex::viewport
