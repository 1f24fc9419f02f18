#include "quandor_widget_text_editor_core/sintaxis.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tokens.hpp"

using namespace quandor_widget_text_editor_core;
using namespace quandor_widget_text_editor_core::sintaxis;
using K = TokenKind;

namespace {

// One line through a whole-text tokenizer: the non-Plain pieces of line `row`.
template <class F>
Pieces linea(F&& f, std::string_view text, std::size_t row = 0) {
  const LineSpans s = f(text);
  EXPECT_TRUE(covers(s, text)) << text;
  return row < s.size() ? chunks(s[row], iterate_lines(text)[row]) : Pieces{};
}

}  // namespace

TEST(Sintaxis, WordListSizesOfEveryTable) {
  // Keywords, types and constants per table, in table order.
  const std::map<std::string_view, std::array<std::size_t, 3>> sizes = {
      {"JS", {47, 17, 6}},        {"GO", {25, 21, 4}},       {"C", {43, 20, 4}},
      {"JAVA", {52, 23, 5}},      {"RUBY", {34, 8, 4}},      {"PHP", {54, 10, 7}},
      {"SWIFT", {45, 11, 3}},     {"LUA", {19, 7, 4}},       {"ZIG", {33, 21, 4}},
      {"HASKELL", {22, 10, 4}},   {"SHELL", {26, 24, 2}},    {"SQL", {64, 22, 3}},
      {"RHAI", {21, 8, 2}},       {"CSHARP", {69, 18, 4}},   {"SCALA", {43, 20, 6}},
      {"DART", {60, 15, 3}},      {"NIM", {65, 21, 4}},      {"ELIXIR", {37, 10, 3}},
      {"ERLANG", {27, 10, 5}},    {"CLOJURE", {44, 0, 3}},   {"ERRE", {14, 9, 8}},
      {"PERL", {40, 4, 6}},       {"JULIA", {33, 20, 6}},    {"OCAML", {46, 10, 4}},
      {"ELISP", {32, 0, 2}},      {"VIMSCRIPT", {46, 7, 3}}, {"ASM", {55, 36, 0}},
      {"POWERSHELL", {32, 13, 6}}, {"BATCH", {27, 0, 3}},    {"MAKE", {30, 0, 0}},
      {"CMAKE", {35, 8, 7}},      {"DOCKERFILE", {19, 0, 0}}, {"NIX", {14, 0, 3}},
      {"HCL", {19, 9, 3}},        {"PROTO", {20, 15, 2}},    {"GRAPHQL", {16, 5, 3}},
      {"TEX", {29, 0, 0}},        {"GROOVY", {45, 15, 4}},   {"CRYSTAL", {51, 19, 3}},
      {"RUST", {38, 29, 6}},      {"PYTHON", {33, 10, 5}},   {"JSON", {0, 0, 3}},
      {"RON", {0, 0, 4}},
  };
  std::size_t totals[3] = {0, 0, 0};
  ASSERT_EQ(all_tables().size(), 43u);
  for (const auto& [nombre, t] : all_tables()) {
    const std::size_t got[3] = {t->palabras_clave.size(), t->tipos.size(), t->constantes.size()};
    for (int i = 0; i < 3; ++i) totals[i] += got[i];
    const auto it = sizes.find(nombre);
    ASSERT_NE(it, sizes.end()) << nombre;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(got[i], it->second[i]) << nombre << " list " << i;
  }
  EXPECT_EQ(totals[0], 1504u);
  EXPECT_EQ(totals[1], 505u);
  EXPECT_EQ(totals[2], 161u);
}

TEST(Sintaxis, Buscar) {
  const std::u32string_view l = U"ab*/cd*/";
  EXPECT_EQ(buscar(l, 0, U"*/"), 2u);
  EXPECT_EQ(buscar(l, 3, U"*/"), 6u);
  EXPECT_EQ(buscar(l, 7, U"*/"), std::nullopt);  // beyond the last possible start
  EXPECT_EQ(buscar(l, 0, U""), std::nullopt);
  EXPECT_EQ(buscar(U"a", 0, U"ab"), std::nullopt);
  EXPECT_EQ(buscar(U"ñx", 1, U"x"), 1u);
}

TEST(Sintaxis, ClassifyAndIdentifierChars) {
  EXPECT_TRUE(clasificar(U"Select", SQL.palabras_clave, SQL.ignora_mayusculas));
  EXPECT_FALSE(clasificar(U"null", C.constantes, C.ignora_mayusculas));
  EXPECT_TRUE(inicio_ident(U'ñ', U""));
  EXPECT_TRUE(inicio_ident(U'$', JS.inicio_extra));
  EXPECT_FALSE(inicio_ident(U'3', U""));
  EXPECT_TRUE(cuerpo_ident(U'?', RUBY));
  EXPECT_TRUE(cuerpo_ident(U'٣', GO));  // Unicode digits continue a word
}

