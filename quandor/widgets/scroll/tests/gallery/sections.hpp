#pragma once
// The widget gallery: a test program's window showing every widget family of the framework,
// each in a section of its own. A family adds a file beside these that builds its section,
// a line in the list of sections.cpp, and its library in the list of scroll's CMakeLists.
#include <span>
#include <string_view>

#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace gallery {

using quandor_compositor::View;
using quandor_theme::Theme;

// A message the gallery's widgets send; the gallery keeps no state, so it is only dropped.
struct Pressed {
  int id = 0;
};

struct Seccion {
  std::string_view titulo;
  float ancho;  // the section card's width; its height follows its content
  View (*vista)(const Theme&);
};

// Every section, in the order the gallery shows them.
std::span<const Seccion> secciones();

// The gallery's whole window: a title and the section cards, wrapping into rows.
View gallery_view(const Theme& theme, float width, float height);

// The sections of this tree's widget families (one file each).
View buttons_section(const Theme& t);
View segmented_section(const Theme& t);
View badges_section(const Theme& t);
View scroll_section(const Theme& t);
View notices_section(const Theme& t);
View menus_section(const Theme& t);
View controls_section(const Theme& t);

}  // namespace gallery
