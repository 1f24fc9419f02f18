#pragma once
// A multi-line text area's rows: each buffer line (without its break, CR LF as one) wrapped
// to the content box's available width, and the measuring helpers the wrapping uses.
// The two-dimensional operations of TextInputState are declared in state.hpp.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quandor_widget_text_input/state.hpp"

namespace quandor_widget_text_input {

struct VisualRow {
  std::size_t linea = 0;   // buffer line
  std::size_t inicio = 0;  // column of the row's first char
  std::size_t fin = 0;     // column after its last char
  friend bool operator==(const VisualRow&, const VisualRow&) = default;
};

// Rows in text order covering every char of every line once; at least one row per line.
// A width of 1 or less (or NaN) keeps every line on one row.
std::vector<VisualRow> visual_layout(std::string_view text, float ancho, const Metricas& m);
std::vector<VisualRow> visual_layout(const quandor_widget_text_editor::Buffer& b, float ancho, const Metricas& m);

// The row holding (line, col): a caret at a wrapped row's end belongs to the next row; one at
// the end of a line (or past it, after its break) to the line's last row; 0 otherwise.
std::size_t caret_vrow(std::span<const VisualRow> rows, std::size_t line, std::size_t col);

// Line n of the text without its break; empty when there are fewer lines.
std::string nth_line(std::string_view text, std::size_t n);
// A buffer line's text with its break (LF, CR LF, CR, VT, FF, NEL, LS or PS) left out.
std::string_view without_break(std::string_view line);

// The available width of a content box: 0 when the box is 1 or less, else the box less the
// paddings, not below 0.
float available_width(float ancho_caja, const Metricas& m);

// Width of chars [start, end) of a line measured as one piece; 0 when start >= end.
float seg_width(std::string_view line, std::size_t start, std::size_t end, const Metricas& m);
float medir_con(quandor_text::Typesetter& ts, std::string_view text, const Metricas& m);
float measure_prefix(quandor_text::Typesetter& ts, std::string_view text, std::size_t k, const Metricas& m);

}  // namespace quandor_widget_text_input
