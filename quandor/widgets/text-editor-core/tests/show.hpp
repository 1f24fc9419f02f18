#pragma once
// Positions, cursors and matches as the tests print them in a failure, and a cursor that is only
// a caret.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quandor_widget_text_editor_core/cursor.hpp"
#include "quandor_widget_text_editor_core/find.hpp"

inline std::string show(quandor_widget_text_editor_core::Pos p) {
  return "(" + std::to_string(p.line) + "," + std::to_string(p.col) + ")";
}
inline std::string show(const quandor_widget_text_editor_core::Cursor& c) {
  return (c.anchor ? show(*c.anchor) : std::string("-")) + show(c.caret) + "g" + std::to_string(c.goal_col);
}
inline std::string show(const std::vector<quandor_widget_text_editor_core::Match>& ms) {
  std::string s;
  for (const auto& [a, b] : ms) s += "(" + std::to_string(a) + "," + std::to_string(b) + ")";
  return s;
}
inline std::string show(const std::optional<std::pair<quandor_widget_text_editor_core::Pos, quandor_widget_text_editor_core::Pos>>& r) {
  return r ? show(r->first) + show(r->second) : "none";
}

inline quandor_widget_text_editor_core::Cursor caret(quandor_widget_text_editor_core::Pos p) {
  quandor_widget_text_editor_core::Cursor c;
  c.caret = p;
  c.goal_col = p.col;
  return c;
}
