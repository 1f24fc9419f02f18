#pragma once
// The framework's button: a styled label with a border derived from its fill, a soft shadow,
// a vertical gloss and a thin highlight along its top edge.
#include <cstdint>
#include <string>

#include "platform/layout/style.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace quandor_widget_button {

using quandor_compositor::Message;
using quandor_compositor::View;
using quandor_theme::Color;

struct ButtonStyle {
  Color background;
  Color hover;  // fill while the pointer is over the button
  Color text;
  double radius = 0;
};

// What the fill decides: the border colour and the alphas of the gloss and top highlight.
struct ButtonShade {
  float lum = 0;  // 0.2126 R + 0.7152 G + 0.0722 B of the stored components
  bool dark = false;
  Color border;
  float gloss_alpha = 0;
  float highlight_alpha = 0;
};
ButtonShade button_shade(const ButtonStyle& style);

// The node keeps `layout` as given; `align` is the text alignment byte (0 start, 1 centre,
// 2 end, 3 justify). Role Button, labelled with the label; a click sends `message`.
View button_styled(std::string label, platform::layout::Style layout, std::uint8_t align, const ButtonStyle& style,
                   Message message);
// Full width, 30 high, 10 px side padding, label centred.
View button_view(std::string label, const ButtonStyle& style, Message message);

}  // namespace quandor_widget_button
