#pragma once
// What an editor view needs to draw its visible rows: line data (spans, coloured runs,
// styled stretches, column ranges) cut down to one row and rebased to its start, the window
// of rows on screen, a line's effective indentation, and the default editor colours.
// Line data is indexed by buffer line; every index is checked, and a line or row past the
// end gives nothing.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/scene.hpp"
#include "quandor_widget_text_editor/geometria.hpp"
#include "quandor_widget_text_editor/state.hpp"

namespace quandor_widget_text_editor {

using Color = platform::scene::Color;

// A stretch of a line in bytes with its colour.
struct ColoredRun {
  std::size_t start = 0, end = 0;  // bytes of the line, end exclusive
  Color color;
  friend bool operator==(const ColoredRun&, const ColoredRun&) = default;
};

struct StyledSpan {
  std::optional<std::string> etiqueta;
  Color color;
  std::size_t start = 0, end = 0;  // char columns of the line, end exclusive
  std::optional<Color> color_b, color_c;
  std::array<std::uint8_t, 3> banderas{};
  friend bool operator==(const StyledSpan&, const StyledSpan&) = default;
};

// One row's share of a line's data: the caller's own list when the row is the whole line
// (nothing copied), otherwise a rebased copy of the items that reach into the row.
template <class T>
class RowShare {
 public:
  RowShare() = default;
  static RowShare borrowed(std::span<const T> items) {
    RowShare d;
    d.view_ = items;
    return d;
  }
  static RowShare propio(std::vector<T> items) {
    RowShare d;
    d.propio_ = std::move(items);
    d.view_ = d.propio_;
    d.is_owned_ = true;
    return d;
  }
  RowShare(const RowShare& o) { *this = o; }
  RowShare& operator=(const RowShare& o) {
    if (this == &o) return *this;
    propio_ = o.propio_;
    is_owned_ = o.is_owned_;
    view_ = is_owned_ ? std::span<const T>(propio_) : o.view_;
    return *this;
  }
  RowShare(RowShare&& o) noexcept { *this = std::move(o); }
  RowShare& operator=(RowShare&& o) noexcept {
    if (this == &o) return *this;
    is_owned_ = o.is_owned_;
    propio_ = std::move(o.propio_);
    view_ = is_owned_ ? std::span<const T>(propio_) : o.view_;
    o.view_ = {};
    o.is_owned_ = false;
    return *this;
  }

  std::span<const T> items() const { return view_; }
  // True when these are the caller's items themselves.
  bool sin_copia() const { return !is_owned_; }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  const T& operator[](std::size_t i) const { return view_[i]; }
  auto begin() const { return view_.begin(); }
  auto end() const { return view_.end(); }
  std::vector<T> to_vector() const { return {view_.begin(), view_.end()}; }

 private:
  std::vector<T> propio_;
  std::span<const T> view_;
  bool is_owned_ = false;
};

// ---- row cutters ---------------------------------------------------------------------
// `text` is the line's text (its break may be included: trailing CR and LF do not count).
RowShare<ColoredRun> runs_de_fila(const FilaVisual& f, std::span<const ColoredRun> runs, std::string_view text);
RowShare<Span> spans_de_fila(const FilaVisual& f, std::span<const Span> spans);
RowShare<StyledSpan> styled_de_fila(const FilaVisual& f, std::span<const StyledSpan> spans);

// The same over data of every buffer line (as the editor state aligns its spans): the row's
// line is looked up, and a line past the end of the data gives nothing.
RowShare<ColoredRun> runs_de_fila(const FilaVisual& f, const std::vector<std::vector<ColoredRun>>& by_line,
                                const Buffer& buffer);
RowShare<Span> spans_de_fila(const FilaVisual& f, const LineSpans& by_line);
RowShare<StyledSpan> styled_de_fila(const FilaVisual& f, const std::vector<std::vector<StyledSpan>>& by_line);

// ---- the rows on screen --------------------------------------------------------------

struct TramoFila {
  std::size_t fila = 0;                       // within the window, 0 for `primera`
  std::size_t col_desde = 0, col_hasta = 0;   // relative to the row's start
  bool fin_de_linea = false;                  // the row is its line's last
  friend bool operator==(const TramoFila&, const TramoFila&) = default;
};

struct Ventana {
  const Disposicion& disposicion;
  std::size_t primera = 0;
  std::size_t filas = 0;

  // Lines of the first and the last row shown; (0, 0) with no rows.
  std::pair<std::size_t, std::size_t> rango_lineas() const;
  // Nothing for a row past the window or past the layout's last row.
  std::optional<FilaVisual> fila_de(std::size_t i) const;
  std::optional<std::size_t> linea_de(std::size_t i) const;
  // (window row, column within the row); nothing when hidden, off the window or past the text.
  std::optional<std::pair<std::size_t, std::size_t>> ubicar(std::size_t line, std::size_t col) const;
  // The visible rows' shares of columns [a, b) of a line.
  std::vector<TramoFila> tramos(std::size_t line, std::size_t a, std::size_t b) const;
};

// Indentation of the nearest non-blank line at or at most 64 lines above `line`; 0 when none.
std::size_t sangria_efectiva(const EditorState& state, std::size_t line);

// The colour quantised to 8 bits per channel with its alpha scaled by factor (limited to 0..1).
Color with_alpha(Color c, float factor);

// The default editor colours, fourteen in a fixed order.
struct EditorPalette {
  std::array<Color, 14> colores{
      Color::rgba8(16, 20, 28),    Color::rgba8(22, 26, 36),    Color::rgba8(58, 78, 128),
      Color::rgba8(18, 22, 30),    Color::rgba8(214, 222, 232), Color::rgba8(140, 152, 170),
      Color::rgba8(214, 222, 232), Color::rgba8(110, 140, 220), Color::rgba8(54, 64, 86),
      Color::rgba8(54, 64, 86),    Color::rgba8(220, 110, 110), Color::rgba8(229, 192, 123),
      Color::rgba8(97, 175, 239),  Color::rgba8(140, 152, 170)};
};

}  // namespace quandor_widget_text_editor
