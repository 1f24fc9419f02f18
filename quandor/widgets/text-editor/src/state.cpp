/*
 * Implements the editor state: multi-cursor edits, undo, wrapping, scrolling, folding, guard
 * lines, highlighting and replacement. An edit leaves a delta in the undo history and an InputEdit
 * in pending_edits, which highlighted_spans later drains into the syntax tree. The revision ties
 * the caches to the text; run_all, insert_pair, undo and redo leave it to their caller, while
 * set_text and registrar_edicion advance it themselves. For geometry, preparar_ajuste builds the
 * row map and disposicion combines it with the folds, so the map must be prepared before positions
 * are asked for.
 */
#include "quandor_widget_text_editor/state.hpp"

#include <algorithm>

#include "platform/numeric.hpp"
#include "platform/sys.hpp"
#include "platform/unicode.hpp"

namespace quandor_widget_text_editor {

using core::Pos;
using platform::unicode::scalar_count;

void cell_borrowed_twice() {
  platform::sys::fatal("text-editor: the editor state's interior caches were borrowed twice");
}

EditorState EditorState::with_options(EditorOptions o) {
  EditorState s;
  s.options = o;
  return s;
}

// ---- syntax-tree edits --------------------------------------------------------------

namespace {

// Where `text` ends when it starts at `from`: rows advance at each LF only.
InputEdit::Point end_point(InputEdit::Point from, std::string_view text) {
  const std::size_t k = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  if (k == 0) return {from.row, from.column + text.size()};
  // Columns count bytes. For "ab\ncde" the last LF is at index 2 of 6 bytes, so the end column is
  // 6 - 2 - 1 = 3, whatever column the text started in.
  return {from.row + k, text.size() - text.rfind('\n') - 1};
}

}  // namespace

InputEdit compute_input_edit(const Buffer& b, std::size_t at_in, std::string_view removed,
                             std::string_view inserted) {
  const auto& rope = b.nucleo().rope();
  // The buffer already holds the edited text here. That works because only the part before `at` is
  // read, and the edit left it alone; the lengths of the two strings supply both ends.
  const std::size_t at = std::min(at_in, b.len_chars());
  const std::size_t s = b.char_to_byte(at);
  const std::size_t row = rope.lfs_before(at);
  // The start of the LF row: usually the start of the buffer line itself.
  std::size_t row_start = 0;
  if (row > 0) {
    const std::size_t line = b.char_to_line(at);
    const std::size_t ls = b.pos_to_offset({line, 0});
    // Buffer lines can end at breaks other than LF, while rows count LFs only, so a line start is
    // a row start only when an LF precedes it.
    if (ls > 0 && b.char_at(ls - 1) == U'\n') {
      row_start = ls;
    } else {
      // Other breaks precede this line: the first char offset with `row` LFs before it.
      std::size_t lo = 0, hi = ls;
      // The LF count never falls as the offset grows, so a binary search finds the first match. In
      // "a\nbXc", with X another kind of break, the line of "c" starts at 4 and the search settles
      // on 2, just after the LF.
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (rope.lfs_before(mid) >= row) hi = mid;
        else lo = mid + 1;
      }
      row_start = lo;
    }
  }
  InputEdit e;
  e.start_byte = s;
  e.old_end_byte = s + removed.size();
  e.new_end_byte = s + inserted.size();
  e.start_point = {row, s - b.char_to_byte(row_start)};
  e.old_end_point = end_point(e.start_point, removed);
  e.new_end_point = end_point(e.start_point, inserted);
  return e;
}

void EditorState::enqueue_edit(const EditDelta& d) {
  // Call this right after the edit and before the next one, because d.at is converted to bytes and
  // rows using the buffer as it stands now.
  pending_edits.borrow()->push_back(compute_input_edit(buffer, d.at, d.removed, d.inserted));
}

// ---- accessors and plain commands ---------------------------------------------------

