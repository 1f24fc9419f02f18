// Patterns (a message's text after dedenting and joining) and parse errors (junk and recovery).
#include "fluent_support.hpp"

// ---- patterns: what a message's text is after dedenting and joining -------------------

TEST_P(Formats, TextAndErrors) {
  // This body runs for every instantiation of Formats, so it also checks the Placeholders cases in
  // format_test.cpp. A change here affects both tables.
  const auto& c = GetParam();
  Bundle b = bundle_of(c.source);
  // Every case must therefore define a message called key. Other entries in its source are there
  // only to be referenced.
  auto f = format(b, "key");
  // Fatal, because the next line dereferences the text.
  ASSERT_TRUE(f.text) << c.name;
  EXPECT_EQ(*f.text, c.expected) << c.name;
  // Cases that leave the count out share one default, the one plain text uses. So an unknown
  // variable inside a term leaves its placeholder without counting as an error, whereas
  // missing_variable in the Placeholders table expects one.
  EXPECT_EQ(f.errors.size(), c.errors) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, Formats,
    testing::Values(
        FormatCase{"inline", "key = Value", "Value"},
        FormatCase{"spaces around equals and trailing", "key   =    Value   \n", "Value"},
        FormatCase{"block start drops the first line end", "key =\n    Value\n", "Value"},
        FormatCase{"multi-line, common indent removed", "key =\n    one\n      two\n    three\n",
                    "one\n  two\nthree"},
        FormatCase{"inline start does not count towards the indent", "key = one\n      two\n", "one\ntwo"},
        FormatCase{"blank lines inside are kept, trailing ones dropped", "key = one\n\n   \n  two\n\n\n",
                    "one\n\n\ntwo"},
        FormatCase{"crlf reads as lf", "key =\r\n    one\r\n    two\r\n", "one\ntwo"},
        FormatCase{"placeable at column zero counts as no indent", "key =\n    one\n{\"two\"}\n",
                    "    one\ntwo"},
        FormatCase{"special first chars end the pattern, not the text",
                    "key = a [b] *c .d\n", "a [b] *c .d"},
        FormatCase{"string literal escapes", R"(key = { "\"q\" \\ \u00e9 \U01F600 \uD800" })",
                    "\"q\" \\ \xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        FormatCase{"braces through string literals", R"(key = { "{" }x{ "}" })", "{x}"},
        FormatCase{"number literals keep their fraction digits", "key = { 1.50 } { -3 } { 007 }",
                    "1.50 -3 7"},
        FormatCase{"nested placeables", "key = { { { \"deep\" } } }", "deep"},
        FormatCase{"message and attribute references",
                    "other = O\n    .attr = A\nkey = { other }/{ other.attr }", "O/A"},
        FormatCase{"term with arguments and attribute selector",
                    "-brand = { $case ->\n    [gen] Firefoxa\n   *[nom] Firefox\n}\n    .gender = f\n"
                    "key = { -brand(case: \"gen\") } { -brand } { -brand.gender ->\n    [f] she\n   *[m] he\n}",
                    "Firefoxa Firefox she"},
        FormatCase{"a term does not see the caller's variables", "-t = [{ $x }]\nkey = { -t }", "[{$x}]"},
        FormatCase{"comments of every level", "### r\n## g\n# c\n#\nkey = v\n# trailing", "v"},
        FormatCase{"select on a string", "key = { \"b\" ->\n  [a] A\n  [b] B\n *[c] C\n}", "B"},
        FormatCase{"multi-line variant values", "key = { 1 ->\n  *[other]\n     one\n     two\n}",
                    "one\ntwo"}),
    by_name);

// ---- parse errors: each broken entry is junk with one error, the rest still parses -----

struct JunkCase {
  const char* name;
  const char* source;
  std::size_t errors;
  std::vector<std::string> ids;  // messages that survive
  // Counted from 1, and it names the line where parsing failed, which can be later than the line
  // where the entry starts. It is 0, and goes unchecked, when no error is expected.
  std::size_t first_error_line;
};

class Junk : public testing::TestWithParam<JunkCase> {};

