/*
 * Edits a text field's buffer and turns pointer positions into text columns. Keys, IME input and
 * pointer events enter through handle_at, which hands them to the shared editor functions;
 * insertar and borrar_seleccion build their own edit and record it for undo. Pointer columns come
 * from measuring prefixes of the displayed text, shifted by a scroll that depends on the box width
 * held in ancho_caja. Masking changes the displayed text, not the buffer.
 */
#include "quandor_widget_text_input/state.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "platform/numeric.hpp"
#include "platform/sys.hpp"
#include "platform/unicode.hpp"
#include "quandor_text/text.hpp"
#include "quandor_widget_text_input/area.hpp"

namespace quandor_widget_text_input {

namespace te = quandor_widget_text_editor;
namespace uni = platform::unicode;

namespace {

// Byte offset of the first k chars of a UTF-8 text (the whole text when it has fewer).
std::size_t bytes_of_chars(std::string_view s, std::size_t k) {
  std::size_t i = 0;
  while (i < s.size() && k > 0) {
    // Takes a lead byte, then its continuation bytes, whose top two bits are 10. For "aé" and k =
    // 2 the offset is 3.
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --k;
  }
  return i;
}

// The distance from a field's left edge to its text in the unfocused view (frame + padding).
constexpr float kFieldFill = 11.0f;

}  // namespace

// ---- cells ------------------------------------------------------------------------------

float CellF32::get() const { return std::bit_cast<float>(bits_.load(std::memory_order_relaxed)); }
// The float travels as its bit pattern in an atomic integer, so a reader cannot see half a value.
// Relaxed order publishes nothing else that the writer did before.
void CellF32::set(float v) { bits_.store(std::bit_cast<std::uint32_t>(v), std::memory_order_relaxed); }

namespace {
// A spin lock held for the object's scope. The acquire here pairs with the release in the
// destructor, so each holder sees the previous holder's writes. Waiting burns CPU and a second
// lock on the same thread would never return, so keep the guarded code short.
struct Lock {
  std::atomic_flag& f;
  explicit Lock(std::atomic_flag& x) : f(x) {
    while (f.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Lock() { f.clear(std::memory_order_release); }
};
}  // namespace

Metricas CellMetrics::get() const {
  Lock c(lock_);
  return m_;
}

bool CellMetrics::set(const Metricas& m) {
  Lock c(lock_);
  if (m_ == m) return false;  // float == : a NaN never compares equal
  m_ = m;
  return true;
}

Metricas Metricas::mono(float size) {
  Metricas m;
  m.familia = "Liberation Mono";
  m.tamano = size;
  m.alto_linea = platform::numeric::redondear(1.4f * size);
  return m;
}

Metricas Metricas::con_zoom(Metricas m, float zoom) {
  // A zoom of 5 acts as 3, and one of 0.1 as 0.5.
  const float z = std::clamp(zoom, 0.5f, 3.0f);
  m.tamano *= z;
  m.alto_linea = platform::numeric::redondear(m.alto_linea * z);
  return m;
}

// ---- state ------------------------------------------------------------------------------

TextInputState::TextInputState() {
  te::EditorOptions o;
  o.comment_prefix = "//";
  o.indent_width = 2;
  o.page_lines = 12;
  o.use_spaces = true;
  o.single_line = true;
  o.auto_pairs = true;
  editor = EditorState::with_options(o);
}

TextInputState TextInputState::multiline() {
  TextInputState s;
  s.editor.options.single_line = false;
  return s;
}

TextInputState TextInputState::masked() {
  TextInputState s;
  s.enmascarado = true;
  return s;
}

void TextInputState::push_str(std::string_view t) { set_text(text() + std::string(t)); }

std::optional<char32_t> TextInputState::pop() {
  // Decoding first makes the last element a whole code point rather than a trailing UTF-8 byte. A
  // combining accent is therefore removed on its own, without its base letter.
  std::u32string chars = uni::decode(text());
  if (chars.empty()) return std::nullopt;
  const char32_t last = chars.back();
  chars.pop_back();
  set_text(uni::encode(chars));
  return last;
}

void TextInputState::insertar(std::string_view t) {
  if (t.empty()) return;
  te::EditDelta d = te::core::replace_selection(editor.buffer, editor.cursor, t);
  // The delta must be queued before undo.push, which takes it by move.
  editor.enqueue_edit(d);
  editor.undo.push(std::move(d));
  ++editor.revision;
}

bool TextInputState::borrar_seleccion() {
  const auto [a, b] = editor.cursor.selection_range(editor.buffer);
  // An empty selection leaves no undo entry and no new revision.
  if (a == b) return false;
  te::EditDelta d = te::core::replace_selection(editor.buffer, editor.cursor, "");
  editor.enqueue_edit(d);
  editor.undo.push(std::move(d));
  ++editor.revision;
  return true;
}

std::string TextInputState::display_text() const {
  if (!enmascarado) return text();
  std::string out;
  const std::size_t n = editor.buffer.len_chars();
  // One three-byte bullet stands for each character, so a column in the displayed text is also a
  // column in the buffer.
  out.reserve(n * 3);
  for (std::size_t i = 0; i < n; ++i) out += "\xe2\x80\xa2";
  return out;
}

bool TextInputState::apply_key(const KeyEvent& k) {
  te::core::NullClipboard none;
  return apply_key_with_clipboard(k, none);
}

bool TextInputState::apply_key_with_clipboard(const KeyEvent& k, Clipboard& cb) {
  // A masked field's secret never reaches a clipboard: copy and cut do nothing there.
  if (enmascarado && k.state == quandor_entrada::KeyState::Pressed &&
      (k.modifiers.ctrl || k.modifiers.meta)) {
    if (const auto* s = std::get_if<std::string>(&k.key); s && s->size() == 1) {
      const char c = (*s)[0];
      // This needs ctrl or meta as well, so a plain c is still typed. Returning false reports the
      // key as not handled.
      if (c == 'c' || c == 'C' || c == 'x' || c == 'X') return false;
    }
  }
  return te::apply_key_with_clipboard(editor, k, cb) != te::KeyOutcome::Ignored;
}

bool TextInputState::apply_ime(const ImeEvent& e) {
  if (editor.options.single_line && e.kind == ImeEvent::Kind::Commit) {
    // The field holds one line: a committed line break becomes a space.
    ImeEvent one = e;
    // The event is const, so a copy is changed. Each byte is replaced separately: a \r\n pair
    // becomes two spaces.
    for (char& c : one.text)
      if (c == '\r' || c == '\n') c = ' ';
    return te::apply_ime_event(editor, one) != te::KeyOutcome::Ignored;
  }
  return te::apply_ime_event(editor, e) != te::KeyOutcome::Ignored;
}

bool TextInputState::handle(TextInputEvent ev, Clipboard& cb) {
  return handle_at(std::move(ev), cb, platform::sys::monotonic_ns());
}

bool TextInputState::handle_at(TextInputEvent ev, Clipboard& cb, std::uint64_t now_ns) {
  if (auto* k = std::get_if<evento::KeyInput>(&ev)) return apply_key_with_clipboard(k->key, cb);
  if (auto* i = std::get_if<evento::Ime>(&ev)) return apply_ime(i->ime);
  if (auto* p = std::get_if<evento::PointerDown>(&ev)) {
    // A press also ends a drag whose DragEnd did not arrive, so the next Drag starts afresh.
    arrastrando = false;
    punto_arrastre.first = p->x;
    te::register_click_at(editor, 0, col_at_x(p->x), now_ns);
    return true;
  }
  if (auto* d = std::get_if<evento::Drag>(&ev)) {
    // The first Drag puts the caret at its x; from then on only dx counts. A first event with x 40
    // and dx 2 extends the selection to 42, and a next one with dx 3 extends it to 45, whatever
    // its own x.
    if (!arrastrando) {
      editor.set_caret_at(0, col_at_x(d->x));
      punto_arrastre.first = d->x;
      arrastrando = true;
    }
    punto_arrastre.first += d->dx;
    editor.extend_selection_to(0, col_at_x(punto_arrastre.first));
    return true;
  }
  if (std::holds_alternative<evento::DragEnd>(ev)) arrastrando = false;
  return false;
}

std::size_t TextInputState::col_at_x(float x) const {
  const std::string d = display_text();
  // Adding the scroll turns a position in the field into one in the unscrolled text.
  return col_from_x_pad_m(d, x + scroll_x(d), kFieldFill, Metricas{});
}

float TextInputState::scroll_x(std::string_view d) const {
  const float b = ancho_caja->get();
  // Without a usable width there is no scroll. The negated test also catches NaN.
  if (!(b > 1.0f)) return 0.0f;
  const float v = b - 22.0f;
  const std::size_t n = uni::scalar_count(d);
  const float t = prefix_width_m(d, n, Metricas{});
  if (v <= 1.0f || t <= v) return 0.0f;
  const float c = prefix_width_m(d, std::min(n, editor.cursor.caret.col), Metricas{});
  // Keeps the caret 8 px inside the right edge without scrolling past the text's end. With v = 200
  // and t = 300, a caret at 250 gives 58; a caret at 300 gives 108, which is cut to 100.
  return std::clamp(c - v + 8.0f, 0.0f, t - v);
}

void TextInputState::pointer_click(float x) { pointer_click_at(x, platform::sys::monotonic_ns()); }

void TextInputState::pointer_click_at(float x, std::uint64_t now_ns) {
  te::register_click_at(editor, 0, col_from_x_pad_m(display_text(), x, kFieldFill, Metricas{}), now_ns);
}

void TextInputState::pointer_drag(float x) { editor.extend_selection_to(0, col_at_x(x)); }

// ---- measuring --------------------------------------------------------------------------

float medir_crudo(std::string_view text, const Metricas& m) {
  if (text.empty()) return 0.0f;
  return quandor_text::with_measure_ts([&](quandor_text::Typesetter& ts) { return medir_con(ts, text, m); });
}

float medir_con(quandor_text::Typesetter& ts, std::string_view text, const Metricas& m) {
  if (text.empty()) return 0.0f;
  return ts.layout(text, m.tamano, std::nullopt, 0, 1.2f, false, m.familia, 400, false, false, 0, 0).width();
}

float ancho_con_ts(quandor_text::Typesetter& ts, std::string_view text) {
  return quandor_text::text_width_with(ts, text, 13.0f);
}

float measure_prefix(quandor_text::Typesetter& ts, std::string_view text, std::size_t k, const Metricas& m) {
  if (k == 0) return 0.0f;
  const std::string_view p = text.substr(0, bytes_of_chars(text, k));
  if (p.empty()) return 0.0f;
  // A UTF-8 character has at most four bytes, so the last four always contain the final one. The
  // cut may split an earlier character, which does no harm because only the last is examined.
  const std::u32string tail = uni::decode(p.substr(p.size() - std::min<std::size_t>(p.size(), 4)));
  // A prefix ending in white space is measured with a "0" after it, whose width is then
  // subtracted. The space thus counts even if the layout ignores trailing space.
  if (!tail.empty() && uni::is_white_space(tail.back()))
    return medir_con(ts, std::string(p) + "0", m) - medir_con(ts, "0", m);
  return medir_con(ts, p, m);
}

float prefix_width_m(std::string_view text, std::size_t k, const Metricas& m) {
  if (k == 0) return 0.0f;
  return quandor_text::with_measure_ts([&](quandor_text::Typesetter& ts) { return measure_prefix(ts, text, k, m); });
}

float prefix_width(std::string_view text, std::size_t k) { return prefix_width_m(text, k, Metricas{}); }

std::size_t col_from_x_pad_m(std::string_view text, float x, float padding, const Metricas& m) {
  const float a = std::max(x - padding, 0.0f);
  const std::size_t n = uni::scalar_count(text);
  // Positions at or left of the padding, and NaN, map to column 0.
  if (!(a > 0.0f) || n == 0) return 0;
  std::size_t lo = 1, hi = n + 1;  // smallest k in [1, n] with W(k) > a; n + 1 when none
  // The binary search relies on prefix widths not shrinking as k grows. Each probe lays out a
  // prefix, so a lookup needs about log2(n) layouts rather than n.
  while (lo < hi) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (prefix_width_m(text, mid, m) > a) hi = mid;
    else lo = mid + 1;
  }
  if (lo > n) return n;
  const float wk = prefix_width_m(text, lo, m), wp = prefix_width_m(text, lo - 1, m);
  // Picks the nearer edge of the character under the pointer. With 8 px characters and a = 19, lo
  // is 3 and the midpoint of 16 and 24 is 20, so the column is 2; a = 21 gives 3.
  return a < (wp + wk) / 2.0f ? lo - 1 : lo;
}

// Gives 0 only for a field that is both empty and unfocused; focus or text alone is enough for 1.
float float_target(bool focused, const TextInputState& s) { return !focused && s.is_empty() ? 0.0f : 1.0f; }

}  // namespace quandor_widget_text_input
