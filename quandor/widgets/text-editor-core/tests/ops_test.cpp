#include "quandor_widget_text_editor_core/ops.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "show.hpp"

using namespace quandor_widget_text_editor_core;

namespace {
Cursor sel(Pos a, Pos p) {
  Cursor c = caret(p);
  c.anchor = a;
  return c;
}

using Op = std::function<std::optional<EditDelta>(Buffer&, Cursor&)>;
Op typed(std::string t) {
  return [t](Buffer& b, Cursor& c) { return std::optional(replace_selection(b, c, t)); };
}
const Op kBackspace = [](Buffer& b, Cursor& c) { return delete_backward(b, c); };
const Op kDelete = [](Buffer& b, Cursor& c) { return delete_forward(b, c); };
const Op kWordBack = [](Buffer& b, Cursor& c) { return delete_word_backward(b, c); };
const Op kWordFwd = [](Buffer& b, Cursor& c) { return delete_word_forward(b, c); };
const Op kEnter = [](Buffer& b, Cursor& c) { return std::optional(insert_newline_auto_indent(b, c)); };
Op tab(bool spaces, std::size_t w) {
  return [=](Buffer& b, Cursor& c) { return std::optional(indent_or_insert_tab(b, c, spaces, w)); };
}
Op untab(bool spaces, std::size_t w) {
  return [=](Buffer& b, Cursor& c) { return dedent(b, c, spaces, w); };
}
Op comment(std::string p) {
  return [p](Buffer& b, Cursor& c) { return toggle_line_comment(b, c, p); };
}
const Op kDuplicate = [](Buffer& b, Cursor& c) { return std::optional(duplicate_line(b, c)); };
const Op kUp = [](Buffer& b, Cursor& c) { return move_line_up(b, c); };
const Op kDown = [](Buffer& b, Cursor& c) { return move_line_down(b, c); };

struct Case {
  const char* what;
  const char* text;
  Cursor cur;
  Op op;
  const char* after;    // nullptr: no delta expected
  const char* cursor;   // the cursor afterwards
  const char* delta;    // "at|removed|inserted", or "" when not checked
};

}  // namespace

