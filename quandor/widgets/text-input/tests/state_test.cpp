// The text field's state: events, columns under the pointer, masking, metrics, shared cells.
#include "quandor_widget_text_input/state.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace quandor_widget_text_input;
using quandor_entrada::Modifiers;
using quandor_widget_text_editor::core::MemClipboard;
using quandor_widget_text_editor::core::Pos;

namespace {

// A key press with only the second modifier flag set and no text of its own, so it acts as a
// shortcut and not as typing.
KeyEvent ctrl(const char* key) {
  KeyEvent e;
  e.key = std::string(key);
  e.modifiers = Modifiers{false, true, false, false};
  return e;
}

// The default metrics, which a new state also starts with. The zoom test relies on their size of
// 13 and line height of 19.
const Metricas kStd{};

}  // namespace

TEST(TextInputState, Constructors) {
  TextInputState s;
  EXPECT_TRUE(s.editor.options.single_line);
  EXPECT_TRUE(s.editor.options.auto_pairs);
  EXPECT_FALSE(s.enmascarado);
  EXPECT_FALSE(TextInputState::multiline().editor.options.single_line);
  EXPECT_TRUE(TextInputState::masked().enmascarado);
  EXPECT_EQ(s.metricas(), kStd);
  EXPECT_EQ(s.ancho_caja->get(), 0.0f);
}

TEST(TextInputState, ClonesShareTheCells) {
  TextInputState a;
  a.set_text("uno");
  TextInputState b = a;
  b.set_text("dos");
  // Width, activity time and metrics live in cells that both copies point to, so writes made
  // through b are read back through a.
  b.ancho_caja->set(120.5f);
  b.marcar_actividad(77);
  b.set_metricas(Metricas::mono(15));
  EXPECT_EQ(a.text(), "uno");  // the editor is copied
  EXPECT_EQ(a.ancho_caja->get(), 120.5f);
  EXPECT_EQ(a.actividad_ms(), 77u);
  EXPECT_EQ(a.metricas(), Metricas::mono(15));
}

TEST(TextInputState, TextOperations) {
  TextInputState s;
  s.set_text("ab");
  EXPECT_EQ(s.pop(), U'b');
  EXPECT_EQ(s.text(), "a");
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 1}));
  // Neither set_text nor pop records an undo step, unlike insertar and borrar_seleccion further
  // down.
  EXPECT_TRUE(s.editor.undo.undo_stack.empty());
  // One character in two UTF-8 bytes: pop has to remove and return the whole code point, not the
  // last byte.
  s.push_str("\xc3\xb1");
  EXPECT_EQ(s.pop(), U'\u00f1');
  s.clear();
  EXPECT_TRUE(s.is_empty());
  EXPECT_EQ(s.pop(), std::nullopt);

  s.set_text("hola");
  // With nothing selected there is nothing to delete, and no empty step may land on the undo
  // stack. The same goes for inserting an empty string.
  EXPECT_FALSE(s.borrar_seleccion());
  EXPECT_TRUE(s.editor.undo.undo_stack.empty());
  s.insertar("");
  EXPECT_TRUE(s.editor.undo.undo_stack.empty());
  const std::size_t rev = s.editor.revision;
  s.insertar("!");
  EXPECT_EQ(s.text(), "hola!");
  EXPECT_EQ(s.editor.revision, rev + 1);
  s.select_all();
  EXPECT_TRUE(s.borrar_seleccion());
  EXPECT_EQ(s.text(), "");
  // One step for inserting "!" and one for deleting the selection.
  EXPECT_EQ(s.editor.undo.undo_stack.size(), 2u);
}

TEST(TextInputState, MaskedFieldKeepsItsSecret) {
  TextInputState s = TextInputState::masked();
  s.set_text("abc");
  EXPECT_EQ(s.display_text(), "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2");
  s.select_all();
  MemClipboard cb;
  // Copy and cut are refused in both letter cases: the clipboard stays empty, and cut does not
  // delete the selected text either.
  for (const char* k : {"c", "C", "x"}) {
    SCOPED_TRACE(k);
    EXPECT_FALSE(s.handle_at(evento::KeyInput{ctrl(k)}, cb, 0));
    EXPECT_EQ(cb.held, std::nullopt);
    EXPECT_EQ(s.text(), "abc");
  }
  // Everything is still selected, so the paste replaces "abc" and leaves two characters, the count
  // the column checks below build on.
  cb.held = "zz";
  EXPECT_TRUE(s.apply_key_with_clipboard(ctrl("v"), cb));  // paste still works
  EXPECT_EQ(s.text(), "zz");
  // columns are computed on the bullets
  const std::string bullets = s.display_text();
  EXPECT_EQ(s.col_at_x(1000), 2u);
  // 11 is the left padding. A point just right of the boundary after the first bullet is nearest
  // to column 1.
  EXPECT_EQ(s.col_at_x(11 + prefix_width(bullets, 1) + 0.1f), 1u);
}

