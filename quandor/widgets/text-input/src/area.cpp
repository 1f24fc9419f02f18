/*
 * Wraps buffer lines to a pixel width and maps between caret positions, rows and pointer points.
 * Rows are not stored: an operation that needs them copies the metrics and lays the whole text out
 * again through visual_layout and wrap. handle_area_at takes the events, sends them to the visual
 * moves, the editor's own key handling or the caret placement, and last moves carets and anchors
 * out of line breaks. Columns count chars, and boundaries turns them into byte offsets before a
 * string is cut.
 */
#include "quandor_widget_text_input/area.hpp"

#include <algorithm>
#include <cmath>

#include "platform/numeric.hpp"
#include "platform/sys.hpp"
#include "quandor_text/text.hpp"

namespace quandor_widget_text_input {

namespace te = quandor_widget_text_editor;
using te::core::Pos;

namespace {

// Byte offset of every char boundary of a UTF-8 text: n + 1 entries for n chars.
std::vector<std::size_t> boundaries(std::string_view s) {
  std::vector<std::size_t> out;
  out.reserve(s.size() + 1);
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) out.push_back(i);
  // The closing entry lets a piece end at n: the three bytes of "\xc3\xb1x" give 0, 2, 3, and an
  // empty text gives just 0.
  out.push_back(s.size());
  return out;
}

// Needs a <= b <= n, since both index f directly; callers clamp first.
std::string_view piece(std::string_view s, const std::vector<std::size_t>& f, std::size_t a, std::size_t b) {
  return s.substr(f[a], f[b] - f[a]);
}

// One line's rows: the exponential probe for an upper bound, then the binary search with the
// upper middle for the longest fitting end, then the break after the last space.
void wrap(quandor_text::Typesetter& ts, std::string_view line, std::size_t l, float w, const Metricas& m,
              std::vector<VisualRow>& out) {
  const std::vector<std::size_t> f = boundaries(line);
  const std::size_t n = f.size() - 1;
  // An empty line still gets its row {l, 0, 0}, so a caret has somewhere to stand.
  if (n == 0 || w <= 1.0f || medir_con(ts, line, m) <= w) {
    out.push_back({l, 0, n});
    return;
  }
  // Each trial lays the piece out as a whole, because the widths of shaped chars need not add up
  // to the width of the text.
  auto fits = [&](std::size_t k, std::size_t e) { return medir_con(ts, piece(line, f, k, e), m) <= w; };
  std::size_t k = 0;
  while (k < n) {
    std::size_t lo = k, hi = n;
    // Each step is counted from k, not from the last trial. With 100 chars of which 37 fit, the
    // ends 1 to 32 pass and 64 fails, which leaves lo = 32 and hi = 63 for the search below.
    for (std::size_t step = 1;; step *= 2) {
      const std::size_t e = step >= n - k ? n : k + step;
      if (!fits(k, e)) {
        hi = e - 1;
        break;
      }
      lo = e;
      if (e == n) break;
    }
    while (lo < hi) {
      // Rounding up is what ends the loop: with lo = 36 and hi = 37 this tries 37, while the lower
      // middle would try 36 again and change nothing.
      const std::size_t e = hi - (hi - lo) / 2;
      if (fits(k, e)) lo = e;
      else hi = e - 1;
    }
    // If the first char alone is too wide, lo is still k, and without the extra char k would not
    // advance.
    const std::size_t fp = std::max(lo, k + 1);  // every row holds at least one char
    // A piece that reaches the line's end stays whole; only a shorter one is moved back to a
    // space.
    std::size_t fin = n;
    if (fp < n) {
      fin = fp;
      // The space stays at the end of its row, so no char is lost: "hello world" with eight chars
      // fitting gives [0, 6) and [6, 11). Without a space in reach the word is cut at fp.
      for (std::size_t j = fp; j > k; --j)
        if (line[f[j - 1]] == ' ') {
          fin = j;
          break;
        }
    }
    out.push_back({l, k, fin});
    k = fin;
  }
}

std::size_t chars_of(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s) n += (b & 0xC0) != 0x80;
  return n;
}