void EditorState::set_text(std::string_view text) {
  buffer.set_text(text);
  guard_lines.clear();
  const std::size_t last = buffer.len_lines() - 1;
  cursor.anchor.reset();
  cursor.caret = {last, buffer.line_len_chars(last)};
  cursor.goal_col = cursor.caret.col;
  // Recorded deltas hold offsets into the replaced text and could not be applied to the new one.
  undo.clear();
  ++revision;
  core::invalidate_tree_cache();
  // The old tree and its queued edits describe a text that is gone.
  arbol.borrow()->reset();
  pending_edits.borrow()->clear();
}

std::optional<std::string> EditorState::selected_text() const {
  if (!cursor.has_selection()) return std::nullopt;
  const auto [s, e] = cursor.selection_range(buffer);
  // An anchor that sits on the caret selects nothing and is reported like no selection.
  if (s == e) return std::nullopt;
  return buffer.slice(s, e);
}

void EditorState::select_all() {
  extra_cursors.clear();
  const std::size_t last = buffer.len_lines() - 1;
  cursor.anchor = Pos{0, 0};
  cursor.caret = {last, buffer.line_len_chars(last)};
  cursor.goal_col = cursor.caret.col;
}

std::vector<const Cursor*> EditorState::all_cursors() const {
  // The primary cursor comes first. The pointers last only until extra_cursors grows or is
  // reordered.
  std::vector<const Cursor*> out{&cursor};
  for (const auto& c : extra_cursors) out.push_back(&c);
  return out;
}

void EditorState::set_caret_at(std::size_t line, std::size_t col) {
  cursor.set_caret(buffer, {line, col});
  if (!guard_lines.empty()) snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
}

void EditorState::extend_selection_to(std::size_t line, std::size_t col) {
  const Pos p = core::clamp_pos(buffer, {line, col});
  if (!cursor.anchor) cursor.anchor = cursor.caret;
  cursor.caret = p;
  cursor.goal_col = p.col;
}

void EditorState::add_cursor_at(std::size_t line, std::size_t col) {
  const Pos p = core::clamp_pos(buffer, {line, col});
  // Compared after clamping: asking for column 20 on a 5-character line that already has a caret
  // at its end adds nothing.
  if (cursor.caret == p) return;
  for (const auto& c : extra_cursors)
    if (c.caret == p) return;
  Cursor c;
  c.caret = p;
  c.goal_col = p.col;
  extra_cursors.push_back(c);
}

void EditorState::dedupe_cursors() { core::dedup_cursors(cursor, extra_cursors); }

void EditorState::registrar_edicion(const EditDelta& d) {
  // Expects an edit that is already in the buffer. It advances the revision, so its callers must
  // not count the same edit again.
  enqueue_edit(d);
  undo.push(d);
  ++revision;
}

