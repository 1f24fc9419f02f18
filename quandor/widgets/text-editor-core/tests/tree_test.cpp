#include <gtest/gtest.h>

#include <random>
#include <string>

#include "quandor_widget_text_editor_core/highlight.hpp"
#include "tokens.hpp"

using namespace quandor_widget_text_editor_core;
using K = TokenKind;

namespace {

Pieces fila(Language l, std::string_view text, std::size_t row) {
  invalidate_tree_cache();
  const LineSpans s = Highlighter::highlight(l, text);
  EXPECT_TRUE(covers(s, text)) << text;
  return row < s.size() ? chunks(s[row], iterate_lines(text)[row]) : Pieces{};
}

// The edit that replaces bytes [a, b) of `before` with `ins`, points by LF rows.
InputEdit edit(std::string_view before, std::size_t a, std::size_t b, std::string_view ins) {
  auto punto = [](std::string_view s, std::size_t off) {
    InputEdit::Point p;
    for (std::size_t i = 0; i < off; ++i) {
      if (s[i] == '\n') {
        ++p.row;
        p.column = 0;
      } else {
        ++p.column;
      }
    }
    return p;
  };
  std::string after(before.substr(0, a));
  after += ins;
  after += before.substr(b);
  return {a, b, a + ins.size(), punto(before, a), punto(before, b), punto(after, a + ins.size())};
}

}  // namespace

TEST(Arbol, RustLeaves) {
  struct Case {
    const char* text;
    std::size_t row;
    Pieces want;
  };
  const Case cases[] = {
      {"fn main() { let v = foo(1) + Bar::new(); }", 0,
       {{"fn", K::Keyword}, {"main", K::Function}, {"(", K::Punctuation}, {")", K::Punctuation},
        {"{", K::Punctuation}, {"let", K::Keyword}, {"v", K::Identifier}, {"=", K::Operator},
        {"foo", K::Function}, {"(", K::Punctuation}, {"1", K::Number}, {")", K::Punctuation},
        {"+", K::Operator}, {"Bar", K::Type}, {"::", K::Punctuation}, {"new", K::Identifier},
        {"(", K::Punctuation}, {")", K::Punctuation}, {";", K::Punctuation}, {"}", K::Punctuation}}},
      {"let s = \"a\\nb\"; // text", 0,
       {{"let", K::Keyword}, {"s", K::Identifier}, {"=", K::Operator}, {"\"a\\nb\"", K::String},
        {";", K::Punctuation}, {"// text", K::Comment}}},
      {"fn f(x: &mut u8) -> bool { x && true }", 0,
       {{"fn", K::Keyword}, {"f", K::Function}, {"(", K::Punctuation}, {"x", K::Identifier},
        {":", K::Punctuation}, {"&", K::Operator}, {"u8", K::Type}, {")", K::Punctuation},
        {"->", K::Punctuation}, {"bool", K::Type}, {"{", K::Punctuation}, {"x", K::Identifier},
        {"&&", K::Operator}, {"true", K::Number}, {"}", K::Punctuation}}},
      {"match x { _ => 'c' }", 0,
       {{"match", K::Keyword}, {"x", K::Identifier}, {"{", K::Punctuation}, {"_", K::Operator},
        {"=>", K::Punctuation},
        {"'c'", K::String}, {"}", K::Punctuation}}},
      {"\"é\"; x", 0, {{"\"é\"", K::String}, {";", K::Punctuation}, {"x", K::Identifier}}},
      {"/* a\nmiddle\nb */ x", 0, {{"/* a", K::Comment}}},
      {"/* a\nmiddle\nb */ x", 1, {{"middle", K::Comment}}},
      {"/* a\nmiddle\nb */ x", 2, {{"b */", K::Comment}, {"x", K::Identifier}}},
      {"#[derive(Debug)]", 0, {{"#", K::Punctuation}, {"[", K::Punctuation}, {"derive", K::Function},
                              {"(", K::Punctuation}, {"Debug", K::Type}, {")", K::Punctuation},
                              {"]", K::Punctuation}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fila(Language::Rust, c.text, c.row), c.want) << c.text << " row " << c.row;
}

TEST(Arbol, CharColumnsAfterMultibyteText) {
  invalidate_tree_cache();
  const LineSpans s = Highlighter::highlight(Language::Rust, "\"é\" x");
  // x is at byte 5 but char 4.
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].back(), (Span{4, 5, K::Identifier}));
}

