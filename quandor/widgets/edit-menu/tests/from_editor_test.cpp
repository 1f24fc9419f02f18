#include <gtest/gtest.h>

#include "quandor_widget_edit_menu/edit_menu.hpp"
#include "quandor_widget_text_editor/state.hpp"

using namespace quandor_widget_edit_menu;
using quandor_widget_text_editor::EditorState;

namespace {
bool same(const EditFlags& a, const EditFlags& b) {
  return a.has_selection == b.has_selection && a.can_undo == b.can_undo && a.can_redo == b.can_redo &&
         a.can_paste == b.can_paste && a.non_empty == b.non_empty && a.masked == b.masked;
}
}  // namespace

TEST(EditMenu, FlagsFromEditor) {
  EditorState empty;
  EXPECT_TRUE(same(EditFlags::from_editor(empty, false), {false, false, false, true, false, false}));
  EXPECT_TRUE(same(EditFlags::from_editor_with_paste(empty, true, false), {false, false, false, false, false, true}));

  EditorState s;
  s.set_text("hola mundo");
  s.select_all();
  const EditFlags f = EditFlags::from_editor(s, true);
  EXPECT_TRUE(f.has_selection);
  EXPECT_TRUE(f.non_empty);
  EXPECT_TRUE(f.can_paste);
  EXPECT_TRUE(f.masked);
  // Only Pegar of the whole menu in an empty field.
  EXPECT_EQ(edit_menu_step(EditFlags::from_editor(empty, false), -1, 1), 5);

  s.apply_edit_all_co("x", false);
  const EditFlags typed = EditFlags::from_editor(s, false);
  EXPECT_TRUE(typed.can_undo);
  EXPECT_FALSE(typed.can_redo);
  ASSERT_TRUE(s.deshacer());
  EXPECT_TRUE(EditFlags::from_editor(s, false).can_redo);
}
