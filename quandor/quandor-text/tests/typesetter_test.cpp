#include "quandor_text/text.hpp"
#include "quandor_text/typesetter.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace quandor_text;
namespace pt = platform::text;

namespace {

Typesetter& shared_ts() {
  // Destroyed at exit: fontconfig's character sets hold their pages by offsets that a leak
  // checker cannot follow.
  static Typesetter ts = [] {
    qt_fixture::use_private_fontconfig();
    return Typesetter();
  }();
  return ts;
}

Typesetter fresh_ts() {
  qt_fixture::use_private_fontconfig();
  return Typesetter();
}

PlainLayout plain(Typesetter& ts, std::string_view text, std::optional<float> max_width = std::nullopt,
                  float letter_spacing = 0, std::optional<std::string> family = std::nullopt) {
  return ts.layout(text, 16, max_width, 0, 1.2f, false, family, 400, false, false, letter_spacing, 0);
}

PlainLayout clamped(Typesetter& ts, std::string_view text, float max_width, std::optional<std::uint32_t> lines,
                    bool ellipsis, bool anywhere = false) {
  return ts.layout_clamped(text, 16, max_width, 0, 1.2f, false, std::nullopt, 400, lines, ellipsis, false, false, 0, 0,
                           anywhere, "", "", 100);
}

std::string shown(const PlainLayout& l) { return l.text(); }

std::string face_of(const pt::GlyphRun& r) {
  auto p = r.font.bytes().data();
  if (p == platform::font::inter_regular().data()) return "Inter";
  if (p == platform::font::dejavu_sans().data()) return "DejaVu Sans";
  if (p == platform::font::liberation_mono().data()) return "Liberation Mono";
  if (p == platform::font::liberation_mono_bold().data()) return "Liberation Mono Bold";
  return "other";
}

}  // namespace

TEST(Typesetter, SameTextTwiceShapesOnceAndSharesTheLayout) {
  auto ts = fresh_ts();
  auto a = plain(ts, "Hola mundo");
  auto misses = ts.shape_cache().misses;
  auto b = plain(ts, "Hola mundo");
  EXPECT_EQ(ts.shape_cache().misses, misses);
  EXPECT_EQ(a.data(), b.data());  // a hit costs a reference count
  EXPECT_GT(a.width(), 0);
  // Letter spacing -0.0 and 0.0: two keys, one layout.
  auto z = plain(ts, "Hola mundo", std::nullopt, -0.0f);
  EXPECT_EQ(ts.shape_cache().misses, misses + 1);
  EXPECT_EQ(z.width(), a.width());
  EXPECT_EQ(z.lines()[0].runs[0].glyphs.size(), a.lines()[0].runs[0].glyphs.size());
  // font_context_mut empties both generations.
  ts.font_context_mut();
  EXPECT_EQ(ts.shape_cache().current_size() + ts.shape_cache().previous_size(), 0u);
  plain(ts, "Hola mundo");
  EXPECT_EQ(ts.shape_cache().misses, misses + 2);
}

TEST(Typesetter, TwoGenerationsPromoteAndRotate) {
  auto ts = fresh_ts();
  auto key_of = [](const std::string& t) {
    ShapeKey k;
    k.text = t;
    k.size = 16;
    k.line_height = 1.2f;
    k.weight = 400;
    return k;
  };
  for (int i = 0; i < 600; ++i) plain(ts, "t" + std::to_string(i));
  // 512 filled the first generation; the 513th rotated it into the previous one.
  EXPECT_EQ(ts.shape_cache().current_size(), 88u);
  EXPECT_EQ(ts.shape_cache().previous_size(), 512u);
  EXPECT_TRUE(ts.shape_cache().in_previous(key_of("t0")));
  auto misses = ts.shape_cache().misses;
  plain(ts, "t0");  // promoted, not shaped, no rotation
  EXPECT_EQ(ts.shape_cache().misses, misses);
  EXPECT_FALSE(ts.shape_cache().in_previous(key_of("t0")));
  EXPECT_EQ(ts.shape_cache().current_size(), 89u);
  EXPECT_EQ(ts.shape_cache().previous_size(), 511u);
  // Two more rotations without using it: gone.
  for (int i = 600; i < 600 + 423 + 513; ++i) plain(ts, "t" + std::to_string(i));
  misses = ts.shape_cache().misses;
  plain(ts, "t0");
  EXPECT_EQ(ts.shape_cache().misses, misses + 1);
}

