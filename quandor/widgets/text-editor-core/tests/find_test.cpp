#include "quandor_widget_text_editor_core/bracket.hpp"
#include "quandor_widget_text_editor_core/find.hpp"
#include "quandor_widget_text_editor_core/plegado.hpp"
#include "quandor_widget_text_editor_core/undo.hpp"

#include <gtest/gtest.h>

#include <string>

#include "show.hpp"

using namespace quandor_widget_text_editor_core;

TEST(Find, MatchesWithAndWithoutCase) {
  struct Case {
    const char* text;
    const char* query;
    bool case_sensitive;
    const char* matches;
    const char* replaced;  // text after replace_all with "#", "" when nothing matched
  };
  const Case cases[] = {
      {"Hello hello HELLO", "hello", false, "(0,5)(6,11)(12,17)", "# # #"},
      {"Hello hello HELLO", "hello", true, "(6,11)", "Hello # HELLO"},
      {"aaaa", "aa", false, "(0,2)(2,4)", "##"},
      {"abc", "", false, "", ""},
      {"abc", "x", false, "", ""},
      {"línea\nLÍNEA", "Línea", false, "(0,5)(6,11)", "#\n#"},
      // Lower-casing that changes lengths: every match is mapped back onto whole chars.
      {"xİy", "i\u0307", false, "(1,2)", "x#y"},
      {"xİy", "i", false, "(1,2)", "x#y"},
      {"xİy", "İ", true, "(1,2)", "x#y"},
      {"İİ", "\u0307", false, "(0,1)(1,2)", "##"},
      {"ẞa ẞa", "ßa", false, "(0,2)(3,5)", "# #"},
      {"aẞẞb", "ßb", false, "(2,4)", "aẞ#"},
      {"ΟΔΟΣ", "οδος", false, "(0,4)", "#"},
      {"ΟΔΟΣ", "ΟΔΟΣ", false, "(0,4)", "#"},
      {"İ", "ii", false, "", ""},
      // A query that is not UTF-8 never matches inside a char.
      {"©", "\xa9", true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.query);
    Buffer b = Buffer::from_str(c.text);
    const SearchQuery q{c.query, c.case_sensitive};
    const auto ms = all_matches(b, q);
    EXPECT_EQ(show(ms), c.matches);
    for (const auto& [s, e] : ms) EXPECT_LE(e, b.len_chars());
    Cursor cur = caret({0, 1});
    const auto r = replace_all(b, q, cur, "#");
    if (!*c.replaced) {
      EXPECT_FALSE(r.has_value());
      EXPECT_EQ(cur, caret({0, 1}));
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(b.text(), c.replaced);
    EXPECT_EQ(r->second, ms.size());
    r->first.undo(b, cur);
    EXPECT_EQ(b.text(), c.text);
  }
}

TEST(Find, NextAndPreviousWrap) {
  const Buffer b = Buffer::from_str("ab ab ab");
  const SearchQuery q{"ab", true};
  EXPECT_EQ(show(find_next(b, q, caret({0, 0}))), "(0,0)(0,2)");
  EXPECT_EQ(show(find_next(b, q, caret({0, 2}))), "(0,3)(0,5)");  // from a match's end: the next
  EXPECT_EQ(show(find_next(b, q, caret({0, 4}))), "(0,6)(0,8)");  // inside a match: skipped
  EXPECT_EQ(show(find_next(b, q, caret({0, 7}))), "(0,0)(0,2)");  // wraps
  EXPECT_EQ(show(find_prev(b, q, caret({0, 5}))), "(0,0)(0,2)");  // from a match's end: the one before
  EXPECT_EQ(show(find_prev(b, q, caret({0, 0}))), "(0,6)(0,8)");  // wraps
  EXPECT_EQ(show(find_next(b, q, caret({9, 9}))), "(0,0)(0,2)");  // stale caret: clamped
  EXPECT_EQ(show(find_next(b, SearchQuery{"zz", true}, caret({0, 0}))), "none");
}

TEST(Find, ReplaceNextAndAllAreOneUndoEach) {
  Buffer b = Buffer::from_str("ab-ab");
  Cursor cur = caret({0, 1});
  UndoStack undo;
  auto r = replace_all(b, SearchQuery{"ab", false}, cur, "x");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(b.text(), "x-x");
  EXPECT_EQ(r->first.at, 0u);
  EXPECT_EQ(r->first.removed, "ab-ab");
  EXPECT_EQ(r->first.inserted, "x-x");
  EXPECT_EQ(r->second, 2u);
  EXPECT_EQ(cur.caret, (Pos{0, 3}));
  EXPECT_FALSE(cur.anchor.has_value());
  undo.push(r->first);
  ASSERT_TRUE(undo.undo(b, cur));
  EXPECT_EQ(b.text(), "ab-ab");
  EXPECT_EQ(cur, caret({0, 1}));

  auto gone = replace_all(b, SearchQuery{"b", true}, cur, "");
  ASSERT_TRUE(gone.has_value());
  EXPECT_EQ(b.text(), "a-a");

  Buffer c = Buffer::from_str("one two one");
  Cursor k = caret({0, 2});
  const auto d = replace_next(c, SearchQuery{"ONE", false}, k, "1");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(c.text(), "one two 1");
  EXPECT_EQ(d->removed, "one");
  EXPECT_EQ(k.caret, (Pos{0, 9}));
  Cursor none = caret({0, 0});
  EXPECT_FALSE(replace_next(c, SearchQuery{"zz", false}, none, "1").has_value());
  EXPECT_EQ(none, caret({0, 0}));
}

TEST(Bracket, PairsNextToTheCaret) {
  struct Case {
    const char* text;
    Pos at;
    const char* expected;
  };
  const Case cases[] = {
      {"f(a(b))", {0, 7}, "(0,6)(0,1)"},  // after the last bracket: tries o - 1
      {"f(a(b))", {0, 1}, "(0,1)(0,6)"},
      {"f(a(b))", {0, 3}, "(0,3)(0,5)"},
      {"f(a(b))", {0, 2}, "(0,1)(0,6)"},
      {"a)", {0, 1}, "none"},             // a closer without partner
      {")", {0, 0}, "none"},
      {"\"(\" )", {0, 1}, "(0,1)(0,4)"},  // quotes do not hide brackets
      {"[(])", {0, 0}, "(0,0)(0,2)"},     // other kinds are not counted
      {"{\n  x\n}", {2, 1}, "(2,0)(0,0)"},
      {"", {0, 0}, "none"},
      {"(x", {5, 5}, "none"},
  };
  for (const auto& c : cases) {
    const Buffer b = Buffer::from_str(c.text);
    EXPECT_EQ(show(find_bracket_pair(b, caret(c.at))), c.expected) << c.text << " " << show(c.at);
  }
}

TEST(Plegado, Indentation) {
  struct Case {
    const char* line;
    std::optional<std::size_t> width;
  };
  const Case cases[] = {
      {"\t  x", 6}, {"  \tx", 4}, {"   \n", std::nullopt}, {"", std::nullopt},
      {"x", 0},     {"\vx", 0},   {"  \r\n", std::nullopt}, {"   ", std::nullopt},
      {" \t\tx", 8},
  };
  for (const auto& c : cases) EXPECT_EQ(sangria(c.line), c.width) << c.line;
}

TEST(Plegado, BlocksFromIndentation) {
  // header, width 2, empty, width 2, empty, width 0
  const Buffer six = Buffer::from_str("a\n  b\n\n  c\n\nd");
  const Lines l6 = lines_of(six);
  EXPECT_EQ(plegables({"a\n", "  b\n", "\n", "  c\n", "\n", "d"}), (std::vector<Plegable>{{0, 3}}));
  EXPECT_EQ(plegable_desde(0, l6), (Plegable{0, 3}));
  EXPECT_TRUE(hay_plegable_en(0, l6));
  EXPECT_FALSE(plegable_desde(1, l6).has_value());
  EXPECT_FALSE(plegable_desde(2, l6).has_value());  // blank
  EXPECT_FALSE(plegable_desde(99, l6).has_value());

  const Buffer flat = Buffer::from_str("a\nb\n  c");
  EXPECT_FALSE(hay_plegable_en(0, lines_of(flat)));
  EXPECT_FALSE(plegable_desde(0, lines_of(flat)).has_value());
  EXPECT_TRUE(hay_plegable_en(1, lines_of(flat)));

  const std::vector<std::string> nested{"a\n", "  b\n", "    c\n", "    d\n", "  e\n", "f\n", "  g"};
  const auto all = plegables(nested);
  EXPECT_EQ(all, (std::vector<Plegable>{{0, 4}, {1, 3}, {5, 6}}));
  std::string text;
  for (const auto& s : nested) text += s;
  const Buffer nb = Buffer::from_str(text);
  const Lines ln = lines_of(nb);
  for (const auto& p : all) EXPECT_EQ(plegable_desde(p.inicio, ln), p);
  EXPECT_EQ(plegable_en(all, 5), (Plegable{5, 6}));
  EXPECT_FALSE(plegable_en(all, 2).has_value());

  EXPECT_EQ(cadena_de_bloques(3, 2000, ln), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(cadena_de_bloques(5, 2000, ln), (std::vector<std::size_t>{}));
  EXPECT_EQ(cadena_de_bloques(3, 1, ln), (std::vector<std::size_t>{}));  // the headers lie beyond the limit
  EXPECT_EQ(cadena_de_bloques(99, 2000, ln), (std::vector<std::size_t>{}));
  EXPECT_EQ(cadena_de_bloques(3, SIZE_MAX, ln), (std::vector<std::size_t>{0, 1}));
}
