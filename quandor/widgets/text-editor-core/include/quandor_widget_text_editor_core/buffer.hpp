#pragma once
// The text of every editing widget. Positions are chars (Unicode scalar values) or
// (line, column in chars); lines break at LF, CR LF, lone CR, VT, FF, NEL, LS and PS.
// Every operation is total: offsets, lines and columns are clamped, so none fails.
// Text that is not valid UTF-8 is stored with U+FFFD for each invalid sequence.
// Copying a Buffer shares the text's storage; each copy then changes only its own text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quandor_widget_text_editor_core/nucleo.hpp"

namespace quandor_widget_text_editor_core {

struct Pos {
  std::size_t line = 0;
  std::size_t col = 0;
  friend bool operator==(const Pos&, const Pos&) = default;
};

class Buffer {
 public:
  Buffer() = default;
  static Buffer from_str(std::string_view text);

  std::string text() const { return core_.text(); }
  void set_text(std::string_view text);
  void replace_all(std::string_view text) { set_text(text); }
  void insert(std::size_t offset, std::string_view text);
  void delete_range(std::size_t start, std::size_t end);  // `delete`
  std::string slice(std::size_t start, std::size_t end) const;
  std::string line(std::size_t line) const;
  std::optional<char32_t> char_at(std::size_t offset) const;
  std::size_t len_chars() const noexcept { return core_.len_chars(); }
  std::size_t len_lines() const noexcept { return core_.len_lines(); }
  bool is_empty() const noexcept { return len_chars() == 0; }
  std::size_t char_to_byte(std::size_t offset) const;
  std::size_t char_to_line(std::size_t offset) const;
  std::size_t line_to_byte(std::size_t line) const;
  Pos offset_to_pos(std::size_t offset) const;
  std::size_t pos_to_offset(Pos pos) const;
  std::size_t line_len_chars(std::size_t line) const;
  std::vector<std::size_t> line_lens() const;
  // Start column and text of the word that ends at (line, col).
  std::pair<std::size_t, std::string> current_word_prefix(std::size_t line, std::size_t col) const;

  const Nucleo& nucleo() const noexcept { return core_; }

 private:
  Nucleo core_;
};

// Whether a list of positions holds `p` (both fields compared, in order).
bool contains(const std::vector<Pos>& list, Pos p);

}  // namespace quandor_widget_text_editor_core
