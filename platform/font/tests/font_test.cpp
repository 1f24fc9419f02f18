#include "platform/font.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <iterator>
#include <string>
#include <vector>

using namespace platform::font;

namespace {
struct Log : OutlineSink {
  std::string ops;
  int moves = 0, closes = 0;
  void move_to(float, float) override { ops += 'M'; ++moves; }
  void line_to(float, float) override { ops += 'L'; }
  void quad_to(float, float, float, float) override { ops += 'Q'; }
  void cubic_to(float, float, float, float, float, float) override { ops += 'C'; }
  void close() override { ops += 'Z'; ++closes; }
};
}  // namespace

TEST(Font, EmbeddedBytesEqualTheInstalledFile) {
  std::ifstream f(FONT_INTER_PATH, std::ios::binary);
  std::vector<char> disk((std::istreambuf_iterator<char>(f)), {});
  auto emb = inter_regular();
  ASSERT_EQ(emb.size(), disk.size());
  EXPECT_TRUE(std::equal(emb.begin(), emb.end(), reinterpret_cast<const std::uint8_t*>(disk.data())));
  EXPECT_GT(dejavu_sans().size(), 100000u);
  EXPECT_GT(liberation_mono().size(), 100000u);
}

TEST(Font, InterMetricsAndCubicOutlinesWithExplicitCloses) {
  auto face = Face::parse(inter_regular());
  ASSERT_TRUE(face.has_value());
  EXPECT_EQ(face->units_per_em(), 2816u);
  auto o = face->glyph(U'o');
  ASSERT_TRUE(o.has_value());
  EXPECT_GT(face->advance(*o), 1000.f);
  Log log;
  ASSERT_TRUE(face->outline(*o, log));
  EXPECT_EQ(log.moves, 2);  // outer and inner contour
  EXPECT_EQ(log.closes, 2);
  EXPECT_EQ(log.ops.find('Q'), std::string::npos);  // CFF: cubic only
  EXPECT_NE(log.ops.find('C'), std::string::npos);
  EXPECT_EQ(log.ops.back(), 'Z');
  EXPECT_FALSE(face->glyph(U'\U0010FFFD').has_value());
  auto space = face->glyph(U' ');
  ASSERT_TRUE(space.has_value());
  Log empty;
  face->outline(*space, empty);
  EXPECT_EQ(empty.moves, 0);
}

TEST(Font, TrueTypeQuadraticsAndNonFonts) {
  auto dv = Face::parse(dejavu_sans());
  ASSERT_TRUE(dv.has_value());
  Log log;
  ASSERT_TRUE(dv->outline(*dv->glyph(U'o'), log));
  EXPECT_NE(log.ops.find('Q'), std::string::npos);
  EXPECT_EQ(log.moves, log.closes);
  const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_FALSE(Face::parse(junk).has_value());
  EXPECT_FALSE(Face::parse({}).has_value());
  std::vector<std::uint8_t> cut(inter_regular().begin(), inter_regular().begin() + 2000);
  EXPECT_FALSE(Face::parse(cut).has_value());
}

TEST(Font, LiberationMonoBoldIsTheInstalledBoldFace) {
  std::ifstream f(FONT_LIBERATION_MONO_BOLD_PATH, std::ios::binary);
  std::vector<char> disk((std::istreambuf_iterator<char>(f)), {});
  auto emb = liberation_mono_bold();
  ASSERT_EQ(emb.size(), disk.size());
  EXPECT_TRUE(std::equal(emb.begin(), emb.end(), reinterpret_cast<const std::uint8_t*>(disk.data())));
  EXPECT_TRUE(Face::parse(emb).has_value());
}

TEST(FontData, IdsAreUniquePerBytesAndSharedByCopiesAndOtherFaces) {
  FontData empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.id(), 0u);

  FontData a(std::vector<std::uint8_t>{1, 2, 3});
  FontData b(std::vector<std::uint8_t>{1, 2, 3});
  EXPECT_NE(a.id(), 0u);
  EXPECT_NE(a.id(), b.id());  // equal bytes, different data
  EXPECT_FALSE(a == b);

  FontData copy = a;
  EXPECT_TRUE(copy == a);
  EXPECT_EQ(copy.bytes().data(), a.bytes().data());  // shared, not copied

  FontData face1 = a.with_index(1);
  EXPECT_EQ(face1.id(), a.id());
  EXPECT_EQ(face1.index(), 1u);
  EXPECT_FALSE(face1 == a);

  auto s = FontData::from_static(inter_regular());
  EXPECT_EQ(s.bytes().data(), inter_regular().data());
  EXPECT_EQ(s.bytes().size(), inter_regular().size());
  EXPECT_NE(s.id(), a.id());
  EXPECT_NE(s.id(), 0u);
}