TEST(TextInputState, ImeCommitInOneLine) {
  TextInputState s;
  // CR and LF each become a space, hence two spaces between a and b, while the tab is kept. The
  // temporary clipboard lives until the end of the full expression, so the reference stays valid
  // during the call.
  EXPECT_TRUE(s.handle_at(evento::Ime{ImeEvent{ImeEvent::Kind::Commit, "a\r\nb\tc", {}}}, *std::make_unique<MemClipboard>(), 0));
  EXPECT_EQ(s.text(), "a  b\tc");
  TextInputState m = TextInputState::multiline();
  m.apply_ime(ImeEvent{ImeEvent::Kind::Commit, "a\nb", {}});
  EXPECT_EQ(m.text(), "a\nb");
}

// The composition's cursor range reaches the editor's composition as the platform gave it,
// reversed or past the text's end included; a later update without one clears it.
TEST(TextInputState, ImePreeditKeepsItsCursorRange) {
  using Range = std::optional<std::pair<std::size_t, std::size_t>>;
  MemClipboard cb;
  TextInputState s;
  // The text is two characters of three bytes each, so 99 is past the end in either unit. The
  // empty range comes last so that there is an earlier one to clear.
  for (const Range& r : {Range{{1, 2}}, Range{{3, 0}}, Range{{0, 99}}, Range{}}) {
    EXPECT_TRUE(s.handle_at(evento::Ime{ImeEvent{ImeEvent::Kind::Preedit, "\xe3\x81\x8b\xe3\x81\xaa", r}}, cb, 0));
    ASSERT_TRUE(s.editor.preedit.has_value());
    EXPECT_EQ(s.editor.preedit->text, "\xe3\x81\x8b\xe3\x81\xaa");
    EXPECT_EQ(s.editor.preedit->cursor, r);
  }
  EXPECT_EQ(s.text(), "");  // a composition is not text yet
  EXPECT_TRUE(s.handle_at(evento::Ime{ImeEvent{ImeEvent::Kind::Commit, "\xe3\x81\x8b", {}}}, cb, 0));
  EXPECT_FALSE(s.editor.preedit.has_value());
  EXPECT_EQ(s.text(), "\xe3\x81\x8b");
}

TEST(TextInputState, PointerEvents) {
  TextInputState s;
  s.set_text("abcdefghij");
  MemClipboard cb;
  const std::string t = s.text();
  const float x3 = 11 + prefix_width(t, 3);  // on the boundary after "abc"
  EXPECT_TRUE(s.handle_at(evento::PointerDown{x3, 5}, cb, 0));
  EXPECT_EQ(s.editor.cursor.caret, (Pos{0, 3}));
  // The distance from column 3 to column 6, measured on the text itself because the default family
  // need not have equal advances.
  const float dx = prefix_width(t, 6) - prefix_width(t, 3);
  EXPECT_TRUE(s.handle_at(evento::Drag{x3, 5, dx, 0}, cb, 0));
  EXPECT_EQ(s.editor.selected_text(), "def");
  // Drag steps add up: +dx and then -dx bring the pointer back to the press at column 3, so the
  // selection collapses.
  EXPECT_TRUE(s.handle_at(evento::Drag{x3, 5, -dx, 0}, cb, 0));
  EXPECT_FALSE(s.editor.has_selection());
  EXPECT_TRUE(s.handle_at(evento::Drag{x3, 5, 0, 0}, cb, 0));  // nothing moved, still handled
  EXPECT_FALSE(s.handle_at(evento::DragEnd{}, cb, 0));
  EXPECT_FALSE(s.arrastrando);
  EXPECT_FALSE(s.handle_at(evento::RightClick{1, 1}, cb, 0));
  // a quick second press selects the word
  EXPECT_TRUE(s.handle_at(evento::PointerDown{x3, 5}, cb, 1'000'000));
  EXPECT_TRUE(s.handle_at(evento::PointerDown{x3, 5}, cb, 2'000'000));
  // The text has no spaces, so the word under the pointer is all ten letters.
  EXPECT_EQ(s.editor.selected_text(), "abcdefghij");
}