TEST(Sintaxis, TokenizarLines) {
  struct Case {
    const Sintaxis* t;
    const char* text;
    std::size_t row;
    Pieces want;
  };
  const Case cases[] = {
      {&C, "  #include <x.h>", 0, {{"#include", K::Keyword}, {"<", K::Operator}, {"x", K::Identifier},
                                  {".", K::Operator}, {"h", K::Identifier}, {">", K::Operator}}},
      {&C, "a # b", 0, {{"a", K::Identifier}, {"#", K::Operator}, {"b", K::Identifier}}},
      {&C, "x /* one\ntwo\nthree */ y", 1, {{"two", K::Comment}}},
      {&C, "x /* one\ntwo\nthree */ y", 2, {{"three */", K::Comment}, {"y", K::Identifier}}},
      {&C, "int NULL null", 0, {{"int", K::Type}, {"NULL", K::Number}, {"null", K::Identifier}}},
      {&PYTHON, "s = \"\"\"a\nb\nc\"\"\" + d", 1, {{"b", K::String}}},
      {&PYTHON, "s = \"\"\"a\nb\nc\"\"\" + d", 2, {{"c\"\"\"", K::String}, {"+", K::Operator}, {"d", K::Identifier}}},
      {&PYTHON, "self None @dec", 0, {{"self", K::Number}, {"None", K::Number}, {"@dec", K::Function}}},
      {&C, "\"\"\"abc", 0, {{"\"\"", K::String}, {"\"abc", K::String}}},
      {&JS, "foo  (Bar, $x) @y", 0, {{"foo", K::Function}, {"(", K::Punctuation}, {"Bar", K::Type},
                                     {",", K::Punctuation}, {"$x", K::Identifier}, {")", K::Punctuation},
                                     {"@y", K::Function}}},
      {&SQL, "SELECT select Null", 0, {{"SELECT", K::Keyword}, {"select", K::Keyword}, {"Null", K::Keyword}}},
      {&BATCH, "rem note", 0, {{"rem note", K::Comment}}},
      {&BATCH, "REM note", 0, {{"REM", K::Identifier}, {"note", K::Identifier}}},
      {&VIMSCRIPT, "let x = 'a\"b' \" note", 0, {{"let", K::Keyword}, {"x", K::Identifier},
                                                {"=", K::Operator}, {"'a\"b'", K::String},
                                                {"\" note", K::Comment}}},
      {&LUA, "x --[[ a\nb ]] y", 1, {{"b ]]", K::Comment}, {"y", K::Identifier}}},
      {&LUA, "x -- a", 0, {{"x", K::Identifier}, {"-- a", K::Comment}}},
      {&NIM, "#[ a ]# b # c", 0, {{"#[ a ]#", K::Comment}, {"b", K::Identifier}, {"# c", K::Comment}}},
      {&JULIA, "#= a\n=# b", 1, {{"=#", K::Comment}, {"b", K::Identifier}}},
      {&GO, "1..10 x.5 0x1F 1e10", 0, {{"1", K::Number}, {".", K::Operator}, {".10", K::Number},
                                       {"x", K::Identifier}, {".", K::Operator}, {"5", K::Number},
                                       {"0x1F", K::Number}, {"1e10", K::Number}}},
      {&GO, ".5", 0, {{".5", K::Number}}},
      {&GO, "\"a\\\"b\" c \"open", 0, {{"\"a\\\"b\"", K::String}, {"c", K::Identifier}, {"\"open", K::String}}},
      {&GO, "\"open\nx", 1, {{"x", K::Identifier}}},
      {&JAVA, "fun val String it", 0, {{"fun", K::Keyword}, {"val", K::Keyword}, {"String", K::Type}, {"it", K::Number}}},
      {&RUST, "Vec String Some", 0, {{"Vec", K::Type}, {"String", K::Type}, {"Some", K::Number}}},
      {&RUBY, "defined? x", 0, {{"defined?", K::Keyword}, {"x", K::Identifier}}},
      {&TEX, "\\begin{doc}", 0, {{"\\begin", K::Keyword}, {"{", K::Punctuation}, {"doc", K::Identifier}, {"}", K::Punctuation}}},
      {&JS, "Ñandú x", 0, {{"Ñandú", K::Type}, {"x", K::Identifier}}},
      {&OCAML, "let x = ()", 0, {{"let", K::Keyword}, {"x", K::Identifier}, {"=", K::Operator},
                                {"(", K::Punctuation}, {")", K::Punctuation}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linea([&](std::string_view t) { return tokenizar(t, *c.t); }, c.text, c.row), c.want)
        << c.text << " row " << c.row;
}

TEST(Sintaxis, UnclosedBlockRunsToTheEnd) {
  const LineSpans s = tokenizar("a /* b\n\nc", C);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1], (std::vector<Span>{{0, 0, K::Comment}}));
  EXPECT_EQ(s[2], (std::vector<Span>{{0, 1, K::Comment}}));
  EXPECT_EQ(tokenizar("", C), (LineSpans{{{0, 0, K::Plain}}}));
}

