// Bundles (adding resources, duplicates) and language identifiers.
#include "fluent_support.hpp"

// ---- bundles: adding resources ----------------------------------------------------------------

TEST(Bundle, DuplicatesKeepTheFirstUnlessOverriding) {
  Bundle b(*parse_language_id("es-PE"));
  b.add_resource(Resource::parse("a = uno\nb = dos\n-t = T\n"), false);
  // Both a and -t are taken, hence two errors, but the new c is still added, and its { -t }
  // resolves to the first value, T.
  auto errs = b.add_resource(Resource::parse("a = otro\n-t = U\nc = tres { -t }\n"), false);
  EXPECT_EQ(errs.size(), 2u);
  EXPECT_EQ(format(b, "a").text, "uno");
  EXPECT_EQ(format(b, "c").text, "tres T");

  // Overriding reports no duplicates. b is absent from this resource and keeps "dos", while the
  // older c now prints V because its term is looked up when formatting, not when added.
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
  if (!c.canonical) {
    EXPECT_FALSE(id) << c.text;
    // EXPECT_FALSE does not stop the test, so an id that parsed against expectation must not be
    // asked for its error.
    if (!id) {
      EXPECT_FALSE(id.error().empty());
    }
    return;
  }
  // Fatal, because the next line dereferences id.
  ASSERT_TRUE(id) << c.text << ": " << id.error();
  EXPECT_EQ(id->to_string(), c.canonical);
}

// Valid rows fix separators and case: "EN-us" becomes "en-US". The index keeps test names distinct
// and non-empty: "es-PE" gives "es_PE_0" and the empty text "_9".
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