// Frames marked: a frame that shows more texts than two generations hold shapes each of them
// once, and the frames after it none; texts no frame used since two rotations go as before; the
// kept entries stay within their bound however many texts one frame shows.
TEST(Typesetter, MarkedFramesKeepWhatTheLastFrameUsed) {
  auto ts = fresh_ts();
  const std::size_t n = 3 * ShapeCache::capacity;
  auto cuadro = [&](std::size_t desde, std::size_t hasta) {
    ts.new_frame();
    for (std::size_t i = desde; i < hasta; ++i) plain(ts, "fila " + std::to_string(i));
  };
  auto misses = ts.shape_cache().misses;
  cuadro(0, n);
  EXPECT_EQ(ts.shape_cache().misses, misses + n);
  for (int k = 0; k < 3; ++k) {
    misses = ts.shape_cache().misses;
    cuadro(0, n);
    EXPECT_EQ(ts.shape_cache().misses, misses) << "frame " << k;
  }
  // Scrolled: half the rows as before and as many new ones, then back.
  misses = ts.shape_cache().misses;
  cuadro(n / 2, n + n / 2);
  EXPECT_EQ(ts.shape_cache().misses, misses + n / 2);
  misses = ts.shape_cache().misses;
  cuadro(0, n);
  EXPECT_EQ(ts.shape_cache().misses, misses);
  // Frames of other texts only: after two of them and two rotations the rows are gone.
  cuadro(10 * n, 10 * n + 2 * ShapeCache::capacity);
  cuadro(20 * n, 20 * n + 2 * ShapeCache::capacity);
  misses = ts.shape_cache().misses;
  plain(ts, "fila 0");
  EXPECT_EQ(ts.shape_cache().misses, misses + 1);
}

TEST(ShapeCache, OneFrameOfEndlessTextsStaysBounded) {
  auto key = [](std::string t) {
    ShapeKey k;
    k.text = std::move(t);
    return k;
  };
  ShapeCache c;
  c.new_frame();
  for (std::size_t i = 0; i < ShapeCache::frame_limit + 4 * ShapeCache::capacity; ++i)
    c.insert(key(std::to_string(i)), {});
  EXPECT_LE(c.current_size() + c.previous_size(), ShapeCache::frame_limit + ShapeCache::capacity);
  // Long texts: the bound on their bytes holds first.
  ShapeCache d;
  d.new_frame();
  const std::size_t largo = std::size_t{16} << 10, fit = ShapeCache::byte_limit / largo;
  for (std::size_t i = 0; i < fit + 4 * ShapeCache::capacity; ++i) {
    std::string t = std::to_string(i);
    t.resize(largo, 'x');
    d.insert(key(std::move(t)), {});
  }
  EXPECT_LE(d.current_size() + d.previous_size(), fit + ShapeCache::capacity);
  EXPECT_GT(d.previous_size(), ShapeCache::capacity);  // the frame's entries were kept up to the bound
}

TEST(Typesetter, ClampedLayouts) {
  auto& ts = shared_ts();
  const float wide = plain(ts, "a b").width() + 1;  // "a b" fits, "a b…" does not
  ASSERT_GT(plain(ts, "a b\u2026").width(), wide);
  struct Case {
    const char* text;
    float width;
    std::optional<std::uint32_t> lines;
    bool ellipsis;
    const char* want;
    bool anywhere = false;
  } cases[] = {
      {"a b c d", wide, 1, true, "a\u2026"},
      {"a b c d", wide, 1, false, "a b"},
      {"a b c d", wide, 0, true, "a b c d"},
      {"a b c d", wide, std::nullopt, true, "a b c d"},
      {"a b", wide, 1, true, "a b"},                         // fits: unchanged, no "…"
      {"a b   c d e f", wide, 2, false, "a b   c d"},        // ends at line 2's text, spaces trimmed
      {"Supercalifragilistic", 20, 1, true, "Supercalifragilistic"},  // one overflowing line is never clamped
      {"\U0001F600\U0001F600\U0001F600", 1, 1, true, "\U0001F600\u2026"},  // no break before "…"
      {"abc def", 1, 1, true, "\u2026", true},  // every trial wraps: emptied, "…" alone
  };
  for (auto& c : cases) {
    auto l = clamped(ts, c.text, c.width, c.lines, c.ellipsis, c.anywhere);
    EXPECT_EQ(shown(l), c.want) << c.text;
  }
}

