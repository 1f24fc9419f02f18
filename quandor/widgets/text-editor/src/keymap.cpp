/*
 * Translates one key event into operations on an EditorState and reports whether the text changed,
 * the key was merely consumed, or it was ignored. apply_key_with_clipboard drops releases, deals
 * with Escape itself, and routes named keys to named() and character keys to typed_text() or
 * command(). Typing, deleting and moving go through the state's multi-cursor functions, while the
 * clipboard commands work on the primary cursor alone. The helpers leave the revision untouched:
 * they return Changed, and the entry point counts it once before moving carets off guard lines.
 */
#include "quandor_widget_text_editor/keymap.hpp"

#include <string>

#include "platform/unicode.hpp"

namespace quandor_widget_text_editor {

namespace {

using quandor_entrada::KeyEvent;
using quandor_entrada::KeyState;
using quandor_entrada::NamedKey;
namespace uni = platform::unicode;

constexpr KeyOutcome kChanged = KeyOutcome::Changed, kHandled = KeyOutcome::Handled,
                     kIgnored = KeyOutcome::Ignored;

// Changed needs a delta from at least one cursor. If the operation yields none at all, the key
// counts as Ignored and the revision stays put.
KeyOutcome edit_all(EditorState& s, const Operacion& op) {
  return s.apply_edit_all(op) ? kChanged : kIgnored;
}

// Reports Handled even when no caret could move, so a motion key at the edge of the text is still
// consumed.
template <typename F>
KeyOutcome move_all(EditorState& s, F f) {
  s.apply_move_all([&f](Cursor& c, const Buffer& b) { f(c, b); });
  return kHandled;
}

// A single control character (below 0x20, or 0x7F to 0x9F) rejects the whole text, and so does
// empty text. A tab is refused here too; it enters through the Tab key in named().
bool printable(std::string_view text) {
  if (text.empty()) return false;
  for (char32_t c : uni::decode(text))
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return true;
}

KeyOutcome typed_text(EditorState& s, const std::optional<std::string>& text) {
  if (!text || !printable(*text)) return kIgnored;
  const std::u32string chars = uni::decode(*text);
  const auto& o = s.options;
  // Pairing reads the characters around the primary caret only, so it is skipped with extra
  // cursors, with a selection, or when several characters arrive at once.
  if (o.auto_pairs && !o.single_line && s.extra_cursors.empty() && !s.cursor.has_selection() &&
      chars.size() == 1) {
    const char32_t c = chars[0];
    const std::size_t at = s.buffer.pos_to_offset(s.cursor.caret);
    const std::optional<char32_t> next = s.buffer.char_at(at);
    const std::optional<char32_t> prev = at > 0 ? s.buffer.char_at(at - 1) : std::nullopt;
    const bool quote = c == U'"' || c == U'\'' || c == U'`';
    const bool closer = c == U')' || c == U']' || c == U'}' || quote;
    // Stepping over must be tried before pairing, because a quote is both opener and closer: with
    // the caret inside "" a second quote moves past the existing one instead of adding another
    // pair. At the end of the text next is empty and never equals c.
    if (closer && next == c) {
      s.cursor.move_right(s.buffer, false);
      return kHandled;
    }
    char32_t close = 0;
    if (c == U'(') close = U')';
    if (c == U'[') close = U']';
    if (c == U'{') close = U'}';
    if (quote) close = c;
    if (close != 0) {
      // Typing ' after "don" inserts a lone apostrophe, and typing ( directly before "foo" inserts
      // only the bracket.
      const bool after_word = quote && prev && uni::is_alphanumeric(*prev);
      const bool before_word = next && (uni::is_alphanumeric(*next) || *next == U'_');
      if (!after_word && !before_word) {
        s.insert_pair(c, close);
        return kChanged;
      }
    }
  }
  // Replaces the selection at each cursor. Merging with the previous undo entry is requested only
  // while there is a single cursor.
  s.apply_edit_all_co(*text, s.extra_cursors.empty());
  return kChanged;
}

// Here cmd is Ctrl or Meta and sel is Shift. Operations that return a plain delta are wrapped in
// std::optional to fit Operacion; those that may do nothing are passed on with their own optional.
KeyOutcome named(EditorState& s, NamedKey k, bool cmd, bool alt, bool sel,
                 const std::optional<std::string>& text) {
  const auto& o = s.options;
  switch (k) {
    case NamedKey::Enter:
      if (o.single_line) return kIgnored;
      return edit_all(s, [](Buffer& b, Cursor& c) { return std::optional(core::insert_newline_auto_indent(b, c)); });
    case NamedKey::Backspace:
      return cmd ? edit_all(s, core::delete_word_backward) : edit_all(s, core::delete_backward);
    case NamedKey::Tab: {
      const bool sp = o.use_spaces;
      const std::size_t w = o.indent_width;
      if (sel) return edit_all(s, [sp, w](Buffer& b, Cursor& c) { return core::dedent(b, c, sp, w); });
      return edit_all(s, [sp, w](Buffer& b, Cursor& c) { return std::optional(core::indent_or_insert_tab(b, c, sp, w)); });
    }
    case NamedKey::Delete:
      return cmd ? edit_all(s, core::delete_word_forward) : edit_all(s, core::delete_forward);
    case NamedKey::Home:
      if (cmd)
        return move_all(s, [sel](Cursor& c, const Buffer&) {
          // The anchor has to take the old caret before the caret jumps to the start, or the
          // selection would lose its fixed end.
          if (sel && !c.anchor) c.anchor = c.caret;
          if (!sel) c.anchor.reset();
          c.caret = {0, 0};
          c.goal_col = 0;
        });
      // Succeeds only while wrapping is on and a wrap map exists, and then stops at the edge of
      // the visual row. Otherwise the motion falls back to the whole buffer line. Page and arrow
      // keys use the same pattern with mover_renglones.
      if (s.borde_de_renglon(true, sel)) return kHandled;
      return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_home(b, sel); });
    case NamedKey::End:
      if (cmd) return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_doc_end(b, sel); });
      if (s.borde_de_renglon(false, sel)) return kHandled;
      return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_end(b, sel); });
    case NamedKey::PageUp: {
      const std::size_t n = o.page_lines;
      // The cast comes before the minus sign, since negating an unsigned count would wrap to a
      // huge positive number.
      if (s.mover_renglones(-static_cast<std::int64_t>(n), sel)) return kHandled;
      return move_all(s, [sel, n](Cursor& c, const Buffer& b) { c.move_page_up(b, sel, n); });
    }
    case NamedKey::PageDown: {
      const std::size_t n = o.page_lines;
      if (s.mover_renglones(static_cast<std::int64_t>(n), sel)) return kHandled;
      return move_all(s, [sel, n](Cursor& c, const Buffer& b) { c.move_page_down(b, sel, n); });
    }
    case NamedKey::ArrowUp:
    case NamedKey::ArrowDown: {
      const bool up = k == NamedKey::ArrowUp;
      if (cmd && alt) {
        const std::size_t line = s.cursor.caret.line;
        if (up ? line == 0 : line + 1 >= s.line_count()) return kIgnored;
        s.add_cursor_at(up ? line - 1 : line + 1, s.cursor.goal_col);
        return kHandled;
      }
      if (!cmd && alt) return edit_all(s, up ? core::move_line_up : core::move_line_down);
      if (s.mover_renglones(up ? -1 : 1, sel)) return kHandled;
      if (up) return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_up(b, sel); });
      return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_down(b, sel); });
    }
    case NamedKey::ArrowLeft:
      if (cmd) return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_word_left(b, sel); });
      return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_left(b, sel); });
    case NamedKey::ArrowRight:
      if (cmd) return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_word_right(b, sel); });
      return move_all(s, [sel](Cursor& c, const Buffer& b) { c.move_right(b, sel); });
    default:  // Space, Insert and every later named key
      return cmd ? kIgnored : typed_text(s, text);
  }
}

