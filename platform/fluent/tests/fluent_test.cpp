/*
 * Exercises FTL parsing, formatting, variant selection, resource merging and language identifiers
 * through the public fluent API. The helpers build a bundle from one source text and return the
 * formatted text together with its errors, so a test can check both. Most inputs are table rows: a
 * TEST_P body states the check once and the instantiations feed it, with Formats fed twice, by
 * well-formed patterns and by placeables that fail. Each test builds its own resources and
 * bundles, so the order of tests does not matter.
 */
#include "platform/fluent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace platform::fluent;

namespace {

// The source is expected to parse without errors. A parse error is recorded as a test failure, yet
// the bundle is still returned and the calling test goes on. The locale must be one that parses,
// since the result is dereferenced directly.
Bundle bundle_of(std::string_view source, std::string_view locale = "en-US") {
  Bundle b(*parse_language_id(locale));
  Resource r = Resource::parse(source);
  EXPECT_TRUE(r.errors().empty()) << (r.errors().empty() ? "" : r.errors().front().texto());
  b.add_resource(r, false);
  return b;
}

// Text and errors are independent: a failed placeable leaves an error beside usable text, while a
// message without a value has no text at all.
struct Formatted {
  std::optional<std::string> text;
  std::vector<std::string> errors;
};

Formatted format(const Bundle& b, std::string_view id, const Args& args = {}) {
  Formatted f;
  f.text = b.format(id, args, f.errors);
  return f;
}

// Values are set in list order, so a name given twice ends up with its later value.
Args args_of(std::initializer_list<std::pair<const char*, Value>> list) {
  Args a;
  for (const auto& [n, v] : list) a.set(n, v);
  return a;
}

// Leaves the options at their defaults; tests that need an ordinal or padded number ask for it
// with NUMBER in the FTL source.
Number num(double v) { return Number{v, {}}; }

// GoogleTest accepts only letters, digits and underscores in test names and needs them unique.
// Other characters become underscores and the index separates names that would then collide:
// "multi-line, common indent removed" at index 3 gives "multi_line__common_indent_removed_3". The
// cast matters because isalnum is undefined for negative char values.
std::string sanitized(std::string n, std::size_t index) {
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n + "_" + std::to_string(index);
}
// Generic so that one namer serves FormatCase and JunkCase alike; the parameter type only needs a
// name field.
auto by_name = [](const auto& info) { return sanitized(info.param.name, info.index); };

}  // namespace

// ---- patterns: what a message's text is after dedenting and joining -------------------

// One message `key`, its formatted text and how many errors formatting reports.
struct FormatCase {
  const char* name;
  const char* source;
  const char* expected;
  // Defaults to zero so that rows expecting a clean result can leave it out.
  std::size_t errors = 0;
};

class Formats : public testing::TestWithParam<FormatCase> {};

TEST_P(Formats, TextAndErrors) {
  const auto& c = GetParam();
  Bundle b = bundle_of(c.source);
  auto f = format(b, "key");
  // Fatal, because the next line dereferences the text.
  ASSERT_TRUE(f.text) << c.name;
  EXPECT_EQ(*f.text, c.expected) << c.name;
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
  // Counted from 1. The row that expects no errors holds 0, which is never compared.
  std::size_t first_error_line;
};

class Junk : public testing::TestWithParam<JunkCase> {};