TEST(Typesetter, FamiliesAndTheMonospaceStack) {
  auto& ts = shared_ts();
  EXPECT_EQ(Typesetter::stack_monospace({}), "Liberation Mono");
  EXPECT_EQ(Typesetter::stack_monospace({"Inter", "DejaVu Sans"}), "Liberation Mono");
  EXPECT_EQ(Typesetter::stack_monospace({"B Nerd Font", "A Nerd Font Propo", "C Nerd Font Mono"}),
            "Liberation Mono, C Nerd Font Mono");
  EXPECT_EQ(Typesetter::stack_monospace({"B Nerd Font", "A Nerd Font Propo"}), "Liberation Mono, B Nerd Font");
  EXPECT_EQ(Typesetter::stack_monospace({"Z Nerd Font Mono", "A Nerd Font Mono"}), "Liberation Mono, A Nerd Font Mono");
  EXPECT_EQ(ts.monospace_stack(), "Liberation Mono");

  EXPECT_TRUE(ts.hay_familia("INTER"));
  EXPECT_TRUE(ts.hay_familia("dejavu sans"));
  EXPECT_FALSE(ts.hay_familia("Inter "));
  auto fams = ts.familias_disponibles();
  EXPECT_TRUE(std::is_sorted(fams.begin(), fams.end()));
  for (const char* f : {"Inter", "DejaVu Sans", "Liberation Mono"}) EXPECT_EQ(std::count(fams.begin(), fams.end(), f), 1) << f;
  EXPECT_TRUE(ts.hay_fuente_de_emoji());

  // Exactly "Liberation Mono" becomes the stack; another spelling is passed on as it is.
  auto mono = plain(ts, "x", std::nullopt, 0, "Liberation Mono");
  EXPECT_EQ(mono.styles()[0].family, ts.monospace_stack());
  EXPECT_EQ(face_of(mono.lines()[0].runs[0]), "Liberation Mono");
  auto lower = plain(ts, "x", std::nullopt, 0, "liberation mono");
  EXPECT_EQ(lower.styles()[0].family, "liberation mono");
  // Default text is Inter.
  EXPECT_EQ(face_of(plain(ts, "x").lines()[0].runs[0]), "Inter");
  // A span's family is never substituted.
  TextSpan sp;
  sp.family = "Liberation Mono";
  sp.start = 0;
  sp.end = 1;
  auto spans = ts.layout_spans("xy", 16, {}, 400, 1.2f, false, std::nullopt, false, false, {sp}, std::nullopt, 0);
  EXPECT_EQ(spans.layout.styles()[spans.layout.lines()[0].runs[0].style].family, "Liberation Mono");
}