TEST(Arbol, PythonLeaves) {
  struct Case {
    const char* text;
    std::size_t row;
    Pieces want;
  };
  const Case cases[] = {
      {"@dec\nclass A:\n  def f(self, k=None):\n    return print(k, end=True)", 0,
       {{"@", K::Operator}, {"dec", K::Function}}},
      {"@dec\nclass A:\n  def f(self, k=None):\n    return print(k, end=True)", 1,
       {{"class", K::Keyword}, {"A", K::Type}, {":", K::Punctuation}}},
      {"@dec\nclass A:\n  def f(self, k=None):\n    return print(k, end=True)", 2,
       {{"def", K::Keyword}, {"f", K::Function}, {"(", K::Punctuation}, {"self", K::Identifier},
        {",", K::Punctuation}, {"k", K::Identifier}, {"=", K::Operator}, {"None", K::Number},
        {")", K::Punctuation}, {":", K::Punctuation}}},
      {"@dec\nclass A:\n  def f(self, k=None):\n    return print(k, end=True)", 3,
       {{"return", K::Keyword}, {"print", K::Function}, {"(", K::Punctuation}, {"k", K::Identifier},
        {",", K::Punctuation}, {"end", K::Identifier}, {"=", K::Operator}, {"True", K::Number},
        {")", K::Punctuation}}},
      {"x = f\"a {y} b\"  # note", 0,
       {{"x", K::Identifier}, {"=", K::Operator}, {"f\"a ", K::String}, {"{", K::Punctuation},
        {"y", K::Identifier}, {"}", K::Punctuation}, {" b\"", K::String}, {"# note", K::Comment}}},
      {"s = '''one\ntwo\nthree'''", 1, {{"two", K::String}}},
      {"o.attr", 0, {{"o", K::Identifier}, {".", K::Punctuation}, {"attr", K::Identifier}}},
  };
  for (const auto& c : cases) EXPECT_EQ(fila(Language::Python, c.text, c.row), c.want) << c.text << " row " << c.row;
}

TEST(Arbol, ClassifierHelpers) {
  EXPECT_EQ(simbolo(""), std::nullopt);
  EXPECT_EQ(simbolo("ab"), std::nullopt);
  EXPECT_EQ(simbolo(";"), K::Punctuation);
  EXPECT_EQ(simbolo("::"), K::Punctuation);
  EXPECT_EQ(simbolo("+="), K::Operator);
  EXPECT_TRUE(empieza_en_mayuscula("Ñu"));
  EXPECT_FALSE(empieza_en_mayuscula("ñu"));
  EXPECT_FALSE(empieza_en_mayuscula(""));
  EXPECT_EQ(rust_kind("identifier", "lifetime", std::nullopt, "a"), K::Type);
  EXPECT_EQ(rust_kind("mutable_specifier", "x", std::nullopt, "mut"), std::nullopt);
  EXPECT_EQ(python_kind("identifier", "keyword_argument", "name", "Key"), K::Identifier);
  EXPECT_EQ(python_kind("None", "", std::nullopt, "None"), K::Keyword);
}

TEST(Arbol, ParserPoolAndCachePerThread) {
  invalidate_tree_cache();
  Highlighter::highlight(Language::Rust, "fn a() {}");
  EXPECT_TRUE(parser_in_pool(Language::Rust));
  EXPECT_TRUE(tree_in_cache(Language::Rust));
  EXPECT_FALSE(tree_in_cache(Language::Python));
  invalidate_tree_cache(Language::Rust);
  EXPECT_FALSE(tree_in_cache(Language::Rust));
  EXPECT_TRUE(parser_in_pool(Language::Rust));
}