// Checks the error count, the surviving messages and the place of the first error. The guard keeps
// front() off an empty list; if errors were expected there, the size check has already failed.
TEST_P(Junk, RecoversAtTheNextEntry) {
  const auto& c = GetParam();
  Resource r = Resource::parse(c.source);
  EXPECT_EQ(r.errors().size(), c.errors) << c.name;
  EXPECT_EQ(r.message_ids(), c.ids) << c.name;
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

// In "b = é }" the stray brace is the seventh character but the eighth byte, as é takes two bytes
// in UTF-8. That tells the two ways of counting apart.
TEST(Junk, ErrorTextNamesLineAndColumn) {
  Resource r = Resource::parse("a = 1\nb = é }\n");
  ASSERT_EQ(r.errors().size(), 1u);
  EXPECT_EQ(r.errors()[0].line, 2u);
  EXPECT_EQ(r.errors()[0].column, 7u);  // characters, not bytes
  // rfind with position 0 can only match at the start, so this tests the prefix and leaves the
  // rest of the message free.
  EXPECT_EQ(r.errors()[0].texto().rfind("línea 2, columna 7: ", 0), 0u) << r.errors()[0].texto();
}

// ---- formatting: arguments, errors and placeholders -------------------------------------

TEST(Format, ArgumentsArePlacedAsGivenWithoutIsolationMarks) {
  // A right-to-left path amid Spanish text is where isolation marks would normally go; the path
  // must come out unchanged so that it can still be used as a path.
  Bundle b = bundle_of("key = abrir { $ruta } ahora { $n }");
  auto f = format(b, "key", args_of({{"ruta", std::string("/tmp/عربى/x y")}, {"n", num(12.5)}}));
  EXPECT_EQ(f.text, "abrir /tmp/عربى/x y ahora 12.5");
  EXPECT_EQ(f.text->find("\xE2\x81\xA8"), std::string::npos);  // U+2068 FSI
  EXPECT_TRUE(f.errors.empty());
}

TEST(Format, LaterArgumentOfTheSameNameWins) {
  Args a;
  a.set("x", std::string("one"));
  a.set("x", std::string("two"));
  Bundle b = bundle_of("key = { $x }");
  EXPECT_EQ(format(b, "key", a).text, "two");
}

// Failed placeables leave Fluent's placeholder and one error each.
INSTANTIATE_TEST_SUITE_P(
    Placeholders, Formats,
    testing::Values(
        FormatCase{"missing_variable", "key = a { $who } b", "a {$who} b", 1},
        FormatCase{"missing_message", "key = { nope }", "{nope}", 1},
        FormatCase{"missing_attribute", "m = M\nkey = { m.nope }", "{m.nope}", 1},
        FormatCase{"message_without_value", "m =\n  .a = A\nkey = { m }", "{m}", 1},
        FormatCase{"missing_term", "key = { -nope }", "{-nope}", 1},
        FormatCase{"unknown_function", "key = { FOO(1) }", "{FOO()}", 1},
        FormatCase{"number_of_a_string", "key = { NUMBER(\"x\") }", "{NUMBER()}", 1},
        FormatCase{"missing_selector_takes_default", "key = { $n ->\n [one] 1\n *[other] many\n}", "many", 1},
        FormatCase{"self_reference", "key = a{ key }b", "a{key}b", 1},
        FormatCase{"mutual_cycle", "key = <{ m }>\nm = ({ key })", "<({key})>", 1},
        FormatCase{"cycle_through_a_term", "-t = { key }\nkey = [{ -t }]", "[{key}]", 1}),
    by_name);

// has_message is true for a message that has only attributes, so it does not promise that format
// returns text.
TEST(Format, AttributeOnlyMessageAndUnknownIdHaveNoText) {
  Bundle b = bundle_of("m =\n    .title = T\n");
  EXPECT_TRUE(b.has_message("m"));
  EXPECT_FALSE(format(b, "m").text);
  EXPECT_FALSE(format(b, "nope").text);
  EXPECT_FALSE(b.has_message("nope"));
}

// Outside files may try to make formatting explode; every case ends with an error and
// bounded text.
TEST(Format, ExplosionsAreRefused) {
  // Each level refers twice to the one below, so full expansion of l30 would be 2^30 copies of
  // 1000 characters, about 10^12.
  std::string laughs = "l0 = " + std::string(1000, 'x') + "\n";
  for (int i = 1; i <= 30; ++i)
    laughs += "l" + std::to_string(i) + " = { l" + std::to_string(i - 1) + " }{ l" + std::to_string(i - 1) + " }\n";
  Bundle b = bundle_of(laughs);
  auto f = format(b, "l30");
  ASSERT_TRUE(f.text);
  EXPECT_FALSE(f.errors.empty());
  // Each copy of l0 costs at least one placeable, so the placeable limit times 1000 bounds the
  // text.
  EXPECT_LE(f.text->size(), static_cast<std::size_t>(kMaxPlaceables) * 1000);

  // A long chain of distinct references, deeper than the nesting limit.
  std::string chain = "c0 = end\n";
  // Every message here is flat and parses cleanly; the depth of 5000 arises only while references
  // are resolved. Text must still come back, with the refusal among the errors.
  for (int i = 1; i <= 5000; ++i) chain += "c" + std::to_string(i) + " = { c" + std::to_string(i - 1) + " }\n";
  Bundle c = bundle_of(chain);
  auto g = format(c, "c5000");
  ASSERT_TRUE(g.text);
  EXPECT_FALSE(g.errors.empty());

  // Padding digits are capped instead of allocating what the file asks for.
  Bundle d = bundle_of("key = { NUMBER(1, minimumFractionDigits: 999999999) }");
  auto h = format(d, "key");
  // The number survives without padding and with one error; it is not replaced by the {NUMBER()}
  // placeholder.
  EXPECT_EQ(h.text, "1");
  EXPECT_EQ(h.errors.size(), 1u);

  // A big text repeated through references stops at the output limit.
  std::string big = "b0 = " + std::string(kMaxOutput / 4, 'y') + "\nkey = ";
  // Eight references to a quarter of the limit ask for twice what is allowed, with few placeables
  // and little nesting, so the output size is what has to stop it.
  for (int i = 0; i < 8; ++i) big += "{ b0 }";
  Bundle e = bundle_of(big);
  auto k = format(e, "key");
  ASSERT_TRUE(k.text);
  EXPECT_LE(k.text->size(), kMaxOutput);
  EXPECT_FALSE(k.errors.empty());
}

// Covers three ways to nest: placeables, function arguments and term arguments. Nothing is ever
// closed, so the parser meets 10000 levels on one line. It must give up with a single error for
// the whole entry, then recover at the next line and keep ok.
TEST(Format, DeepNestingIsAParseErrorNotACrash) {
  for (const char* open : {"{", "{ NUMBER(", "{ -t("}) {
    std::string s = "key = ";
    for (int i = 0; i < 10000; ++i) s += open;
    s += "\nok = 1\n";
    Resource r = Resource::parse(s);
    EXPECT_EQ(r.errors().size(), 1u) << open;
    EXPECT_EQ(r.message_ids(), std::vector<std::string>{"ok"}) << open;
  }
}

// ---- selection: exact number, then the locale's plural category ---------------------------

struct SelectCase {
  const char* locale;
  // Pasted into the source as the selector; the value n below reaches it as the argument $n.
  const char* selector;  // FTL expression
  Value n;
  const char* expected;
};

class Select : public testing::TestWithParam<SelectCase> {};

// All rows share one set of variants, so only locale, selector and argument decide the outcome.
// The exact numbers stand after the category names, which shows that an exact match does not
// depend on being listed first. [kind] is there for string selectors.
TEST_P(Select, ChoosesTheVariant) {
  const auto& c = GetParam();
  const std::string src = std::string("key = { ") + c.selector +
                          " ->\n  [zero] zero\n  [one] one\n  [two] two\n  [few] few\n  [many] many\n"
                          "  [0] exact-0\n  [1.5] exact-1.5\n  [kind] kind\n *[other] other\n}\n";
  Bundle b = bundle_of(src, c.locale);
  Args a;
  a.set("n", c.n);
  auto f = format(b, "key", a);
  EXPECT_EQ(f.text, c.expected) << c.locale << " " << c.selector;
  EXPECT_TRUE(f.errors.empty());
}

// With one minimum fraction digit, 1 is judged as "1.0" and leaves "one" for "other". As an
// ordinal, 23 is "few", as in 23rd. French counts 1.2 as "one" because its integer part is 1, and
// has "many" for a round million. Strings are compared with the keys as text, so "one" picks [one]
// without any plural rule.
INSTANTIATE_TEST_SUITE_P(
    Resolver, Select,
    testing::Values(SelectCase{"en-US", "$n", num(1), "one"}, SelectCase{"en-US", "$n", num(3), "other"},
                    SelectCase{"en-US", "$n", num(0), "exact-0"},  // exact beats the category listed first
                    SelectCase{"en-US", "$n", num(1.5), "exact-1.5"},
                    SelectCase{"en-US", "NUMBER($n, minimumFractionDigits: 1)", num(1), "other"},
                    SelectCase{"en-US", "NUMBER($n, type: \"ordinal\")", num(2), "two"},
                    SelectCase{"en-US", "NUMBER($n, type: \"ordinal\")", num(23), "few"},
                    SelectCase{"ru", "$n", num(3), "few"}, SelectCase{"ru", "$n", num(5), "many"},
                    SelectCase{"ar", "$n", num(2), "two"}, SelectCase{"fr", "$n", num(1.2), "one"},
                    SelectCase{"fr", "$n", num(1000000), "many"}, SelectCase{"es-PE", "$n", num(1), "one"},
                    SelectCase{"qu-PE", "$n", num(1), "other"},  // no rules of its own: root
                    SelectCase{"en-US", "$n", std::string("kind"), "kind"},
                    SelectCase{"en-US", "$n", std::string("1"), "other"},  // text never matches numbers
                    SelectCase{"en-US", "$n", std::string("one"), "one"}),
    [](const auto& info) { return sanitized(std::string(info.param.locale) + "_" + info.param.expected, info.index); });

// The minimum only adds digits: 3 becomes 3.00, but 0.125 is not cut to two places and 2.5 with a
// minimum of 0 is not rounded. Large values are written out in full, with no exponent.
TEST(Format, NumbersAsText) {
  Bundle b = bundle_of("key = { $n }|{ NUMBER($n, minimumFractionDigits: 2) }|{ NUMBER(2.5, minimumFractionDigits: 0) }");
  EXPECT_EQ(format(b, "key", args_of({{"n", num(3)}})).text, "3|3.00|2.5");
  EXPECT_EQ(format(b, "key", args_of({{"n", num(0.125)}})).text, "0.125|0.125|2.5");
  EXPECT_EQ(format(b, "key", args_of({{"n", num(-1e21)}})).text,
            "-1000000000000000000000|-1000000000000000000000.00|2.5");
}

// ---- bundles: adding resources ----------------------------------------------------------------

TEST(Bundle, DuplicatesKeepTheFirstUnlessOverriding) {
  Bundle b(*parse_language_id("es-PE"));
  b.add_resource(Resource::parse("a = uno\nb = dos\n-t = T\n"), false);
  // One error for each name already present, a and -t. The rest of the resource still goes in, so
  // c is usable and reads the term that was kept.
  auto errs = b.add_resource(Resource::parse("a = otro\n-t = U\nc = tres { -t }\n"), false);
  EXPECT_EQ(errs.size(), 2u);
  EXPECT_EQ(format(b, "a").text, "uno");
  EXPECT_EQ(format(b, "c").text, "tres T");

  // Replacing is not an error. It works per entry: b, which this resource lacks, stays, and c
  // picks up the new term although c itself was added earlier.
  EXPECT_TRUE(b.add_resource(Resource::parse("a = nuevo\n-t = V\n"), true).empty());
  EXPECT_EQ(format(b, "a").text, "nuevo");
  EXPECT_EQ(format(b, "b").text, "dos");
  EXPECT_EQ(format(b, "c").text, "tres V");
}

// ---- language identifiers ------------------------------------------------------------------

struct LangCase {
  const char* text;
  const char* canonical;  // nullptr: invalid
};

class LangIds : public testing::TestWithParam<LangCase> {};

TEST_P(LangIds, ParseAndCanonicalForm) {
  const auto& c = GetParam();
  auto id = parse_language_id(c.text);
  // A rejected identifier must also explain itself with a non-empty error. The inner check is
  // needed because a failed EXPECT_FALSE carries on, and a parsed id has no error to read.
  if (!c.canonical) {
    EXPECT_FALSE(id) << c.text;
    if (!id) {
      EXPECT_FALSE(id.error().empty());
    }
    return;
  }
  // Stops the test here, since the comparison below needs a parsed id.
  ASSERT_TRUE(id) << c.text << ": " << id.error();
  EXPECT_EQ(id->to_string(), c.canonical);
}

// Canonical form uses hyphens, a lowercase language, a capitalised script and an uppercase region:
// "sr-latn-rs" becomes "sr-Latn-RS". Variants such as 1996 are kept, whereas extensions, as in
// "en-u-ca-gregory", are rejected, and so are empty subtags and POSIX suffixes such as ".UTF-8" or
// "@euro".
INSTANTIATE_TEST_SUITE_P(
    Locales, LangIds,
    testing::Values(LangCase{"es-PE", "es-PE"}, LangCase{"es_AR", "es-AR"}, LangCase{"EN-us", "en-US"},
                    LangCase{"qu", "qu"}, LangCase{"sr-latn-rs", "sr-Latn-RS"}, LangCase{"es-419", "es-419"},
                    LangCase{"de-CH-1996", "de-CH-1996"}, LangCase{"sl-rozaj-biske", "sl-rozaj-biske"},
                    LangCase{"haw", "haw"}, LangCase{"", nullptr}, LangCase{"e", nullptr},
                    LangCase{"abcd", nullptr}, LangCase{"en-", nullptr}, LangCase{"en--US", nullptr},
                    LangCase{"123", nullptr}, LangCase{"en-US-x", nullptr}, LangCase{"en-u-ca-gregory", nullptr},
                    LangCase{"fr.UTF-8", nullptr}, LangCase{"de@euro", nullptr}),
    [](const auto& info) { return sanitized(info.param.text, info.index); });