// Chars of a buffer line before its break.
std::size_t content_length(const te::Buffer& b, std::size_t line) { return chars_of(without_break(b.line(line))); }

// The chars [inicio, fin) of a row's line.
std::string segment(const te::Buffer& b, const VisualRow& r) {
  const std::string line(without_break(b.line(r.linea)));
  const std::vector<std::size_t> f = boundaries(line);
  const std::size_t n = f.size() - 1;
  // Both ends are held to the line's length and the end to no less than the start, as piece
  // requires.
  return std::string(piece(line, f, std::min(r.inicio, n), std::min(std::max(r.fin, r.inicio), n)));
}

// A position inside a line's break (between CR and LF, or after a lone break char) goes
// before the break, or to the next line's start when it was reached moving right.
Pos outside_break(const te::Buffer& b, Pos p, std::size_t antes) {
  p = te::core::clamp_pos(b, p);
  // The last line has no break after it, so there is nothing to step out of.
  if (p.line + 1 >= b.len_lines()) return p;
  const std::size_t c = content_length(b, p.line);
  if (p.col <= c) return p;
  // In "ab\r\ncd" a caret between CR and LF has offset 3. Coming from offset 2 it was moving right
  // and goes to {1, 0}; coming from offset 4 it goes back to {0, 2}.
  return b.pos_to_offset(p) > antes ? Pos{p.line + 1, 0} : Pos{p.line, c};
}

// goal_col changes only when the caret had to move, so the column remembered by the editor
// otherwise survives.
void normalizar(te::Cursor& c, const te::Buffer& b, std::size_t antes) {
  const Pos caret = outside_break(b, c.caret, antes);
  if (caret != c.caret) {
    c.caret = caret;
    c.goal_col = caret.col;
  }
  if (c.anchor) c.anchor = outside_break(b, *c.anchor, antes);
}

// The state's rows under its own width and the metrics copied out of its cell.
std::vector<VisualRow> filas(const TextInputState& s, const Metricas& m) {
  return visual_layout(s.editor.buffer, available_width(s.ancho_caja->get(), m), m);
}

// Shift is let through because it turns the move into a selection; with Ctrl or Alt, or on
// release, the key goes to the editor's own handling.
bool is_visual_motion(const KeyEvent& k) {
  if (k.state != quandor_entrada::KeyState::Pressed || k.modifiers.ctrl || k.modifiers.alt) return false;
  const auto* n = std::get_if<quandor_entrada::NamedKey>(&k.key);
  using quandor_entrada::NamedKey;
  return n && (*n == NamedKey::ArrowUp || *n == NamedKey::ArrowDown || *n == NamedKey::Home || *n == NamedKey::End);
}

}  // namespace

// ---- module functions -----------------------------------------------------------------

std::string_view without_break(std::string_view s) {
  // LF is tested first so that CR LF goes as a pair; a CR left in place would count as a column of
  // the line.
  if (!s.empty() && s.back() == '\n') {
    s.remove_suffix(1);
    if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    return s;
  }
  if (!s.empty() && (s.back() == '\r' || s.back() == '\v' || s.back() == '\f')) {
    s.remove_suffix(1);
    return s;
  }
  // The full sequences are compared because a last byte alone proves nothing: 0x85 also ends the
  // two bytes of U+00C5.
  if (s.ends_with("\xc2\x85")) s.remove_suffix(2);
  else if (s.ends_with("\xe2\x80\xa8") || s.ends_with("\xe2\x80\xa9")) s.remove_suffix(3);
  return s;
}

float available_width(float ancho_caja, const Metricas& m) {
  // Written as a negation so that a NaN width gives 0 as well.
  if (!(ancho_caja > 1.0f)) return 0.0f;
  const float w = ancho_caja - m.relleno_izq - m.relleno_der;
  return w > 0.0f ? w : 0.0f;  // NaN paddings leave nothing
}

