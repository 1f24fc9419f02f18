/*
 * Builds the view of a text field as nested layers: a line of text in a clipping box, and the box
 * in a frame that carries the accessibility data and pointer handlers. Colours and scroll are
 * worked out first, since the layers take them as they are built. When the field is focused, a
 * painter over the box draws the selection and caret and stores the box width in a cell shared
 * with the state. The state computes its scroll from that cell, so a build uses the width of an
 * earlier paint.
 */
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
  // Steps over whole UTF-8 characters, so the cut does not split one. A text with fewer than k
  // characters is returned entire.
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
  // The darker the background, the stronger the highlight: black gives 0.1 + 0.06 = 0.16, white
  // 0.06.
  const float l = 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b;
  return std::min(0.18f, (1.0f - l) * 0.1f + 0.06f);
}

namespace {

// The field's colours and frame for its focus.
struct FieldLook {
  Color background, frame;
  float frame_width;
  int shadow_alpha;
  double shadow_blur;
};

FieldLook look_of(const TextInputPalette& pal, bool focused, bool framed) {
  FieldLook look;
  look.background = focused ? pal.fondo_foco : pal.fondo;
  look.frame = focused ? pal.borde_foco : pal.borde;
  look.frame_width = focused ? 2.0f : 1.0f;
  // The alpha is later divided by 255, so it is capped there: 250 + 16 becomes 255, not 266.
  look.shadow_alpha = focused ? std::min(255, pal.sombra_alfa + 16) : pal.sombra_alfa;
  look.shadow_blur = focused ? pal.sombra_desenfoque * 1.5 : pal.sombra_desenfoque;
  // An unframed field keeps its frame width and only loses the contrast, so its layout matches
  // that of a framed one.
  if (!framed) look.frame = look.background;
  return look;
}

// Where the caret and the selection fall in the shown text, and how far it is scrolled.
struct CaretPlace {
  float scroll = 0;
  std::string prefix;  // the shown text before the caret
  std::optional<std::pair<std::size_t, std::size_t>> sel;
};

CaretPlace caret_place(const TextInputState& state, const std::string& s) {
  CaretPlace c;
  // The prefix is cut from the shown text, not the buffer, so in a masked field the caret is
  // placed by the width of the bullets.
  c.prefix = first_chars(s, state.editor.cursor.caret.col);
  const auto r = state.editor.cursor.selection_range(state.editor.buffer);
  // An empty selection leaves sel unset, and the painter then skips it.
  if (r.first != r.second) c.sel = r;
  c.scroll = state.scroll_x(s);
  return c;
}

// The inner box: one line that keeps its width, clipped by the box and shifted by the scroll,
// over the relief's gradient.
View text_box(const std::string& s, Color text_color, float scroll, Color background, const TextInputPalette& pal) {
  View text = View::new_().text_aligned(s, 13, text_color, 0).no_wrap(true).flex_shrink(0);
  if (scroll > 0) text = std::move(text).transform(Affine::translate(-scroll, 0));

  const ly::Length zero = ly::Length::px(0), ten = ly::Length::px(10);
  View box = View::new_()
                 .width(ly::Dimension::percent(100))
                 .height(ly::Dimension::percent(100))
                 .background(background)
                 .radius(pal.radio - 1)
                 .padding({ten, ten, zero, zero})
                 .align_items(ly::AlignItems::center)
                 .clip(true);
  {
    std::vector<View> kids;
    kids.push_back(std::move(text));
    box = std::move(box).children(std::move(kids));
  }
  if (pal.relieve) {
    const double r = pal.radio - 1;
    const float a = brightness_alpha(background);
    // The painter runs after this function has returned, so it captures copies and no reference to
    // pal.
    box = std::move(box).paint_with([r, a](qc::Scene& scene, qc::Typesetter&, qc::PaintRect b) {
      if (b.w <= 0 || b.h <= 0) return;
      // The radius is limited to half the shorter side: a box 40 by 10 with r = 8 gets 5. A radio
      // of 0 makes r -1, which abs turns into 1.
      const double rr = std::min(std::abs(r), std::min(b.w, b.h) / 2.0);
      sc::Gradient g;
      g.kind = sc::Linear{{b.x, b.y}, {b.x, b.y + b.h}};
      // White fades out from the top edge to the middle, then black builds up to the bottom edge.
      g.stops = {{0.0f, Color{1, 1, 1, a}}, {0.5f, Color{1, 1, 1, 0}}, {1.0f, Color{0, 0, 0, 20.0f / 255}}};
      scene.fill(sc::Fill::NonZero, Affine::identity(), g, std::nullopt,
                 RoundedRect::from_rect(Rect::from_xywh(b.x, b.y, b.w, b.h), rr));
    });
  }
  return box;
}

// The focused field's selection and caret, painted over the box; the painter also tells the
// state the box's width.
void with_selection_and_caret(View& box, const TextInputState& state, const TextInputPalette& pal, const std::string& s,
                              CaretPlace& place) {
  Color col_sel = pal.seleccion;
  // The selection's own alpha from the palette is replaced, so the text beneath stays readable.
  col_sel.a = 0.4f;
  // The painter runs later, so it holds copies of what it draws and of the ancho_caja handle, not
  // a reference to the state. The prefix is moved out of place, which must not be read for it
  // afterwards.
  box = std::move(box).paint_over(
      [sel = place.sel, prefix_text = std::move(place.prefix), s, cell = state.ancho_caja, scroll = place.scroll, col_sel,
       caret = pal.color_caret, show = pal.mostrar_caret](qc::Scene& scene, qc::Typesetter& ts, qc::PaintRect b) {
        // The width is stored before the early return below, so that a very narrow box is recorded
        // too.
        cell->set(b.w);
        const float left = b.x + 10, right = b.x + b.w - 10;
        // std::clamp needs its lower bound not to exceed the upper one. A box 16 px wide would
        // have left at 10 and right at 6.
        if (right < left) return;  // too narrow to show a selection or a caret
        // Where the text starts after scrolling. With a scroll of 30 it lies 30 px left of the
        // visible area, and widths measured from the text's start are added to it.
        const float origin = left - scroll;
        if (sel) {
          // Both ends are clamped to the visible area. A selection scrolled wholly out of view
          // collapses to x0 == x1 and is not drawn.
          const float x0 = std::clamp(origin + ancho_con_ts(ts, first_chars(s, sel->first)), left, right);
          const float x1 = std::clamp(origin + ancho_con_ts(ts, first_chars(s, sel->second)), left, right);
          const float y0 = b.y + (b.h - 16) / 2;
          if (x1 > x0)
            scene.fill(sc::Fill::NonZero, Affine::identity(), col_sel, std::nullopt, Rect{x0, y0, x1, y0 + 16.0});
        }
        if (show) {
          const float cx = std::clamp(origin + ancho_con_ts(ts, prefix_text), left, right);
          scene.fill(sc::Fill::NonZero, Affine::identity(), caret, std::nullopt,
                     Rect{cx, b.y + b.h / 2 - 8.0, cx + 1.5, b.y + b.h / 2 + 8.0});
        }
      });
}

// The frame around the box: its padding is the frame's width, its shadow the relief's.
View framed(View&& box, const FieldLook& look, const TextInputPalette& pal) {
  const ly::Length m = ly::Length::px(look.frame_width);
  View frame_v = View::new_()
                     .width(ly::Dimension::percent(100))
                     .height_px(pal.alto_campo)
                     .background(look.frame)
                     .radius(pal.radio)
                     .padding({m, m, m, m});
  {
    std::vector<View> kids;
    kids.push_back(std::move(box));
    frame_v = std::move(frame_v).children(std::move(kids));
  }
  if (pal.relieve)
    frame_v = std::move(frame_v).shadow(
        qc::ShadowSpec{Color{0, 0, 0, look.shadow_alpha / 255.0f}, look.shadow_blur, 0, pal.sombra_dy, -1});
  return frame_v;
}

// A click message, or the pointer's events for the field's own editing.
void with_sink(View& frame_v, InputSink& sink) {
  // The message is moved out of the sink, so the sink is spent after this call.
  if (auto* c = std::get_if<sink::Click>(&sink)) {
    frame_v = std::move(frame_v).on_click(std::move(c->msg));
    return;
  }
  // Each handler below captures its own copy of the callback, because the view outlives the sink
  // passed in.
  const EventCallback f = std::get<sink::Events>(sink).f;
  frame_v = std::move(frame_v)
      .on_click_at([f](float x, float y, float, float) { return (*f)(evento::PointerDown{x, y}); })
      .draggable_at([f](qc::DragPhase ph, float dx, float dy, float x, float y) {
        // Every phase but End is sent as a plain Drag, so the receiver must notice the start of a
        // drag itself, as handle_at does with arrastrando. The deltas arrive before the position
        // here, while Drag takes the position first.
        if (ph == qc::DragPhase::End) return (*f)(evento::DragEnd{});
        return (*f)(evento::Drag{x, y, dx, dy});
      })
      .on_right_click_screen([f](float x, float y, float, float) { return (*f)(evento::RightClick{x, y}); });
}

}  // namespace

