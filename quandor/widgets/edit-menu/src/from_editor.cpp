#include "quandor_widget_edit_menu/edit_menu.hpp"
#include "quandor_widget_text_editor/state.hpp"

namespace quandor_widget_edit_menu {

EditFlags EditFlags::from_editor(const quandor_widget_text_editor::EditorState& s, bool masked) {
  return from_editor_with_paste(s, masked, true);
}

EditFlags EditFlags::from_editor_with_paste(const quandor_widget_text_editor::EditorState& s, bool masked,
                                            bool can_paste) {
  return {s.has_selection(), !s.undo.undo_stack.empty(), !s.undo.redo_stack.empty(), can_paste, !s.is_empty(),
          masked};
}

}  // namespace quandor_widget_edit_menu