KeyOutcome copy(EditorState& s, Clipboard& cb) {
  if (!s.cursor.has_selection()) return kIgnored;
  // An empty selection gives no text, so the clipboard keeps what it had.
  auto t = s.selected_text();
  if (!t) return kIgnored;
  cb.set(*t);
  return kHandled;
}

KeyOutcome cut(EditorState& s, Clipboard& cb) {
  auto t = s.selected_text();
  if (!t) return kIgnored;
  // A clipboard that lost the text must not cost the user the text as well.
  if (!cb.set(*t)) return kIgnored;
  EditDelta d = core::replace_selection(s.buffer, s.cursor, "");
  // The delta must be queued before it is moved into the undo history.
  s.enqueue_edit(d);
  s.undo.push(std::move(d));
  return kChanged;
}

KeyOutcome paste(EditorState& s, Clipboard& cb) {
  std::optional<std::string> t = cb.get();
  if (!t || t->empty()) return kIgnored;
  // Each CR and LF becomes its own space, so "a\r\nb" is pasted as "a", two spaces, "b". Working
  // on bytes is enough because these values never occur inside a multi-byte UTF-8 sequence.
  if (s.options.single_line)
    for (char& ch : *t)
      if (ch == '\r' || ch == '\n') ch = ' ';
  EditDelta d = core::replace_selection(s.buffer, s.cursor, *t);
  s.enqueue_edit(d);
  s.undo.push(std::move(d));
  return kChanged;
}