TEST(Ops, EachOperation) {
  const Case cases[] = {
      {"type", "ab", caret({0, 1}), typed("x"), "axb", "-(0,2)g2", "1||x"},
      {"type over selection", "abc", sel({0, 0}, {0, 2}), typed("x"), "xc", "-(0,1)g1", "0|ab|x"},
      {"paste lines", "ab", caret({0, 1}), typed("x\nyz"), "ax\nyzb", "-(1,2)g2", "1||x\nyz"},
      {"type invalid UTF-8", "ab", caret({0, 1}), typed("\xff"), "a\uFFFDb", "-(0,2)g2", "1||\uFFFD"},
      {"backspace joins lines", "ab\nc", caret({1, 0}), kBackspace, "abc", "-(0,2)g2", "2|\n|"},
      {"backspace with empty selection", "abc", sel({0, 2}, {0, 2}), kBackspace, "ac", "-(0,1)g1", "1|b|"},
      {"backspace at start", "abc", caret({0, 0}), kBackspace, nullptr, "-(0,0)g0", ""},
      {"backspace takes half a CR LF", "a\r\nb", caret({1, 0}), kBackspace, "a\rb", "-(1,0)g0", "2|\n|"},
      {"backspace over selection", "abcd", sel({0, 3}, {0, 1}), kBackspace, "ad", "-(0,1)g1", "1|bc|"},
      {"delete joins lines", "ab\ncd", caret({0, 2}), kDelete, "abcd", "-(0,2)g2", "2|\n|"},
      {"delete at end", "ab", caret({0, 2}), kDelete, nullptr, "-(0,2)g2", ""},
      {"delete multi-byte", "ñu", caret({0, 0}), kDelete, "u", "-(0,0)g0", "0|ñ|"},
      {"word back", "foo bar", caret({0, 7}), kWordBack, "foo ", "-(0,4)g4", "4|bar|"},
      {"word back at column 0", "a\nb", caret({1, 0}), kWordBack, nullptr, "-(1,0)g0", ""},
      {"word forward", "foo bar", caret({0, 0}), kWordFwd, "bar", "-(0,0)g0", "0|foo |"},
      {"word forward at line end", "ab\ncd", caret({0, 2}), kWordFwd, nullptr, "-(0,2)g2", ""},
      {"enter keeps indentation", "    foo", caret({0, 7}), kEnter, "    foo\n    ", "-(1,4)g4", "7||\n    "},
      {"enter inside indentation", "    foo", caret({0, 2}), kEnter, "  \n      foo", "-(1,4)g4", "2||\n    "},
      {"enter copies tabs", "\t x", caret({0, 3}), kEnter, "\t x\n\t ", "-(1,2)g2", ""},
      {"tab spaces", "abc", caret({0, 1}), tab(true, 2), "a  bc", "-(0,3)g3", "1||  "},
      {"tab character", "abc", caret({0, 1}), tab(false, 2), "a\tbc", "-(0,2)g2", "1||\t"},
      {"tab over a one-line selection", "abc", sel({0, 0}, {0, 2}), tab(true, 4), "    c", "-(0,4)g4", "0|ab|    "},
      {"tab indents a block", "ab\ncd\nef", sel({0, 1}, {2, 0}), tab(true, 4), "    ab\n    cd\n    ef",
       "(0,5)(2,4)g4", "0|ab\ncd\nef|    ab\n    cd\n    ef"},
      {"tab indents empty lines", "a\n\nb", sel({2, 1}, {0, 0}), tab(false, 4), "\ta\n\t\n\tb", "(2,2)(0,1)g1", ""},
      {"dedent six spaces", "      x", caret({0, 6}), untab(true, 4), "  x", "-(0,2)g2", "0|    |"},
      {"dedent two spaces", "  x", caret({0, 3}), untab(true, 4), "x", "-(0,1)g1", "0|  |"},
      {"dedent stops at a tab", "\tx", caret({0, 1}), untab(true, 4), nullptr, "-(0,1)g1", ""},
      {"dedent a tab", "\t  x", caret({0, 4}), untab(false, 4), "  x", "-(0,3)g3", "0|\t|"},
      {"dedent width 0", "    x", caret({0, 4}), untab(true, 0), nullptr, "-(0,4)g4", ""},
      {"dedent by the average", "    a\n  b", sel({0, 5}, {1, 3}), untab(true, 4), "a\nb", "(0,1)(1,0)g0",
       "0|    a\n  b|a\nb"},
      {"dedent an anchor on the line", "    a", sel({0, 5}, {0, 5}), untab(true, 2), "  a", "(0,3)(0,3)g3", ""},
      {"comment after each indentation", "  a\n\n    b", sel({0, 0}, {2, 5}), comment("//"),
       "  // a\n\n    // b", "-(2,5)g5", "0|  a\n\n    b|  // a\n\n    // b"},
      {"uncomment", "  // a\n\n    // b", sel({0, 0}, {2, 8}), comment("//"), "  a\n\n    b", "-(2,5)g5", ""},
      {"mixed gets another marker", "// a\nb", sel({0, 0}, {1, 1}), comment("//"), "// // a\n// b", "-(1,1)g1", ""},
      {"marker without a space", "//x", caret({0, 3}), comment("//"), "x", "-(0,1)g1", "0|//x|x"},
      {"selection ending at column 0", "a\nb\n", sel({0, 0}, {1, 0}), comment("#"), "# a\nb\n", "-(1,0)g0", ""},
      {"blank lines only", "  \n", caret({0, 0}), comment("//"), nullptr, "-(0,0)g0", ""},
      {"empty prefix", "a", caret({0, 0}), comment(""), nullptr, "-(0,0)g0", ""},
      {"duplicate the last line", "a\nb", caret({1, 1}), kDuplicate, "a\nb\nb", "-(2,1)g1", "3||\nb"},
      {"duplicate a line", "a\nb", caret({0, 1}), kDuplicate, "a\na\nb", "-(1,1)g1", "2||a\n"},
      {"move down", "a\nb", caret({0, 0}), kDown, "b\na", "-(1,0)g0", "0|a\nb|b\na"},
      {"move up", "a\nb", caret({1, 0}), kUp, "b\na", "-(0,0)g0", "0|a\nb|b\na"},
      {"move up at line 0", "a\nb", caret({0, 0}), kUp, nullptr, "-(0,0)g0", ""},
      {"move down at the end", "a\nb", caret({1, 0}), kDown, nullptr, "-(1,0)g0", ""},
      {"move with a selection moves the caret's line", "a\nb\nc", sel({0, 0}, {1, 1}), kDown, "a\nc\nb", "-(2,1)g1", ""},
  };
  for (const auto& c : cases) {
    Buffer b = Buffer::from_str(c.text);
    Cursor cur = c.cur;
    const auto d = c.op(b, cur);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(show(cur), c.cursor);
    if (!c.after) {
      EXPECT_FALSE(d.has_value());
      EXPECT_EQ(b.text(), c.text);
      EXPECT_EQ(cur, c.cur);
      continue;
    }
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(b.text(), c.after);
    EXPECT_EQ(d->before, c.cur);
    EXPECT_EQ(d->after, cur);
    if (*c.delta) {
      EXPECT_EQ(std::to_string(d->at) + "|" + d->removed + "|" + d->inserted, c.delta);
    }
    Cursor u;
    d->undo(b, u);
    EXPECT_EQ(b.text(), c.text);
    EXPECT_EQ(u, c.cur);
  }
}

TEST(Ops, IndentUnitAndLineSwap) {
  EXPECT_EQ(indent_str(true, 3), "   ");
  EXPECT_EQ(indent_str(false, 8), "\t");
  const Buffer b = Buffer::from_str("a\nb\nc");
  const auto s = swap_lines_text(b, 1);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->old_text, "b\nc");
  EXPECT_EQ(s->new_text, "c\nb");
  EXPECT_EQ(s->at, 2u);
  EXPECT_FALSE(swap_lines_text(b, 2).has_value());
  EXPECT_FALSE(swap_lines_text(b, SIZE_MAX).has_value());
}
