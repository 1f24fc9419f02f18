// The key map: each key event against a small state, the clipboard a MemClipboard.
#include "quandor_widget_text_editor/keymap.hpp"

#include <gtest/gtest.h>

using namespace quandor_widget_text_editor;
using core::Pos;
using quandor_entrada::KeyEvent;
using quandor_entrada::KeyState;
using quandor_entrada::Modifiers;
using quandor_entrada::NamedKey;

namespace {

constexpr Modifiers kNone{}, kShift{true, false, false, false}, kCtrl{false, true, false, false},
    kCtrlShift{true, true, false, false}, kCtrlAlt{false, true, true, false},
    kAlt{false, false, true, false}, kMeta{false, false, false, true};

KeyEvent ch(std::string key, Modifiers m = kNone, std::optional<std::string> text = std::nullopt) {
  KeyEvent e;
  if (!text && !m.ctrl && !m.meta) text = key;
  e.key = std::move(key);
  e.text = std::move(text);
  e.modifiers = m;
  return e;
}

KeyEvent nk(NamedKey k, Modifiers m = kNone, std::optional<std::string> text = std::nullopt) {
  KeyEvent e;
  e.key = k;
  e.text = std::move(text);
  e.modifiers = m;
  return e;
}

EditorState state(const std::string& text, Pos caret, bool single_line = false) {
  EditorOptions o;
  o.single_line = single_line;
  EditorState s = EditorState::with_options(o);
  s.set_text(text);
  s.set_caret_at(caret.line, caret.col);
  return s;
}

const char* name(KeyOutcome o) {
  return o == KeyOutcome::Changed ? "Changed" : o == KeyOutcome::Handled ? "Handled" : "Ignored";
}

// A clipboard whose writes fail, as the system clipboard's can.
struct FailingClipboard final : core::Clipboard {
  std::optional<std::string> get() override { return std::nullopt; }
  bool set(std::string_view) override { return false; }
};

}  // namespace