// Runs op for each cursor from the end of the text towards the start, so an edit does not displace
// cursors still waiting. Those already done are shifted instead. Returns whether any cursor
// produced a delta.
bool EditorState::run_all(const Operacion& op, bool coalesce) {
  struct Entrada {
    Cursor* c;
    std::size_t offset;
  };
  std::vector<Entrada> entries;
  entries.reserve(1 + extra_cursors.size());
  // Entries point into extra_cursors, so that vector must not change until the loops below are
  // finished.
  entries.push_back({&cursor, buffer.pos_to_offset(cursor.caret)});
  for (auto& c : extra_cursors) entries.push_back({&c, buffer.pos_to_offset(c.caret)});
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entrada& a, const Entrada& b) { return a.offset > b.offset; });

  // Cursors already done, as char offsets, moved along by every later edit below them so
  // that two carets on one line keep typing into their own columns.
  struct Done {
    Cursor* c;
    std::size_t caret;
    std::optional<std::size_t> anchor;
    bool moved = false;
  };
  std::vector<Done> done;
  done.reserve(entries.size());
  bool any = false;
  for (const Entrada& e : entries) {
    Cursor& c = *e.c;
    if (auto d = op(buffer, c)) {
      any = true;
      enqueue_edit(*d);
      // Offsets count characters while the delta's strings are UTF-8, hence scalar counts rather
      // than sizes.
      const std::size_t rem = scalar_count(d->removed), ins = scalar_count(d->inserted);
      auto shift = [&](std::size_t x) {
        // With at = 4, two characters removed and one inserted, offset 10 becomes 9, offset 5
        // lands at 5 behind the new text, and 4 stays. For a pure insertion an offset equal to
        // `at` moves right with the text.
        if (x >= d->at + rem) return x - rem + ins;
        if (x > d->at) return d->at + ins;
        return x;
      };
      for (Done& h : done) {
        const std::size_t nc = shift(h.caret);
        const std::optional<std::size_t> na = h.anchor ? std::optional(shift(*h.anchor)) : std::nullopt;
        h.moved = h.moved || nc != h.caret || na != h.anchor;
        h.caret = nc;
        h.anchor = na;
      }
      // Moves the delta away, so it has to follow the queueing and the shifts that read it.
      undo.push_coalesce(std::move(*d), coalesce);
    }
    // Recorded after op, which may have moved this cursor.
    done.push_back({&c, buffer.pos_to_offset(c.caret),
                    c.anchor ? std::optional(buffer.pos_to_offset(*c.anchor)) : std::nullopt});
  }
  for (const Done& h : done) {
    if (!h.moved) continue;
    // Converted only once every edit is in, because line and column depend on the final text.
    // Cursors that were not shifted keep the position op gave them.
    h.c->caret = buffer.offset_to_pos(h.caret);
    if (h.anchor) h.c->anchor = buffer.offset_to_pos(*h.anchor);
  }
  dedupe_cursors();
  return any;
}

bool EditorState::apply_edit_all(const Operacion& op) { return run_all(op, false); }

void EditorState::apply_move_all(const Motion& mv) {
  mv(cursor, buffer);
  for (auto& c : extra_cursors) mv(c, buffer);
  dedupe_cursors();
}

void EditorState::apply_edit_all_co(std::string_view text, bool coalesce) {
  const std::string t(text);
  // run_all finishes before t goes out of scope, so the operation may hold it by reference.
  run_all([&t](Buffer& b, Cursor& c) { return std::optional(core::replace_selection(b, c, t)); },
          coalesce);
}

void EditorState::insert_pair(char32_t open, char32_t close) {
  // Serves the primary cursor only and records nothing as removed, so it expects no selection and
  // no extra cursors, as typed_text checks.
  const Cursor before = cursor;
  const std::size_t o = buffer.pos_to_offset(cursor.caret);
  std::string pair;
  platform::unicode::append_utf8(pair, open);
  platform::unicode::append_utf8(pair, close);
  buffer.insert(o, pair);
  // Offsets count characters, so one step lands between the two: a pair inserted at 7 leaves the
  // caret at 8.
  cursor.caret = buffer.offset_to_pos(o + 1);
  cursor.anchor.reset();
  cursor.goal_col = cursor.caret.col;
  EditDelta d{before, cursor, "", pair, o};
  enqueue_edit(d);
  undo.push_coalesce(std::move(d), false);
}

bool EditorState::deshacer() {
  if (undo.undo_stack.empty()) return false;
  // Copied first, because undo changes the stacks. The strings are then swapped for the syntax
  // tree: undoing takes out what was inserted and puts back what was removed.
  const EditDelta d = undo.undo_stack.back();
  undo.undo(buffer, cursor);
  pending_edits.borrow()->push_back(compute_input_edit(buffer, d.at, d.inserted, d.removed));
  return true;
}

