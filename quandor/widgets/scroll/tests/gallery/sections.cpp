#include "sections.hpp"

#include <string>

namespace gallery {

namespace lay = platform::layout;

namespace {

// The one list of sections.
constexpr Seccion kSections[] = {
    {"Botones", 270, buttons_section},
    {"Controles segmentados", 270, segmented_section},
    {"Insignias", 270, badges_section},
    {"Desplazamiento", 270, scroll_section},
    {"Avisos", 396, notices_section},
    {"Menús", 416, menus_section},
    {"Deslizadores y acordeón", 296, controls_section},
};

quandor_compositor::Color escena(quandor_theme::Color c) { return {c.r, c.g, c.b, c.a}; }

View card(const Seccion& s, const Theme& t) {
  std::vector<View> kids;
  kids.push_back(View::new_()
                     .text_aligned(s.titulo, 12, escena(t.fg_muted), 0)
                     .font_weight(700)
                     .no_wrap(true)
                     .width(lay::Dimension::percent(100))
                     .height_px(16)
                     .flex_shrink(0));
  kids.push_back(s.vista(t));
  return View::new_()
      .flex_direction(lay::FlexDirection::column)
      .width_px(s.ancho)
      .padding_px(12)
      .gap_px(10)
      .flex_shrink(0)
      .radius(8)
      .background(escena(t.bg_panel))
      .border(1, escena(t.border))
      .children(std::move(kids));
}

}  // namespace

std::span<const Seccion> secciones() { return kSections; }

View gallery_view(const Theme& theme, float width, float height) {
  std::vector<View> cards;
  for (const Seccion& s : secciones()) cards.push_back(card(s, theme));
  std::vector<View> kids;
  kids.push_back(View::new_()
                     .text_aligned("Galería de widgets · " + std::string(theme.name), 18, escena(theme.fg_text), 0)
                     .font_weight(700)
                     .no_wrap(true)
                     .height_px(24)
                     .flex_shrink(0));
  kids.push_back(View::new_()
                     .flex_wrap(lay::FlexWrap::wrap)
                     .align_items(lay::AlignItems::flex_start)
                     .width(lay::Dimension::percent(100))
                     .gap_px(16)
                     .children(std::move(cards)));
  return View::new_()
      .flex_direction(lay::FlexDirection::column)
      .width_px(width)
      .height_px(height)
      .padding_px(20)
      .gap_px(16)
      .background(escena(theme.bg_app))
      .children(std::move(kids));
}

}  // namespace gallery
