/*
 * Turns toasts into view trees: a full-size overlay holds one absolutely placed column, and the
 * column holds the cards. Heights are worked out before layout by measuring the texts at the
 * card's fixed text width. The stack needs their sum to place the column, and a card sets its own
 * height from the same function, so the two agree. That holds only while the estimate and the card
 * builder choose the same line styles and the same one-line or two-line form.
 */
#include "quandor_widget_toast/view.hpp"

#include <algorithm>
#include <cmath>

#include "quandor_compositor/render/medicion.hpp"
#include "quandor_icons/view.hpp"

namespace quandor_widget_toast {

namespace lay = platform::layout;
namespace qc = quandor_compositor;
using quandor_icons::to_scene;
using quandor_theme::Color;
using quandor_theme::rgba8;

namespace {

// The column keeps 16 px from the window's edges and 8 px between cards. kText comes to 340 - 12 -
// 4 - 26 - 20 = 278.
constexpr float kWidth = 340, kMargin = 16, kGap = 8;
// The text column of a card without actions: the card less its right padding, the accent bar,
// the icon and the two gaps.
constexpr float kText = kWidth - 12 - 4 - 26 - 2 * 10;

Color with_alpha(Color c, float a) { return {c.r, c.g, c.b, a}; }

// The order is left, right, top, bottom; the vertical sides are zero.
lay::Sides<lay::Length> lados(float l, float r) { return {lay::Length::px(l), lay::Length::px(r), lay::Length::px(0), lay::Length::px(0)}; }

// The settings the text column and, with two or more actions, its wrapper share.
View text_column() {
  return View::new_()
      .flex_grow(1)
      .flex_shrink(1)
      .min_width(lay::Dimension::px(0))
      .height(lay::Dimension::percent(100))
      .flex_direction(lay::FlexDirection::column)
      .justify_content(lay::JustifyContent::center);
}

// A text line of the card: `height` high while the text fits on one line, taller by the lines it
// wraps onto (a word longer than the line is broken) so that the whole text shows.
View linea(const std::string& text, float size, float weight, Color colour, float height) {
  return View::new_()
      .text_aligned(text, size, to_scene(colour), 0)
      .font_weight(weight)
      .break_anywhere(true)
      .width(lay::Dimension::percent(100))
      .min_height(lay::Dimension::px(height))
      .align_items(lay::AlignItems::center)
      .flex_shrink(0);
}

// What a line grows past its one-line height in a card's text column.
float growth(const std::string& text, float size, float weight, float height) {
  if (text.empty()) return 0;
  // Measures the very view that linea builds for the card, so size, weight and word breaking can't
  // drift apart from what is shown. Colour has no effect on height and is left at its default.
  const float h = quandor_compositor::medicion::measured_height(linea(text, size, weight, {}, height), kText);
  // Only the excess over the one-line height counts: a 26 px line that measures 50 adds 24. A
  // measurement that is not finite adds nothing, which keeps it out of the stack's total.
  return std::isfinite(h) ? std::max(h - height, 0.0f) : 0.0f;
}

}  // namespace

// Info is handled after the switch, so a value outside the enum gets its colours too.
ToastColors toast_colors(ToastKind kind) {
  switch (kind) {
    case ToastKind::Success:
      return {rgba8(180, 240, 200), rgba8(42, 112, 70, 250), rgba8(28, 72, 44, 245), quandor_icons::Icon::check};
    case ToastKind::Warning:
      return {rgba8(250, 220, 160), rgba8(136, 98, 30, 250), rgba8(88, 64, 20, 245), quandor_icons::Icon::warning};
    case ToastKind::Error:
      return {rgba8(250, 200, 200), rgba8(150, 48, 48, 250), rgba8(96, 32, 32, 245), quandor_icons::Icon::error};
    case ToastKind::Info:
      break;
  }
  return {rgba8(180, 220, 250), rgba8(46, 92, 142, 250), rgba8(28, 56, 88, 245), quandor_icons::Icon::info};
}

float estimated_height(const Toast& t) {
  const float base = (!t.title.empty() && !t.body.empty() ? 64.0f : 46.0f) + (t.actions.size() >= 2 ? 34.0f : 0.0f);
  // Has to match two_lines in single_toast_view. The base is above 46 exactly when both texts are
  // present or the toast holds two or more actions (64, 80 or 98), and it decides whether the
  // first line starts from 18 or 26.
  const bool two_lines = base > 46.0f;
  // Without a title the body takes the first line. It is measured a second time only when a title
  // exists; otherwise its growth would count twice.
  float extra = growth(t.title.empty() ? t.body : t.title, 13, 700, two_lines ? 18 : 26);
  if (two_lines && !t.title.empty()) extra += growth(t.body, 11.5f, 400, 16);
  return base + extra;
}

// Carries its own click message, so a click on it gives that and not the card's. It doesn't
// shrink: when space is short the text column gives way.
View boton_accion(std::string label, Message message, Color colour) {
  return View::new_()
      .text(label, 11, to_scene(colour))
      .height_px(26)
      .padding(lados(10, 10))
      .align_items(lay::AlignItems::center)
      .flex_shrink(0)
      .radius(6)
      .background(to_scene(rgba8(255, 255, 255, 30)))
      .on_click(std::move(message));
}

View single_toast_view(const Toast& toast, Message click, std::vector<std::pair<std::string, Message>> actions) {
  const ToastColors c = toast_colors(toast.kind);
  const float h = estimated_height(toast);
  // Depends on the toast's own actions, as estimated_height does, and not on the pairs passed in.
  // The lines' minimum heights then fit the height already chosen.
  const bool two_lines = (!toast.title.empty() && !toast.body.empty()) || toast.actions.size() >= 2;

  std::vector<View> textos;
  textos.push_back(linea(toast.title.empty() ? toast.body : toast.title, 13, 700, c.accent, two_lines ? 18 : 26));
  // Two own actions and no title still get a second, empty line, because the body already sits in
  // the first. The lines are then 18 and 16 high, as on a card with both texts.
  if (two_lines)
    textos.push_back(linea(toast.title.empty() ? std::string() : toast.body, 11.5f, 400, with_alpha(c.accent, 0.78f), 16));
  View columna = text_column().children(std::move(textos));

  std::vector<View> icono;
  icono.push_back(quandor_icons::icon_view(c.icon, c.accent, 1.8f));

  std::vector<View> kids;
  kids.push_back(View::new_()
                     .width_px(4)
                     .height(lay::Dimension::percent(100))
                     .flex_shrink(0)
                     .background(to_scene(c.accent)));
  kids.push_back(View::new_().width_px(26).height_px(26).flex_shrink(0).children(std::move(icono)));
  // Here the pairs passed in decide. With fewer than two, the buttons become siblings of the text
  // column in the card's row.
  if (actions.size() < 2) {
    kids.push_back(std::move(columna));
    for (auto& [label, msg] : actions) kids.push_back(boton_accion(std::move(label), std::move(msg), c.accent));
  } else {
    std::vector<View> buttons;
    for (auto& [label, msg] : actions) buttons.push_back(boton_accion(std::move(label), std::move(msg), c.accent));
    // The row's 34 px is the amount estimated_height adds for two or more actions, so the two
    // numbers have to change together.
    View fila = View::new_()
                    .width(lay::Dimension::percent(100))
                    .height_px(34)
                    .flex_direction(lay::FlexDirection::row)
                    .align_items(lay::AlignItems::center)
                    .justify_content(lay::JustifyContent::end)
                    .flex_shrink(0)
                    .children(std::move(buttons));
    fila.style.gap.width = lay::Length::px(8);
    std::vector<View> wrapped_view;
    wrapped_view.push_back(std::move(columna));
    wrapped_view.push_back(std::move(fila));
    // The inner column asks for the full height but can shrink, while the button row can't. On a
    // 98 px card the texts are left with 98 - 34 = 64 px.
    kids.push_back(text_column().children(std::move(wrapped_view)));
  }

  // The height is the estimate and the card doesn't shrink, so a stack taller than the window
  // overflows instead of squashing its cards.
  View card = View::new_()
                  .flex_direction(lay::FlexDirection::row)
                  .width(lay::Dimension::percent(100))
                  .height_px(h)
                  .padding(lados(0, 12))
                  .align_items(lay::AlignItems::center)
                  .flex_grow(0)
                  .flex_shrink(0)
                  .radius(8)
                  .clip(true)
                  .gradient(qc::Gradient{platform::scene::Linear{{0, 0}, {1, 1}}, platform::scene::Extend::Pad,
                                         {{0.0f, to_scene(c.gradient_start)}, {1.0f, to_scene(c.gradient_end)}}})
                  .border(1.0, to_scene(with_alpha(c.accent, 0.45f)))
                  .shadow(qc::ShadowSpec{{0, 0, 0, 84 / 255.0f}, 18, 0, 8, 0})
                  .animated_enter(toast.id, qc::Duracion::ms(160))
                  .role(qc::Role::Alert)
                  .aria_label(etiqueta_accesible(toast))
                  .on_click(std::move(click))
                  .children(std::move(kids));
  card.style.gap.width = lay::Length::px(10);
  // The enter record dereferenced here is the one animated_enter created in the chain above, so
  // that call has to stay.
  card.raro().enter->animate_out = true;  // the card also animates out when it leaves the tree
  return card;
}

View toast_stack_view(std::span<const Toast> toasts, float width, float height,
                      const std::function<Message(std::uint64_t)>& expire) {
  std::vector<View> cards;
  cards.reserve(toasts.size());
  float total = 0;
  for (const Toast& t : toasts) {
    total += estimated_height(t);
    // An empty callback gives the card an empty message instead of throwing on the call. The empty
    // action list is what keeps buttons out of the stack.
    cards.push_back(single_toast_view(t, expire ? expire(t.id) : Message{}, {}));
  }
  // The count becomes a float before the subtraction: with no toasts it gives -1 and is clamped to
  // 0, where an unsigned count would wrap. Twelve toasts give 11 × 8 = 88.
  total += kGap * std::max(float(toasts.size()) - 1.0f, 0.0f);
  // NaN and infinity count as 0, after which the clamps below place the column at the 16 px
  // margin.
  const float w = std::isfinite(width) ? width : 0.0f;
  const float h = std::isfinite(height) ? height : 0.0f;
  // A width of 1180 gives 1180 - 340 - 16 = 824. A width of 300 would give -56, so the column
  // starts at 16 and runs past the right edge. The top works alike: a stack that is too tall keeps
  // its first card in view and overflows at the bottom.
  const float left = std::max(w - kWidth - kMargin, kMargin);
  const float top = std::max(h - total - kMargin, kMargin);

  View column = View::new_()
                    .position(lay::Position::absolute)
                    .inset({lay::Dimension::px(left), lay::Dimension::autom(), lay::Dimension::px(top),
                            lay::Dimension::autom()})
                    .width_px(kWidth)
                    .height_px(std::max(total, 0.0f))
                    .flex_direction(lay::FlexDirection::column)
                    .children(std::move(cards));
  column.style.gap.height = lay::Length::px(kGap);
  std::vector<View> one;
  one.push_back(std::move(column));
  const auto zero = lay::Dimension::px(0);
  return View::new_()
      .position(lay::Position::absolute)
      .inset({zero, zero, zero, zero})
      .width(lay::Dimension::percent(100))
      .height(lay::Dimension::percent(100))
      .children(std::move(one));
}

}  // namespace quandor_widget_toast
