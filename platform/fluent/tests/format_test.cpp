// Formatting: arguments, errors, placeholders, the limits on what a file may make it do, and variant selection.
#include "fluent_support.hpp"

// ---- formatting: arguments, errors and placeholders -------------------------------------

TEST(Format, ArgumentsArePlacedAsGivenWithoutIsolationMarks) {
  // Fluent implementations commonly wrap each substituted argument in the isolation marks U+2068
  // and U+2069. The Arabic letters inside a left-to-right sentence are the case those marks exist
  // for, so this path would show them if formatting added any.
  Bundle b = bundle_of("key = abrir { $ruta } ahora { $n }");
  auto f = format(b, "key", args_of({{"ruta", std::string("/tmp/عربى/x y")}, {"n", num(12.5)}}));
  EXPECT_EQ(f.text, "abrir /tmp/عربى/x y ahora 12.5");
  EXPECT_EQ(f.text->find("\xE2\x81\xA8"), std::string::npos);  // U+2068 FSI
  EXPECT_TRUE(f.errors.empty());
}

TEST(Format, LaterArgumentOfTheSameNameWins) {
  // Setting a name that is already present replaces its value: "one" is gone after the second
  // call, and no error or duplicate is left behind.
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

TEST(Format, AttributeOnlyMessageAndUnknownIdHaveNoText) {
  // A message that has only attributes exists but has no value. Formatting gives no text both here
  // and for an unknown id, so has_message is what tells the two apart.
  Bundle b = bundle_of("m =\n    .title = T\n");
  EXPECT_TRUE(b.has_message("m"));
  EXPECT_FALSE(format(b, "m").text);
  EXPECT_FALSE(format(b, "nope").text);
  EXPECT_FALSE(b.has_message("nope"));
}

// Outside files may try to make formatting explode; every case ends with an error and
// bounded text.
TEST(Format, ExplosionsAreRefused) {
  // Each level refers twice to the one below, so the text doubles per level: l1 would be 2000
  // characters and l30 would be 2^30 times 1000, about a trillion. The source itself stays tiny,
  // so a limit on file size could not stop this.
  std::string laughs = "l0 = " + std::string(1000, 'x') + "\n";
  for (int i = 1; i <= 30; ++i)
    laughs += "l" + std::to_string(i) + " = { l" + std::to_string(i - 1) + " }{ l" + std::to_string(i - 1) + " }\n";
  Bundle b = bundle_of(laughs);
  auto f = format(b, "l30");
  // Stopping at a limit still yields text, so this is a fatal check that also guards the
  // dereference below.
  ASSERT_TRUE(f.text);
  EXPECT_FALSE(f.errors.empty());
  // Only l0 holds literal text, and reaching it takes a placeable, so each counted placeable can
  // add at most one copy of its 1000 characters.
  EXPECT_LE(f.text->size(), static_cast<std::size_t>(kMaxPlaceables) * 1000);

  // A long chain of distinct references, deeper than the nesting limit.
  std::string chain = "c0 = end\n";
  // Each message refers to the previous one just once, so the output never grows. What this
  // strains is recursion depth, which the doubling case above, 30 levels deep, does not reach.
  for (int i = 1; i <= 5000; ++i) chain += "c" + std::to_string(i) + " = { c" + std::to_string(i - 1) + " }\n";
  Bundle c = bundle_of(chain);
  auto g = format(c, "c5000");
  ASSERT_TRUE(g.text);
  EXPECT_FALSE(g.errors.empty());

  // Padding digits are capped instead of allocating what the file asks for.
  Bundle d = bundle_of("key = { NUMBER(1, minimumFractionDigits: 999999999) }");
  auto h = format(d, "key");
  // The number itself still prints, with no padded zeros, and the oversized option costs a single
  // error.
  EXPECT_EQ(h.text, "1");
  EXPECT_EQ(h.errors.size(), 1u);

  // A big text repeated through references stops at the output limit.
  std::string big = "b0 = " + std::string(kMaxOutput / 4, 'y') + "\nkey = ";
  // Eight references to a text a quarter of the limit long ask for about twice kMaxOutput. Few
  // placeables and little nesting are involved, so the size limit has to act by itself.
  for (int i = 0; i < 8; ++i) big += "{ b0 }";
  Bundle e = bundle_of(big);
  auto k = format(e, "key");
  ASSERT_TRUE(k.text);
  EXPECT_LE(k.text->size(), kMaxOutput);
  EXPECT_FALSE(k.errors.empty());
}

TEST(Format, DeepNestingIsAParseErrorNotACrash) {
  // Each opener makes the parser nest by another route: a placeable in a placeable, a function's
  // arguments and a term's arguments. A depth check missing from one route would show up only in
  // its own round.
  for (const char* open : {"{", "{ NUMBER(", "{ -t("}) {
    std::string s = "key = ";
    for (int i = 0; i < 10000; ++i) s += open;
    s += "\nok = 1\n";
    Resource r = Resource::parse(s);
    // The whole nested run is one broken entry, so it counts one error and not one per level.
    // Parsing then resumes at the line that starts with ok.
    EXPECT_EQ(r.errors().size(), 1u) << open;
    EXPECT_EQ(r.message_ids(), std::vector<std::string>{"ok"}) << open;
  }
}

// ---- selection: exact number, then the locale's plural category ---------------------------

struct SelectCase {
  const char* locale;
  const char* selector;  // FTL expression
  // Holds a number or a text. Text is compared with the variant names only, so the string "1" does
  // not select [one].
  Value n;
  const char* expected;
};

class Select : public testing::TestWithParam<SelectCase> {};

TEST_P(Select, ChoosesTheVariant) {
  const auto& c = GetParam();
  // The plural categories come before the exact numbers, so a resolver that took the first match
  // would answer "zero" for 0 in a locale with that category. The default is also named other, so
  // an expected "other" covers both a category match and a fallback.
  const std::string src = std::string("key = { ") + c.selector +
                          " ->\n  [zero] zero\n  [one] one\n  [two] two\n  [few] few\n  [many] many\n"
                          "  [0] exact-0\n  [1.5] exact-1.5\n  [kind] kind\n *[other] other\n}\n";
  Bundle b = bundle_of(src, c.locale);
  Args a;
  a.set("n", c.n);
  auto f = format(b, "key", a);
  EXPECT_EQ(f.text, c.expected) << c.locale << " " << c.selector;
  // Falling back to the default variant is not an error when the selector has a value. Only a
  // selector that fails to resolve, such as a missing variable, reports one.
  EXPECT_TRUE(f.errors.empty());
}

// The category depends on the number as displayed: 1 with one fraction digit reads "1.0", which
// English puts in other. Ordinals use their own rules, so 2 gives two (2nd) and 23 gives few
// (23rd). French counts 1.2 as one and 1000000 as many. Locale plus expected text repeats (en-US
// with other), and gtest needs unique names, so the index is passed along too.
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

TEST(Format, NumbersAsText) {
  // The minimum is a floor and never cuts digits: 3 becomes 3.00, while 0.125 keeps its three
  // digits and 2.5 keeps its one under a minimum of 0.
  Bundle b = bundle_of("key = { $n }|{ NUMBER($n, minimumFractionDigits: 2) }|{ NUMBER(2.5, minimumFractionDigits: 0) }");
  EXPECT_EQ(format(b, "key", args_of({{"n", num(3)}})).text, "3|3.00|2.5");
  EXPECT_EQ(format(b, "key", args_of({{"n", num(0.125)}})).text, "0.125|0.125|2.5");
  // A magnitude beyond the 64-bit integers must still print every digit, without an exponent, and
  // still take its padding.
  EXPECT_EQ(format(b, "key", args_of({{"n", num(-1e21)}})).text,
            "-1000000000000000000000|-1000000000000000000000.00|2.5");
}