// Must list the same characters as the switch in command(). One missing here would be typed as
// text when it arrives with Ctrl+Alt.
bool command_letter(char c) {
  switch (c) {
    case 'a': case 'c': case 'd': case 'v': case 'x': case 'y': case 'z': case '/':
      return true;
    default:
      return false;
  }
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

KeyOutcome command(EditorState& s, const std::string& key, bool alt, bool shift, Clipboard& cb) {
  if (key.size() != 1) return kIgnored;
  // Folding case lets Shift+Z, which may arrive as "Z", reach the same case as "z"; shift then
  // selects redo over undo.
  switch (lower_ascii(key[0])) {
    case 'a':
      if (alt) return kIgnored;
      s.select_all();
      return kHandled;
    case 'c': return copy(s, cb);
    case 'd':
      return edit_all(s, [](Buffer& b, Cursor& c) { return std::optional(core::duplicate_line(b, c)); });
    case 'v': return paste(s, cb);
    case 'x': return cut(s, cb);
    case 'y': return s.rehacer() ? kChanged : kIgnored;
    case 'z':
      if (shift) return s.rehacer() ? kChanged : kIgnored;
      return s.deshacer() ? kChanged : kIgnored;
    case '/': {
      // A null prefix is replaced first, since building a std::string from a null pointer is
      // undefined.
      const std::string prefix = s.options.comment_prefix ? s.options.comment_prefix : "";
      return edit_all(s, [&prefix](Buffer& b, Cursor& c) { return core::toggle_line_comment(b, c, prefix); });
    }
    default:
      return kIgnored;
  }
}

// Layouts whose AltGr arrives as Ctrl+Alt still type their characters; the command
// characters keep their commands (Ctrl+Alt+C still copies).
bool altgr_text(const KeyEvent& ev, const std::string& key) {
  if (!ev.text || !printable(*ev.text)) return false;
  // Both the key and the text it produces are tested. Key "q" with text "@" is typed, while key
  // "c" is left to command().
  if (key.size() == 1 && command_letter(lower_ascii(key[0]))) return false;
  if (ev.text->size() == 1 && command_letter(lower_ascii((*ev.text)[0]))) return false;
  return true;
}

}  // namespace

KeyOutcome apply_key_with_clipboard(EditorState& s, const KeyEvent& ev, Clipboard& clipboard) {
  if (ev.state == KeyState::Released) return kIgnored;
  const auto& m = ev.modifiers;
  const bool cmd = m.ctrl || m.meta;
  // Taken before dispatch, so the guard step below can tell which way the caret travelled.
  const std::size_t line_before = s.cursor.caret.line;

  KeyOutcome out;
  if (const auto* nk = std::get_if<NamedKey>(&ev.key); nk && *nk == NamedKey::Escape) {
    // Without extra cursors there is nothing to collapse, so Escape is passed back as Ignored.
    if (s.extra_cursors.empty()) return kIgnored;
    s.extra_cursors.clear();
    out = kHandled;
  } else if (nk) {
    out = named(s, *nk, cmd, m.alt, m.shift, ev.text);
  } else {
    const std::string& key = std::get<std::string>(ev.key);
    if (!cmd)
      out = typed_text(s, ev.text);
    else if (m.alt && altgr_text(ev, key))
      out = typed_text(s, ev.text);
    else
      out = command(s, key, m.alt, m.shift, clipboard);
  }

  // One step per key, however many cursors were edited. The highlight cache and the wrap map
  // compare this number to notice new text.
  if (out == kChanged) ++s.revision;
  if (out != kIgnored && !s.guard_lines.empty() && !s.cursor.has_selection()) {
    const std::size_t after = s.cursor.caret.line;
    s.snap_off_guards(after > line_before ? 1 : after < line_before ? -1 : 0);
  }
  return out;
}

KeyOutcome apply_key(EditorState& s, const KeyEvent& ev) {
  core::NullClipboard none;
  return apply_key_with_clipboard(s, ev, none);
}

}  // namespace quandor_widget_text_editor
