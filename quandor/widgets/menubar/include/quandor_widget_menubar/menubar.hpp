#pragma once
// The menu bar: its row of titles and the overlay of the open menu, a menu's dropdown rows,
// keyboard navigation over them and the action at a display position (positions count the
// inserted separators).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app_bus/menu.hpp"
#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_context_menu/context_menu.hpp"

namespace quandor_widget_menubar {

using quandor_widget_context_menu::ContextMenuItem;

struct Dropdown {
  std::vector<ContextMenuItem> entries;
  std::vector<std::optional<std::string>> actions;  // none for an inserted separator
};

// A separator before every item but the first whose flag is set, then the item's entry.
Dropdown dropdown_items(const app_bus::Menu& menu);

// The navigation rule of menus and lists: from `current` (−1 for none: start before the first
// entry for a step ≥ 0, after the last for a negative one) add `step` at most n times,
// wrapping below 0 to n − 1 and at or past n to 0, and stop at a usable entry; −1 if none.
std::int32_t navegar(const std::vector<ContextMenuItem>& entries, std::int32_t current, std::int32_t step);

std::int32_t menubar_nav(const app_bus::AppMenu& bar, std::size_t menu, std::int32_t current, std::int32_t step);
// The action at a display position, enabled or not; none for a separator or out of range.
std::optional<std::string> menubar_command_at(const app_bus::AppMenu& bar, std::size_t menu, std::int64_t index);

// The title's width at 13 px with the thread's measuring typesetter, plus 20, plus 2: where
// titles and dropdowns go without laying the row out first.
float approx_title_width(std::string_view title);

using quandor_compositor::Message;
using quandor_compositor::View;

// What both views borrow, rebuilt by the application every frame.
struct MenuBarSpec {
  std::optional<std::size_t> open;  // the menu whose drop-down is shown
  const app_bus::AppMenu& menus;
  const quandor_theme::Theme& theme;
  // Opens a menu (an index) or closes the open one (none).
  quandor_compositor::Shared<Message(std::optional<std::size_t>)> on_open;
  // Runs the command of a picked entry.
  quandor_compositor::Shared<Message(const std::string&)> on_command;
  float window_w = 0, window_h = 0;
  float bar_height = 30;
};

// The bar of title buttons; a click on a title toggles its menu. With `in_overlay` (the copy
// drawn above an open menu's backdrop) the pointer entering a closed title opens it.
View titles_row(const MenuBarSpec& spec, bool in_overlay);
// While a menu is open: its drop-down as a context menu under its title (placed from the
// labels' widths, not the bar's layout) and a live copy of the bar above the backdrop. A pick
// sends on_command with the entry's id, or closes the menu when the entry has none.
// `highlighted` is an index into dropdown_items (kNoHighlight for none). None when no menu,
// or no existing menu, is open.
// The drop-down's pick: entry i sends on_command(commands[i]); an entry without a command
// (a separator, an index past the end) sends on_open(none), closing the menu.
quandor_widget_context_menu::PickFn dropdown_pick(const MenuBarSpec& spec,
                                                  std::vector<std::optional<std::string>> commands);
std::optional<View> menubar_overlay_core(const MenuBarSpec& spec, std::size_t highlighted, float progress);

}  // namespace quandor_widget_menubar
