#include "quandor_widget_text_editor/view.hpp"

#include <algorithm>

#include "platform/numeric.hpp"

namespace quandor_widget_text_editor {

namespace {

constexpr bool whole_line(const FilaVisual& f) { return f.col_inicio == 0 && !f.col_fin; }

// Items whose [start, end) reaches into [s, e), rebased to s, in their order.
template <class T>
RowShare<T> recortar(std::span<const T> items, std::size_t s, std::size_t e) {
  std::vector<T> out;
  for (const T& it : items) {
    const std::size_t a = std::max(it.start, s), b = std::min(it.end, e);
    if (a >= b) continue;
    T c = it;
    c.start = a - s;
    c.end = b - s;
    out.push_back(std::move(c));
  }
  return RowShare<T>::propio(std::move(out));
}

template <class T>
RowShare<T> by_columns(const FilaVisual& f, std::span<const T> items) {
  if (whole_line(f)) return RowShare<T>::borrowed(items);
  return recortar(items, f.col_inicio, f.col_fin.value_or(SIZE_MAX));
}

template <class T>
std::span<const T> of_line(const std::vector<std::vector<T>>& by_line, std::size_t line) {
  if (line >= by_line.size()) return {};
  return by_line[line];
}

}  // namespace

// ---- row cutters ---------------------------------------------------------------------

RowShare<ColoredRun> runs_de_fila(const FilaVisual& f, std::span<const ColoredRun> runs, std::string_view text) {
  if (whole_line(f)) return RowShare<ColoredRun>::borrowed(runs);
  // The row's bytes within the line, its trailing CR and LF left out.
  const std::string_view fila = texto_de_fila(text, f);
  const auto s = static_cast<std::size_t>(fila.data() - text.data());
  return recortar(runs, s, s + fila.size());
}

RowShare<Span> spans_de_fila(const FilaVisual& f, std::span<const Span> spans) { return by_columns(f, spans); }

RowShare<StyledSpan> styled_de_fila(const FilaVisual& f, std::span<const StyledSpan> spans) {
  return by_columns(f, spans);
}

RowShare<ColoredRun> runs_de_fila(const FilaVisual& f, const std::vector<std::vector<ColoredRun>>& by_line,
                                const Buffer& buffer) {
  if (f.linea >= by_line.size() || f.linea >= buffer.len_lines()) return {};
  const std::string text = buffer.line(f.linea);
  RowShare<ColoredRun> r = runs_de_fila(f, by_line[f.linea], text);
  return r;  // borrows from by_line or owns its copy, never from `text`
}

RowShare<Span> spans_de_fila(const FilaVisual& f, const LineSpans& by_line) {
  return spans_de_fila(f, of_line(by_line, f.linea));
}

RowShare<StyledSpan> styled_de_fila(const FilaVisual& f, const std::vector<std::vector<StyledSpan>>& by_line) {
  return styled_de_fila(f, of_line(by_line, f.linea));
}

// ---- the rows on screen --------------------------------------------------------------

std::pair<std::size_t, std::size_t> Ventana::rango_lineas() const {
  if (filas == 0) return {0, 0};
  const std::size_t last = primera > SIZE_MAX - (filas - 1) ? SIZE_MAX : primera + (filas - 1);
  return {disposicion.linea_de_fila(primera).linea, disposicion.linea_de_fila(last).linea};
}

std::optional<FilaVisual> Ventana::fila_de(std::size_t i) const {
  const std::size_t v = disposicion.visibles();
  if (i >= filas || primera >= v || i >= v - primera) return std::nullopt;
  return disposicion.linea_de_fila(primera + i);
}

std::optional<std::size_t> Ventana::linea_de(std::size_t i) const {
  if (auto f = fila_de(i)) return f->linea;
  return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> Ventana::ubicar(std::size_t line, std::size_t col) const {
  if (line >= disposicion.lineas || disposicion.esta_oculta(line)) return std::nullopt;
  const std::size_t r = disposicion.fila_de_pos(line, col);
  if (r < primera || r - primera >= filas) return std::nullopt;
  const FilaVisual f = disposicion.linea_de_fila(r);
  return std::pair{r - primera, col > f.col_inicio ? col - f.col_inicio : 0};
}

std::vector<TramoFila> Ventana::tramos(std::size_t line, std::size_t a, std::size_t b) const {
  std::vector<TramoFila> out;
  if (a >= b || line >= disposicion.lineas || disposicion.esta_oculta(line)) return out;
  const std::size_t desde = disposicion.fila_de_pos(line, a), until = disposicion.fila_de_pos(line, b - 1);
  for (std::size_t r = desde; r <= until; ++r) {
    const FilaVisual f = disposicion.linea_de_fila(r);
    if (f.linea != line) break;
    const std::size_t inicio = std::max(a, f.col_inicio);
    const std::size_t fin = f.col_fin && *f.col_fin < b ? *f.col_fin : b;
    if (inicio < fin && r >= primera && r - primera < filas)
      out.push_back({r - primera, inicio - f.col_inicio, fin - f.col_inicio, !f.col_fin});
  }
  return out;
}

// ---- indentation and colours ---------------------------------------------------------

std::size_t sangria_efectiva(const EditorState& state, std::size_t line) {
  const std::size_t until = line > 64 ? line - 64 : 0;
  const std::size_t n = state.buffer.len_lines();
  for (std::size_t l = line;; --l) {
    if (l < n)
      if (auto w = core::sangria(state.buffer.line(l))) return *w;
    if (l == until) break;
  }
  return 0;
}

Color with_alpha(Color c, float factor) {
  using platform::numeric::saturar;
  const float f = factor > 0.0f ? std::min(factor, 1.0f) : 0.0f;  // NaN counts as 0
  auto byte = [](float v) { return static_cast<std::uint8_t>(std::clamp(saturar<int>(v), 0, 255)); };
  const std::uint8_t a = byte(c.a * 255.0f + 0.5f);
  return Color::rgba8(byte(c.r * 255.0f + 0.5f), byte(c.g * 255.0f + 0.5f), byte(c.b * 255.0f + 0.5f),
                      byte(f * static_cast<float>(a)));
}

}  // namespace quandor_widget_text_editor
