#pragma once
// Foldable blocks from indentation alone: a header line followed by more-indented lines.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quandor_widget_text_editor_core/buffer.hpp"

namespace quandor_widget_text_editor_core {

struct Plegable {
  std::size_t inicio = 0;  // the header line
  std::size_t fin = 0;     // the block's last non-blank line, > inicio
  friend bool operator==(const Plegable&, const Plegable&) = default;
};

// Read access to a text's lines: their number and one line's text with its break.
struct Lines {
  std::function<std::size_t()> len_lines;
  std::function<std::string(std::size_t)> line;
};
Lines lines_of(const Buffer& b);

// Indentation width: a space adds 1, a TAB goes to the next multiple of 4; none for a blank
// line (LF or CR before any other char, or the text's end).
std::optional<std::size_t> sangria(std::string_view line);

std::optional<Plegable> plegable_en(const std::vector<Plegable>& bloques, std::size_t line);
std::optional<Plegable> plegable_desde(std::size_t line, const Lines& lineas);
bool hay_plegable_en(std::size_t line, const Lines& lineas);
// Header lines enclosing the line, outermost first, looking at most `limit` lines each way.
std::vector<std::size_t> cadena_de_bloques(std::size_t line, std::size_t limit, const Lines& lineas);
std::vector<Plegable> plegables(std::vector<std::string> lines);

}  // namespace quandor_widget_text_editor_core
