#pragma once
// The context menu: its entries, its overlay view (backdrop, panel kept inside the window,
// an open submenu beside it) and the helpers beside the view: panel size, type-ahead and the
// first or last usable entry. An entry is usable when enabled and not a separator.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quandor_compositor/view.hpp"
#include "quandor_theme/theme.hpp"
#include "quandor_widget_panel/panel.hpp"

namespace quandor_widget_context_menu {

struct ContextMenuItem {
  std::string label;
  std::optional<std::string> shortcut;
  std::optional<std::string> icon;  // a glyph or icon name for the leading slot
  std::vector<ContextMenuItem> submenu;
  bool enabled = true;
  bool separator = false;
  bool danger = false;         // the label in the danger colour
  std::uint8_t checked = 2;    // 0 unchecked, 1 checked, 2 not a check entry
  std::uint32_t value = 0;

  // A plain entry: enabled, no danger, not a check entry, value 0.
  static ContextMenuItem item(std::string label);
  // Disabled, with an empty label.
  static ContextMenuItem separator_();

  ContextMenuItem with_shortcut(std::string text) &&;
};

// Replaces the entry's submenu (a free function: the field has the same name).
ContextMenuItem submenu(ContextMenuItem entry, std::vector<ContextMenuItem> items);

// (268, rows of 32 and separators of 9, plus 40 with a title or 14 without).
std::pair<float, float> panel_size(bool has_title, const std::vector<ContextMenuItem>& items);
// The next usable entry after `current` (−1 for none), wrapping, whose label's first
// character equals `typed`; only A–Z fold to lower case. −1 when none.
std::int32_t type_ahead(const std::vector<ContextMenuItem>& items, std::int32_t current, char32_t typed);
// The first usable entry, or the last one with `from_end`; −1 when there is none.
std::int32_t edge_active(const std::vector<ContextMenuItem>& items, bool from_end);

using quandor_compositor::Message;
using quandor_compositor::View;
using quandor_theme::Color;

// Message of a click on an entry of the main list, by index.
using PickFn = quandor_compositor::Shared<Message(std::size_t)>;
// Message of a click on a submenu entry: (parent index, sub-entry index).
using SubPickFn = quandor_compositor::Shared<Message(std::size_t, std::size_t)>;
// Message when the pointer enters an enabled entry: (entry has a submenu, index).
using HoverFn = quandor_compositor::Shared<Message(bool, std::size_t)>;

struct ContextMenuPalette {
  Color background;  // not read by the views
  Color hover, highlight, text, highlight_text, shortcut_text, disabled_text, danger_text, title_text, icon,
      accent, border, separator_line, backdrop;
  quandor_widget_panel::PanelStyle panel;
  double radius = 10.0;

  // The colours the edit menu and the menu bar's drop-downs take from a theme.
  static ContextMenuPalette from_theme(const quandor_theme::Theme& t);
};

inline constexpr std::size_t kNoHighlight = std::numeric_limits<std::size_t>::max();

struct ContextMenuSpec {
  std::optional<std::string> title;  // drawn upper-cased above the entries
  std::vector<ContextMenuItem> items;
  PickFn on_pick;
  Message close;  // a click on the backdrop
  float x = 0, y = 0;  // where the top-left corner should go
  float window_w = 0, window_h = 0;
  std::size_t highlighted = kNoHighlight;
  ContextMenuPalette palette;
};

struct ContextMenuOptions {
  std::optional<std::size_t> open_submenu;
  SubPickFn on_pick_sub;  // without it no submenu is shown
  HoverFn on_hover;
  float progress = 1.0f;  // entrance, clamped to 0..1: fades in while sliding up 8 px
};

// The whole overlay: a translucent window-sized backdrop (closing on click, "Cerrar el menú")
// holding the panel kept 4 px inside the window and, when one entry's submenu is open, its
// panel beside it (to the left near the right edge). A menu taller than the window is cut to
// window_h − 8; clicks inside a panel that hit no enabled row do nothing.
View context_menu_view_ex(ContextMenuSpec spec, ContextMenuOptions options);

// One row: a separator line, or bar, glyph slot, label and shortcut or "›". A disabled row has
// no fill, click or hover message. `sub` gives the submenu context (parent, callback), whose
// callback then takes the click instead of `on_pick`.
View item_view(std::size_t index, const std::optional<std::pair<std::size_t, SubPickFn>>& sub,
               const ContextMenuItem& item, bool highlighted, const PickFn& on_pick, const HoverFn& on_hover,
               const ContextMenuPalette& palette);
// The framed panel, 268 wide, placed absolutely at (x, y), holding the rows in a column.
View panel_container(float x, float y, float height, std::vector<View> rows, const ContextMenuPalette& palette);
// The pick callback of submenu rows, which take their click from on_pick_sub: calling it
// stops the program.
PickFn dummy_pick();

}  // namespace quandor_widget_context_menu
