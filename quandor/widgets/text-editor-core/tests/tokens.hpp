#pragma once
// Test helper: the non-Plain spans of a highlighted line as (text, kind) pairs, which read
// like the source in a table of cases.
#include <platform/unicode.hpp>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "quandor_widget_text_editor_core/highlight.hpp"

namespace quandor_widget_text_editor_core {

inline std::ostream& operator<<(std::ostream& o, TokenKind k) {
  static const char* const kNames[] = {"Keyword", "Type",  "Function",    "String",     "Number",
                                       "Comment", "Operator", "Punctuation", "Identifier", "Plain"};
  return o << kNames[static_cast<int>(k)];
}
inline std::ostream& operator<<(std::ostream& o, const Span& s) {
  return o << "{" << s.start << "," << s.end << "," << s.kind << "}";
}

using Pieces = std::vector<std::pair<std::string, TokenKind>>;

inline Pieces chunks(const std::vector<Span>& spans, std::string_view line) {
  const std::u32string l = platform::unicode::decode(line);
  Pieces out;
  for (const Span& s : spans)
    if (s.kind != TokenKind::Plain && s.end <= l.size())
      out.push_back({platform::unicode::encode(std::u32string_view(l).substr(s.start, s.end - s.start)), s.kind});
  return out;
}

// Every line covered from 0 to its length, in order, without overlaps.
inline bool covers(const LineSpans& spans, std::string_view text) {
  const auto lines = iterate_lines(text);
  if (spans.size() != lines.size()) return false;
  for (std::size_t r = 0; r < lines.size(); ++r) {
    std::size_t cur = 0;
    for (const Span& s : spans[r]) {
      if (s.start != cur || s.end < s.start) return false;
      cur = s.end;
    }
    if (cur != platform::unicode::scalar_count(lines[r]) || spans[r].empty()) return false;
  }
  return true;
}

}  // namespace quandor_widget_text_editor_core
