#pragma once
// Dot and count badges in five tones.
#include <cstdint>
#include <string>

#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace quandor_widget_badge {

using quandor_compositor::View;

enum class BadgeTone : std::uint8_t { Info = 0, Success = 1, Warning = 2, Danger = 3, Neutral = 4 };

quandor_theme::Color tone_color(BadgeTone tone);

// The count as shown: its digits below 100, else "99+".
std::string count_text(std::uint32_t count);
// max(6.5 × characters of count_text + 10, 16).
float count_badge_width(std::uint32_t count);

// 8 × 8 circle with a highlight spot in its upper half.
View dot_badge_view(BadgeTone tone);
// 16 high pill; role Status, labelled with the full count even when it shows "99+".
View count_badge_view(std::uint32_t count, BadgeTone tone);

}  // namespace quandor_widget_badge
