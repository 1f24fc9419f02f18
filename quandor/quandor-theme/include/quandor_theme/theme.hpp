#pragma once
// Named colour palettes from which every widget palette is derived, the hue rotation that
// keeps luminance, and the two easing curves.
#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace quandor_theme {

// Red, green, blue, alpha in 0..1; alpha is not premultiplied.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend constexpr bool operator==(Color, Color) = default;
};

// An 8-bit value as the library stores it: k × 0.003921569 in f32 (not always the f32
// nearest to k/255, and tests compare bits).
inline constexpr float kUnit8 = 0.003921569f;
constexpr float from_8bits(unsigned k) { return static_cast<float>(k) * kUnit8; }
constexpr Color rgba8(unsigned r, unsigned g, unsigned b, unsigned a = 255) {
  return {from_8bits(r), from_8bits(g), from_8bits(b), from_8bits(a)};
}

// a + (b − a)·t on all four components.
Color lerp(Color a, Color b, float t);

struct Theme {
  std::string_view name;  // static text of the catalogue
  Color bg_app, bg_panel, bg_panel_alt, bg_input, bg_input_focus, bg_button, bg_button_hover,
      bg_selected, bg_row_hover, fg_text, fg_muted, fg_placeholder, fg_destructive, border,
      border_focus, accent;

  // The sixteen slots in their order (0 = bg_app … 15 = accent).
  std::array<Color, 16> slots() const;
  Color& slot(int i);
  const Color& slot(int i) const;

  // "Dark", the theme the editor draws with.
  static Theme default_();
  // The seven themes of the cycle, in order.
  static std::vector<Theme> all();
  // Exact, case-sensitive: the seven first, then the six extra themes.
  static std::optional<Theme> by_name(std::string_view name);
  // The theme after `name` in all(), wrapping; the first when `name` is not among them.
  static Theme next_after(std::string_view name);
  // Every slot but fg_destructive hue-rotated by `degrees`; the name is kept.
  Theme girado(float degrees) const;
  // A background darker than bg_app for sunken areas.
  Color sunken() const;
};

// Hue rotated by `degrees` with the relative luminance kept (greys are left alone).
Color girar_matiz(Color c, float degrees);

namespace motion {
float linear(float t);
float ease_out_cubic(float t);
}  // namespace motion

}  // namespace quandor_theme
