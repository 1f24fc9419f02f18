#pragma once
// A row of mutually exclusive segments on one track; the selected one is filled and glossed.
#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace quandor_widget_segmented {

using quandor_compositor::Message;
using quandor_compositor::View;
using quandor_theme::Color;

struct SegmentedPalette {
  Color track;          // the whole control's background
  Color selected;       // fill of the selected segment
  Color selected_text;  // its label
  Color text;           // the other labels
  Color hover;          // an unselected segment under the pointer
};

// `on_select` is called once per segment while the view is built; a `selected` past the last
// label leaves every segment unselected.
View segmented_view(std::span<const std::string> labels, std::size_t selected,
                    const std::function<Message(std::size_t)>& on_select, const SegmentedPalette& palette);
// One segment (role Tab, pressed when selected). The index is not used by the segment.
View segment_view(std::size_t index, std::string_view label, bool selected, Message message,
                  const SegmentedPalette& palette);

}  // namespace quandor_widget_segmented
