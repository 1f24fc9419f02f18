#include "quandor_widget_text_editor_core/buffer.hpp"

#include <algorithm>
#include <cstring>

#include "platform/unicode.hpp"

namespace quandor_widget_text_editor_core {

namespace {

// Outside text (clipboard bytes, names read from files) may not be UTF-8: decoding it here
// keeps char counts exact and no index can fall inside a sequence.
template <typename F>
void with_valid(std::string_view text, F&& f) {
  std::size_t i = 0;
  while (i + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (w & 0x8080808080808080ULL) break;
    i += 8;
  }
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  if (i == text.size() || platform::unicode::valid_utf8(text.substr(i))) {
    f(text);
    return;
  }
  const std::string fixed = platform::unicode::from_utf8_lossy(text);
  f(std::string_view(fixed));
}

bool is_word_char(char32_t c) { return c == U'_' || platform::unicode::is_alphanumeric(c); }

}  // namespace

Buffer Buffer::from_str(std::string_view text) {
  Buffer b;
  b.set_text(text);
  return b;
}

void Buffer::set_text(std::string_view text) {
  with_valid(text, [&](std::string_view t) { core_ = Nucleo::from_str(t); });
}

void Buffer::insert(std::size_t offset, std::string_view text) {
  const std::size_t at = std::min(offset, len_chars());
  with_valid(text, [&](std::string_view t) { core_.insert(at, t); });
}

void Buffer::delete_range(std::size_t start, std::size_t end) {
  const std::size_t e = std::min(end, len_chars());
  if (start >= e) return;
  core_.remove(start, e);
}

std::string Buffer::slice(std::size_t start, std::size_t end) const {
  const std::size_t s = std::min(start, len_chars());
  const std::size_t e = std::max(s, std::min(end, len_chars()));
  return core_.slice(s, e);
}

std::string Buffer::line(std::size_t line) const {
  if (line >= len_lines()) return {};
  return core_.line_string(line);
}

std::optional<char32_t> Buffer::char_at(std::size_t offset) const {
  if (offset >= len_chars()) return std::nullopt;
  return core_.char_at(offset);
}

std::size_t Buffer::char_to_byte(std::size_t offset) const {
  return core_.char_to_byte(std::min(offset, len_chars()));
}

std::size_t Buffer::char_to_line(std::size_t offset) const {
  return core_.char_to_line(std::min(offset, len_chars()));
}

std::size_t Buffer::line_to_byte(std::size_t line) const {
  return core_.line_to_byte(std::min(line, len_lines()));
}

Pos Buffer::offset_to_pos(std::size_t offset) const {
  const std::size_t o = std::min(offset, len_chars());
  const std::size_t line = core_.char_to_line(o);
  return {line, o - core_.line_to_char(line)};
}

std::size_t Buffer::pos_to_offset(Pos pos) const {
  const std::size_t l = std::min(pos.line, len_lines() - 1);
  return core_.line_to_char(l) + std::min(pos.col, core_.line_len_chars(l));
}

std::size_t Buffer::line_len_chars(std::size_t line) const {
  if (line >= len_lines()) return 0;
  return core_.line_len_chars(line);
}

std::vector<std::size_t> Buffer::line_lens() const { return core_.line_lens(); }

std::pair<std::size_t, std::string> Buffer::current_word_prefix(std::size_t line,
                                                                std::size_t col) const {
  std::u32string c = platform::unicode::decode(this->line(line));
  std::erase(c, U'\n');
  const std::size_t k = std::min(col, c.size());
  std::size_t s = k;
  while (s > 0 && is_word_char(c[s - 1])) --s;
  return {s, platform::unicode::encode(std::u32string_view(c).substr(s, k - s))};
}

bool contains(const std::vector<Pos>& list, Pos p) {
  return std::any_of(list.begin(), list.end(), [&](const Pos& q) { return q == p; });
}

}  // namespace quandor_widget_text_editor_core