std::vector<VisualRow> visual_layout(const te::Buffer& b, float ancho, const Metricas& m) {
  std::vector<VisualRow> out;
  const std::size_t lines = b.len_lines();
  out.reserve(lines);
  const float w = ancho > 1.0f ? ancho : 0.0f;
  // Without a usable width no text is measured, and each line becomes one row of its content
  // length.
  if (w == 0.0f) {
    for (std::size_t l = 0; l < lines; ++l) out.push_back({l, 0, content_length(b, l)});
    return out;
  }
  quandor_text::with_measure_ts([&](quandor_text::Typesetter& ts) {
    for (std::size_t l = 0; l < lines; ++l) wrap(ts, without_break(b.line(l)), l, w, m, out);
  });
  return out;
}

std::vector<VisualRow> visual_layout(std::string_view text, float ancho, const Metricas& m) {
  // The buffer can be temporary because rows hold only numbers, no views into the text.
  return visual_layout(te::Buffer::from_str(text), ancho, m);
}

std::size_t caret_vrow(std::span<const VisualRow> rows, std::size_t line, std::size_t col) {
  // The binary search relies on rows being sorted by line, as visual_layout builds them.
  auto first = std::lower_bound(rows.begin(), rows.end(), line,
                                [](const VisualRow& r, std::size_t l) { return r.linea < l; });
  auto last = std::find_if(first, rows.end(), [&](const VisualRow& r) { return r.linea != line; });
  if (first == last) return 0;
  for (auto it = first; it != last; ++it)
    if (it->inicio <= col && col < it->fin) return static_cast<std::size_t>(it - rows.begin());
  const auto line_end = static_cast<std::size_t>(last - rows.begin()) - 1;
  // The half-open test above misses a caret at the line's very end and the row of an empty line,
  // where fin is 0; both match here.
  for (auto it = last; it != first; --it)
    if ((it - 1)->fin == col) return static_cast<std::size_t>(it - 1 - rows.begin());
  // Past the line's last char: inside its break.
  return col > rows[line_end].fin ? line_end : 0;
}

std::string nth_line(std::string_view text, std::size_t n) {
  const te::Buffer b = te::Buffer::from_str(text);
  if (n >= b.len_lines()) return {};
  return std::string(without_break(b.line(n)));
}

float seg_width(std::string_view line, std::size_t start, std::size_t end, const Metricas& m) {
  if (start >= end) return 0.0f;
  const std::vector<std::size_t> f = boundaries(line);
  const std::size_t n = f.size() - 1;
  // Clamping can leave an empty range, hence the second test: start 7 and end 9 on a five-char
  // line become 7 and 5, which gives 0.
  end = std::min(end, n);
  if (start >= end) return 0.0f;
  return medir_crudo(piece(line, f, start, end), m);
}

// ---- the state's two-dimensional operations ---------------------------------------------

void TextInputState::fijar_ancho_caja(float w) { ancho_caja->set(w > 0.0f ? w : 0.0f); }

float TextInputState::ancho_caracter() const { return medir_crudo("0", metricas()); }

Pos TextInputState::line_col_at(float x, float y) const {
  const Metricas m = metricas();
  const std::vector<VisualRow> rows = filas(*this, m);
  // Goes from box to text coordinates: y = 30 with a scroll of 38 and a top padding of 5 gives 63,
  // which at a row height of 19 is row 3.
  float dy = y + scroll_vertical->get() - m.relleno_sup;
  if (!(dy > 0.0f)) dy = 0.0f;
  // Points below the text fall on the last row. The subtraction needs at least one row.
  const std::size_t r = std::min(platform::numeric::saturar<std::size_t>(dy / m.alto_linea), rows.size() - 1);
  const VisualRow& row = rows[r];
  const std::size_t c = col_from_x_pad_m(segment(editor.buffer, row), x, m.relleno_izq, m);
  return {row.linea, std::min(row.fin, row.inicio + c)};
}

void TextInputState::set_caret_2d(float x, float y) {
  x_objetivo.reset();
  const Pos p = line_col_at(x, y);
  editor.set_caret_at(p.line, p.col);
}

void TextInputState::extend_sel_2d(float x, float y) {
  x_objetivo.reset();
  const Pos p = line_col_at(x, y);
  editor.extend_selection_to(p.line, p.col);
}

void TextInputState::place_caret_2d(float x, float y) { place_caret_2d_at(x, y, platform::sys::monotonic_ns()); }

