#pragma once
// The accordion: its view of headers and open bodies, its open-section bookkeeping and its
// palette derived from a theme.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"

namespace quandor_widget_accordion {

using quandor_theme::Color;

struct AccordionPalette {
  Color header_open, header_closed, header_hover, body, title_open, title_closed, secondary,
      title_disabled, border;

  static AccordionPalette from_theme(const quandor_theme::Theme& t);
  static AccordionPalette default_();
};

// Everything open: all indices when several may be open, else only 0 (none for no sections).
std::vector<std::size_t> todas(std::size_t count, bool multiple);
// Closes an open section (every copy), or opens it: added and sorted, or alone.
std::vector<std::size_t> alternar(const std::vector<std::size_t>& open, std::size_t index, bool multiple);

using quandor_compositor::Message;
using quandor_compositor::View;

// One section. Its body is built by `contenido` only while the section is open, once; build
// heavy content inside the callable, not before it.
struct Seccion {
  std::string titulo;
  std::move_only_function<View()> contenido;
  std::optional<View> icono;       // 18 × 18, between the arrow and the title
  std::optional<View> accesorio;   // at the end of the header
  std::optional<std::string> insignia;
  std::optional<std::string> resumen;  // shown only while closed
  std::optional<std::string> ayuda;    // the header's tooltip
  bool habilitada = true;
  quandor_compositor::DropHandler al_soltar;  // gets the dragged payload's key
  Message al_sobrevolar;                      // while a drag hovers; only with al_soltar

  static Seccion new_(std::string titulo, std::move_only_function<View()> contenido);
};

struct AccordionSpec {
  std::vector<Seccion> secciones;
  std::span<const std::size_t> abiertas;  // any order; repeats and indices past the end are ignored
  AccordionPalette palette;
  bool multiple = true;  // for the caller's alternar; the view does not read it
  std::function<Message(std::size_t)> on_toggle;
};

// A column of headers, each followed by its body when open. A click on an enabled header
// sends on_toggle(index); a disabled one is inert and marked disabled.
View accordion_view(AccordionSpec spec);

}  // namespace quandor_widget_accordion
