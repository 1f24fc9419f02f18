/*
 * Turns clicks, drags and input-method events into caret, selection and text changes. One pointer
 * route takes a Viewport, refreshes the wrap map and asks the state for the position; pointer_drag
 * instead computes rows and columns itself from a fixed origin. Clicks meet in register_click_at,
 * where the remembered last click decides between caret, word and paragraph, and where any drag in
 * progress is dropped so that the next one starts afresh.
 */
#include "quandor_widget_text_editor/pointer.hpp"

#include <algorithm>
#include <cmath>

#include "platform/numeric.hpp"
#include "platform/sys.hpp"

namespace quandor_widget_text_editor {

namespace {

// The text origin inside an editor view.
constexpr float kOriginX = 10.0f, kOriginY = 7.0f;

// Rounds to the nearest gap between characters: with 8-wide cells, x = 30.8 lies 2.6 cells in and
// gives column 3. Points left of the origin give 0.
std::size_t column(float x, float cell) {
  return platform::numeric::saturar<std::size_t>(std::round(std::max(x - kOriginX, 0.0f) / cell));
}
// Rounds down, since a row owns its full height: with 20-high rows, y = 45 lies 1.9 rows in and
// gives row 1.
std::size_t fila(float y, float row) {
  return platform::numeric::saturar<std::size_t>(std::floor(std::max(y - kOriginY, 0.0f) / row));
}

void extend(EditorState& s, core::Pos p) {
  const core::Pos c = core::clamp_pos(s.buffer, p);
  // An existing anchor stays, so repeated calls pivot around one point; a missing one takes the
  // caret before it moves.
  if (!s.cursor.anchor) s.cursor.anchor = s.cursor.caret;
  s.cursor.caret = c;
  s.cursor.goal_col = c.col;
}

}  // namespace

void register_click_at(EditorState& s, std::size_t line, std::size_t col, std::uint64_t now_ns) {
  bool follows = false;
  if (s.last_click) {
    const auto [t, p] = *s.last_click;
    // A timestamp earlier than the last click counts as no time passed rather than wrapping to a
    // huge interval.
    const std::uint64_t dt = now_ns >= t ? now_ns - t : 0;
    const std::size_t dc = col > p.col ? col - p.col : p.col - col;
    follows = dt <= kClickWindowNs && p.line == line && dc <= 1;
  }
  // Cycles 1, 2, 3, 1 for clicks that keep following each other; a late or distant click restarts
  // at 1.
  s.click_count = follows ? s.click_count % 3 + 1 : 1;
  s.last_click = std::pair(now_ns, core::Pos{line, col});
  s.drag.reset();
  if (s.click_count == 2) {
    select_word_at(s, line, col);
  } else if (s.click_count == 3) {
    select_paragraph_at(s, line, col);
  } else {
    s.cursor.set_caret(s.buffer, {line, col});
    if (!s.guard_lines.empty()) snap_cursor_off_guard(s.cursor, s.buffer, s.guard_lines, 0);
  }
}

void register_click(EditorState& s, std::size_t line, std::size_t col) {
  register_click_at(s, line, col, platform::sys::monotonic_ns());
}

void click_en_at(EditorState& s, const Viewport& v, float x, float y, std::uint64_t now_ns) {
  // pos_en only reads the stored map, so it must be brought up to date with this width and text
  // first.
  s.preparar_ajuste(v.ancho, v.metricas);
  const core::Pos p = s.pos_en(v, x, y);
  register_click_at(s, p.line, p.col, now_ns);
}

void click_en(EditorState& s, const Viewport& v, float x, float y) {
  click_en_at(s, v, x, y, platform::sys::monotonic_ns());
}

void arrastrar_a(EditorState& s, const Viewport& v, float x, float y) {
  s.preparar_ajuste(v.ancho, v.metricas);
  extend(s, s.pos_en(v, x, y));
}

void pointer_drag(EditorState& s, const EditorMetrics& m, float x, float y, float dx, float dy) {
  // x and y name the press point and must stay identical during one drag; a different pair starts
  // a new drag there. The deltas add up: steps of 5 and 3 from x = 50 put the moving end at 58.
  if (!s.drag || s.drag->x != x || s.drag->y != y) {
    s.cursor.set_caret(s.buffer, {s.fila_superior + fila(y, m.row_height), column(x, m.cell_width)});
    if (!s.guard_lines.empty()) snap_cursor_off_guard(s.cursor, s.buffer, s.guard_lines, 0);
    s.drag = Arrastre{x, y, 0.0f, 0.0f};
  }
  s.drag->dx += dx;
  s.drag->dy += dy;
  const std::size_t last = s.buffer.len_lines() - 1;
  const std::size_t line = std::min(s.fila_superior + fila(y + s.drag->dy, m.row_height), last);
  extend(s, {line, column(x + s.drag->dx, m.cell_width)});
}

void select_word_at(EditorState& s, std::size_t line, std::size_t col) {
  s.cursor = Cursor::select_word(s.buffer, {line, col});
}

void select_paragraph_at(EditorState& s, std::size_t line, std::size_t col) {
  s.cursor = Cursor::select_paragraph(s.buffer, {line, col});
}

KeyOutcome apply_ime_event(EditorState& s, const quandor_entrada::ImeEvent& ev) {
  using Kind = quandor_entrada::ImeEvent::Kind;
  // An empty preedit, an empty commit and Disabled all end at the bottom of the function, which is
  // Handled only if there was a composition to drop.
  const bool held = s.preedit.has_value();
  switch (ev.kind) {
    case Kind::Enabled:
      return KeyOutcome::Ignored;
    case Kind::Preedit:
      if (!ev.text.empty()) {
        s.preedit = Preedit{ev.text, ev.cursor};
        return KeyOutcome::Handled;
      }
      break;
    case Kind::Commit:
      if (!ev.text.empty()) {
        s.preedit.reset();
        s.apply_edit_all_co(ev.text, false);
        // This path does not pass through the key handler, so it advances the revision itself.
        ++s.revision;
        return KeyOutcome::Changed;
      }
      break;
    case Kind::Disabled:
      break;
  }
  s.preedit.reset();
  return held ? KeyOutcome::Handled : KeyOutcome::Ignored;
}

}  // namespace quandor_widget_text_editor
