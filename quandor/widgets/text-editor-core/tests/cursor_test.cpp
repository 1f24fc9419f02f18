#include "quandor_widget_text_editor_core/cursor.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "show.hpp"

using namespace quandor_widget_text_editor_core;

namespace {
Cursor at(Pos p, std::size_t goal) {
  Cursor c;
  c.caret = p;
  c.goal_col = goal;
  return c;
}

struct MoveCase {
  const char* text;
  Cursor start;
  std::function<void(Cursor&, const Buffer&)> moves;
  const char* expected;  // anchor, caret, goal column
};

}  // namespace

TEST(Cursor, MovesAndGoalColumns) {
  const MoveCase cases[] = {
      // move_left without select clears a selection and steps from the caret.
      {"abcdef", Cursor{Pos{0, 1}, Pos{0, 4}, 4}, [](Cursor& c, const Buffer& b) { c.move_left(b, false); }, "-(0,3)g3"},
      // right then left with select: back at the anchor, anchor kept.
      {"abc", at({0, 1}, 1), [](Cursor& c, const Buffer& b) { c.move_right(b, true); c.move_left(b, true); }, "(0,1)(0,1)g1"},
      {"ab\nabcdef", at({1, 5}, 5), [](Cursor& c, const Buffer& b) { c.move_up(b, false); }, "-(0,2)g5"},
      {"ab\nabcdef", at({1, 5}, 5), [](Cursor& c, const Buffer& b) { c.move_up(b, false); c.move_down(b, false); }, "-(1,5)g5"},
      {"abc\nd", at({0, 2}, 2), [](Cursor& c, const Buffer& b) { c.move_up(b, false); }, "-(0,0)g2"},
      {"abc\ndef", at({1, 1}, 1), [](Cursor& c, const Buffer& b) { c.move_down(b, false); }, "-(1,3)g1"},
      {"a\nb\ncccc\ndddddd", at({3, 5}, 5), [](Cursor& c, const Buffer& b) { c.move_page_up(b, false, 12); }, "-(0,1)g5"},
      {"abc\nd", at({1, 1}, 2), [](Cursor& c, const Buffer& b) { c.move_page_down(b, false, 12); }, "-(1,1)g2"},
      {"abc\nd", at({0, 3}, 3), [](Cursor& c, const Buffer& b) { c.move_page_up(b, false, 12); }, "-(0,3)g3"},
      {"ab\ncd", at({1, 0}, 0), [](Cursor& c, const Buffer& b) { c.move_left(b, false); }, "-(0,2)g2"},
      {"ab\ncd", at({0, 2}, 2), [](Cursor& c, const Buffer& b) { c.move_right(b, false); }, "-(1,0)g0"},
      {"ab", at({0, 2}, 2), [](Cursor& c, const Buffer& b) { c.move_right(b, false); }, "-(0,2)g2"},
      {"ab", at({0, 0}, 0), [](Cursor& c, const Buffer& b) { c.move_left(b, false); }, "-(0,0)g0"},
      // A stale column: move_left steps from the stored value, the others clamp.
      {"ab\ncd", at({0, 9}, 9), [](Cursor& c, const Buffer& b) { c.move_left(b, false); }, "-(0,8)g8"},
      {"ab\ncd", at({0, 9}, 9), [](Cursor& c, const Buffer& b) { c.move_right(b, false); }, "-(1,0)g0"},
      {"ab\ncd", at({7, 9}, 9), [](Cursor& c, const Buffer& b) { c.move_up(b, false); }, "-(0,2)g9"},
      {"ab\r\ncd", at({0, 0}, 0), [](Cursor& c, const Buffer& b) { c.move_end(b, true); }, "(0,0)(0,3)g3"},
      {"ab\ncd", at({0, 1}, 1), [](Cursor& c, const Buffer& b) { c.move_doc_end(b, false); }, "-(1,2)g2"},
      // Smart home toggles between the indentation's end and column 0.
      {"    word", at({0, 6}, 6), [](Cursor& c, const Buffer& b) { c.move_home(b, false); }, "-(0,4)g4"},
      {"    word", at({0, 6}, 6), [](Cursor& c, const Buffer& b) { c.move_home(b, false); c.move_home(b, false); }, "-(0,0)g0"},
      {"    word", at({0, 6}, 6), [](Cursor& c, const Buffer& b) { for (int i = 0; i < 3; ++i) c.move_home(b, false); }, "-(0,4)g4"},
      {"    \n", at({0, 2}, 2), [](Cursor& c, const Buffer& b) { c.move_home(b, false); }, "-(0,4)g4"},
      // Word moves stop at line ends.
      {"foo  bar", at({0, 0}, 0), [](Cursor& c, const Buffer& b) { c.move_word_right(b, false); }, "-(0,5)g5"},
      {"foo  bar", at({0, 8}, 8), [](Cursor& c, const Buffer& b) { c.move_word_left(b, false); }, "-(0,5)g5"},
      {"foo  bar", at({0, 5}, 5), [](Cursor& c, const Buffer& b) { c.move_word_left(b, false); }, "-(0,0)g0"},
      {"foo.bar", at({0, 0}, 0), [](Cursor& c, const Buffer& b) { c.move_word_right(b, false); }, "-(0,4)g4"},
      {"a\nb\nc", at({2, 0}, 0), [](Cursor& c, const Buffer& b) { c.move_word_left(b, false); }, "-(2,0)g0"},
      {"a b\nc", at({0, 3}, 3), [](Cursor& c, const Buffer& b) { c.move_word_right(b, false); }, "-(0,3)g3"},
      {"añadir_x.y", at({0, 0}, 0), [](Cursor& c, const Buffer& b) { c.move_word_right(b, true); }, "(0,0)(0,9)g9"},
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    Cursor cur = c.start;
    c.moves(cur, b);
    EXPECT_EQ(show(cur), c.expected) << "text \"" << c.text << "\" from " << show(c.start);
  }
  Cursor back{Pos{0, 1}, Pos{0, 1}, 1};
  EXPECT_FALSE(back.has_selection());
  EXPECT_EQ(back.selection_range(Buffer::from_str("abc")), (std::pair<std::size_t, std::size_t>{1, 1}));
}