TEST(Typesetter, SpansAndRunsCarryBrushesAndSkipBadRanges) {
  auto& ts = shared_ts();
  RunBrush red{1, 0, 0, 1}, blue{0, 0, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
  TextSpan a;
  a.color = red;
  a.start = 0;
  a.end = 2;
  a.underline = true;
  TextSpan bad1 = a, bad2 = a, bad3 = a;
  bad1.start = 3, bad1.end = 2;    // reversed
  bad2.start = 2, bad2.end = 99;   // beyond the text
  bad3.start = 2, bad3.end = 2;    // empty
  bad1.color = bad2.color = bad3.color = blue;
  auto l = ts.layout_spans("abcd", 16, grey, 400, 1.2f, false, std::nullopt, false, false, {a, bad1, bad2, bad3},
                           std::nullopt, 0);
  auto& runs = l.layout.lines()[0].runs;
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(l.brush_of(runs[0]), red);
  EXPECT_TRUE(l.layout.styles()[runs[0].style].underline.enabled);
  EXPECT_EQ(l.brush_of(runs[1]), grey);

  auto r = ts.layout_runs("abcd efgh", 16, grey, {{5, 9, blue}, {3, 1, red}, {0, 10, red}}, 0, 1.2f, 400, false, false,
                          std::nullopt);
  EXPECT_EQ(r.layout.lines().size(), 1u);
  std::vector<RunBrush> got;
  for (auto& run : r.layout.lines()[0].runs) got.push_back(r.brush_of(run));
  EXPECT_EQ(got, (std::vector<RunBrush>{grey, blue}));
  // Runs never wrap; a hard break still breaks.
  EXPECT_EQ(ts.layout_runs("ab\ncd", 16, grey, {}, 0, 1.2f, 400, false, false, std::nullopt).layout.lines().size(), 2u);
}

TEST(Typesetter, EmojiKeepTheEmojiFamilyInsideATextFaceSpan) {
  auto& ts = shared_ts();
  TextSpan mono;
  mono.family = "Liberation Mono";
  mono.start = 0;
  mono.end = 6;
  auto l = ts.layout_spans("a\U0001F600b", 16, {}, 400, 1.2f, false, std::nullopt, false, false, {mono}, std::nullopt, 0);
  std::vector<std::string> faces;
  for (auto& r : l.layout.lines()[0].runs) faces.push_back(face_of(r));
  EXPECT_EQ(faces, (std::vector<std::string>{"Liberation Mono", "other", "Liberation Mono"}));
  auto& emoji_run = l.layout.lines()[0].runs[1];
  EXPECT_TRUE(ts.font_context_mut().covers(emoji_run.font, U'\U0001F600'));
  EXPECT_EQ(l.layout.styles()[emoji_run.style].family, "emoji");
}

TEST(EmojiRanges, ClustersWithEmojiPresentation) {
  using R = std::vector<std::pair<std::size_t, std::size_t>>;
  struct Case {
    const char* text;
    R want;
  } cases[] = {
      {"a\U0001F600b", {{1, 5}}},
      {"\U0001F600\U0001F44D", {{0, 8}}},  // two in a row: merged
      {"\u2764", {}},
      {"\u2764\ufe0f", {{0, 6}}},
      {"\u2764\ufe0e", {}},
      {"\U0001F1EA\U0001F1F8", {{0, 8}}},
      {"x \U0001F468\u200d\U0001F469\u200d\U0001F467 y \u231A", {{2, 20}, {23, 26}}},
      {"123 #", {}},  // Emoji, but not Emoji_Presentation
      {"#\ufe0f", {{0, 4}}},
      {"\xff\xf0\x9f\x98\x80\xe2", {{1, 5}}},  // ill-formed bytes around an emoji
      {"", {}},
  };
  for (auto& c : cases) EXPECT_EQ(rangos_emoji(c.text), c.want) << c.text;
  // A truncated emoji at the very end of a buffer: nothing is read past it.
  std::string t = "\U0001F600\xf0\x9f\x98";
  std::vector<char> exact(t.begin(), t.end());
  EXPECT_EQ(rangos_emoji(std::string_view(exact.data(), exact.size())), (R{{0, 4}}));
}

TEST(EmojiRanges, TheUnicode16PresentationTable) {
  struct Case {
    char32_t c;
    bool want;
  } cases[] = {
      {0x2319, false}, {0x231A, true},   {0x231B, true},   {0x231C, false}, {0x2764, false},
      {0x1F600, true}, {0x1FAE9, true},  // new in Unicode 16 (ICU 72 does not know it)
      {0x1FAF8, true}, {0x1FAF9, false}, {0x10FFFF, false}, {0, false},     {'#', false},
  };
  for (auto& c : cases) EXPECT_EQ(emoji::presentacion_emoji(c.c), c.want) << std::hex << std::uint32_t(c.c);
}

TEST(Measure, TextWidthAndBlocks) {
  qt_fixture::use_private_fontconfig();
  EXPECT_EQ(text_width("", 12), 0);
  EXPECT_EQ(text_width("", std::nanf("")), 0);
  float w = text_width("Archivo", 14);
  EXPECT_GT(w, 0);
  EXPECT_EQ(w, text_width_with(shared_ts(), "Archivo", 14));
  TextBlock b;
  b.text = "uno dos tres cuatro";
  b.size = 14;
  b.max_width = 60;
  auto [bw, bh] = measure(shared_ts(), b);
  EXPECT_LE(bw, 60);
  TextBlock one = b;
  one.text = "uno";
  EXPECT_GT(bh, layout_block(shared_ts(), one).height());
}

TEST(Measure, EveryThreadMeasuresWithItsOwnTypesetter) {
  qt_fixture::use_private_fontconfig();
  float here = text_width("Capas y efectos", 13);
  std::vector<float> got(4, -1);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&got, i] {
      for (int k = 0; k < 50; ++k) got[i] = text_width("Capas y efectos", 13);
    });
  for (auto& t : threads) t.join();
  for (float g : got) EXPECT_EQ(g, here);
}

