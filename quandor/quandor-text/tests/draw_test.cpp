// Laid-out text drawn through the scene and rasterised, against committed goldens. Set
// QUANDOR_TEXT_UPDATE_GOLDENS=1 to rewrite them (then look at them).
#include "quandor_text/draw.hpp"

#include "platform/scene_raster.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>

using namespace quandor_text;
namespace ps = platform::scene;

namespace {

Typesetter& ts() {
  // Destroyed at exit: fontconfig's character sets hold their pages by offsets that a leak
  // checker cannot follow.
  static Typesetter t = [] {
    qt_fixture::use_private_fontconfig();
    return Typesetter();
  }();
  return t;
}

struct Picture {
  std::uint32_t w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
};

bool read_png(const std::string& path, Picture& p) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&img, path.c_str())) return false;
  img.format = PNG_FORMAT_RGBA;
  p.w = img.width;
  p.h = img.height;
  p.rgba.resize(PNG_IMAGE_SIZE(img));
  return png_image_finish_read(&img, nullptr, p.rgba.data(), 0, nullptr) != 0;
}

void write_png(const std::string& path, const Picture& p) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  img.width = p.w;
  img.height = p.h;
  img.format = PNG_FORMAT_RGBA;
  png_image_write_to_file(&img, path.c_str(), 0, p.rgba.data(), 0, nullptr);
}

// Over an opaque white base, so premultiplied and straight bytes are the same.
Picture render(const ps::Scene& scene, std::uint32_t w, std::uint32_t h) {
  ps::Rasterizer r;
  auto px = r.render(scene, w, h, ps::Color{1, 1, 1, 1});
  EXPECT_TRUE(px.has_value());
  return {w, h, px ? *px : std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
}

void expect_golden(const std::string& name, const Picture& got) {
  std::string path = std::string(TEST_DATA_DIR) + "/" + name + ".png";
  if (std::getenv("QUANDOR_TEXT_UPDATE_GOLDENS")) {
    write_png(path, got);
    return;
  }
  Picture want;
  ASSERT_TRUE(read_png(path, want)) << path;
  ASSERT_EQ(want.w, got.w);
  ASSERT_EQ(want.h, got.h);
  // Anti-aliasing may move by a step between cairo builds; shapes may not.
  std::size_t off = 0;
  int worst = 0;
  for (std::size_t i = 0; i < got.rgba.size(); ++i) {
    int d = std::abs(int(got.rgba[i]) - int(want.rgba[i]));
    worst = std::max(worst, d);
    if (d > 2) ++off;
  }
  EXPECT_LE(off, got.rgba.size() / 200) << name << ": worst difference " << worst;
  if (off > got.rgba.size() / 200) write_png(std::string(TEST_BINARY_DIR) + "/" + name + ".actual.png", got);
}

bool has_colour(const Picture& p, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (std::size_t i = 0; i < p.rgba.size(); i += 4)
    if (p.rgba[i] == r && p.rgba[i + 1] == g && p.rgba[i + 2] == b) return true;
  return false;
}

// Colourful pixels: neither grey nor one of the given brush colours.
std::size_t colourful(const Picture& p) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    int r = p.rgba[i], g = p.rgba[i + 1], b = p.rgba[i + 2];
    if (std::max({std::abs(r - g), std::abs(g - b), std::abs(r - b)}) > 60) ++n;
  }
  return n;
}

}  // namespace

