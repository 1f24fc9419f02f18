#pragma once
// The sidebar's palette, derived from a borrowed theme whenever its views are built.
#include "quandor_theme/theme.hpp"
#include "quandor_widget_dock_rail/dock_rail.hpp"
#include "quandor_widget_segmented/segmented.hpp"
#include "quandor_widget_text_input/view.hpp"

namespace quandor_widget_rag_sidebar {

// The colours of the layout card's segmented controls.
using quandor_widget_segmented::SegmentedPalette;

struct RagSidebarPalette {
  quandor_widget_dock_rail::DockRailPalette rail;
  quandor_widget_text_input::TextInputPalette search_field;
  quandor_theme::Color panel_bg, rail_bg, input_bg, input_bg_focus, control_bg, control_hover,
      control_bg_active, title_text, icon_color, divider, accent;
  SegmentedPalette segmented;

  static RagSidebarPalette from_theme(const quandor_theme::Theme& t);
};

}  // namespace quandor_widget_rag_sidebar
