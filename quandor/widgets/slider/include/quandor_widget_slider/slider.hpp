#pragma once
// The slider: its row view and filled part, its value arithmetic, value text and default
// palette.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace quandor_widget_slider {

using quandor_theme::Color;

struct SliderPalette {
  Color track = quandor_theme::rgba8(36, 42, 56);
  Color fill = quandor_theme::rgba8(110, 140, 220);
  Color track_hover = quandor_theme::rgba8(54, 64, 86);
  Color label_color = quandor_theme::rgba8(140, 152, 170);
  Color value_color = quandor_theme::rgba8(214, 222, 232);
  double radius = 5.0;
  float height = 26.0f;
  float label_width = 80.0f;
  float value_width = 56.0f;
  float track_width = 120.0f;  // a drag over this width spans the whole range
  float track_height = 12.0f;
  std::optional<std::vector<Color>> gradient;  // four colours when present

  static SliderPalette default_() { return {}; }
};

// value + step·count clamped to the range; the ends may come in either order.
float step_value(float value, float a, float b, float step, std::int32_t count);
float value_at_x(float x, float track_width, float minimum, float maximum);
float valor_de_gesto(float start_x, float drag, float track_width, float minimum, float maximum);
// "1234", "12.3", "+0.50", "-0.50"; ASCII minus; "NaN", "inf", "-inf".
std::string format_value(float v);

using quandor_compositor::DragHandler;
using quandor_compositor::Message;
using quandor_compositor::View;

// Label, track and value text in one row. Dragging the track hands `on_change`, per move,
// the change of the value since the drag's previous report: dx · (max − min) / track width.
// The reports of one drag add up to the pointer's travel in value units, so callers add each
// number to the value; the release reports nothing. A caller that rounds the numbers (a
// whole-number slider) must carry the remainder itself, or a slow drag never moves.
View slider_view(std::string_view label, float value, float min, float max, const SliderPalette& palette,
                 std::function<Message(float)> on_change);
// The filled part of the track: `fraction` (0..1) of its width, plain or with the palette's
// gradient spread over the whole track.
View parte_rellena(float fraction, const SliderPalette& palette);
// The track's drag handler over `range` value units and `track_width` pixels (used as at
// least 1); each handler keeps the travel of the drag it serves.
DragHandler slider_drag(float range, float track_width, std::function<Message(float)> on_change);

}  // namespace quandor_widget_slider
