#pragma once
// `scroll_y`: a content view of known height in a viewport of fixed height with a vertical
// bar. The offset lives in the caller's model; every gesture sends one message carrying a
// signed delta in pixels, which the caller adds to its offset and clamps with clamp_offset.
#include <functional>

#include "quandor_compositor/view.hpp"
#include "quandor_widget_scroll/scroll.hpp"

namespace quandor_widget_scroll {

using quandor_compositor::Message;
using quandor_compositor::View;

// The bar (track, thumb) exists only when the content is taller than the viewport. Offsets,
// heights and steps that are not finite are taken as 0, so no NaN reaches layout or a message.
View scroll_y(float offset, float content_height, float visible_height, View content, const ScrollPalette& palette,
              std::function<Message(float)> on_scroll);

}  // namespace quandor_widget_scroll
