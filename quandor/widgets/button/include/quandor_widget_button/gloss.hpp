#pragma once
// The vertical gloss the button, the selected segment and the count badge share.
#include <span>

#include "platform/scene.hpp"
#include "quandor_compositor/view.hpp"

namespace quandor_widget_button {

// Fills the rectangle, rounded by |radius| limited to half its smaller side, with a vertical
// linear gradient from its top edge down `reach` × its height. Nothing for an empty rectangle.
void paint_gloss(platform::scene::Scene& scene, quandor_compositor::PaintRect r, double radius, double reach,
                 std::span<const platform::scene::ColorStop> stops);

}  // namespace quandor_widget_button
