#pragma once
// The edit menu of a text field: which of its nine entries are enabled, navigation over them,
// the action at a position, and the menu itself as a context menu.
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "quandor_theme/theme.hpp"
#include "quandor_widget_context_menu/context_menu.hpp"

namespace quandor_widget_text_editor {
struct EditorState;
}

namespace quandor_widget_edit_menu {

using quandor_widget_context_menu::ContextMenuItem;

struct EditFlags {
  bool has_selection = false;
  bool can_undo = false;
  bool can_redo = false;
  bool can_paste = false;
  bool non_empty = false;
  bool masked = false;  // a password field: cut and copy are disabled

  // From the field's editor state; paste is always offered.
  static EditFlags from_editor(const quandor_widget_text_editor::EditorState& s, bool masked);
  // The same with paste offered only when the caller knows the clipboard holds text.
  static EditFlags from_editor_with_paste(const quandor_widget_text_editor::EditorState& s, bool masked,
                                          bool can_paste);
};

enum class EditAction : std::uint8_t { Undo, Redo, Cut, Copy, Paste, Delete, SelectAll };

inline constexpr std::int32_t kEntryCount = 9;

// The nine entries (separators at 2 and 7) and their actions; a separator's action is a
// placeholder that is never returned.
std::pair<std::vector<ContextMenuItem>, std::vector<EditAction>> entries(const EditFlags& f);
std::vector<ContextMenuItem> edit_menu_items(const EditFlags& f);
// The menu bar's navigation rule over the nine entries.
std::int32_t edit_menu_step(const EditFlags& f, std::int32_t current, std::int32_t step);
// The action of an enabled entry at `position`; none for separators, disabled entries and
// positions out of range.
std::optional<EditAction> edit_menu_action_at(const EditFlags& f, std::int64_t position);

using quandor_compositor::Message;
using quandor_compositor::View;

// The menu titled "Edición" at (x, y) with the nine entries; a pick of entry i sends
// `make(action i)`, an index past the end `make(SelectAll)`. Nothing highlighted.
quandor_widget_context_menu::ContextMenuSpec edit_context_menu(float x, float y, float window_w, float window_h,
                                                               const quandor_theme::Theme& theme,
                                                               const EditFlags& flags, Message close,
                                                               std::function<Message(EditAction)> make);
// The same menu drawn, with an entry highlighted (kNoHighlight for none) and its entrance
// progress.
View edit_context_menu(float x, float y, float window_w, float window_h, const quandor_theme::Theme& theme,
                       const EditFlags& flags, Message close, std::function<Message(EditAction)> make,
                       std::size_t highlighted, float progress);

}  // namespace quandor_widget_edit_menu