bool EditorState::rehacer() {
  if (undo.redo_stack.empty()) return false;
  const EditDelta d = undo.redo_stack.back();
  undo.redo(buffer, cursor);
  // Redo repeats the edit in its first direction, so the delta is queued unswapped.
  enqueue_edit(d);
  return true;
}

// ---- geometry -----------------------------------------------------------------------

Disposicion EditorState::disposicion(const EditorMetrics& m) const {
  Disposicion d;
  d.lineas = line_count();
  // NaN, infinite and tiny heights fail the test and become 0.1, which keeps later divisions by
  // the row height finite.
  d.alto_fila = m.row_height > 0.1f && m.row_height < 1e30f ? m.row_height : 0.1f;
  d = std::move(d).con_ajuste(ajuste);
  if (!pliegues.empty()) d = std::move(d).con_pliegues(tramos_plegados());
  return d;
}

void EditorState::preparar_ajuste(float width, const EditorMetrics& m) {
  std::size_t checksum = 0;
  // Weighting by position makes the order count: {1, 2} sums to 5 and {2, 1} to 4.
  for (std::size_t i = 0; i < pisos.size(); ++i) checksum += (i + 1) * pisos[i];  // wraps
  const std::size_t lines = line_count();
  // Floors apply only when there is exactly one for each line; a list of another length is left
  // out.
  const bool per_line = pisos.size() == lines;
  if (ajuste_activo) {
    desfase_x = 0.0f;
    const auto cols = ancho_ajuste_cols(width, m);
    // With no usable column count the previous map and key stay in place.
    if (!cols) return;
    const FitKey key{*cols, revision, lines, checksum};
    // Text, width, line count and floors are all in the key, so an unchanged one means the map
    // still fits and the costly rebuild is skipped.
    if (clave_ajuste == key) return;
    auto map = MapaAjuste::construir(
        *cols, lines, [this](std::size_t l) { return buffer.line_len_chars(l); },
        [this](std::size_t l) { return buffer.line(l); });
    // Floors are laid over the wrap map, or over a one-row-per-line map when wrapping produced
    // none.
    if (per_line) map = con_piso(map ? *map : *MapaAjuste::identidad(lines), pisos);
    ajuste = map ? std::make_shared<const MapaAjuste>(std::move(*map)) : nullptr;
    clave_ajuste = key;
    return;
  }
  if (per_line) {
    const FitKey key{0, revision, lines, checksum};
    if (clave_ajuste == key) return;
    ajuste = std::make_shared<const MapaAjuste>(con_piso(*MapaAjuste::identidad(lines), pisos));
    clave_ajuste = key;
    return;
  }
  ajuste.reset();
  clave_ajuste.reset();
}

void EditorState::set_ajuste(bool on) {
  if (ajuste_activo == on) return;
  // Turning wrapping on only sets the flag; the map follows at the next preparar_ajuste.
  ajuste_activo = on;
  if (!on) {
    ajuste.reset();
    clave_ajuste.reset();
  }
}

bool EditorState::alternar_ajuste() {
  if (ajuste_activo) {
    ajuste_activo = false;
    ajuste.reset();
    clave_ajuste.reset();
    return false;
  }
  ajuste_activo = true;
  return true;
}

// ---- viewport -----------------------------------------------------------------------

Pos EditorState::pos_en(const Viewport& v, float x, float y) const {
  const Disposicion d = disposicion(v.metricas);
  // A zero, negative or NaN cell width falls to 0.01, so the measure stays positive.
  const Monoespaciada med(v.metricas.cell_width > 0.01f ? v.metricas.cell_width : 0.01f);
  return v.pos_en(d, [this](std::size_t l) { return buffer.line(l); }, med, x, y);
}

void EditorState::desplazar_px(const Viewport& v, float dy) {
  preparar_ajuste(v.ancho, v.metricas);
  const Desplazamiento s = v.desplazar_y(disposicion(v.metricas), dy);
  fila_superior = s.fila;
  desfase_y = s.dentro;
  desfase_x = s.x;
}