// Unlike set_caret_2d, this goes through the click registration, which needs the time to tell
// repeated clicks apart.
void TextInputState::place_caret_2d_at(float x, float y, std::uint64_t now_ns) {
  x_objetivo.reset();
  const Pos p = line_col_at(x, y);
  te::register_click_at(editor, p.line, p.col, now_ns);
}

bool TextInputState::handle_area(TextInputEvent ev, Clipboard& cb) {
  return handle_area_at(std::move(ev), cb, platform::sys::monotonic_ns());
}

bool TextInputState::handle_area_at(TextInputEvent ev, Clipboard& cb, std::uint64_t now_ns) {
  // Caret offsets before the event, the main one first and then the extra ones in order. They are
  // compared afterwards to learn which way each caret moved.
  std::vector<std::size_t> antes;
  antes.push_back(editor.buffer.pos_to_offset(editor.cursor.caret));
  for (const auto& c : editor.extra_cursors) antes.push_back(editor.buffer.pos_to_offset(c.caret));

  bool handled = false;
  if (auto* k = std::get_if<evento::KeyInput>(&ev)) {
    if (is_visual_motion(k->key)) {
      const auto n = std::get<quandor_entrada::NamedKey>(k->key.key);
      const bool shift = k->key.modifiers.shift;
      using quandor_entrada::NamedKey;
      if (n == NamedKey::ArrowUp || n == NamedKey::ArrowDown)
        handled = move_vertical_visual(n == NamedKey::ArrowUp ? -1 : 1, shift);
      else
        handled = move_horizontal_visual(n == NamedKey::End, shift);
    } else {
      x_objetivo.reset();
      handled = apply_key_with_clipboard(k->key, cb);
    }
  } else if (auto* i = std::get_if<evento::Ime>(&ev)) {
    x_objetivo.reset();
    handled = te::apply_ime_event(editor, i->ime) != te::KeyOutcome::Ignored;
  } else if (auto* p = std::get_if<evento::PointerDown>(&ev)) {
    arrastrando = false;
    punto_arrastre = {p->x, p->y};
    place_caret_2d_at(p->x, p->y, now_ns);
    handled = true;
  } else if (auto* d = std::get_if<evento::Drag>(&ev)) {
    // The first Drag puts the caret at the gesture's start, so the selection grows from there; the
    // summed deltas then give the moving end.
    if (!arrastrando) {
      set_caret_2d(d->x, d->y);
      punto_arrastre = {d->x, d->y};
      arrastrando = true;
    }
    punto_arrastre.first += d->dx;
    punto_arrastre.second += d->dy;
    extend_sel_2d(punto_arrastre.first, punto_arrastre.second);
    handled = true;
  } else if (std::holds_alternative<evento::DragEnd>(ev)) {
    arrastrando = false;
  }

  // No caret or anchor stays inside a line break, so typing never splits a CR LF pair nor
  // lands on a line other than the one the caret is drawn on.
  const te::Cursor first_one = editor.cursor;
  normalizar(editor.cursor, editor.buffer, antes[0]);
  bool change = editor.cursor != first_one;
  for (std::size_t i = 0; i < editor.extra_cursors.size(); ++i) {
    const te::Cursor c = editor.extra_cursors[i];
    // If the event changed the number of extra cursors, the saved offsets no longer match by
    // index. The caret's own offset is used instead, which counts as not moved right and so puts
    // it before the break.
    normalizar(editor.extra_cursors[i], editor.buffer,
               antes.size() == editor.extra_cursors.size() + 1 ? antes[i + 1] : editor.buffer.pos_to_offset(c.caret));
    change = change || editor.extra_cursors[i] != c;
  }
  // Two carets inside one break can land on the same position, so moved carets are merged.
  if (change && !editor.extra_cursors.empty()) editor.dedupe_cursors();
  return handled;
}

std::size_t TextInputState::vrow_del_caret() const {
  const Metricas m = metricas();
  const std::vector<VisualRow> rows = filas(*this, m);
  return caret_vrow(rows, editor.cursor.caret.line, editor.cursor.caret.col);
}

