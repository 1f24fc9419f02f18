// Click counting, drags and input-method compositions, on an injected clock.
#include "quandor_widget_text_editor/pointer.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace quandor_widget_text_editor;
using core::Pos;
using quandor_entrada::ImeEvent;

namespace {

constexpr std::uint64_t ms(std::uint64_t n) { return n * 1'000'000; }

EditorState con(const std::string& t) {
  EditorState s;
  s.set_text(t);
  return s;
}

const std::string kText = "l0\nl1\nl2\nl3\nuno dos tres\n\nfin";

}  // namespace

TEST(Clicks, CountingSequences) {
  struct Press {
    std::size_t line, col;
    std::uint64_t at;
    std::uint32_t count;
  };
  struct Case {
    const char* what;
    std::vector<Press> presses;
  };
  const Case cases[] = {
      {"double, triple, back to one", {{4, 7, 0, 1}, {4, 8, ms(450), 2}, {4, 8, ms(800), 3}, {4, 8, ms(900), 1}}},
      {"451 ms is too late", {{4, 7, 0, 1}, {4, 7, ms(451), 1}}},
      {"another line", {{4, 7, 0, 1}, {3, 7, ms(10), 1}}},
      {"two columns away", {{4, 7, 0, 1}, {4, 9, ms(10), 1}}},
      {"a clock running back counts as 0 ms", {{4, 7, ms(1000), 1}, {4, 6, ms(5), 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorState s = con(kText);
    for (const Press& p : c.presses) {
      register_click_at(s, p.line, p.col, p.at);
      EXPECT_EQ(s.click_count, p.count);
    }
  }
}

TEST(Clicks, SelectWordParagraphAndCaret) {
  EditorState s = con(kText);
  register_click_at(s, 4, 7, 0);
  EXPECT_FALSE(s.has_selection());
  EXPECT_EQ(s.cursor.caret, (Pos{4, 7}));
  register_click_at(s, 4, 8, ms(450));
  EXPECT_EQ(s.selected_text(), "tres");
  register_click_at(s, 4, 8, ms(800));
  const Cursor par = Cursor::select_paragraph(s.buffer, {4, 8});
  EXPECT_TRUE(s.has_selection());
  EXPECT_EQ(s.cursor.anchor, par.anchor);
  EXPECT_EQ(s.cursor.caret, par.caret);
  // far away: a new sequence, the selection goes
  register_click_at(s, 0, 1, ms(850));
  EXPECT_EQ(s.click_count, 1u);
  EXPECT_FALSE(s.has_selection());
  EXPECT_EQ(s.cursor.caret, (Pos{0, 1}));
  // clamped, and moved off a guard line
  s.set_guard_lines({6});
  register_click_at(s, 99, 99, ms(5000));
  EXPECT_EQ(s.cursor.caret.line, 5u);
}

TEST(Clicks, PressClearsTheDrag) {
  EditorState s = con(kText);
  pointer_drag(s, EditorMetrics{}, 10, 7, 0, 0);
  ASSERT_TRUE(s.drag);
  register_click_at(s, 0, 0, 0);
  EXPECT_FALSE(s.drag);
}

TEST(PointerDrag, CellsAndAccumulation) {
  EditorState s = con("abc\ndefgh\nij");
  const EditorMetrics m{12.0f, 16.8f, 7.2f};
  pointer_drag(s, m, 10, 7, 0, 0);
  EXPECT_EQ(s.cursor.caret, (Pos{0, 0}));
  pointer_drag(s, m, 10, 7, 14.4f, 16.8f);
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 0}));
  EXPECT_EQ(s.cursor.caret, (Pos{1, 2}));
  pointer_drag(s, m, 10, 7, 100.0f, 100.0f);  // past the end: the last line, clamped
  EXPECT_EQ(s.cursor.caret, (Pos{2, 2}));
  EXPECT_EQ(s.cursor.anchor, (Pos{0, 0}));

  struct Case {
    float x;
    std::size_t col;
  };
  for (const Case c : {Case{13.6f, 1}, Case{13.5f, 0}, Case{-50.0f, 0}, Case{1e30f, 5}}) {
    SCOPED_TRACE(c.x);
    EditorState t = con("abc\ndefgh");
    t.fila_superior = 1;
    pointer_drag(t, m, c.x, 7, 0, 0);
    EXPECT_EQ(t.cursor.caret, (Pos{1, c.col}));
  }
  // a NaN start never matches the record: each call begins again
  EditorState u = con("abc");
  pointer_drag(u, m, std::nanf(""), 7, 7.2f, 0);
  pointer_drag(u, m, std::nanf(""), 7, 7.2f, 0);
  EXPECT_FLOAT_EQ(u.drag->dx, 7.2f);
}

TEST(Ime, CompositionAndCommit) {
  using K = ImeEvent::Kind;
  auto ev = [](K k, std::string t = "") { return ImeEvent{k, std::move(t), {}}; };
  EditorState s = con("ab\ncd");
  s.set_caret_at(0, 0);
  s.add_cursor_at(1, 0);
  EXPECT_EQ(apply_ime_event(s, ev(K::Enabled)), KeyOutcome::Ignored);
  EXPECT_EQ(apply_ime_event(s, ev(K::Disabled)), KeyOutcome::Ignored);
  EXPECT_EQ(apply_ime_event(s, ev(K::Preedit)), KeyOutcome::Ignored);
  EXPECT_EQ(apply_ime_event(s, ev(K::Commit)), KeyOutcome::Ignored);
  EXPECT_EQ(apply_ime_event(s, ev(K::Preedit, "n")), KeyOutcome::Handled);
  EXPECT_EQ(apply_ime_event(s, ev(K::Preedit, "\xc3\xb1")), KeyOutcome::Handled);
  ASSERT_TRUE(s.preedit);
  EXPECT_EQ(s.preedit->text, "\xc3\xb1");
  EXPECT_EQ(s.text(), "ab\ncd");  // a composition is not in the buffer
  const std::size_t rev = s.revision;
  EXPECT_EQ(apply_ime_event(s, ev(K::Commit, "\xc3\xb1")), KeyOutcome::Changed);
  EXPECT_FALSE(s.preedit);
  EXPECT_EQ(s.text(), "\xc3\xb1" "ab\n\xc3\xb1" "cd");
  EXPECT_EQ(s.revision, rev + 1);
  // no pairs, no filtering
  EXPECT_EQ(apply_ime_event(s, ev(K::Commit, "(\t")), KeyOutcome::Changed);
  EXPECT_EQ(s.text(), "\xc3\xb1(\tab\n\xc3\xb1(\tcd");
  for (K k : {K::Preedit, K::Commit, K::Disabled}) {
    apply_ime_event(s, ev(K::Preedit, "x"));
    EXPECT_EQ(apply_ime_event(s, ev(k)), KeyOutcome::Handled);
    EXPECT_FALSE(s.preedit);
  }
}