void EditorState::asegurar_caret_visible(const Viewport& v) {
  preparar_ajuste(v.ancho, v.metricas);
  const Disposicion d = disposicion(v.metricas);
  const Desplazamiento s = v.asegurar_fila_visible(d, d.fila_de_pos(cursor.caret.line, cursor.caret.col));
  fila_superior = s.fila;
  desfase_y = s.dentro;
  desfase_x = s.x;
}

void EditorState::scroll_by(std::int32_t n) {
  // The top row is capped to the 32-bit range first, so adding n in 64 bits cannot overflow.
  const std::int64_t top = static_cast<std::int64_t>(std::min<std::size_t>(fila_superior, INT32_MAX));
  // 32-bit signed arithmetic, saturating rather than wrapping.
  const std::int64_t v = std::clamp<std::int64_t>(top + n, INT32_MIN, INT32_MAX);
  const std::int64_t last = static_cast<std::int64_t>(line_count() - 1);
  fila_superior = static_cast<std::size_t>(std::clamp<std::int64_t>(v, 0, std::max<std::int64_t>(last, 0)));
  desfase_y = 0.0f;
}

void EditorState::ensure_caret_visible(std::size_t n) {
  if (n == 0) return;
  const std::size_t c = cursor.caret.line;
  if (c < fila_superior) fila_superior = c;
  else if (c - fila_superior >= n) fila_superior = c + 1 - n;
  fila_superior = std::min(fila_superior, line_count() - 1);
  desfase_y = 0.0f;
}

void EditorState::revelar(std::size_t line) {
  const core::Lines l = lineas();
  std::erase_if(pliegues, [&](std::size_t h) {
    const auto b = core::plegable_desde(h, l);
    return b && b->inicio < line && line <= b->fin;
  });
}

void EditorState::revelar_caret() { revelar(cursor.caret.line); }

void EditorState::rescatar_caret() {
  const Disposicion d = disposicion(EditorMetrics{});
  if (const auto t = d.pliegue_que_oculta(cursor.caret.line)) {
    // A folded stretch begins one line below its header, so desde - 1 is the header, the nearest
    // visible line above.
    cursor.set_caret(buffer, {t->desde - 1, 0});
    if (!guard_lines.empty()) snap_cursor_off_guard(cursor, buffer, guard_lines, 0);
  }
}