bool TextInputState::en_primer_renglon_visual() const { return vrow_del_caret() == 0; }

bool TextInputState::en_ultimo_renglon_visual() const {
  return vrow_del_caret() + 1 >= std::max<std::size_t>(renglones_visuales(), 1);
}

std::size_t TextInputState::renglones_visuales() const {
  const Metricas m = metricas();
  return filas(*this, m).size();
}

std::size_t TextInputState::renglones_visuales_de(std::string_view t) const {
  const Metricas m = metricas();
  return visual_layout(t, available_width(ancho_caja->get(), m), m).size();
}

std::pair<std::size_t, std::size_t> TextInputState::avance_en_renglon() const {
  const Metricas m = metricas();
  const float w = available_width(ancho_caja->get(), m);
  const float zero = medir_crudo("0", m);
  // The char width is held to at least 1 to avoid dividing by 0, and the result to at least one
  // column: 272 over a width of 8 gives 34.
  const std::size_t fit = std::max<std::size_t>(platform::numeric::saturar<std::size_t>(w / (zero > 1.0f ? zero : 1.0f)), 1);
  const std::vector<VisualRow> rows = visual_layout(editor.buffer, w, m);
  return {rows.size() == 1 ? rows[0].fin - rows[0].inicio : fit, fit};
}

bool TextInputState::move_vertical_visual(int direction, bool select) {
  const Metricas m = metricas();
  const std::vector<VisualRow> rows = filas(*this, m);
  const Pos caret = te::core::clamp_pos(editor.buffer, editor.cursor.caret);
  const std::size_t i = caret_vrow(rows, caret.line, caret.col);
  // The distance is measured from the start of the caret's row, not of its line, so it can be
  // applied to a row of another line.
  const float g = x_objetivo ? *x_objetivo
                             : seg_width(without_break(editor.buffer.line(caret.line)), rows[i].inicio, caret.col, m);
  auto mover = [&](Pos p) {
    if (select) editor.extend_selection_to(p.line, p.col);
    else editor.set_caret_at(p.line, p.col);
  };
  // Up on the first row goes to the start of the text and Down on the last row to its end, and
  // both forget the target x.
  if (direction < 0 && i == 0) {
    x_objetivo.reset();
    mover({0, 0});
  } else if (direction > 0 && i + 1 >= rows.size()) {
    x_objetivo.reset();
    mover({rows.back().linea, rows.back().fin});
  } else {
    const VisualRow& t = rows[direction < 0 ? i - 1 : i + 1];
    // g leaves out the left padding while the column lookup expects an x that includes it, so it
    // is added here.
    const std::size_t c = col_from_x_pad_m(segment(editor.buffer, t), m.relleno_izq + g, m.relleno_izq, m);
    mover({t.linea, std::min(t.fin, t.inicio + c)});
    // The aim is kept, not the x reached: from 60 across a row only 20 wide, the next move aims at
    // 60 again.
    x_objetivo = g;
  }
  return true;
}

bool TextInputState::move_horizontal_visual(bool to_end, bool select) {
  const Metricas m = metricas();
  const std::vector<VisualRow> rows = filas(*this, m);
  const Pos caret = te::core::clamp_pos(editor.buffer, editor.cursor.caret);
  const VisualRow& r = rows[caret_vrow(rows, caret.line, caret.col)];
  std::size_t col = r.inicio;
  if (to_end) {
    col = r.fin;
    // A wrapped row ends at its wrap space: the caret stops before it.
    if (r.fin > r.inicio) {
      const std::string line(without_break(editor.buffer.line(r.linea)));
      // Only a row that is not the line's last gives up its space. With rows [0, 6) and [6, 11) of
      // "hello world", End gives 5 on the first, since column 6 already belongs to the second, and
      // 11 on the second.
      if (r.fin < chars_of(line)) {
        const std::vector<std::size_t> f = boundaries(line);
        if (line[f[r.fin - 1]] == ' ') --col;
      }
    }
  }
  if (select) editor.extend_selection_to(r.linea, col);
  else editor.set_caret_at(r.linea, col);
  x_objetivo.reset();
  return true;
}

}  // namespace quandor_widget_text_input