TEST(Arbol, SharedCacheFollowsEditsAndNeverMixesTexts) {
  invalidate_tree_cache();
  std::string t = "fn a() { let x = 1; }";
  Highlighter::highlight(Language::Rust, t);
  const InputEdit e = edit(t, 9, 9, "\"s\"; ");
  t.insert(9, "\"s\"; ");
  const InputEdit es[] = {e};
  apply_pending_edits(Language::Rust, es);
  const LineSpans edited = Highlighter::highlight(Language::Rust, t);
  // A different text without edits: the cached tree must not be taken as its old tree.
  const std::string other = "struct Q; fn b() {}";
  const LineSpans o = Highlighter::highlight(Language::Rust, other);
  invalidate_tree_cache();
  EXPECT_EQ(edited, Highlighter::highlight(Language::Rust, t));
  invalidate_tree_cache();
  EXPECT_EQ(o, Highlighter::highlight(Language::Rust, other));
}

TEST(Arbol, EditorTreesFollowRandomEditsAndStayApart) {
  // Two editors of one language on one thread, edited at random in turn: after every
  // incremental reparse, each equals a fresh parse of its own text.
  std::mt19937 rng(43);
  const std::string_view pieces[] = {"fn ", "x", "(", ")", "{", "}", " ", "\n", "\"s\"", "// c\n",
                                     "/* b\n*/", "é", "let ", "= 1;", "::", "'c'", "ñ\n"};
  struct Editor {
    std::string text;
    SyntaxTree tree;
  } eds[2] = {{"fn main() {\n  let v = 1;\n}\n", {}}, {"/* doc */\nfn other(a: u8) {}\n", {}}};
  for (auto& e : eds) Highlighter::highlight_editor(Language::Rust, e.text, e.tree, {});
  for (int round = 0; round < 150; ++round) {
    Editor& e = eds[round % 2];
    std::vector<InputEdit> edits;
    for (int k = 0, n = 1 + static_cast<int>(rng() % 3); k < n; ++k) {
      // Byte positions on char boundaries.
      auto boundary = [&](std::size_t p) {
        while (p > 0 && p < e.text.size() && (static_cast<unsigned char>(e.text[p]) & 0xC0) == 0x80) --p;
        return p;
      };
      std::size_t a = boundary(rng() % (e.text.size() + 1));
      std::size_t b = boundary(std::min(e.text.size(), a + rng() % 6));
      if (b < a) b = a;
      const std::string_view ins = rng() % 3 == 0 ? std::string_view{} : pieces[rng() % std::size(pieces)];
      edits.push_back(edit(e.text, a, b, ins));
      e.text.replace(a, b - a, ins);
    }
    const LineSpans inc = Highlighter::highlight_editor(Language::Rust, e.text, e.tree, edits);
    SyntaxTree fresh;
    ASSERT_EQ(inc, Highlighter::highlight_editor(Language::Rust, e.text, fresh, {})) << round << "\n" << e.text;
    ASSERT_TRUE(covers(inc, e.text));
  }
}

TEST(Arbol, EditorTreeWithMissedEditsIsNotReused) {
  SyntaxTree t;
  Highlighter::highlight_editor(Language::Python, "def f(): pass", t, {});
  const std::string now = "x = 'changed with no edit recorded'";
  SyntaxTree fresh;
  EXPECT_EQ(Highlighter::highlight_editor(Language::Python, now, t, {}),
            Highlighter::highlight_editor(Language::Python, now, fresh, {}));
  // A language switch drops the tree of the other language.
  Highlighter::highlight_editor(Language::Rust, "fn a() {}", t, {});
  EXPECT_EQ(t.language, Language::Rust);
}