namespace {

void begin_move(Cursor& c, bool select) {
  if (!select) c.anchor.reset();
  else if (!c.anchor) c.anchor = c.caret;
}

void mover_un_renglon(Cursor& c, const Buffer& b, const Disposicion& d, std::int64_t n, bool select) {
  // Must run before the caret changes, since it may copy the caret into the anchor.
  begin_move(c, select);
  const std::size_t r = d.fila_de_pos(c.caret.line, c.caret.col);
  const FilaVisual f = d.linea_de_fila(r);
  const std::size_t v = d.visibles();
  const std::size_t last = v > 0 ? v - 1 : 0;
  // Going up from the first visual row jumps to the start of the text, and going down from the
  // last one jumps to its end.
  if (n < 0 && r == 0) {
    c.caret = {0, 0};
    c.goal_col = 0;
    return;
  }
  if (n > 0 && r == last) {
    const std::size_t l = b.len_lines() - 1;
    c.caret = {l, b.line_len_chars(l)};
    c.goal_col = c.caret.col;
    return;
  }
  std::size_t t;
  if (n < 0) {
    // Adding 1 before negating avoids overflow for the lowest 64-bit value; n = -3 gives 2 + 1 =
    // 3.
    const auto up = static_cast<std::size_t>(-(n + 1)) + 1;
    t = r > up ? r - up : 0;
  } else {
    const auto down = static_cast<std::size_t>(n);
    // Comparing the remaining distance avoids an overflow that r + down could cause.
    t = last - r < down ? last : r + down;
  }
  const FilaVisual f2 = d.linea_de_fila(t);
  // The goal column is kept relative to the row: goal 25 on a row starting at 20 is 5 in, so on a
  // row starting at 40 it becomes 45.
  const std::size_t off = c.goal_col > f.col_inicio ? c.goal_col - f.col_inicio : 0;
  const std::size_t wanted = f2.col_inicio > SIZE_MAX - off ? SIZE_MAX : f2.col_inicio + off;
  // A row followed by floor padding "ends" at the padding's all-ones start column: the
  // line's length still bounds the caret.
  const std::size_t len = b.line_len_chars(f2.linea);
  // The end column belongs to the next row, so the caret stops one short: a row from 40 to 60
  // allows at most 59. The last row of a line may use the full length.
  const std::size_t limit =
      f2.col_fin ? std::min(std::max(*f2.col_fin > 0 ? *f2.col_fin - 1 : 0, f2.col_inicio), len) : len;
  c.caret = {f2.linea, std::min(wanted, limit)};
  // Stores the unclamped column, so passing through a short row does not lose the original one.
  c.goal_col = wanted;
}

void borde_de_un_renglon(Cursor& c, const Buffer& b, const Disposicion& d, bool start, bool select) {
  const FilaVisual f = d.linea_de_fila(d.fila_de_pos(c.caret.line, c.caret.col));
  if (start) {
    // The first row of a line uses the ordinary Home motion; a continuation row goes to its own
    // first column.
    if (f.col_inicio == 0) {
      c.move_home(b, select);
      return;
    }
    begin_move(c, select);
    c.caret.col = f.col_inicio;
    c.goal_col = f.col_inicio;
    return;
  }
  if (!f.col_fin) {
    c.move_end(b, select);
    return;
  }
  begin_move(c, select);
  c.caret.col = std::min(std::max(*f.col_fin > 0 ? *f.col_fin - 1 : 0, f.col_inicio),
                         b.line_len_chars(std::min(c.caret.line, b.len_lines() - 1)));  // see above
  c.goal_col = c.caret.col;
}

}  // namespace

bool EditorState::mover_renglones(std::int64_t n, bool select) {
  // False tells the caller to fall back to motions by buffer line. This happens when wrapping is
  // off or no map has been built.
  if (!ajuste_activo || !ajuste) return false;
  const Disposicion d = disposicion(EditorMetrics{});
  mover_un_renglon(cursor, buffer, d, n, select);
  for (auto& c : extra_cursors) mover_un_renglon(c, buffer, d, n, select);
  dedupe_cursors();
  return true;
}

bool EditorState::borde_de_renglon(bool start, bool select) {
  if (!ajuste_activo || !ajuste) return false;
  const Disposicion d = disposicion(EditorMetrics{});
  borde_de_un_renglon(cursor, buffer, d, start, select);
  for (auto& c : extra_cursors) borde_de_un_renglon(c, buffer, d, start, select);
  dedupe_cursors();
  return true;
}

// ---- folding ------------------------------------------------------------------------

core::Lines EditorState::lineas() const {
  // The callbacks read the live buffer through this, so the result must not outlive the state.
  return {[this] { return buffer.len_lines(); }, [this](std::size_t l) { return buffer.line(l); }};
}

std::optional<std::string> EditorState::linea_o_nada(std::size_t line) const {
  if (line >= line_count()) return std::nullopt;
  return buffer.line(line);
}

std::vector<Plegable> EditorState::plegables() const {
  std::vector<std::string> all;
  all.reserve(line_count());
  auto it = buffer.nucleo().rope().lines();
  while (auto l = it.next()) all.push_back(std::move(*l));
  return core::plegables(std::move(all));
}

std::optional<Plegable> EditorState::plegable_en_linea(std::size_t line) const {
  return core::plegable_desde(line, lineas());
}

