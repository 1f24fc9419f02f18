// Buttons, segmented controls and badges.
#include "quandor_widget_badge/badge.hpp"
#include "quandor_widget_button/button.hpp"
#include "quandor_widget_segmented/segmented.hpp"
#include "sections.hpp"

namespace gallery {

namespace lay = platform::layout;
using quandor_compositor::Message;

namespace {

View column(std::vector<View> kids, float gap = 8) {
  return View::new_()
      .flex_direction(lay::FlexDirection::column)
      .width(lay::Dimension::percent(100))
      .gap_px(gap)
      .children(std::move(kids));
}

View fila(std::vector<View> kids, float gap = 8) {
  return View::new_().align_items(lay::AlignItems::center).gap_px(gap).children(std::move(kids));
}

}  // namespace

View buttons_section(const Theme& t) {
  using quandor_widget_button::ButtonStyle;
  const ButtonStyle normal{t.bg_button, t.bg_button_hover, t.fg_text, 6};
  const ButtonStyle accent_colour{t.accent, quandor_theme::lerp(t.accent, {1, 1, 1, 1}, 0.15f), {1, 1, 1, 1}, 6};
  const ButtonStyle light{quandor_theme::rgba8(236, 238, 242), {1, 1, 1, 1}, quandor_theme::rgba8(30, 34, 44), 6};
  std::vector<View> kids;
  kids.push_back(quandor_widget_button::button_view("Exportar", normal, Message(Pressed{1})));
  kids.push_back(quandor_widget_button::button_view("Aplicar filtro", accent_colour, Message(Pressed{2})));
  kids.push_back(quandor_widget_button::button_view("Cancelar", light, Message(Pressed{3})));
  std::vector<View> small;
  for (const char* l : {"+", "−", "Duplicar"}) {
    lay::Style s;
    s.size.height = lay::Dimension::px(24);
    s.padding.left = s.padding.right = lay::Length::px(8);
    s.align_items = lay::AlignItems::center;
    small.push_back(quandor_widget_button::button_styled(l, s, 1, ButtonStyle{t.bg_input, t.bg_row_hover, t.fg_text, 4},
                                                          Message(Pressed{4})));
  }
  kids.push_back(fila(std::move(small), 6));
  return column(std::move(kids));
}

View segmented_section(const Theme& t) {
  const quandor_widget_segmented::SegmentedPalette p{t.bg_button, t.bg_panel, t.fg_text, t.fg_muted, t.bg_row_hover};
  const auto elegir = [](std::size_t i) { return Message(Pressed{int(i)}); };
  std::vector<View> kids;
  const std::vector<std::string> a{"Fijo", "Flotante", "Auto"}, b{"Capas", "Historial"}, c{"1×", "2×", "4×", "8×"};
  kids.push_back(quandor_widget_segmented::segmented_view(a, 1, elegir, p));
  kids.push_back(quandor_widget_segmented::segmented_view(b, 0, elegir, p));
  kids.push_back(quandor_widget_segmented::segmented_view(c, 3, elegir, p));
  return column(std::move(kids), 10);
}

View badges_section(const Theme&) {
  using quandor_widget_badge::BadgeTone;
  std::vector<View> puntos, counts;
  const BadgeTone tones[] = {BadgeTone::Info, BadgeTone::Success, BadgeTone::Warning, BadgeTone::Danger,
                             BadgeTone::Neutral};
  const std::uint32_t n[] = {3, 12, 99, 100, 2048};
  for (int i = 0; i < 5; ++i) {
    puntos.push_back(quandor_widget_badge::dot_badge_view(tones[i]));
    counts.push_back(quandor_widget_badge::count_badge_view(n[i], tones[i]));
  }
  std::vector<View> kids;
  kids.push_back(fila(std::move(puntos), 10));
  kids.push_back(fila(std::move(counts), 6));
  return column(std::move(kids), 12);
}

}  // namespace gallery
