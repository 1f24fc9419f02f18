#include <algorithm>

#include "quandor_icons/view.hpp"
#include "quandor_widget_rag_sidebar/unified.hpp"
#include "quandor_widget_text_input/view.hpp"
#include "unified/common.hpp"

namespace quandor_widget_rag_sidebar::unified {

using namespace common;
namespace qc = quandor_compositor;
namespace ti = quandor_widget_text_input;

namespace {

// An 18 × 18 icon centred in a square button of side `side_len`.
View square_button(quandor_icons::Icon icon, quandor_theme::Color colour, float side_len, bool pressed,
                    const RagSidebarPalette& pal) {
  View icono = con(centred(View::new_().width_px(18).height_px(18)), quandor_icons::icon_view(icon, colour, 1.9f));
  return con(centred(View::new_().width_px(side_len).height_px(side_len)), std::move(icono))
      .background(to_scene(pressed ? pal.control_bg_active : pal.control_bg))
      .hover_background(to_scene(pal.control_hover))
      .radius(8)
      .role(qc::Role::Button)
      .aria_pressed(pressed);
}

View mutable_control(const PanelSpec& s, float side_len, Message msg, const RagSidebarPalette& pal) {
  const quandor_theme::Color colour = s.options_hint || s.options_open ? pal.accent : pal.icon_color;
  const double phase = s.pulse_phase;
  return square_button(quandor_icons::Icon::settings, colour, side_len, s.options_open, pal)
      .aria_label("Opciones de disposici\xc3\xb3n")
      .on_click(std::move(msg))
      .paint_with([phase, colour](qc::Scene& sc, qc::Typesetter&, qc::PaintRect r) {
        paint_pulse_halo(sc, {r.x, r.y, r.w, r.h}, phase, colour);
      });
}

View search_box(const TextInputState& state, const ti::TextInputPalette& style, Shared<Message(TextInputEvent)> on) {
  return ti::text_input_view_full(state, "Buscar\xe2\x80\xa6", true, style,
                                  [on](TextInputEvent e) { return on ? (*on)(std::move(e)) : Message(); });
}

View strip(std::vector<View> kids, float alto, const RagSidebarPalette& pal) {
  View v = with_gap(View::new_().width(pct(100)).height_px(alto).padding(pad(8, 8, 0, 0)), 6, 0)
               .align_items(ly::AlignItems::center)
               .flex_shrink(0)
               .background(to_scene(pal.rail_bg))
               .children(std::move(kids));
  return with_brightness(std::move(v), 0, 12, 14);
}

View pill(std::string_view label, std::string tooltip, Message msg, float w, float h, double radius,
          quandor_theme::Color border, quandor_theme::Color text, const RagSidebarPalette& pal) {
  return con(centred(View::new_().width_px(w).height_px(h)), View::new_().text(label, 13, to_scene(text)))
      .flex_shrink(0)
      .radius(radius)
      .border(1, to_scene(border))
      .hover_background(to_scene(pal.control_hover))
      .role(qc::Role::Button)
      .aria_label(tooltip)
      .tooltip(tooltip)
      .on_click(std::move(msg));
}

const TextInputState& stateless() {
  static const TextInputState s;
  return s;
}

}  // namespace

View rag_encia_view(std::string_view label, std::string tooltip, Message msg, const RagSidebarPalette& pal) {
  return pill(label, std::move(tooltip), std::move(msg), 30, 18, 5, pal.divider, pal.icon_color, pal);
}

View rag_encia_grupo_view(std::string_view label, std::string tooltip, Message msg, const RagSidebarPalette& pal) {
  return pill(label, std::move(tooltip), std::move(msg), 40, 20, 6, pal.rail.active_icon, pal.rail.active_icon, pal);
}

namespace {

// The header's title: the search field while searching, else the panel's title (none when compact).
View drawer_title(PanelSpec& s, bool active, float W, const RagSidebarPalette& pal) {
  const TextInputState& search = s.search ? *s.search : stateless();
  if (active) {
    ti::TextInputPalette style = pal.search_field;
    style.radio = 7;
    style.alto_campo = std::min(std::max(W - 5, 20.0f), 28.0f);
    View field = s.search_open
                     ? search_box(search, style, s.on_search)
                     : ti::build_input(search, "Buscar\xe2\x80\xa6", false, style,
                                       ti::sink::Click{s.on_search_open ? (*s.on_search_open)(true) : Message()}, true);
    return con(View::new_().width_px(0).flex_grow(1).height_px(W).aria_label("Buscar"), std::move(field));
  }
  if (s.compact) return View::new_().width_px(0).flex_grow(1).height_px(W);
  return con(View::new_().width_px(0).flex_grow(1).height_px(W).align_items(ly::AlignItems::center),
             View::new_().text(s.title, 13, to_scene(pal.title_text)));
}

// Opens the search, or closes it while it is open.
View search_button(PanelSpec& s, bool active, float side_len, const RagSidebarPalette& pal) {
  View search_btn = square_button(quandor_icons::Icon::search, active ? pal.accent : pal.icon_color, side_len, active, pal);
  if (active) return std::move(search_btn).aria_label("Cerrar el buscador").on_click(std::move(s.clear_msg));
  return std::move(search_btn).aria_label("Buscar").on_click(s.on_search_open ? (*s.on_search_open)(true) : Message());
}

// The header row, mirrored for a panel on the right, over its divider line.
View drawer_head(PanelSpec& s, View title, View search_btn, View options, bool active, float H, float W,
                 const RagSidebarPalette& pal) {
  std::vector<View> kids;
  if (s.side == kLeft) {
    kids.push_back(std::move(title));
    if (!active && s.extra) kids.push_back(std::move(*s.extra));
    kids.push_back(std::move(search_btn));
    kids.push_back(std::move(options));
  } else {
    kids.push_back(std::move(options));
    kids.push_back(std::move(search_btn));
    kids.push_back(std::move(title));
    if (!active && s.extra) kids.push_back(std::move(*s.extra));
  }
  std::vector<View> header;
  header.push_back(strip(std::move(kids), W, pal));
  header.push_back(View::new_().width(pct(100)).height_px(1).background(to_scene(pal.divider)).flex_shrink(0));
  return column().width(pct(100)).height_px(H).flex_shrink(0).children(std::move(header));
}

// The content: a fixed panel's height less the header, else whatever the column leaves.
View drawer_body(PanelSpec& s, const std::optional<std::pair<float, float>>& fixed, float H,
                 const RagSidebarPalette& pal) {
  View body = column().background(to_scene(pal.panel_bg)).flex_shrink(1);
  if (fixed) return con(std::move(body).width(pct(100)).height_px(std::max(fixed->second - H, 0.0f)), std::move(s.content));
  View inner = con(View::new_()
                       .width(pct(100))
                       .height(pct(100))
                       .min_width(ly::Dimension::px(0))
                       .min_height(ly::Dimension::px(0))
                       .flex_grow(1),
                   std::move(s.content));
  return con(std::move(body)
                 .width(pct(100))
                 .min_width(ly::Dimension::px(0))
                 .min_height(ly::Dimension::px(0))
                 .flex_grow(1),
             std::move(inner));
}

}  // namespace

View drawer_inner(PanelSpec s, const std::optional<std::pair<float, float>>& fixed, const RagSidebarPalette& pal) {
  const float H = s.compact ? 28 : 40, W = H - 1;
  const float side_len = boton_lado(W);
  const bool active = s.search_open || !s.query.empty();

  View options = mutable_control(s, side_len, std::move(s.options_msg), pal);
  View title = drawer_title(s, active, W, pal);
  View search_btn = search_button(s, active, side_len, pal);
  View head = drawer_head(s, std::move(title), std::move(search_btn), std::move(options), active, H, W, pal);
  View body = drawer_body(s, fixed, H, pal);

  std::vector<View> out;
  out.push_back(std::move(head));
  out.push_back(std::move(body));
  if (s.options_open && !s.groups.empty()) {
    ly::Sides<ly::Dimension> inset;
    inset.right = ly::Dimension::px(8);
    inset.top = ly::Dimension::px(H + 2);
    out.push_back(con(View::new_().position(ly::Position::absolute).inset(inset),
                      multiswitch_card(std::move(s.groups), pal)));
  }
  View v = column().flex_shrink(1).background(to_scene(pal.panel_bg));
  if (fixed)
    v = std::move(v).width_px(fixed->first).height_px(fixed->second);
  else
    v = std::move(v).width(pct(100)).height(pct(100));
  return std::move(v).children(std::move(out));
}

}  // namespace quandor_widget_rag_sidebar::unified