bool EditorState::hay_plegable_en(std::size_t line) const { return core::hay_plegable_en(line, lineas()); }

bool EditorState::esta_plegado(std::size_t line) const {
  // Relies on pliegues being sorted, which alternar_pliegue keeps up by inserting at the lower
  // bound.
  return std::binary_search(pliegues.begin(), pliegues.end(), line);
}

bool EditorState::alternar_pliegue(std::size_t line) {
  auto it = std::lower_bound(pliegues.begin(), pliegues.end(), line);
  // Opening is allowed without asking whether the line still heads a block, so a fold whose block
  // was edited away can be removed.
  if (it != pliegues.end() && *it == line) {
    pliegues.erase(it);
    return true;
  }
  if (!plegable_en_linea(line)) return false;
  pliegues.insert(it, line);
  // The new fold may have swallowed the caret.
  rescatar_caret();
  return true;
}

void EditorState::plegar_todo() {
  std::vector<std::size_t> kept;
  std::optional<std::size_t> last_end;
  for (const Plegable& p : plegables()) {
    // Keeps outermost blocks only: of 0-10, 2-5 and 12-15, the headers 0 and 12 remain. This needs
    // plegables() to list blocks by starting line.
    if (last_end && p.inicio <= *last_end) continue;
    kept.push_back(p.inicio);
    last_end = p.fin;
  }
  pliegues = std::move(kept);
  rescatar_caret();
}

std::vector<TramoPlegado> EditorState::tramos_plegados() const {
  std::vector<TramoPlegado> out;
  const core::Lines l = lineas();
  for (std::size_t h : pliegues) {
    // Block ends are worked out from the current text each time. A stored header that no longer
    // starts a block hides nothing.
    const auto b = core::plegable_desde(h, l);
    if (b && b->inicio < b->fin) out.push_back({b->inicio + 1, b->fin});
  }
  return out;
}

std::vector<std::size_t> EditorState::lineas_pegajosas(std::size_t line, std::size_t n) const {
  if (n == 0) return {};
  std::vector<std::size_t> chain = core::cadena_de_bloques(line, 2000, lineas());
  // When the chain is too long, the entries at its front are dropped and the last n remain.
  if (chain.size() > n) chain.erase(chain.begin(), chain.end() - static_cast<std::ptrdiff_t>(n));
  return chain;
}

// ---- guard lines --------------------------------------------------------------------

void EditorState::set_guard_lines(std::vector<std::size_t> lines) {
  // Both the lookup and the snapping use binary search, so the list must be sorted.
  std::sort(lines.begin(), lines.end());
  lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
  guard_lines = std::move(lines);
}

bool EditorState::is_guard_line(std::size_t line) const {
  return std::binary_search(guard_lines.begin(), guard_lines.end(), line);
}

void EditorState::snap_off_guards(std::int32_t direction) {
  if (guard_lines.empty()) return;
  snap_cursor_off_guard(cursor, buffer, guard_lines, direction);
  for (auto& c : extra_cursors) snap_cursor_off_guard(c, buffer, guard_lines, direction);
}

void snap_cursor_off_guard(Cursor& c, const Buffer& b, const std::vector<std::size_t>& guards,
                           std::int32_t direction) {
  if (guards.empty()) return;
  const std::size_t last = b.len_lines() - 1;
  const std::size_t L = std::min(c.caret.line, last);
  auto guarded = [&](std::size_t l) { return std::binary_search(guards.begin(), guards.end(), l); };
  if (!guarded(L)) return;
  const bool down = direction >= 0;
  auto search = [&](bool dn) -> std::optional<std::size_t> {
    if (dn) {
      for (std::size_t l = L + 1; l <= last; ++l)
        if (!guarded(l)) return l;
    } else {
      for (std::size_t l = L; l-- > 0;)
        if (!guarded(l)) return l;
    }
    return std::nullopt;
  };
  auto t = search(down);
  if (!t) t = search(!down);
  // If all lines are guarded, the caret stays where it is.
  if (!t) return;
  c.caret = {*t, std::min(c.goal_col, b.line_len_chars(*t))};
  c.anchor.reset();
}

