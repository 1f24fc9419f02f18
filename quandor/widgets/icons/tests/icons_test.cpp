#include <gtest/gtest.h>

#include <set>
#include <string>

#include "quandor_icons/icons.hpp"

using namespace quandor_icons;

TEST(Icons, Names) {
  EXPECT_EQ(name(Icon::file), "file");
  EXPECT_EQ(name(static_cast<Icon>(119)), "eye");
  std::set<std::string_view> all;
  for (int i = 0; i < kIconCount; ++i) all.insert(name(static_cast<Icon>(i)));
  EXPECT_EQ(all.size(), 120u);
  // The contract with the editor's tools and the chevrons.
  const std::pair<int, const char*> fixed[] = {{11, "chevron_up"}, {14, "chevron_right"}, {71, "move"},
                                               {73, "marquee"},    {84, "pen"},           {96, "mirror"}};
  for (auto [i, n] : fixed) EXPECT_EQ(name(static_cast<Icon>(i)), n);
}

TEST(Icons, GlyphTable) {
  const auto t = glyph_table();
  EXPECT_EQ(t.size(), 170u);
  std::set<Icon> icons;
  for (std::size_t i = 0; i < t.size(); ++i) {
    icons.insert(t[i].icon);
    if (i > 0) {
      EXPECT_LT(t[i - 1].cp, t[i].cp);
    }
  }
  EXPECT_EQ(icons.size(), 62u);
}

TEST(Icons, FromGlyph) {
  struct {
    const char* text;
    std::optional<Icon> want;
  } cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\uFE0F", std::nullopt},
      {"\uFE0F\uFE0F", std::nullopt},
      {" \u2713 ", Icon::check},
      {"\u3000\u2713\n", Icon::check},  // ideographic space is White_Space too
      {"\u26A0\uFE0F", Icon::warning},
      {"\u26A0\uFE0F\uFE0F", Icon::warning},
      {"\u26A0\uFE0F ", Icon::warning},  // trimmed first, then the selector
      {"\u2713\u2713", std::nullopt},
      {"\u2713a", std::nullopt},
      {"\u2713 \uFE0F", std::nullopt},
      {"\u2713\uFE0E", std::nullopt},
      {"x", std::nullopt},
      {"\u00D7", Icon::x},
      {"+", Icon::plus},
      {"\U0001F5A8", Icon::file},
      {"\u2399", Icon::file},
      {"\U0001F4C2", Icon::folder},
      {"\U0001F3E0", std::nullopt},  // a house: home has no glyph
      {"\u23E9", Icon::skip_forward},
      {"\u23ED", Icon::skip_forward},
      {"\u23EA", Icon::skip_back},
      {"\u23EE", Icon::skip_back},
      {"\u25AB", Icon::code},
      {"\u25AD", Icon::code},
      {"\u229E", Icon::grid},
      {"\U00010A55", Icon::grid},
      {"\U0001D362", Icon::rows},
      {"\u2026", Icon::more},
      {"\u2702", Icon::scissors},
      {"\u29C9", Icon::copy},
      {"\xE2\x9C", std::nullopt},  // a truncated sequence
      {"\xFF", std::nullopt},
  };
  for (auto c : cases) EXPECT_EQ(from_glyph(c.text), c.want) << '"' << c.text << '"';
  // Every table entry round-trips through its UTF-8 form.
  for (const Glyph& g : glyph_table()) {
    std::string s;
    const char32_t cp = g.cp;
    if (cp < 0x80) s += static_cast<char>(cp);
    else if (cp < 0x800) { s += static_cast<char>(0xC0 | cp >> 6); s += static_cast<char>(0x80 | (cp & 0x3F)); }
    else if (cp < 0x10000) {
      s += static_cast<char>(0xE0 | cp >> 12); s += static_cast<char>(0x80 | (cp >> 6 & 0x3F)); s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | cp >> 18); s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      s += static_cast<char>(0x80 | (cp >> 6 & 0x3F)); s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    EXPECT_EQ(from_glyph(s), g.icon) << std::hex << static_cast<unsigned>(cp);
  }
}