TEST(Sintaxis, StructuredFormats) {
  auto ini = [](std::string_view t) { return toml(t, true); };
  auto tom = [](std::string_view t) { return toml(t, false); };
  struct Case {
    LineSpans (*f)(std::string_view);
    const char* text;
    std::size_t row;
    Pieces want;
  };
  const Case cases[] = {
      {json, "{\"k\"  : \"v\"}", 0, {{"{", K::Punctuation}, {"\"k\"", K::Function}, {":", K::Operator},
                                     {"\"v\"", K::String}, {"}", K::Punctuation}}},
      {json, "\"k\"\t: 1", 0, {{"\"k\"", K::String}, {":", K::Operator}, {"1", K::Number}}},
      {json, "[true, null]", 0, {{"[", K::Punctuation}, {"true", K::Number}, {",", K::Punctuation},
                                 {"null", K::Number}, {"]", K::Punctuation}}},
      {ron, "Point(x: 1, y: Some(2))", 0, {{"Point", K::Function}, {"(", K::Punctuation}, {"x", K::Function},
                                           {":", K::Operator}, {"1", K::Number}, {",", K::Punctuation},
                                           {"y", K::Function}, {":", K::Operator}, {"Some", K::Number},
                                           {"(", K::Punctuation}, {"2", K::Number}, {")", K::Punctuation},
                                           {")", K::Punctuation}}},
      {tom, "[server.main]", 0, {{"[server.main]", K::Type}}},
      {tom, "name = \"x\"", 0, {{"name ", K::Function}, {"=", K::Operator}, {"\"x\"", K::String}}},
      {tom, "at = 1979-05-27T07:32:00Z # c", 0, {{"at ", K::Function}, {"=", K::Operator},
                                                 {"1979-05-27T07:32:00Z", K::Number}, {"# c", K::Comment}}},
      {tom, "a = [true, off]", 0, {{"a ", K::Function}, {"=", K::Operator}, {"[", K::Punctuation},
                                   {"true", K::Number}, {",", K::Punctuation}, {"off", K::Identifier},
                                   {"]", K::Punctuation}}},
      {tom, "; x", 0, {{"x", K::Identifier}}},
      {ini, "; x", 0, {{"; x", K::Comment}}},
      {tom, "[open", 0, {{"[open", K::Type}}},
      {yaml, "- key: word", 0, {{"-", K::Punctuation}, {"key", K::Function}, {":", K::Operator}}},
      {yaml, "a: yes", 0, {{"a", K::Function}, {":", K::Operator}, {"yes", K::Number}}},
      {yaml, "a: null", 0, {{"a", K::Function}, {":", K::Operator}, {"null", K::Number}}},
      {yaml, "a: b#c #d", 0, {{"a", K::Function}, {":", K::Operator}, {"#d", K::Comment}}},
      {yaml, "base: &anchor 3", 0, {{"base", K::Function}, {":", K::Operator}, {"&anchor", K::Type}, {"3", K::Number}}},
      {yaml, "a: ~", 0, {{"a", K::Function}, {":", K::Operator}, {"~", K::Number}}},
      {yaml, "a: ~x", 0, {{"a", K::Function}, {":", K::Operator}}},
      {yaml, "---", 0, {{"---", K::Punctuation}}},
      {yaml, "- - x", 0, {{"-", K::Punctuation}, {"-", K::Punctuation}}},
      {yaml, "  # note", 0, {{"# note", K::Comment}}},
      {markdown, "```rs\nlet\n```\nx", 0, {{"```rs", K::Comment}}},
      {markdown, "```rs\nlet\n```\nx", 1, {{"let", K::String}}},
      {markdown, "```rs\nlet\n```\nx", 2, {{"```", K::Comment}}},
      {markdown, "```rs\nlet\n```\nx", 3, {}},
      {markdown, "a **bold** b", 0, {{"**bold**", K::Type}}},
      {markdown, "see [text](http://x) now", 0, {{"[text]", K::Function}, {"(http://x)", K::String}}},
      {markdown, "a `code", 0, {{"`code", K::String}}},
      {markdown, "- - -", 0, {{"- - -", K::Punctuation}}},
      {markdown, "- item | x", 0, {{"-", K::Punctuation}, {"|", K::Punctuation}}},
      {markdown, "12) x", 0, {{"12)", K::Punctuation}}},
      {markdown, "#title", 0, {{"#title", K::Keyword}}},
      {markdown, "> quote", 0, {{"> quote", K::Comment}}},
      {marcado, "<a href=\"x\">t</a>", 0, {{"<", K::Punctuation}, {"a", K::Keyword}, {"href", K::Function},
                                           {"=", K::Operator}, {"\"x\"", K::String}, {">", K::Punctuation},
                                           {"</", K::Punctuation}, {"a", K::Keyword}, {">", K::Punctuation}}},
      {marcado, "a &amp; b & c", 0, {{"&amp;", K::Number}}},
      {marcado, "x <!-- a\nb --> y", 0, {{"<!-- a", K::Comment}}},
      {marcado, "x <!-- a\nb --> y", 1, {{"b -->", K::Comment}}},
      {marcado, "<!-->x", 0, {{"<!-->", K::Comment}}},
      {marcado, "<img\n src='a'/>", 1, {{"src", K::Function}, {"=", K::Operator}, {"'a'", K::String},
                                        {"/", K::Operator}, {">", K::Punctuation}}},
      {css, "a:hover {", 0, {{"a", K::Type}, {":", K::Punctuation}, {"hover", K::Type}, {"{", K::Punctuation}}},
      {css, "a {\n  color: #fff;\n}", 1, {{"color", K::Function}, {":", K::Punctuation}, {"#fff", K::Number},
                                        {";", K::Punctuation}}},
      {css, "p { width: 10px; height: 50%", 0, {{"p", K::Type}, {"{", K::Punctuation}, {"width", K::Function},
                                                {":", K::Punctuation}, {"10px", K::Number}, {";", K::Punctuation},
                                                {"height", K::Function}, {":", K::Punctuation}, {"50%", K::Number}}},
      {css, "@media screen", 0, {{"@media", K::Keyword}, {"screen", K::Type}}},
      {css, "/*/ a */ b", 0, {{"/*/ a */", K::Comment}, {"b", K::Type}}},
      {css, "/* a\nb */ c", 1, {{"b */", K::Comment}, {"c", K::Type}}},
      {css, "#id .cls // note", 0, {{"#id", K::Type}, {".cls", K::Type}, {"// note", K::Comment}}},
      {diff, "--- a/x", 0, {{"--- a/x", K::Keyword}}},
      {diff, "-old", 0, {{"-old", K::Number}}},
      {diff, "+new", 0, {{"+new", K::String}}},
      {diff, "@@ -1 +1 @@", 0, {{"@@ -1 +1 @@", K::Function}}},
      {diff, "index 1..2", 0, {{"index 1..2", K::Type}}},
      {wat, "(func $add (param i32) (result i32) i32.add) ;; sum", 0,
       {{"(", K::Punctuation}, {"func", K::Keyword}, {"$add", K::Identifier}, {"(", K::Punctuation},
        {"param", K::Keyword}, {"i32", K::Type}, {")", K::Punctuation}, {"(", K::Punctuation},
        {"result", K::Keyword}, {"i32", K::Type}, {")", K::Punctuation}, {"i32.add", K::Function},
        {")", K::Punctuation}, {";; sum", K::Comment}}},
      {wat, "-1 - ; \"s\\\"\" x", 0, {{"-1", K::Number}, {"-", K::Operator}, {";", K::Operator},
                                      {"\"s\\\"\"", K::String}, {"x", K::Identifier}}},
  };
  for (const auto& c : cases) EXPECT_EQ(linea(c.f, c.text, c.row), c.want) << c.text << " row " << c.row;
}

TEST(Sintaxis, WholeLineKinds) {
  EXPECT_EQ(diff("a\n\n"), (LineSpans{{{0, 1, K::Plain}}, {{0, 0, K::Plain}}, {{0, 0, K::Plain}}}));
  EXPECT_EQ(markdown("```\nañ"), (LineSpans{{{0, 3, K::Comment}}, {{0, 2, K::String}}}));
  EXPECT_EQ(toml("  ", false), (LineSpans{{{0, 2, K::Plain}}}));
  EXPECT_EQ(yaml("\t"), (LineSpans{{{0, 1, K::Plain}}}));
}
