// scroll_y over thirty rows, part way down.
#include "quandor_widget_scroll/view.hpp"
#include "sections.hpp"

namespace gallery {

namespace lay = platform::layout;

View scroll_section(const Theme& t) {
  std::vector<View> filas;
  for (int i = 0; i < 30; ++i) {
    const auto c = i % 2 ? t.bg_panel_alt : t.bg_input;
    filas.push_back(View::new_()
                        .width(lay::Dimension::percent(100))
                        .height_px(38)
                        .flex_shrink(0)
                        .padding_px(10)
                        .background({c.r, c.g, c.b, c.a})
                        .text_aligned("Capa " + std::to_string(i + 1), 13, {t.fg_text.r, t.fg_text.g, t.fg_text.b, 1}, 0));
  }
  View contenido = View::new_()
                       .flex_direction(lay::FlexDirection::column)
                       .width(lay::Dimension::percent(100))
                       .children(std::move(filas));
  return quandor_widget_scroll::scroll_y(190, 1140, 240, std::move(contenido),
                                         quandor_widget_scroll::ScrollPalette::default_(),
                                         [](float d) { return quandor_compositor::Message(Pressed{int(d)}); });
}

}  // namespace gallery
