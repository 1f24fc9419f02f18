// Syntax trees kept across edits made through the editor state: after random edits, undos and
// redos, the incrementally reparsed spans equal those of a fresh editor holding the same text.
#include <gtest/gtest.h>

#include <random>

#include "quandor_widget_text_editor/state.hpp"

using namespace quandor_widget_text_editor;

namespace {

void edit_at_random(EditorState& s, std::mt19937& rng) {
  static const char* const kPieces[] = {"fn ", "x", "(", ")", "{", "}", " ", "\n", "\"s\"", "# c\n",
                                        "/* b\n*/", "é", "def ", "= 1;", "::", "'c'", "ñ\n", ""};
  const std::size_t line = rng() % s.line_count();
  const std::size_t len = s.buffer.line_len_chars(line);
  s.set_caret_at(line, len ? rng() % (len + 1) : 0);
  if (rng() % 3 == 0) {
    const std::size_t l2 = rng() % s.line_count();
    s.extend_selection_to(l2, rng() % (s.buffer.line_len_chars(l2) + 1));
  }
  switch (rng() % 8) {
    case 0: s.deshacer(); break;
    case 1: s.rehacer(); break;
    default: s.apply_edit_all_co(kPieces[rng() % std::size(kPieces)], false); break;
  }
  ++s.revision;
}

}  // namespace

TEST(HighlightEdits, RandomEditsThenReparseEqualAFreshParse) {
  for (const Language l : {Language::Rust, Language::Python}) {
    std::mt19937 rng(l == Language::Rust ? 7 : 11);
    // Two editors of one language on one thread, edited in turn: neither sees the other's tree.
    EditorState eds[2];
    eds[0].set_text("fn main() {\n  let v = \"é\";\n}\n");
    eds[1].set_text("def f(a):\n    return a  # c\n");
    for (int round = 0; round < 120; ++round) {
      EditorState& s = eds[round % 2];
      edit_at_random(s, rng);
      const auto inc = s.highlighted_spans(l);
      EditorState fresh;
      fresh.set_text(s.text());
      ASSERT_EQ(*inc, *fresh.highlighted_spans(l)) << round << "\n" << s.text();
    }
  }
}
