#include "quandor_widget_text_input/view.hpp"

#include <algorithm>
#include <cmath>

namespace quandor_widget_text_input {

namespace qc = quandor_compositor;
namespace ly = platform::layout;
namespace sc = platform::scene;
using platform::geometry::Affine;
using platform::geometry::Rect;
using platform::geometry::RoundedRect;

namespace {

std::string first_chars(std::string_view s, std::size_t k) {
  std::size_t i = 0;
  while (i < s.size() && k > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --k;
  }
  return std::string(s.substr(0, i));
}

constexpr std::uint8_t kCursorText = 2;  // the I-beam

}  // namespace

float brightness_alpha(Color c) {
  const float l = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  return std::min(0.18f, (1.0f - l) * 0.1f + 0.06f);
}

View build_input(const TextInputState& state, std::string_view placeholder, bool focused,
                 const TextInputPalette& pal, InputSink sink, bool framed) {
  const std::string t = state.text();
  const std::string s = t.empty() ? std::string(placeholder) : state.display_text();
  const Color text_color = t.empty() ? pal.placeholder : pal.texto;

  const Color fondo = focused ? pal.fondo_foco : pal.fondo;
  Color frame = focused ? pal.borde_foco : pal.borde;
  const float frame_width = focused ? 2.0f : 1.0f;
  const int alpha = focused ? std::min(255, pal.sombra_alfa + 16) : pal.sombra_alfa;
  const double blur = focused ? pal.sombra_desenfoque * 1.5 : pal.sombra_desenfoque;
  if (!framed) frame = fondo;

  float scroll = 0;
  std::string prefijo;
  std::optional<std::pair<std::size_t, std::size_t>> sel;
  if (focused) {
    prefijo = first_chars(s, state.editor.cursor.caret.col);
    const auto r = state.editor.cursor.selection_range(state.editor.buffer);
    if (r.first != r.second) sel = r;
    scroll = state.scroll_x(s);
  }

  // One line that keeps its width: the box clips it and the scroll shifts it.
  View texto = View::new_().text_aligned(s, 13, text_color, 0).no_wrap(true).flex_shrink(0);
  if (scroll > 0) texto = std::move(texto).transform(Affine::translate(-scroll, 0));

  const ly::Length zero = ly::Length::px(0), ten = ly::Length::px(10);
  View caja = View::new_()
                  .width(ly::Dimension::percent(100))
                  .height(ly::Dimension::percent(100))
                  .background(fondo)
                  .radius(pal.radio - 1)
                  .padding({ten, ten, zero, zero})
                  .align_items(ly::AlignItems::center)
                  .clip(true);
  {
    std::vector<View> kids;
    kids.push_back(std::move(texto));
    caja = std::move(caja).children(std::move(kids));
  }
  if (pal.relieve) {
    const double r = pal.radio - 1;
    const float a = brightness_alpha(fondo);
    caja = std::move(caja).paint_with([r, a](qc::Scene& scene, qc::Typesetter&, qc::PaintRect b) {
      if (b.w <= 0 || b.h <= 0) return;
      const double rr = std::min(std::abs(r), std::min(b.w, b.h) / 2.0);
      sc::Gradient g;
      g.kind = sc::Linear{{b.x, b.y}, {b.x, b.y + b.h}};
      g.stops = {{0.0f, Color{1, 1, 1, a}}, {0.5f, Color{1, 1, 1, 0}}, {1.0f, Color{0, 0, 0, 20.0f / 255}}};
      scene.fill(sc::Fill::NonZero, Affine::identity(), g, std::nullopt,
                 RoundedRect::from_rect(Rect::from_xywh(b.x, b.y, b.w, b.h), rr));
    });
  }
  if (focused) {
    Color col_sel = pal.seleccion;
    col_sel.a = 0.4f;
    caja = std::move(caja).paint_over(
        [sel, prefijo, s, cell = state.ancho_caja, scroll, col_sel, caret = pal.color_caret,
         show = pal.mostrar_caret](qc::Scene& scene, qc::Typesetter& ts, qc::PaintRect b) {
          cell->set(b.w);
          const float left = b.x + 10, right = b.x + b.w - 10;
          if (right < left) return;  // too narrow to show a selection or a caret
          const float origin = left - scroll;
          if (sel) {
            const float x0 = std::clamp(origin + ancho_con_ts(ts, first_chars(s, sel->first)), left, right);
            const float x1 = std::clamp(origin + ancho_con_ts(ts, first_chars(s, sel->second)), left, right);
            const float y0 = b.y + (b.h - 16) / 2;
            if (x1 > x0)
              scene.fill(sc::Fill::NonZero, Affine::identity(), col_sel, std::nullopt,
                         Rect{x0, y0, x1, y0 + 16.0});
          }
          if (show) {
            const float cx = std::clamp(origin + ancho_con_ts(ts, prefijo), left, right);
            scene.fill(sc::Fill::NonZero, Affine::identity(), caret, std::nullopt,
                       Rect{cx, b.y + b.h / 2 - 8.0, cx + 1.5, b.y + b.h / 2 + 8.0});
          }
        });
  }

  const ly::Length m = ly::Length::px(frame_width);
  View frame_v = View::new_()
                     .width(ly::Dimension::percent(100))
                     .height_px(pal.alto_campo)
                     .background(frame)
                     .radius(pal.radio)
                     .padding({m, m, m, m});
  {
    std::vector<View> kids;
    kids.push_back(std::move(caja));
    frame_v = std::move(frame_v).children(std::move(kids));
  }
  if (pal.relieve)
    frame_v = std::move(frame_v).shadow(qc::ShadowSpec{Color{0, 0, 0, alpha / 255.0f}, blur, 0, pal.sombra_dy, -1});

  frame_v = std::move(frame_v)
                .role(qc::Role::TextInput)
                .aria_focused(focused)
                .aria_value(state.enmascarado ? std::string_view() : std::string_view(t))
                .aria_description(t.empty() ? placeholder : std::string_view());

  if (auto* c = std::get_if<sink::Click>(&sink)) {
    frame_v = std::move(frame_v).on_click(std::move(c->msg));
  } else {
    const EventCallback f = std::get<sink::Events>(sink).f;
    frame_v = std::move(frame_v)
                  .on_click_at([f](float x, float y, float, float) { return (*f)(evento::PointerDown{x, y}); })
                  .draggable_at([f](qc::DragPhase ph, float dx, float dy, float x, float y) {
                    if (ph == qc::DragPhase::End) return (*f)(evento::DragEnd{});
                    return (*f)(evento::Drag{x, y, dx, dy});
                  })
                  .on_right_click_screen([f](float x, float y, float, float) { return (*f)(evento::RightClick{x, y}); });
  }
  return std::move(frame_v).cursor(kCursorText);
}

}  // namespace quandor_widget_text_input
