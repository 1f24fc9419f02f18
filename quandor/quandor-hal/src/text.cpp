#include "text.hpp"

namespace quandor_hal::text_detail {

namespace {

// One code point at s[i]; false at a malformed sequence.
bool next(std::string_view s, std::size_t& i, char32_t& c) noexcept {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b0 = b(i);
  int n;
  if (b0 < 0x80) {
    c = b0, i += 1;
    return true;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) n = 1, c = b0 & 0x1F;
  else if (b0 >= 0xE0 && b0 <= 0xEF) n = 2, c = b0 & 0x0F;
  else if (b0 >= 0xF0 && b0 <= 0xF4) n = 3, c = b0 & 0x07;
  else return false;
  for (int k = 1; k <= n; ++k) {
    if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) return false;
    c = c << 6 | (b(i + k) & 0x3F);
  }
  if ((n == 2 && c < 0x800) || (n == 3 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return false;
  i += std::size_t(n) + 1;
  return true;
}

bool white(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view s) noexcept {
  std::size_t i = 0;
  char32_t c;
  while (i < s.size())
    if (!next(s, i, c)) return false;
  return true;
}

std::string_view recortar(std::string_view s) noexcept {
  // Leading: walk forward; trailing: remember where the last non-space character ended.
  std::size_t i = 0, start = s.size(), end = 0;
  char32_t c;
  while (i < s.size()) {
    const std::size_t at = i;
    if (!next(s, i, c)) {
      i = at + 1;  // not reached for valid text; keeps the walk going otherwise
      c = 0xFFFD;
    }
    if (!white(c)) {
      if (start == s.size()) start = at;
      end = i;
    }
  }
  return start >= end ? std::string_view{} : s.substr(start, end - start);
}

}  // namespace quandor_hal::text_detail
