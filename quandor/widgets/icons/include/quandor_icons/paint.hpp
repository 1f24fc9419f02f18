#pragma once
// Stroking an icon's figure into a rectangle of the vector scene being painted.
#include <cstdint>

#include "platform/scene.hpp"
#include "quandor_icons/icons.hpp"
#include "quandor_theme/theme.hpp"

namespace quandor_icons {

// The rectangle a custom painter is handed: the node's laid-out box in window pixels.
struct PaintRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// The figure fitted into the square of side min(w, h) centred in the rectangle (a NaN side
// takes the other), stroked with round joins and caps under the transform, so the line is
// stroke_width·side/24 pixels wide. Nothing for a side or a width that is not positive.
void paint_icon(platform::scene::Scene& scene, const PaintRect& rect, Icon icon, quandor_theme::Color colour,
                float stroke_width);
void paint_clock_at(platform::scene::Scene& scene, const PaintRect& rect, quandor_theme::Color colour,
                    float stroke_width, std::uint8_t hour, std::uint8_t minute);

// The same colour as the scene's brush (both are straight RGBA in f32).
inline platform::scene::Color to_scene(quandor_theme::Color c) { return {c.r, c.g, c.b, c.a}; }

}  // namespace quandor_icons