TEST(Cursor, WordAndParagraphSelection) {
  struct Case {
    const char* text;
    Pos at;
    bool paragraph;
    const char* expected;
  };
  const Case cases[] = {
      {"foo  bar", {0, 1}, false, "(0,0)(0,3)g3"},
      {"foo  bar", {0, 3}, false, "(0,0)(0,3)g3"},  // the word ending here wins
      {"foo  bar", {0, 4}, false, "(0,3)(0,5)g5"},
      {"foo  bar", {0, 8}, false, "(0,5)(0,8)g8"},
      {"a , b", {0, 2}, false, "(0,2)(0,3)g3"},
      {"a \nb", {0, 2}, false, "-(0,2)g2"},         // the LF after a space: nothing
      {"a. b", {0, 1}, false, "(0,0)(0,1)g1"},      // the word before wins over the dot
      {"x  ", {0, 3}, false, "(0,1)(0,3)g3"},       // end of text after spaces
      {"\n\n", {1, 0}, false, "-(1,0)g0"},          // on a LF after no word: nothing
      {"ab\n", {1, 0}, false, "-(1,0)g0"},          // end of text after a LF
      {"", {3, 3}, false, "-(0,0)g0"},
      {"x\nñandú!", {1, 2}, false, "(1,0)(1,5)g5"},
      {"a\nb\n\nc", {1, 0}, true, "(0,0)(1,1)g1"},
      {"a\nb\n\nc", {2, 0}, true, "(2,0)(2,0)g0"},
      {"a\n   \nc", {1, 1}, true, "(1,0)(1,3)g3"},
      {"a\nb\n\nc", {9, 0}, true, "(3,0)(3,1)g1"},
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    const Cursor r = c.paragraph ? Cursor::select_paragraph(b, c.at) : Cursor::select_word(b, c.at);
    EXPECT_EQ(show(r), c.expected) << "text \"" << c.text << "\" at " << show(c.at);
  }
}

TEST(Cursor, DuplicatesAreFoundByCaretOnly) {
  Cursor primary = at({0, 1}, 0);
  std::vector<Cursor> extras{Cursor{Pos{0, 0}, Pos{0, 1}, 5},  // same caret as the primary
                             at({1, 0}, 0), Cursor{Pos{2, 2}, Pos{1, 0}, 3}, at({2, 0}, 0)};
  dedup_cursors(primary, extras);
  ASSERT_EQ(extras.size(), 2u);
  EXPECT_EQ(extras[0].caret, (Pos{1, 0}));
  EXPECT_EQ(extras[1].caret, (Pos{2, 0}));
}