// ---- highlighting -------------------------------------------------------------------

LineSpans por_lineas_del_buffer(const LineSpans& lf_lines, const Buffer& b) {
  // Recuts spans given per LF line into spans per buffer line. Here i is the current LF line and
  // base the number of its characters already covered by earlier buffer lines.
  LineSpans out;
  out.reserve(b.len_lines());
  std::size_t i = 0, base = 0;
  static const std::vector<Span> kNone;
  auto lines = b.nucleo().rope().lines();
  while (auto t = lines.next()) {
    std::string_view s = *t;
    const bool ends_lf = !s.empty() && s.back() == '\n';
    if (ends_lf) {
      s.remove_suffix(1);
      if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
    }
    std::size_t seg = 0;
    // Counts characters by skipping UTF-8 continuation bytes, because span bounds are in
    // characters: "é" is two bytes and counts once.
    for (unsigned char ch : s) seg += (ch & 0xC0) != 0x80;
    const std::vector<Span>& src = i < lf_lines.size() ? lf_lines[i] : kNone;
    std::vector<Span> mine;
    for (const Span& sp : src) {
      // Clips to this segment and rebases: with base 4 and seg 3, a span 2-6 becomes 0-2.
      const std::size_t a = std::max(sp.start, base), e = std::min(sp.end, base + seg);
      if (a < e) mine.push_back({a - base, e - base, sp.kind});
    }
    // Gives each line at least one span; an empty line gets 0-0.
    if (mine.empty()) mine.push_back({0, seg, core::TokenKind::Plain});
    out.push_back(std::move(mine));
    if (ends_lf) {
      ++i;
      base = 0;
    } else {
      // A break other than LF was counted in seg, so base keeps step with the LF line's own
      // columns.
      base += seg;
    }
  }
  return out;
}

std::shared_ptr<const LineSpans> EditorState::highlighted_spans(Language l) const {
  static const auto kEmpty = std::make_shared<const LineSpans>();
  if (l == Language::Text) return kEmpty;
  {
    auto c = highlight_cache.borrow();
    // Text changed without advancing the revision would get the old spans here.
    if (*c && (*c)->revision == revision && (*c)->language == l) return (*c)->spans;
  }
  std::vector<InputEdit> edits;
  // Taking the edits out of the queue hands each of them to the tree once. The borrows are
  // confined to short scopes because a second borrow of the same cache is fatal.
  pending_edits.borrow()->swap(edits);
  LineSpans lf;
  {
    auto t = arbol.borrow();
    lf = core::Highlighter::highlight_editor(l, buffer.text(), *t, edits);
  }
  // Callers share ownership, so spans they hold stay valid after the cache is replaced.
  auto spans = std::make_shared<const LineSpans>(por_lineas_del_buffer(lf, buffer));
  *highlight_cache.borrow() = HighlightCache{spans, revision, l};
  return spans;
}

// ---- replace ------------------------------------------------------------------------

bool EditorState::reemplazar_siguiente(const core::SearchQuery& q, std::string_view replacement) {
  if (q.text.empty()) return false;
  const auto d = core::replace_next(buffer, q, cursor, replacement);
  if (!d) return false;
  registrar_edicion(*d);
  return true;
}

std::size_t EditorState::reemplazar_todo(const core::SearchQuery& q, std::string_view replacement) {
  if (q.text.empty()) return 0;
  const auto r = core::replace_all(buffer, q, cursor, replacement);
  if (!r) return 0;
  // The whole replacement arrives as one delta, so it enters the undo history and advances the
  // revision once.
  registrar_edicion(r->first);
  dedupe_cursors();
  return r->second;
}

}  // namespace quandor_widget_text_editor