TEST(MeasureDeathTest, ANestedBorrowStopsTheProgram) {
  qt_fixture::use_private_fontconfig();
  EXPECT_EXIT(with_measure_ts([](Typesetter&) { return text_width("x", 12); }), testing::ExitedWithCode(101),
              "MEASURE_TS");
}

TEST(Measure, RequestsWithAndWithoutRanges) {
  auto& ts = shared_ts();
  medir::PeticionMedida p;
  p.size = 16;
  p.max_lines = 1;
  const char* text = "uno dos tres cuatro cinco seis";
  auto one = plain(ts, "uno").height();
  auto clamped = medir::medir_peticion(ts, text, p, 60.0f);
  EXPECT_EQ(clamped.height, one);
  p.ellipsis = true;
  auto ell = medir::medir_peticion(ts, text, p, 60.0f);
  EXPECT_EQ(ell.height, one);
  EXPECT_LE(ell.width, 60);
  // With ranges every line counts, and ranges beyond the text are ignored.
  p.ranges.push_back({std::nullopt, 20.0f, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, 3});
  p.ranges.push_back({std::nullopt, 90.0f, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 5, 4000000000u});
  auto all = medir::medir_peticion(ts, text, p, 60.0f);
  EXPECT_GT(all.height, 3 * one);
  EXPECT_GE(all.full_width, all.width);
}

TEST(Typesetter, HostileTextsGiveBoundedLayouts) {
  auto& ts = shared_ts();
  std::string big(1 << 20, 'w');
  auto l = plain(ts, big, 300.0f);
  EXPECT_EQ(l.lines().size(), 1u);
  EXPECT_TRUE(std::isfinite(l.width()));
  std::string marks = "a";
  for (int i = 0; i < 10000; ++i) marks += "\u0301";
  auto m = plain(ts, marks, 100.0f);
  EXPECT_EQ(m.clusters().size(), 1u);
  // Span offsets beyond the text or inside a character.
  TextSpan in_char;
  in_char.size = 30;
  in_char.start = 2;  // inside "é"
  in_char.end = 3;
  TextSpan beyond = in_char;
  beyond.start = 1, beyond.end = 1000;
  auto s = ts.layout_spans("aé b", 16, {}, 400, 1.2f, false, std::nullopt, false, false, {in_char, beyond}, 50.0f, 0);
  EXPECT_TRUE(std::isfinite(s.layout.height()));
  // Emoji and letters alternating: one emoji range each, few distinct styles.
  std::string alt;
  for (int i = 0; i < 50000; ++i) alt += "a\U0001F600";
  auto al = plain(ts, alt, 300.0f);
  EXPECT_GT(al.lines().size(), 100u);
  EXPECT_LE(al.styles().size(), 2u);
  std::string quarter(1 << 18, 'w');
  auto c = ts.layout_clamped(quarter, 16, 300.0f, 0, 1.2f, false, std::nullopt, 400, 2u, true, false, false, 0, 0, true,
                             "", "", 100);
  EXPECT_LE(c.lines().size(), 2u);
  EXPECT_EQ(c.text().substr(c.text().size() - 3), "\u2026");
}