View build_input(const TextInputState& state, std::string_view placeholder, bool focused,
                 const TextInputPalette& pal, InputSink sink, bool framed_field) {
  const std::string t = state.text();
  // The test is on the real text, so an empty masked field shows its placeholder and not bullets.
  const std::string s = t.empty() ? std::string(placeholder) : state.display_text();
  const Color text_color = t.empty() ? pal.placeholder : pal.texto;
  const FieldLook look = look_of(pal, focused, framed_field);
  // An unfocused field gets a scroll of 0 and so shows the start of its text.
  CaretPlace place = focused ? caret_place(state, s) : CaretPlace{};

  View box = text_box(s, text_color, place.scroll, look.background, pal);
  // This must come before framed, which takes the box by move.
  if (focused) with_selection_and_caret(box, state, pal, s, place);
  View frame_v = framed(std::move(box), look, pal);
  // A masked field reports an empty accessible value in place of its text. The placeholder serves
  // as the description only while the field is empty.
  frame_v = std::move(frame_v)
                .role(qc::Role::TextInput)
                .aria_focused(focused)
                .aria_value(state.enmascarado ? std::string_view() : std::string_view(t))
                .aria_description(t.empty() ? placeholder : std::string_view());
  with_sink(frame_v, sink);
  return std::move(frame_v).cursor(kCursorText);
}

}  // namespace quandor_widget_text_input