TEST(KeyMap, SingleKeys) {
  struct Case {
    const char* what;
    std::string text;
    Pos caret;
    bool single_line;
    KeyEvent ev;
    KeyOutcome out;
    std::string after;
    Pos caret_after;
  };
  KeyEvent released = ch("z", kCtrl);
  released.state = KeyState::Released;
  using K = KeyOutcome;
  const Case cases[] = {
      {"released key", "ab", {0, 1}, false, released, K::Ignored, "ab", {0, 1}},
      {"typed char", "ab", {0, 1}, false, ch("x"), K::Changed, "axb", {0, 2}},
      {"typed space key", "ab", {0, 1}, false, nk(NamedKey::Space, kNone, " "), K::Changed, "a b", {0, 2}},
      {"space without text", "ab", {0, 1}, false, nk(NamedKey::Space), K::Ignored, "ab", {0, 1}},
      {"Ctrl+Space", "ab", {0, 1}, false, nk(NamedKey::Space, kCtrl, " "), K::Ignored, "ab", {0, 1}},
      {"control char text", "ab", {0, 1}, false, ch("x", kNone, "\x7f"), K::Ignored, "ab", {0, 1}},
      {"C1 char text", "ab", {0, 1}, false, ch("x", kNone, "\xc2\x85"), K::Ignored, "ab", {0, 1}},
      {"Enter multi-line", "ab", {0, 1}, false, nk(NamedKey::Enter), K::Changed, "a\nb", {1, 0}},
      {"Enter single-line", "ab", {0, 1}, true, nk(NamedKey::Enter), K::Ignored, "ab", {0, 1}},
      {"Tab single-line indents", "ab", {0, 0}, true, nk(NamedKey::Tab), K::Changed, "  ab", {0, 2}},
      {"Shift+Tab dedents", "  ab", {0, 3}, false, nk(NamedKey::Tab, kShift), K::Changed, "ab", {0, 1}},
      {"Backspace at start", "ab", {0, 0}, false, nk(NamedKey::Backspace), K::Ignored, "ab", {0, 0}},
      {"Backspace", "ab", {0, 2}, false, nk(NamedKey::Backspace), K::Changed, "a", {0, 1}},
      {"Ctrl+Backspace word", "uno dos", {0, 7}, false, nk(NamedKey::Backspace, kCtrl), K::Changed, "uno ", {0, 4}},
      {"Delete", "ab", {0, 0}, false, nk(NamedKey::Delete), K::Changed, "b", {0, 0}},
      {"Meta+Delete word", "uno dos", {0, 0}, false, nk(NamedKey::Delete, kMeta), K::Changed, "dos", {0, 0}},
      {"Ctrl+Home", "ab\ncd", {1, 1}, false, nk(NamedKey::Home, kCtrl), K::Handled, "ab\ncd", {0, 0}},
      {"Ctrl+End", "ab\ncd", {0, 0}, false, nk(NamedKey::End, kCtrl), K::Handled, "ab\ncd", {1, 2}},
      {"End", "ab\ncd", {0, 0}, false, nk(NamedKey::End), K::Handled, "ab\ncd", {0, 2}},
      {"Alt+ArrowDown moves line", "ab\ncd", {0, 0}, false, nk(NamedKey::ArrowDown, kAlt), K::Changed, "cd\nab", {1, 0}},
      {"Ctrl+ArrowRight word", "uno dos", {0, 0}, false, nk(NamedKey::ArrowRight, kCtrl), K::Handled, "uno dos", {0, 4}},
      {"Ctrl+Alt+Up on line 0", "ab\ncd", {0, 1}, false, nk(NamedKey::ArrowUp, kCtrlAlt), K::Ignored, "ab\ncd", {0, 1}},
      {"Ctrl+Z empty stack", "ab", {0, 1}, false, ch("z", kCtrl), K::Ignored, "ab", {0, 1}},
      {"Ctrl+Alt+A", "ab", {0, 1}, false, ch("a", kCtrlAlt), K::Ignored, "ab", {0, 1}},
      {"Ctrl with a two-byte char", "ab", {0, 1}, false, ch("\xc3\xb1", kCtrl), K::Ignored, "ab", {0, 1}},
      {"Ctrl+unknown letter", "ab", {0, 1}, false, ch("q", kCtrl), K::Ignored, "ab", {0, 1}},
      {"Ctrl+D duplicates", "ab", {0, 1}, false, ch("D", kCtrl), K::Changed, "ab\nab", {1, 1}},
      {"Ctrl+/ comments", "ab", {0, 0}, false, ch("/", kCtrl), K::Changed, "// ab", {0, 0}},
      {"Escape, one cursor", "ab", {0, 1}, false, nk(NamedKey::Escape, kCtrl), K::Ignored, "ab", {0, 1}},
      {"Ctrl+V from Null-less empty", "ab", {0, 1}, false, ch("v", kCtrl), K::Ignored, "ab", {0, 1}},
      {"F5", "ab", {0, 1}, false, nk(NamedKey::F5), K::Ignored, "ab", {0, 1}},
      // pairs
      {"( before space pairs", "a b", {0, 1}, false, ch("("), K::Changed, "a() b", {0, 2}},
      {"( at the end pairs", "", {0, 0}, false, ch("("), K::Changed, "()", {0, 1}},
      {"( before a letter", "a", {0, 0}, false, ch("("), K::Changed, "(a", {0, 1}},
      {"( before underscore", "_", {0, 0}, false, ch("("), K::Changed, "(_", {0, 1}},
      {"quote after a letter", "a", {0, 1}, false, ch("\""), K::Changed, "a\"", {0, 2}},
      {"quote after space pairs", "a ", {0, 2}, false, ch("'"), K::Changed, "a ''", {0, 3}},
      {") skips a closer", "()", {0, 1}, false, ch(")"), K::Handled, "()", {0, 2}},
      {") with another char next", "(a", {0, 1}, false, ch(")"), K::Changed, "()a", {0, 2}},
      {"( single-line never pairs", "", {0, 0}, true, ch("("), K::Changed, "(", {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EditorState s = state(c.text, c.caret, c.single_line);
    const std::size_t rev = s.revision;
    core::MemClipboard cb;
    const KeyOutcome out = apply_key_with_clipboard(s, c.ev, cb);
    EXPECT_STREQ(name(out), name(c.out));
    EXPECT_EQ(s.text(), c.after);
    EXPECT_EQ(s.cursor.caret, c.caret_after);
    EXPECT_EQ(s.revision, rev + (out == KeyOutcome::Changed ? 1 : 0));
    if (out != KeyOutcome::Changed) {
      EXPECT_TRUE(s.undo.undo_stack.empty());
    }
  }
}

TEST(KeyMap, SelectionTypedOverAndAllSelected) {
  EditorState s = state("uno dos", {0, 0});
  EXPECT_EQ(apply_key(s, ch("a", kCtrl)), KeyOutcome::Handled);
  EXPECT_EQ(s.selected_text(), "uno dos");
  EXPECT_EQ(apply_key(s, ch("(")), KeyOutcome::Changed);  // replaces, no pair
  EXPECT_EQ(s.text(), "(");
  EXPECT_EQ(apply_key(s, nk(NamedKey::ArrowLeft, kShift)), KeyOutcome::Handled);
  EXPECT_EQ(s.selected_text(), "(");
}

TEST(KeyMap, ClipboardCopyCutPasteUndoRedo) {
  EditorState s = state("hola mundo", {0, 0});
  core::MemClipboard cb;
  EXPECT_EQ(apply_key_with_clipboard(s, ch("c", kCtrl), cb), KeyOutcome::Ignored);  // nothing selected
  EXPECT_EQ(cb.held, std::nullopt);
  for (int i = 0; i < 4; ++i) apply_key(s, nk(NamedKey::ArrowRight, kShift));
  EXPECT_EQ(apply_key_with_clipboard(s, ch("c", kCtrlAlt), cb), KeyOutcome::Handled);
  EXPECT_EQ(cb.held, "hola");
  EXPECT_EQ(apply_key_with_clipboard(s, ch("X", kCtrl), cb), KeyOutcome::Changed);
  EXPECT_EQ(s.text(), " mundo");
  apply_key(s, nk(NamedKey::End));
  EXPECT_EQ(apply_key_with_clipboard(s, ch("v", kMeta), cb), KeyOutcome::Changed);
  EXPECT_EQ(s.text(), " mundohola");
  EXPECT_EQ(apply_key_with_clipboard(s, ch("z", kCtrl), cb), KeyOutcome::Changed);
  EXPECT_EQ(s.text(), " mundo");
  EXPECT_EQ(apply_key_with_clipboard(s, ch("z", kCtrlShift), cb), KeyOutcome::Changed);
  EXPECT_EQ(s.text(), " mundohola");
  apply_key(s, ch("z", kCtrl));
  EXPECT_EQ(apply_key_with_clipboard(s, ch("y", kCtrl), cb), KeyOutcome::Changed);
  EXPECT_EQ(s.text(), " mundohola");
  EXPECT_EQ(apply_key(s, ch("y", kCtrl)), KeyOutcome::Ignored);  // nothing left to redo

  cb.held = "";
  EXPECT_EQ(apply_key_with_clipboard(s, ch("v", kCtrl), cb), KeyOutcome::Ignored);
}

TEST(KeyMap, CutWithoutAUsableClipboard) {
  // A clipboard that holds nothing still lets the cut delete the text...
  EditorState s = state("abc", {0, 0});
  s.select_all();
  EXPECT_EQ(apply_key(s, ch("x", kCtrl)), KeyOutcome::Changed);
  EXPECT_EQ(s.text(), "");
  // ...but one whose write failed keeps it: the text would exist nowhere.
  EditorState t = state("abc", {0, 0});
  t.select_all();
  FailingClipboard f;
  EXPECT_EQ(apply_key_with_clipboard(t, ch("x", kCtrl), f), KeyOutcome::Ignored);
  EXPECT_EQ(t.text(), "abc");
  EXPECT_TRUE(t.undo.undo_stack.empty());
}

TEST(KeyMap, PasteIntoOneLine) {
  struct Case {
    const char* pasted;
    bool single_line;
    const char* after;
  };
  const Case cases[] = {
      {"a\r\nb", true, "a  b"}, {"a\rb\nc", true, "a b c"}, {"a\nb", false, "a\nb"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted);
    EditorState s = state("", {0, 0}, c.single_line);
    core::MemClipboard cb;
    cb.held = c.pasted;
    EXPECT_EQ(apply_key_with_clipboard(s, ch("v", kCtrl), cb), KeyOutcome::Changed);
    EXPECT_EQ(s.text(), c.after);
    EXPECT_EQ(s.undo.undo_stack.size(), 1u);
  }
}

TEST(KeyMap, ExtraCursors) {
  EditorState s = state("aaaa\nbb\ncccc\ndddd", {3, 3});
  EXPECT_EQ(apply_key(s, nk(NamedKey::ArrowUp, kCtrlAlt)), KeyOutcome::Handled);
  ASSERT_EQ(s.extra_cursors.size(), 1u);
  EXPECT_EQ(s.extra_cursors[0].caret, (Pos{2, 3}));
  s.set_caret_at(2, 3);
  EXPECT_EQ(apply_key(s, nk(NamedKey::ArrowUp, kCtrlAlt)), KeyOutcome::Handled);
  ASSERT_EQ(s.extra_cursors.size(), 2u);
  EXPECT_EQ(s.extra_cursors[1].caret, (Pos{1, 2}));  // clamped to the shorter line
  // the primary sits on the first extra cursor's place: Handled, nothing added
  EXPECT_EQ(s.cursor.caret, (Pos{2, 3}));
  EXPECT_EQ(apply_key(s, nk(NamedKey::ArrowDown, kCtrlAlt)), KeyOutcome::Handled);
  EXPECT_EQ(apply_key(s, nk(NamedKey::Escape)), KeyOutcome::Handled);
  EXPECT_TRUE(s.extra_cursors.empty());
  EXPECT_EQ(apply_key(s, nk(NamedKey::Escape)), KeyOutcome::Ignored);
  s.set_caret_at(3, 0);
  EXPECT_EQ(apply_key(s, nk(NamedKey::ArrowDown, kCtrlAlt)), KeyOutcome::Ignored);  // last line

  // with extra cursors there is no pairing and paste goes to the primary only
  EditorState t = state("ab\ncd", {0, 0});
  t.add_cursor_at(1, 0);
  EXPECT_EQ(apply_key(t, ch("(")), KeyOutcome::Changed);
  EXPECT_EQ(t.text(), "(ab\n(cd");
  core::MemClipboard cb;
  cb.held = "X";
  EXPECT_EQ(apply_key_with_clipboard(t, ch("v", kCtrl), cb), KeyOutcome::Changed);
  EXPECT_EQ(t.text(), "(Xab\n(cd");
}

TEST(KeyMap, GuardLinesFollowTheMove) {
  EditorState s = state("a\nb\nc\nd\ne", {1, 0});
  s.set_guard_lines({2});
  EXPECT_EQ(apply_key(s, nk(NamedKey::ArrowDown)), KeyOutcome::Handled);
  EXPECT_EQ(s.cursor.caret.line, 3u);
  EXPECT_EQ(apply_key(s, nk(NamedKey::ArrowUp)), KeyOutcome::Handled);
  EXPECT_EQ(s.cursor.caret.line, 1u);
}

TEST(KeyMap, AltGrArrivingAsCtrlAltTypesText) {
  struct Case {
    const char* key;
    const char* text;
    KeyOutcome out;
    const char* after;
  };
  // German-style layouts: AltGr+Q is @, AltGr+7 is {, AltGr+8 is [ ...
  const Case cases[] = {
      {"q", "@", KeyOutcome::Changed, "@"},
      {"7", "{", KeyOutcome::Changed, "{}"},
      {"+", "~", KeyOutcome::Changed, "~"},
      {"\xc3\x9f", "\\", KeyOutcome::Changed, "\\"},  // a two-byte key still types its text
      {"3", "#", KeyOutcome::Changed, "#"},
      {"a", "a", KeyOutcome::Ignored, ""},  // command characters keep their commands
      {"z", "z", KeyOutcome::Ignored, ""},
      {"q", nullptr, KeyOutcome::Ignored, ""},
      {"q", "\t", KeyOutcome::Ignored, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EditorState s = state("", {0, 0});
    KeyEvent e = ch(c.key, kCtrlAlt, c.text ? std::optional<std::string>(c.text) : std::nullopt);
    EXPECT_STREQ(name(apply_key(s, e)), name(c.out));
    EXPECT_EQ(s.text(), c.after);
  }
  // Ctrl without Alt never types
  EditorState s = state("", {0, 0});
  EXPECT_EQ(apply_key(s, ch("q", kCtrl, "@")), KeyOutcome::Ignored);
}

TEST(KeyMap, HomeAndEndFollowVisualRowsUnderSoftWrap) {
  EditorState s = state(std::string(60, 'x') + "\nshort", {0, 50});
  s.alternar_ajuste();
  s.preparar_ajuste(308, EditorMetrics{});  // 40 columns a row
  ASSERT_NE(s.ajuste, nullptr);
  ASSERT_EQ(s.ajuste->columna_inicio, (std::vector<std::uint32_t>{0, 40, 0}));
  const std::size_t second = 40;
  EXPECT_EQ(apply_key(s, nk(NamedKey::Home)), KeyOutcome::Handled);
  EXPECT_EQ(s.cursor.caret, (Pos{0, second}));  // the second row's first column
  EXPECT_EQ(apply_key(s, nk(NamedKey::ArrowUp)), KeyOutcome::Handled);
  EXPECT_EQ(s.cursor.caret.line, 0u);  // one visual row up, same line
  EXPECT_LT(s.cursor.caret.col, second);
  // without wrap, Home is the smart home of the line
  EditorState t = state("  abc", {0, 4});
  EXPECT_EQ(apply_key(t, nk(NamedKey::Home)), KeyOutcome::Handled);
  EXPECT_EQ(t.cursor.caret, (Pos{0, 2}));
}
