#include <gtest/gtest.h>

#include "quandor_widget_text_editor_core/highlight.hpp"
#include "quandor_widget_text_editor_core/sintaxis.hpp"
#include "tokens.hpp"

using namespace quandor_widget_text_editor_core;
using K = TokenKind;

TEST(Dispatch, FileNames) {
  struct Case {
    const char* name;
    Language want;
  };
  const Case cases[] = {
      {"Makefile", Language::Make},        {"GNUmakefile", Language::Make},
      {"makefile.am", Language::Make},     {"Makefile.am", Language::Make},
      {"justfile", Language::Make},        {"Justfile.x", Language::Text},
      {"Rakefile", Language::Make},        {"Dockerfile.prod", Language::Dockerfile},
      {"Containerfile", Language::Dockerfile}, {"CMakeLists.txt", Language::CMake},
      {"notes.TXT", Language::Text},       {"archive.tar.gz", Language::Text},
      {".bashrc", Language::Shell},        {"PKGBUILD", Language::Shell},
      {".gitignore", Language::Ini},       {"x.env", Language::Ini},
      {".env", Language::Ini},             {"vimrc", Language::VimScript},
      {".vimrc", Language::Text},          {"build.gradle.kts", Language::Kotlin},
      {"build.gradle", Language::Groovy},  {"name.", Language::Text},
      {".", Language::Text},               {"", Language::Text},
      {"MAIN.RS", Language::Rust},         {"a.b.py", Language::Python},
      {"shader.FRAG", Language::Cpp},      {"Cargo.lock", Language::Toml},
  };
  for (const auto& c : cases) EXPECT_EQ(from_file_name(c.name), c.want) << c.name;
}

TEST(Dispatch, Tags) {
  struct Case {
    const char* tag;
    Language want;
  };
  const Case cases[] = {
      {"RS", Language::Rust}, {"", Language::Text},     {"c", Language::C},
      {"h", Language::C},     {"m", Language::C},       {"r", Language::R},
      {"s", Language::Asm},   {"gradle.kts", Language::Xml}, {"C++", Language::Cpp},
      {"Python", Language::Python}, {"tar.gz", Language::Text}, {"rs ", Language::Text},
  };
  for (const auto& c : cases) EXPECT_EQ(from_cell_language(c.tag), c.want) << c.tag;
}

TEST(Dispatch, EveryLanguageCoversItsLines) {
  // One small text with strings, comments, numbers and words in many syntaxes.
  const std::string text =
      "fn x(\"a\", 'b', 1.5) // c\n# d ; e\n<t a=\"v\">&amp;</t> /* f\n g */ h: [1, true]\n\n  ñ é\r\n-z";
  for (std::size_t i = 0; i < kLanguageCount; ++i) {
    const auto l = static_cast<Language>(i);
    const LineSpans s = Highlighter::highlight(l, text);
    EXPECT_TRUE(covers(s, text)) << rotulo(l);
    bool coloured = false;
    for (const auto& line : s)
      for (const Span& sp : line) coloured |= sp.kind != K::Plain;
    EXPECT_EQ(coloured, l != Language::Text) << rotulo(l);
  }
}

TEST(Dispatch, TablesByLanguage) {
  namespace sx = sintaxis;
  struct Case {
    Language l;
    const sx::Sintaxis* t;
  };
  const Case cases[] = {{Language::Go, &sx::GO},       {Language::Kotlin, &sx::JAVA},
                        {Language::R, &sx::ERRE},      {Language::Terraform, &sx::HCL},
                        {Language::Ts, &sx::JS},       {Language::Cpp, &sx::C},
                        {Language::Protobuf, &sx::PROTO}, {Language::Crystal, &sx::CRYSTAL},
                        {Language::Json, nullptr},     {Language::Rust, nullptr}};
  for (const auto& c : cases) EXPECT_EQ(sx::tabla_de(c.l), c.t) << rotulo(c.l);
  const std::string go = "func main() { x := \"s\" } // c";
  EXPECT_EQ(Highlighter::highlight(Language::Go, go), sx::tokenizar(go, sx::GO));
  EXPECT_EQ(Highlighter::highlight(Language::Kotlin, "fun f() = it"),
            sx::tokenizar("fun f() = it", sx::JAVA));
  EXPECT_EQ(Highlighter::highlight(Language::Ini, "; c"), sx::toml("; c", true));
  EXPECT_EQ(Highlighter::highlight(Language::Text, "ab\nc"), plain_lines("ab\nc"));
}

TEST(Dispatch, HostileTextsGiveOneListPerLine) {
  // Random bytes (invalid UTF-8 included), unbalanced markers and deep nesting: every
  // language answers one list per LF line and never fails.
  std::string noise;
  std::uint32_t x = 43;
  for (int i = 0; i < 4000; ++i) {
    x = x * 1103515245u + 12345u;
    noise += static_cast<char>(x >> 24);
  }
  const std::string texts[] = {noise, std::string(5000, '(') + std::string(4000, '['),
                               "\"\"\"\n/*\n<!--\n```\n{-\n#[\n" + std::string(300, '\\'), "\r\n\r\n"};
  for (const std::string& t : texts) {
    const std::size_t lines = iterate_lines(t).size();
    for (std::size_t i = 0; i < kLanguageCount; ++i) {
      const auto l = static_cast<Language>(i);
      const LineSpans s = Highlighter::highlight(l, t);
      ASSERT_EQ(s.size(), lines) << rotulo(l);
      for (const auto& line : s) ASSERT_FALSE(line.empty()) << rotulo(l);
    }
  }
  invalidate_tree_cache();
}