TEST_P(Junk, RecoversAtTheNextEntry) {
  const auto& c = GetParam();
  // Broken input does not make parsing fail as a whole: the resource carries both the errors and
  // the messages that survived.
  Resource r = Resource::parse(c.source);
  EXPECT_EQ(r.errors().size(), c.errors) << c.name;
  // Compares whole vectors, so the order of the surviving ids matters as well as their presence.
  EXPECT_EQ(r.message_ids(), c.ids) << c.name;
  // The guard is needed because attributes_only_is_fine expects no errors, and front() on an empty
  // list is undefined.
  if (!r.errors().empty()) {
    EXPECT_EQ(r.errors().front().line, c.first_error_line) << c.name << ": " << r.errors().front().texto();
    EXPECT_FALSE(r.errors().front().message.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, Junk,
    testing::Values(
        JunkCase{"no_equals", "a = 1\nb 2\nc = 3\n", 1, {"a", "c"}, 2},
        JunkCase{"unclosed_placeable", "a = { $x\nb = 2\n", 1, {"b"}, 1},
        JunkCase{"stray_closing_brace", "a = x } y\nb = 2", 1, {"b"}, 1},
        JunkCase{"indented_junk_lines_belong_to_it", "a = { $x\n  more\n  lines\nb = 2", 1, {"b"}, 2},
        JunkCase{"comment_without_space", "#bad\na = 1", 1, {"a"}, 1},
        JunkCase{"four_hashes", "#### x\na = 1", 1, {"a"}, 1},
        JunkCase{"no_value_no_attributes", "a =\nb = 2", 1, {"b"}, 1},
        JunkCase{"attributes_only_is_fine", "a =\n    .title = T\n", 0, {"a"}, 0},
        JunkCase{"term_without_value", "-t =\n    .a = x\nb = 1", 1, {"b"}, 1},
        JunkCase{"lowercase_function", "a = { number(1) }\nb = 1", 1, {"b"}, 1},
        JunkCase{"no_default_variant", "a = { $n ->\n  [one] x\n}\n", 1, {}, 3},
        JunkCase{"two_default_variants", "a = { $n ->\n *[one] x\n *[two] y\n}\n", 1, {}, 3},
        JunkCase{"message_as_selector", "a = { b ->\n *[x] y\n}\n", 1, {}, 1},
        JunkCase{"term_as_selector", "a = { -b ->\n *[x] y\n}\n", 1, {}, 1},
        JunkCase{"term_attribute_as_placeable", "a = { -b.c }\n", 1, {}, 1},
        JunkCase{"variants_on_the_selector_line", "a = { $n -> *[x] y }\n", 1, {}, 1},
        JunkCase{"unknown_escape", "a = { \"\\n\" }\n", 1, {}, 1},
        JunkCase{"short_unicode_escape", "a = { \"\\u12\" }\n", 1, {}, 1},
        JunkCase{"unterminated_string", "a = { \"abc }\nb = 1\n", 1, {"b"}, 1},
        JunkCase{"positional_after_named", "a = { NUMBER(a: 1, 2) }\n", 1, {}, 1},
        JunkCase{"duplicate_named_argument", "a = { NUMBER(1, a: 1, a: 2) }\n", 1, {}, 1},
        JunkCase{"named_argument_value_not_literal", "a = { NUMBER(1, a: $x) }\n", 1, {}, 1},
        JunkCase{"error_on_a_later_line", "a = 1\n\n\nb = {\n  $x -> \n [y] z\n}\nc = 3", 1, {"a", "c"}, 7},
        JunkCase{"invalid_utf8", "a = \xFF\xFE", 1, {}, 1},
        JunkCase{"leading_garbage", "  ??\n= x\nok = 1", 1, {"ok"}, 1}),
    by_name);

// In "b = é }" the stray brace is the seventh character but the eighth byte, since é takes two
// bytes in UTF-8. A parser that reported byte offsets would give 8 here.
TEST(Junk, ErrorTextNamesLineAndColumn) {
  Resource r = Resource::parse("a = 1\nb = é }\n");
  ASSERT_EQ(r.errors().size(), 1u);
  EXPECT_EQ(r.errors()[0].line, 2u);
  EXPECT_EQ(r.errors()[0].column, 7u);  // characters, not bytes
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the message free to change.
  EXPECT_EQ(r.errors()[0].texto().rfind("línea 2, columna 7: ", 0), 0u) << r.errors()[0].texto();
}
