#include "quandor_icons/paint.hpp"
#include "quandor_widget_button/button.hpp"
#include "quandor_widget_menubar/menubar.hpp"

namespace quandor_widget_menubar {
namespace {

namespace lay = platform::layout;
namespace cm = quandor_widget_context_menu;
using quandor_widget_button::ButtonStyle;

}  // namespace

View titles_row(const MenuBarSpec& spec, bool in_overlay) {
  const auto& t = spec.theme;
  const ButtonStyle closed{t.slot(5), t.slot(6), t.slot(9), 5};
  const ButtonStyle opened{t.slot(15), t.slot(15), t.slot(1), 5};
  std::vector<View> buttons;
  const auto& menus = spec.menus.menus;
  for (std::size_t i = 0; i < menus.size(); ++i) {
    const bool is_open = spec.open == i;
    lay::Style layout;
    layout.size.height = lay::Dimension::px(24);
    layout.padding.left = layout.padding.right = lay::Length::px(10);
    layout.flex_shrink = 0;
    layout.align_items = lay::AlignItems::center;
    layout.justify_content = lay::JustifyContent::center;
    Message click = spec.on_open ? (*spec.on_open)(is_open ? std::nullopt : std::optional<std::size_t>(i)) : Message();
    View b = quandor_widget_button::button_styled(menus[i].label, std::move(layout), 1, is_open ? opened : closed,
                                                  std::move(click))
                 .role(quandor_compositor::Role::MenuItem)
                 .aria_expanded(is_open);
    if (in_overlay && !is_open && spec.on_open) b = std::move(b).on_pointer_enter((*spec.on_open)(i));
    buttons.push_back(std::move(b));
  }
  View bar = View::new_()
                 .width(lay::Dimension::percent(100))
                 .height_px(spec.bar_height)
                 .gap_px(2)
                 .align_items(lay::AlignItems::center)
                 .flex_shrink(0)
                 .background(quandor_icons::to_scene(t.slot(2)))
                 .children(std::move(buttons))
                 .role(quandor_compositor::Role::MenuBar);
  bar.style.padding.left = bar.style.padding.right = lay::Length::px(6);
  return bar;
}

cm::PickFn dropdown_pick(const MenuBarSpec& spec, std::vector<std::optional<std::string>> commands) {
  return quandor_compositor::share<Message(std::size_t)>(
      [commands = std::move(commands), on_open = spec.on_open, on_command = spec.on_command](std::size_t i) -> Message {
        if (i < commands.size() && commands[i] && on_command) return (*on_command)(*commands[i]);
        return on_open ? (*on_open)(std::nullopt) : Message();
      });
}

std::optional<View> menubar_overlay_core(const MenuBarSpec& spec, std::size_t highlighted, float progress) {
  const auto& menus = spec.menus.menus;
  if (!spec.open || *spec.open >= menus.size()) return std::nullopt;
  const std::size_t open = *spec.open;

  // Where the open title starts, from the labels alone.
  float x = 6.0f;
  for (std::size_t i = 0; i < open; ++i) x += approx_title_width(menus[i].label);

  Dropdown d = dropdown_items(menus[open]);
  cm::ContextMenuSpec s;
  s.title = menus[open].label;
  s.items = std::move(d.entries);
  s.close = spec.on_open ? (*spec.on_open)(std::nullopt) : Message();
  s.on_pick = dropdown_pick(spec, std::move(d.actions));
  s.x = x;
  s.y = spec.bar_height;
  s.window_w = spec.window_w;
  s.window_h = spec.window_h;
  s.highlighted = highlighted;
  s.palette = cm::ContextMenuPalette::from_theme(spec.theme);
  cm::ContextMenuOptions o;
  o.progress = progress;

  std::vector<View> copy;
  copy.push_back(titles_row(spec, true));
  std::vector<View> kids;
  kids.push_back(cm::context_menu_view_ex(std::move(s), std::move(o)));
  kids.push_back(View::new_()
                     .position(lay::Position::absolute)
                     .inset({lay::Dimension::px(0), lay::Dimension::autom(), lay::Dimension::px(0), lay::Dimension::autom()})
                     .width(lay::Dimension::percent(100))
                     .height_px(spec.bar_height)
                     .children(std::move(copy)));
  return View::new_()
      .width(lay::Dimension::percent(100))
      .height(lay::Dimension::percent(100))
      .children(std::move(kids));
}

}  // namespace quandor_widget_menubar
