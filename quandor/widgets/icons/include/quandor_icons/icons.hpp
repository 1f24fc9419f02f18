#pragma once
// The framework's 120 line icons on a 24-unit grid, their names and the glyphs that stand
// for them.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "platform/geometry.hpp"

namespace quandor_icons {

// Case order is part of the contract: the editor's tool icons are 71 + the tool's position.
enum class Icon : std::uint8_t {
  file, folder, folder_open, save, open, plus, minus, x,
  check, edit, trash, chevron_up, chevron_down, chevron_left, chevron_right, home,
  search, info, warning, error, bell, settings, more, play,
  pause, stop, skip_back, skip_forward, rewind, fast_forward, volume, volume_mute,
  repeat, shuffle, record, equalizer, camera, gauge, image, music,
  film, archive, code, file_text, link, font, grid, rows,
  table, columns, globe, mountain, leaf, user, droplet, clock,
  power, mail, keyboard, palette, lock, key, monitor, sparkle,
  mic, mouse, cloud, moon, refresh, puzzle, copy, move,
  eyedropper, marquee, bucket, brush, eraser, gradient, wand, lasso,
  polygon, type, stamp, bandage, pen, layers, select_all, expand,
  contract, scissors, paste, duplicate, crop, trim, mask, invert,
  mirror, mirror_v, square, circle, rounded_square, star, hexagon, line,
  flatten, rotate_cw, rotate_ccw, shadow, brightness, contrast, color_wheel, blur,
  levels, curve, segment, heart, upscale, list_prev, list_next, eye
};
inline constexpr int kIconCount = 120;

// The icon's lower-case name ("file" … "eye").
std::string_view name(Icon icon);
// White_Space trimmed, every trailing U+FE0F removed, then exactly one code point looked up
// exactly in the glyph table; none otherwise.
std::optional<Icon> from_glyph(std::string_view text);

struct Glyph {
  char32_t cp;
  Icon icon;
};
// Every code point that maps to an icon, ascending.
std::span<const Glyph> glyph_table();

// The icon's figure in grid units, built afresh on every call.
platform::geometry::BezPath path(Icon icon);

}  // namespace quandor_icons
