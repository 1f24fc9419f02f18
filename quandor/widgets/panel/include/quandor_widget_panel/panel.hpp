#pragma once
// A panel's surface: its two gradient colours and the painter that fills it.
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace quandor_widget_panel {

using quandor_theme::Color;

struct PanelStyle {
  Color base;               // the panel's base background
  Color line;               // the optional top accent line
  double radius = 0;        // corner radius
  float line_strength = 0;  // 0 draws no line
  float gradient_delta = 0; // added at the top, subtracted at the bottom

  Color bg_top() const;
  Color bg_bot() const;
};

// Fills the painted rectangle, rounded by |radius| (at most half the smaller side), with a
// vertical gradient from bg_top to bg_bot; with a positive line strength and room beside the
// corners (w > 2·radius + 4), a one-pixel line along the top edge between the corners in the
// line colour, its alpha scaled by the strength.
quandor_compositor::Painter panel_signature_painter(PanelStyle style);

}  // namespace quandor_widget_panel