TEST(Measuring, ColumnsAndPrefixes) {
  const std::string t = "hola mundo";
  // A trailing space must count towards the width, or the caret would not advance after typing
  // one.
  EXPECT_GT(prefix_width("a ", 2), prefix_width("a ", 1));
  EXPECT_EQ(prefix_width(t, 0), 0.0f);
  const float w1 = prefix_width(t, 1), w2 = prefix_width(t, 2);
  struct Case {
    float x;
    std::size_t col;
  };
  // The nearest boundary wins. Points in the padding or left of it give column 0, points past the
  // text give its length, and a quarter pixel before the middle of the second character still
  // gives column 1.
  const Case cases[] = {
      {11, 0}, {-5, 0}, {11 + 1000, 10}, {11 + (w1 + w2) / 2 - 0.25f, 1}, {11 + w1, 1},
  };
  for (const Case c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(col_from_x_pad_m(t, c.x, 11, kStd), c.col);
  }
  EXPECT_EQ(col_from_x_pad_m(t, (w1 + w2) / 2, 0, kStd), 2u);  // halfway: the right boundary
  EXPECT_EQ(col_from_x_pad_m("", 50, 11, kStd), 0u);
  TextInputState s;
  s.set_text(t);
  // The state's own lookup must agree with the free function at a padding of 11 and the default
  // metrics.
  for (float x : {0.0f, 20.0f, 45.5f, 300.0f}) EXPECT_EQ(s.col_at_x(x), col_from_x_pad_m(t, x, 11, kStd));
  // The box width is still 0 here, so there is no scrolling.
  EXPECT_EQ(s.scroll_x(t), 0.0f);
}

TEST(Measuring, ScrollKeepsTheCaretInside) {
  TextInputState s;
  std::string t(60, 'm');
  s.set_text(t);  // caret at the end
  s.ancho_caja->set(100);
  // The visible width is the box less 11 of padding on each side, 100 - 22 = 78.
  const float total = prefix_width(t, 60), v = 100 - 22;
  EXPECT_FLOAT_EQ(s.scroll_x(t), total - v);  // clamped to the end
  s.editor.set_caret_at(0, 0);
  EXPECT_EQ(s.scroll_x(t), 0.0f);
  s.editor.set_caret_at(0, 30);
  // Away from the ends, the scroll leaves the caret 8 pixels inside the right edge. At the end of
  // the text that margin would scroll past the content, which is why the first case is clamped to
  // total - v.
  EXPECT_FLOAT_EQ(s.scroll_x(t), prefix_width(t, 30) - v + 8);
  // 20 - 22 is negative, so no scroll can bring the caret into view and the result is 0.
  s.ancho_caja->set(20);  // no visible width
  EXPECT_EQ(s.scroll_x(t), 0.0f);
}

TEST(Metricas, MonoZoomAndSet) {
  EXPECT_EQ(Metricas::mono(13).alto_linea, 18.0f);
  EXPECT_EQ(Metricas::mono(15).alto_linea, 21.0f);
  EXPECT_EQ(Metricas::mono(15).familia, "Liberation Mono");
  // Zoom is limited to 0.5 up to 3: a factor of 10 gives 13 * 3 = 39 and 19 * 3 = 57, and 0.1
  // gives 13 * 0.5 = 6.5.
  const Metricas z3 = Metricas::con_zoom(kStd, 10), zh = Metricas::con_zoom(kStd, 0.1f);
  EXPECT_EQ(z3.tamano, 39.0f);
  EXPECT_EQ(z3.alto_linea, 57.0f);
  EXPECT_EQ(zh.tamano, 6.5f);
  EXPECT_EQ(zh.alto_linea, 10.0f);  // 9.5 rounds away from zero
  CellMetrics c;
  // set reports whether the value changed, and the cell already holds the defaults.
  EXPECT_FALSE(c.set(kStd));
  Metricas n = kStd;
  n.tamano = std::nanf("");
  EXPECT_TRUE(c.set(n));
  EXPECT_TRUE(c.set(n));  // a NaN never equals
  TextInputState s;
  // The target is 1 when the flag is set or the field has text, and 0 only when both are missing.
  EXPECT_EQ(float_target(true, s), 1.0f);
  EXPECT_EQ(float_target(false, s), 0.0f);
  s.set_text("x");
  EXPECT_EQ(float_target(false, s), 1.0f);
}