TEST(Draw, PlainLayoutOneGlyphDrawPerRun) {
  auto l = ts().layout("Hola, morvex", 18, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
  ps::Scene scene;
  draw_layout(scene, l, Color{0, 0, 0, 1}, 4, 4);
  EXPECT_EQ(scene.encoding().resources.glyph_runs.size(), l.lines()[0].runs.size());
  expect_golden("plain", render(scene, 128, 32));
}

TEST(Draw, BrushedRunsAndDecorationsInTheRunColours) {
  RunBrush red{0.8f, 0, 0, 1}, blue{0, 0, 0.8f, 1}, black{0, 0, 0, 1};
  auto runs = ts().layout_runs("rojo azul negro", 18, black, {{0, 4, red}, {5, 9, blue}}, 0, 1.2f, 400, false, false,
                               std::nullopt);
  ps::Scene s1;
  draw_layout_runs(s1, runs, 4, 4);
  EXPECT_EQ(s1.encoding().resources.glyph_runs.size(), 4u);  // rojo, " ", azul, " negro"
  expect_golden("runs", render(s1, 160, 32));

  TextSpan under, strike;
  under.start = 0, under.end = 4, under.color = red, under.underline = true;
  strike.start = 5, strike.end = 9, strike.color = blue, strike.strikethrough = true;
  auto deco = ts().layout_spans("rojo azul", 20, black, 400, 1.2f, false, std::nullopt, false, false, {under, strike},
                                std::nullopt, 0);
  ps::Scene s2;
  draw_layout_runs(s2, deco, 4, 4);
  // Each decoration is a filled rectangle: two fills beside the glyph runs, in the runs' colours.
  auto& enc = s2.encoding();
  std::size_t colours = 0;
  for (auto t : enc.draw_tags) colours += t == static_cast<std::uint32_t>(ps::DrawTag::Color);
  EXPECT_EQ(colours, enc.resources.glyph_runs.size() + 2);
  Picture p = render(s2, 128, 36);
  EXPECT_TRUE(has_colour(p, 204, 0, 0));  // a full pixel of the red underline
  expect_golden("decorations", p);
}

TEST(Draw, ColourEmojiAndSyntheticItalic) {
  auto l = ts().layout("a\U0001F600b", 24, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0);
  ps::Scene scene;
  draw_layout(scene, l, Color{0, 0, 0, 1}, 4, 2);
  Picture p = render(scene, 96, 36);
  EXPECT_GT(colourful(p), 50u);  // the emoji keeps its own colours
  expect_golden("emoji", p);

  auto it = ts().layout("Itálica", 20, std::nullopt, 0, 1.2f, true, std::nullopt, 400, false, false, 0, 0);
  ps::Scene s2;
  draw_layout(s2, it, Color{0, 0, 0, 1}, 4, 4);
  ASSERT_EQ(s2.encoding().resources.glyph_runs.size(), 1u);
  EXPECT_TRUE(s2.encoding().resources.glyph_runs[0].glyph_transform.has_value());
  expect_golden("italic", render(s2, 96, 34));
}

TEST(Draw, DecorationOffsetAndSizeFromTheStyleOverTheFonts) {
  // A layout styled directly: an underline 3 px thick whose top is 6 px below the baseline.
  platform::text::LayoutBuilder b(ts().font_context_mut(), "____");
  b.push_default([](platform::text::TextStyle& s) {
    s.size = 16;
    s.underline.enabled = true;
    s.underline.offset = -6.0f;
    s.underline.size = 3.0f;
  });
  PlainLayout l = b.build();
  ps::Scene scene;
  draw_layout(scene, l, Color{0, 0, 0, 1}, 0, 0);
  Picture p = render(scene, 64, 40);
  const int baseline = static_cast<int>(l.lines()[0].baseline);
  const int x = static_cast<int>(l.lines()[0].runs[0].advance / 2);
  auto red_at = [&](int y) { return p.rgba[(static_cast<std::size_t>(y) * p.w + x) * 4]; };
  for (int y = baseline + 6; y < baseline + 9; ++y) EXPECT_EQ(red_at(y), 0) << y;
  EXPECT_EQ(red_at(baseline + 10), 255);
}

TEST(Draw, BlocksAndEmptyLayouts) {
  TextBlock b;
  b.text = "uno dos tres";
  b.size = 16;
  b.max_width = 50;
  b.color = Color{0, 0.5f, 0, 1};
  b.origin_x = 2;
  b.origin_y = 2;
  ps::Scene scene;
  draw_block(scene, ts(), b);
  auto lines = layout_block(ts(), b).lines().size();
  EXPECT_GE(lines, 2u);
  expect_golden("block", render(scene, 64, 64));
  ps::Scene empty;
  draw_layout(empty, ts().layout("", 16, std::nullopt, 0, 1.2f, false, std::nullopt, 400, false, false, 0, 0),
              Color{0, 0, 0, 1}, 0, 0);
  EXPECT_TRUE(empty.encoding().resources.glyph_runs.empty());
}

namespace {
// The ink of a picture over white: how much darker than white it is, summed over the pixels.
long ink(const Picture& p) {
  long n = 0;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) n += 255 - p.rgba[i];
  return n;
}
std::uint8_t darkest(const Picture& p) {
  std::uint8_t m = 255;
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) m = std::min(m, p.rgba[i]);
  return m;
}
}  // namespace

// Inter is embedded in its regular face only: weight 700 is synthesised, an outline stroke
// over the filled run; Liberation Mono has a bold face of its own and is drawn as it is.
TEST(Draw, SyntheticBoldIsStrokedOverTheFill) {
  auto layout = [](float weight, std::optional<std::string> family) {
    return ts().layout("Negrita", 20, std::nullopt, 0, 1.2f, false, family, weight, false, false, 0, 0);
  };
  auto regular = layout(400, std::nullopt), bold = layout(700, std::nullopt);
  ASSERT_EQ(bold.lines().size(), 1u);
  ASSERT_EQ(bold.lines()[0].runs.size(), 1u);
  ASSERT_TRUE(bold.lines()[0].runs[0].synthesis.embolden);
  ASSERT_FALSE(regular.lines()[0].runs[0].synthesis.embolden);
  // Same advances: only the drawing changes.
  EXPECT_FLOAT_EQ(bold.width(), regular.width());

  ps::Scene s_reg, s_bold;
  draw_layout(s_reg, regular, Color{0, 0, 0, 1}, 4, 4);
  draw_layout(s_bold, bold, Color{0, 0, 0, 1}, 4, 4);
  const auto& runs = s_bold.encoding().resources.glyph_runs;
  ASSERT_EQ(runs.size(), 2u);  // the fill, then the stroke
  const Picture p_reg = render(s_reg, 100, 34), p_bold = render(s_bold, 100, 34);
  EXPECT_GT(ink(p_bold), ink(p_reg) * 5 / 4) << "the synthetic bold draws no heavier than the regular";
  expect_golden("bold", p_bold);

  // Half-transparent black: the band where the stroke covers the fill is not blended twice.
  ps::Scene s_half;
  draw_layout(s_half, bold, Color{0, 0, 0, 0.5f}, 4, 4);
  EXPECT_GE(darkest(render(s_half, 100, 34)), 126);

  auto mono = layout(700, std::string("Liberation Mono"));
  ASSERT_FALSE(mono.lines()[0].runs.empty());
  EXPECT_FALSE(mono.lines()[0].runs[0].synthesis.embolden);
  ps::Scene s_mono;
  draw_layout(s_mono, mono, Color{0, 0, 0, 1}, 4, 4);
  EXPECT_EQ(s_mono.encoding().resources.glyph_runs.size(), mono.lines()[0].runs.size());
}