namespace {
// The horizontal header read straight from the file's table directory, independently of FreeType.
struct Hhea {
  int ascender, descender, line_gap;
};
Hhea read_hhea(std::span<const std::uint8_t> b) {
  auto u16 = [&](std::size_t o) { return unsigned(b[o] << 8 | b[o + 1]); };
  auto s16 = [&](std::size_t o) { return int(std::int16_t(u16(o))); };
  auto u32 = [&](std::size_t o) { return std::size_t(u16(o)) << 16 | u16(o + 2); };
  unsigned n = u16(4);
  for (unsigned i = 0; i < n; ++i) {
    std::size_t rec = 12 + 16 * std::size_t(i);
    if (std::memcmp(&b[rec], "hhea", 4) == 0) {
      std::size_t t = u32(rec + 8);
      return {s16(t + 4), s16(t + 6), s16(t + 8)};
    }
  }
  return {0, 0, 0};
}
}  // namespace

TEST(Font, VerticalMetricsAreTheHorizontalHeaders) {
  for (auto bytes : {inter_regular(), dejavu_sans(), liberation_mono()}) {
    auto face = Face::parse(bytes);
    ASSERT_TRUE(face.has_value());
    Hhea want = read_hhea(bytes);
    auto m = face->vertical_metrics();
    EXPECT_EQ(m.units_per_em, face->units_per_em());
    EXPECT_EQ(m.ascender, want.ascender);
    EXPECT_EQ(m.descender, want.descender);
    EXPECT_EQ(m.line_gap, want.line_gap);
    EXPECT_GT(m.ascender, 0);
    EXPECT_LT(m.descender, 0);
  }
}

TEST(Font, RenderedGlyphsMatchTheirOutlinesAtTheSize) {
  auto face = Face::parse(inter_regular());
  ASSERT_TRUE(face.has_value());
  struct Box : OutlineSink {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    void pt(float x, float y) { x0 = std::min(x0, x); y0 = std::min(y0, y); x1 = std::max(x1, x); y1 = std::max(y1, y); }
    void move_to(float x, float y) override { pt(x, y); }
    void line_to(float x, float y) override { pt(x, y); }
    void quad_to(float, float, float x, float y) override { pt(x, y); }
    void cubic_to(float, float, float, float, float x, float y) override { pt(x, y); }
    void close() override {}
  };
  const float upem = float(face->units_per_em());
  struct Case { char32_t c; float px; };
  for (Case k : {Case{U'T', 100.f}, Case{U'o', 37.5f}, Case{U'g', 12.f}, Case{U'l', 512.f}}) {
    SCOPED_TRACE(int(k.c));
    std::uint32_t g = *face->glyph(k.c);
    auto bm = face->render(g, k.px);
    ASSERT_TRUE(bm.has_value());
    Box box;
    ASSERT_TRUE(face->outline(g, box));
    float s = k.px / upem;
    // Extremes of on-curve points bound the coverage to within the anti-aliased edge pixel.
    EXPECT_NEAR(bm->xmin, box.x0 * s, 1.01f);
    EXPECT_NEAR(bm->ymin, box.y0 * s, 1.01f);
    EXPECT_NEAR(bm->xmin + int(bm->width), box.x1 * s, 1.01f);
    EXPECT_NEAR(bm->ymin + int(bm->height), box.y1 * s, 1.01f);
    EXPECT_NEAR(bm->advance, face->advance(g) * s, 1e-3f * k.px);
    ASSERT_EQ(bm->coverage.size(), std::size_t(bm->width) * bm->height);
    // Strokes wider than a pixel are fully covered somewhere.
    if (k.px >= 30.f) {
      EXPECT_EQ(*std::max_element(bm->coverage.begin(), bm->coverage.end()), 255);
    }
  }
  // Top row first: the bar of a T covers its whole top row, the stem only the middle below.
  auto t = *face->render(*face->glyph(U'T'), 100.f);
  auto row_sum = [&](std::uint32_t r) {
    int n = 0;
    for (std::uint32_t x = 0; x < t.width; ++x) n += t.coverage[r * t.width + x] > 128;
    return n;
  };
  EXPECT_GT(row_sum(2), int(t.width) * 3 / 4);
  EXPECT_LT(row_sum(t.height - 2), int(t.width) / 3);
}

TEST(Font, RenderEdgeCases) {
  auto face = Face::parse(inter_regular());
  ASSERT_TRUE(face.has_value());
  auto space = face->render(*face->glyph(U' '), 48.f);
  ASSERT_TRUE(space.has_value());
  EXPECT_EQ(space->width * space->height, 0u);
  EXPECT_GT(space->advance, 5.f);
  auto notdef = face->render(0, 48.f);  // the placeholder a missing character is drawn with
  ASSERT_TRUE(notdef.has_value());
  EXPECT_GT(notdef->width * notdef->height, 0u);
  EXPECT_GT(notdef->advance, 0.f);
  for (float bad : {0.f, -3.f, std::nanf(""), std::numeric_limits<float>::infinity(), 1e9f})
    EXPECT_FALSE(face->render(*face->glyph(U'a'), bad).has_value()) << bad;
  EXPECT_FALSE(face->render(0xFFFFFFu, 48.f).has_value());
}
