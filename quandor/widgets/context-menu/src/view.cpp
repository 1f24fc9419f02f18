#include <algorithm>
#include <cmath>

#include "platform/sys.hpp"
#include "platform/unicode.hpp"
#include "quandor_icons/icons.hpp"
#include "quandor_icons/paint.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_widget_context_menu/context_menu.hpp"

namespace quandor_widget_context_menu {
namespace {

namespace lay = platform::layout;
using quandor_icons::to_scene;

constexpr float kPanelWidth = 268.0f;
constexpr float kRow = 32.0f, kSeparator = 9.0f;

float rows_height(const std::vector<ContextMenuItem>& items, std::size_t end) {
  float h = 0;
  for (std::size_t i = 0; i < end && i < items.size(); ++i) h += items[i].separator ? kSeparator : kRow;
  return h;
}

// at most hi, then at least lo; a NaN side is passed over.
float limit(float v, float hi, float lo) { return std::fmax(std::fmin(v, hi), lo); }

// The smaller of h and cap, keeping h when cap is not a number.
float cut(float h, float cap) { return cap < h ? cap : h; }

View texto(std::string_view t, float size, Color c, std::uint8_t align) {
  return View::new_().text_aligned(t, size, to_scene(c), align);
}

View separator_row(const ContextMenuPalette& p) {
  std::vector<View> line;
  line.push_back(View::new_().width(lay::Dimension::percent(100)).height_px(1).background(to_scene(p.separator_line)));
  View v = View::new_()
               .flex_direction(lay::FlexDirection::column)
               .width(lay::Dimension::percent(100))
               .height_px(kSeparator)
               .flex_shrink(0)
               .align_items(lay::AlignItems::center)
               .justify_content(lay::JustifyContent::center)
               .children(std::move(line));
  v.style.padding.left = lay::Length::px(39);
  v.style.padding.right = lay::Length::px(12);
  return v;
}

View item_row(const ContextMenuItem& e, Color glyph) {
  const std::string text = e.checked == 1 ? "\u2713" : e.checked == 0 ? "" : e.icon.value_or("");
  std::vector<View> kid;
  if (const auto icon = quandor_icons::from_glyph(text)) {
    std::vector<View> one;
    one.push_back(quandor_icons::icon_view(*icon, glyph, 1.6f));
    kid.push_back(View::new_().width_px(15).height_px(15).flex_shrink(0).children(std::move(one)));
  } else if (!text.empty()) {
    kid.push_back(texto(text, 13, glyph, 1));
  }
  return View::new_()
      .width_px(24)
      .flex_shrink(0)
      .align_items(lay::AlignItems::center)
      .justify_content(lay::JustifyContent::center)
      .children(std::move(kid));
}

}  // namespace

ContextMenuPalette ContextMenuPalette::from_theme(const quandor_theme::Theme& t) {
  ContextMenuPalette p;
  p.background = t.slot(1);
  p.hover = t.slot(8);
  p.highlight = t.slot(7);
  p.text = t.slot(9);
  p.highlight_text = t.slot(9);
  p.shortcut_text = t.slot(10);
  p.disabled_text = t.slot(10);
  p.danger_text = t.slot(12);
  p.title_text = t.slot(10);
  p.icon = t.slot(10);
  p.accent = t.slot(15);
  p.border = t.slot(13);
  p.separator_line = t.slot(13);
  p.backdrop = {0, 0, 0, 0.2509804f};
  p.panel = {t.slot(1), t.slot(15), 10.0, 0.0f, 0.03f};
  p.radius = 10.0;
  return p;
}

PickFn dummy_pick() {
  return quandor_compositor::share<Message(std::size_t)>(
      [](std::size_t) -> Message { platform::sys::fatal("submenu item usa on_pick_sub, no on_pick"); });
}

View item_view(std::size_t index, const std::optional<std::pair<std::size_t, SubPickFn>>& sub,
               const ContextMenuItem& e, bool highlighted, const PickFn& on_pick, const HoverFn& on_hover,
               const ContextMenuPalette& p) {
  if (e.separator) return separator_row(p);
  Color label = p.disabled_text, shortcut = p.disabled_text, glyph = p.disabled_text;
  if (e.enabled) {
    label = e.danger ? p.danger_text : highlighted ? p.highlight_text : p.text;
    shortcut = e.danger ? p.shortcut_text : highlighted ? p.highlight_text : p.shortcut_text;
    glyph = highlighted || e.checked == 1 ? p.accent : p.icon;
  }
  // The bar is always there, transparent unless lit, so labels never shift.
  View bar = View::new_().width_px(3).height(lay::Dimension::percent(55)).flex_grow(0).flex_shrink(0);
  if (highlighted && e.enabled) bar = std::move(bar).background(to_scene(p.accent)).radius(2);

  std::vector<View> kids;
  kids.push_back(std::move(bar));
  kids.push_back(item_row(e, glyph));
  kids.push_back(texto(e.label, 12.5f, label, 0).flex_grow(1).flex_shrink(1));
  const bool has_sub = !e.submenu.empty();
  if (has_sub || e.shortcut) {
    View t = has_sub ? texto("\u203A", 11, label, 2) : texto(*e.shortcut, 11, shortcut, 2);
    kids.push_back(std::move(t).min_width(lay::Dimension::px(58)).flex_grow(0).flex_shrink(0));
  }
  View row = View::new_()
                 .width(lay::Dimension::percent(100))
                 .height_px(kRow)
                 .flex_shrink(0)
                 .gap_px(10)
                 .align_items(lay::AlignItems::center)
                 .radius(6)
                 .children(std::move(kids))
                 .role(quandor_compositor::Role::MenuItem)
                 .aria_label(e.label)
                 .aria_disabled(!e.enabled);
  row.style.padding.left = lay::Length::px(10);
  row.style.padding.right = lay::Length::px(12);
  if (!e.enabled) return row;

  row = std::move(row).hover_background(to_scene(p.hover));
  if (highlighted) row = std::move(row).background(to_scene(p.highlight));
  if (sub && sub->second) row = std::move(row).on_click((*sub->second)(sub->first, index));
  else if (!sub && on_pick) row = std::move(row).on_click((*on_pick)(index));
  if (on_hover) row = std::move(row).on_pointer_enter((*on_hover)(has_sub, index));
  return row;
}

View panel_container(float x, float y, float height, std::vector<View> rows, const ContextMenuPalette& p) {
  std::vector<View> inner;
  inner.push_back(View::new_()
                      .flex_direction(lay::FlexDirection::column)
                      .width(lay::Dimension::percent(100))
                      .height(lay::Dimension::percent(100))
                      .flex_grow(1)
                      .flex_shrink(1)
                      .padding_px(6)
                      .radius(p.radius - 1.0)
                      .clip(true)
                      .children(std::move(rows)));
  inner.back().painter = quandor_widget_panel::panel_signature_painter(p.panel);
  quandor_compositor::ShadowSpec shadow{{0, 0, 0, 56.0f / 255.0f}, 18, 0, 7, -2};
  return View::new_()
      .position(lay::Position::absolute)
      .inset({lay::Dimension::px(x), lay::Dimension::autom(), lay::Dimension::px(y), lay::Dimension::autom()})
      .width_px(kPanelWidth)
      .height_px(height)
      .padding_px(1)
      .background(to_scene(p.border))
      .radius(p.radius)
      .shadow(shadow)
      // A click on the frame, a separator or a disabled row stays inside the menu.
      .on_click_at([](float, float, float, float) { return Message(); })
      .children(std::move(inner));
}

View context_menu_view_ex(ContextMenuSpec spec, ContextMenuOptions o) {
  const ContextMenuPalette& p = spec.palette;
  const auto& items = spec.items;
  const bool titled = spec.title.has_value();

  // The main panel, kept inside the window.
  const float h = panel_size(titled, items).second;
  const float hh = cut(h, spec.window_h - 8.0f);
  const float x1 = limit(spec.x, std::fmax(4.0f, spec.window_w - 272.0f), 4.0f);
  const float ymax = std::fmax(4.0f, spec.window_h - hh - 4.0f);
  const float y1 = limit(spec.y, ymax, 4.0f);
  // A progress that is not a number starts the entrance.
  const float u = std::isnan(o.progress) ? 0.0f : std::clamp(o.progress, 0.0f, 1.0f);
  const float slide = (1.0f - u) * 8.0f;
  const float top = limit(y1 + slide, ymax, 4.0f);

  std::vector<View> rows;
  if (titled) {
    std::vector<View> one;
    one.push_back(texto(platform::unicode::to_upper(*spec.title), 9.5f, p.title_text, 0));
    View t = View::new_()
                 .width(lay::Dimension::percent(100))
                 .height_px(26)
                 .flex_shrink(0)
                 .align_items(lay::AlignItems::center)
                 .children(std::move(one));
    t.style.padding = {lay::Length::px(41), lay::Length::px(12), lay::Length::px(2), lay::Length::px(0)};
    rows.push_back(std::move(t));
  }
  for (std::size_t i = 0; i < items.size(); ++i)
    rows.push_back(item_view(i, std::nullopt, items[i], i == spec.highlighted, spec.on_pick, o.on_hover, p));

  std::vector<View> panels;
  panels.push_back(panel_container(x1, top, hh, std::move(rows), p));

  const std::size_t sp = o.open_submenu.value_or(items.size());
  if (o.on_pick_sub && sp < items.size() && !items[sp].submenu.empty()) {
    const auto& sub = items[sp].submenu;
    const float z = (titled ? 33.0f : 7.0f) + rows_height(items, sp);
    const float sh = cut(14.0f + rows_height(sub, sub.size()), spec.window_h - 8.0f);
    float sx = spec.window_w < x1 + 534.0f ? x1 - 262.0f : x1 + 262.0f;
    sx = limit(sx, std::fmax(4.0f, spec.window_w - 272.0f), 4.0f);
    const float t = std::fmax(4.0f, spec.window_h - sh - 4.0f);
    const float sy = limit(limit(y1 + z, t, 4.0f) + slide, t, 4.0f);
    const std::optional<std::pair<std::size_t, SubPickFn>> ctx{{sp, o.on_pick_sub}};
    const PickFn none = dummy_pick();
    std::vector<View> sub_rows;
    for (std::size_t j = 0; j < sub.size(); ++j) sub_rows.push_back(item_view(j, ctx, sub[j], false, none, {}, p));
    panels.push_back(panel_container(sx, sy, sh, std::move(sub_rows), p));
  }

  return View::new_()
      .width(lay::Dimension::percent(100))
      .height(lay::Dimension::percent(100))
      .background(to_scene(p.backdrop))
      .alpha(u)
      .on_click(std::move(spec.close))
      .children(std::move(panels))
      .role(quandor_compositor::Role::Button)
      .aria_label("Cerrar el menú");
}

}  // namespace quandor_widget_context_menu
