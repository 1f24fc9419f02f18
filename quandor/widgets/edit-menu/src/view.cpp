#include "quandor_widget_edit_menu/edit_menu.hpp"

namespace quandor_widget_edit_menu {

namespace cm = quandor_widget_context_menu;

cm::ContextMenuSpec edit_context_menu(float x, float y, float window_w, float window_h,
                                      const quandor_theme::Theme& theme, const EditFlags& flags, Message close,
                                      std::function<Message(EditAction)> make) {
  auto [items, actions] = entries(flags);
  cm::ContextMenuSpec s;
  s.title = "Edición";
  s.items = std::move(items);
  s.on_pick = quandor_compositor::share<Message(std::size_t)>(
      [actions = std::move(actions), make = std::move(make)](std::size_t i) {
        return make(i < actions.size() ? actions[i] : EditAction::SelectAll);
      });
  s.close = std::move(close);
  s.x = x;
  s.y = y;
  s.window_w = window_w;
  s.window_h = window_h;
  s.highlighted = cm::kNoHighlight;
  s.palette = cm::ContextMenuPalette::from_theme(theme);
  return s;
}

View edit_context_menu(float x, float y, float window_w, float window_h, const quandor_theme::Theme& theme,
                       const EditFlags& flags, Message close, std::function<Message(EditAction)> make,
                       std::size_t highlighted, float progress) {
  cm::ContextMenuSpec s = edit_context_menu(x, y, window_w, window_h, theme, flags, std::move(close), std::move(make));
  s.highlighted = highlighted;
  cm::ContextMenuOptions o;
  o.progress = progress;
  return cm::context_menu_view_ex(std::move(s), std::move(o));
}

}  // namespace quandor_widget_edit_menu
