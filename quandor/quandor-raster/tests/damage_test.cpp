// Partial redraws: a frame whose draws changed but kept their layers is drawn again over the
// changed boxes (an image revision over what it changed) and uploaded over their rows, and what
// the target then holds is, byte for byte, a whole fresh raster of the same scene.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/font.hpp"
#include "platform/testkit/salida.hpp"
#include "quandor_raster/renderer.hpp"
#include "damage.hpp"

using namespace platform::scene;
using platform::gpu::TextureFormat;
using quandor_raster::Renderer;

namespace {

constexpr std::uint32_t kW = 300, kH = 220;

GlyphRun texto(std::u32string_view str, float size, float x, float y) {
  // One font for every run: runs compare fonts by their data's id.
  static const auto font = platform::font::FontData::from_static(platform::font::inter_regular());
  const auto face = platform::font::Face::parse(font.bytes(), int(font.index()));
  GlyphRun r;
  r.font = font;
  r.font_size = size;
  const float scale = size / float(face->units_per_em());
  for (char32_t c : str) {
    const auto g = face->glyph(c).value_or(0);
    r.glyphs.push_back({g, x, y});
    x += face->advance(g) * scale;
  }
  return r;
}

// A straight-alpha image with a pattern that shows every resampling error.
std::shared_ptr<const ImageData> imagen(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      p[0] = std::uint8_t(x * 7), p[1] = std::uint8_t(y * 5), p[2] = std::uint8_t((x ^ y) * 3), p[3] = 255;
    }
  return ImageData::create(w, h, std::move(px));
}

// The canvas image drawn with `canvas` inside a clipped view, among the things a window holds
// around it: panels, text, shadows, gradients, strokes and a half-transparent layer.
struct Case {
  const char* nombre;
  std::uint32_t iw, ih;
  Affine canvas;
  Extend extend = Extend::Pad;
};

Scene escena(const Case& c, const std::shared_ptr<const ImageData>& img) {
  Scene s;
  s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(40, 42, 48), std::nullopt, Rect{0, 0, kW, kH});
  s.draw_blurred_rounded_rect(Affine::identity(), Rect{10, 10, 90, 200}, {0, 0, 0, 0.5f}, 6, 4);
  s.fill(Fill::NonZero, Affine::identity(),
         Gradient{Linear{{0, 0}, {0, 200}}, Extend::Pad, {{0, Color{0.3f, 0.3f, 0.35f, 1}}, {1, Color{0.2f, 0.2f, 0.25f, 1}}}},
         std::nullopt, RoundedRect::from_rect(Rect{10, 10, 90, 200}, 6));
  for (int i = 0; i < 6; ++i) {
    GlyphRun t = texto(U"Capa " + std::u32string(1, char32_t(U'1' + i)), 11.5f, 16, 30.5f + 26 * i);
    t.brush = Color{0.9f, 0.9f, 0.9f, 1};
    s.draw_glyphs(t);
  }
  s.push_layer({}, 1, Affine::identity(), Rect{100, 10, 290, 210});
  s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(128, 128, 128), std::nullopt, Rect{100, 10, 290, 210});
  s.fill(Fill::NonZero, c.canvas, ImageBrush{img, c.extend, c.extend, ImageQuality::Medium, 1}, std::nullopt,
         Rect{0, 0, double(c.iw), double(c.ih)});
  s.pop_layer();
  Stroke st;
  st.width = 1.5;
  s.stroke(st, Affine::identity(), Color{0.2f, 0.6f, 1, 1}, std::nullopt, Rect{120.5, 40.5, 200.5, 120.5});
  s.push_layer({}, 0.5f, Affine::identity(), Rect{150, 150, 280, 200});
  s.fill(Fill::NonZero, Affine::identity(), Color{1, 0.5f, 0, 1}, std::nullopt, Ellipse{{215, 175}, 60, 22});
  s.pop_layer();
  GlyphRun t = texto(U"100 %", 12, 230, 205);
  t.brush = Color{1, 1, 1, 1};
  s.draw_glyphs(t);
  return s;
}

// Byte-equal frames; otherwise how many bytes differ and the first pixel that does.
void equal_pixel_by_pixel(const std::vector<std::uint8_t>& uploaded, const std::vector<std::uint8_t>& integer,
                           std::uint32_t w) {
  ASSERT_EQ(uploaded.size(), integer.size());
  std::size_t distinct_count = 0, first_one = 0;
  for (std::size_t i = 0; i < integer.size(); ++i)
    if (uploaded[i] != integer[i] && distinct_count++ == 0) first_one = i;
  EXPECT_EQ(distinct_count, 0u) << "first at pixel " << (first_one / 4) % w << "," << (first_one / 4) / w;
}

// The window stack's intermediate image, which the renderer draws into.
auto intermediate(quandor_hal::Hal& hal, std::uint32_t w, std::uint32_t h) {
  return hal.device.create_image(w, h, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                                 platform::gpu::kImageSampled | platform::gpu::kImageStorage | platform::gpu::kImageRender,
                                 "quandor-intermediate");
}

}  // namespace

TEST(Dano, APartialRedrawIsPixelIdenticalToAWholeOne) {
  auto hal = quandor_hal::Hal::new_generico();
  if (!hal) GTEST_SKIP() << "no Vulkan device";
  std::optional<Renderer> r;
  platform::testkit::captured([&] { r = std::move(*Renderer::create(*hal)); });
  auto target = intermediate(*hal, kW, kH);
  ASSERT_TRUE(target.has_value());

  // Large images go through the kept resampling, small ones are filtered in the frame.
  const Case cases[] = {
      {"large, scaled down", 900, 700, Affine::translate(103.25, 14.5) * Affine::scale(0.21)},
      {"large, scaled up", 600, 600, Affine::translate(60.5, -300.25) * Affine::scale(2.5)},
      {"large, turned", 800, 600, Affine::translate(160, 0) * Affine::rotate(0.3) * Affine::scale(0.2)},
      {"large, whole pixels", 600, 520, Affine::translate(100, 10)},
      {"small, scaled", 120, 90, Affine::translate(101.5, 20.25) * Affine::scale(1.37)},
      {"large, repeated", 700, 600, Affine::translate(100, 10) * Affine::scale(0.3), Extend::Repeat},
  };
  std::mt19937 rng(76);  // a fixed seed: the same damage every run
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nombre);
    auto img = imagen(c.iw, c.ih);
    ASSERT_TRUE(r->render_to_view(*hal, escena(c, img), *target, kW, kH, {0, 0, 0, 1}).has_value());
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE(step);
      // One to three rectangles, from single pixels to large ones, touching the edges too.
      std::vector<PixelRect> cambios;
      const int n = 1 + int(rng() % 3);
      for (int k = 0; k < n; ++k) {
        const std::uint32_t w = step % 4 == 0 ? 1 : 1 + rng() % (c.iw / 3), h = step % 4 == 0 ? 1 : 1 + rng() % (c.ih / 3);
        const std::uint32_t x = step % 5 == 1 ? 0 : rng() % (c.iw - w + 1), y = step % 5 == 2 ? c.ih - h : rng() % (c.ih - h + 1);
        cambios.push_back({x, y, x + w, y + h});
      }
      const std::uint8_t valor = std::uint8_t(rng());
      auto nueva = ImageData::revise(std::move(img), cambios, [&](std::vector<std::uint8_t>& px) {
        for (const PixelRect& q : cambios)
          for (std::uint32_t y = q.y0; y < q.y1; ++y)
            for (std::uint32_t x = q.x0; x < q.x1; ++x) {
              std::uint8_t* p = px.data() + (std::size_t(y) * c.iw + x) * 4;
              p[0] = std::uint8_t(valor + x), p[1] = std::uint8_t(valor ^ y), p[2] = valor, p[3] = std::uint8_t(128 + (x & 127));
            }
      });
      ASSERT_TRUE(nueva);
      img = std::move(nueva);
      const Scene s = escena(c, img);
      // Whole rasters so far: a revision draws none (nothing at all when its change is out of view).
      auto integers = [&] { return r->rasterizados() - r->parciales(); };
      const auto antes = integers();
      r->target_intact(*target);
      ASSERT_TRUE(r->render_to_view(*hal, s, *target, kW, kH, {0, 0, 0, 1}).has_value());
      EXPECT_EQ(integers(), antes);
      // A repeated image is drawn again over its whole box, which is most of the frame.
      if (c.extend == Extend::Pad && step % 4 == 0 && c.iw >= 600) {
        EXPECT_LT(r->uploaded_rows(), kH / 2);
      }
      Rasterizer fresh;
      const auto integer = fresh.render(s, kW, kH, {0, 0, 0, 1});
      ASSERT_TRUE(integer.has_value());
      const auto uploaded = hal->device.read_image(*target);
      ASSERT_TRUE(uploaded.has_value());
      ASSERT_EQ(uploaded->size(), integer->size());
      equal_pixel_by_pixel(*uploaded, *integer, kW);
    }
  }
}

TEST(Dano, ChangedDrawsRedrawTheirBoxesAndOtherChangesTheWholeFrame) {
  auto hal = quandor_hal::Hal::new_generico();
  if (!hal) GTEST_SKIP() << "no Vulkan device";
  std::optional<Renderer> r;
  platform::testkit::captured([&] { r = std::move(*Renderer::create(*hal)); });
  auto target = intermediate(*hal, kW, kH);
  ASSERT_TRUE(target.has_value());
  const Case c{"canvas", 700, 600, Affine::translate(100, 10) * Affine::scale(0.3)};
  auto img = imagen(c.iw, c.ih);
  const PixelRect uno[] = {{10, 10, 12, 12}};
  auto review = [&](std::shared_ptr<const ImageData> base) {
    return ImageData::revise(std::move(base), uno, [](std::vector<std::uint8_t>& px) { px[(10 * 700 + 10) * 4] ^= 0xFF; });
  };
  struct Paso {
    const char* nombre;
    std::function<Scene()> escena;
    bool intact;
    bool parcial;
    std::uint32_t filas;  // uploaded
  };
  const auto otra = imagen(c.iw, c.ih);
  Paso pasos[] = {
      {"the first frame", [&] { return escena(c, img); }, false, false, kH},
      {"a revision, the target not vouched for", [&] { return escena(c, img = review(img)); }, false, true, kH},
      {"the same scene, vouched for", [&] { return escena(c, img); }, true, false, 0},
      {"the same scene, not vouched for", [&] { return escena(c, img); }, false, false, kH},
      // The canvas's draw reaches rows 8 to 193 (its box, 0.3 in floats, and anti-aliasing).
      {"an image that is no revision", [&] { return escena(c, otra); }, true, true, 185},
      {"a moved canvas", [&] { return escena(Case{"", 700, 600, Affine::translate(101, 10) * Affine::scale(0.3)}, otra); },
       true, true, 185},
      // The canvas back where it was and a draw at rows 0 to 6: rows 0 to 193.
      {"one draw more", [&] {
         Scene s = escena(c, otra);
         s.fill(Fill::NonZero, Affine::identity(), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 4});
         return s;
       },
       true, true, 193},
      // Every draw now under a layer: damage over the whole frame.
      {"a layer's opacity", [&] {
         Scene s;
         s.push_layer({}, 0.75f, Affine::identity(), Rect{0, 0, 50, 50});
         s.append(escena(c, otra));
         s.pop_layer();
         return s;
       },
       true, false, kH},
      // Its clip and two pixels of anti-aliasing.
      {"the same with another opacity", [&] {
         Scene s;
         s.push_layer({}, 0.5f, Affine::identity(), Rect{0, 0, 50, 50});
         s.append(escena(c, otra));
         s.pop_layer();
         return s;
       },
       true, true, 52},
  };
  for (auto& p : pasos) {
    SCOPED_TRACE(p.nombre);
    const auto parciales = r->parciales();
    if (p.intact) r->target_intact(*target);
    const Scene s = p.escena();
    ASSERT_TRUE(r->render_to_view(*hal, s, *target, kW, kH, {0, 0, 0, 1}).has_value());
    EXPECT_EQ(r->parciales() - parciales, p.parcial ? 1u : 0u);
    EXPECT_EQ(r->uploaded_rows(), p.filas);
    Rasterizer fresh;
    EXPECT_EQ(hal->device.read_image(*target).value(), fresh.render(s, kW, kH, {0, 0, 0, 1}).value());
  }
  // Forced whole frames, to compare with.
  r->whole_frames_only(true);
  r->target_intact(*target);
  const auto parciales = r->parciales();
  ASSERT_TRUE(r->render_to_view(*hal, escena(c, img = review(img)), *target, kW, kH, {0, 0, 0, 1}).has_value());
  EXPECT_EQ(r->parciales(), parciales);
  EXPECT_EQ(r->uploaded_rows(), kH);
}

namespace {

// Where a case adds or takes away draws in the window below.
enum class Place { Start, Middle, Lista, Nested, Multiplying, Copia, TargetInside, Luminancia, Final };

// The knobs of a window: what goes at each place, and the settings of its list's layer.
struct Ventana {
  std::function<void(Scene&, Place)> extra = [](Scene&, Place) {};
  Rect clip_list{150, 20, 290, 110};
  float alpha_list = 1;
  BlendMode blend_list{};
  bool texts_in_layer = false;
};

void marca(Scene& s, Rect r, Color c) { s.fill(Fill::NonZero, Affine::identity(), c, std::nullopt, r); }

// An odd-sized window: a canvas image drawn scaled down, text, a clipped list with a nested
// layer, and layers that multiply, copy through a rounded clip, keep the destination inside and
// mask by luminance.
Scene ventana(const Ventana& v, const std::shared_ptr<const ImageData>& img) {
  Scene s;
  v.extra(s, Place::Start);
  // Not quite opaque, for what lies under it to show.
  marca(s, Rect{0, 0, 301, 217}, Color{0.16f, 0.16f, 0.19f, 0.85f});
  s.fill(Fill::NonZero, Affine::translate(3.5, 95.25) * Affine::scale(0.17),
         ImageBrush{img, Extend::Pad, Extend::Pad, ImageQuality::Medium, 1}, std::nullopt, Rect{0, 0, 900, 700});
  if (v.texts_in_layer) s.push_layer({}, 1, Affine::identity(), Rect{0, 0, 30, 90});
  for (int i = 0; i < 3; ++i) {
    GlyphRun t = texto(U"Paso " + std::u32string(1, char32_t(U'1' + i)), 11, 8, 20.5f + 22 * i);
    t.brush = Color{0.9f, 0.9f, 0.9f, 1};
    s.draw_glyphs(t);
  }
  if (v.texts_in_layer) s.pop_layer();
  v.extra(s, Place::Middle);
  s.push_layer(v.blend_list, v.alpha_list, Affine::identity(), v.clip_list);
  for (int i = 0; i < 4; ++i)
    marca(s, Rect{150, 20.0 + 22 * i, 290, 40.0 + 22 * i}, Color{0.3f, 0.35f, 0.4f + 0.1f * i, 1});
  v.extra(s, Place::Lista);
  s.push_layer({}, 1, Affine::identity(), Rect{160, 60, 280, 100});
  marca(s, Rect{170, 50, 260, 90}, Color{0.8f, 0.2f, 0.2f, 0.7f});
  v.extra(s, Place::Nested);
  s.pop_layer();
  s.pop_layer();
  s.push_layer({Mix::Multiply, Compose::SrcOver}, 1, Affine::identity(), Rect{20, 120, 140, 210});
  s.fill(Fill::NonZero, Affine::identity(),
         Gradient{Linear{{20, 120}, {140, 210}}, Extend::Pad, {{0, Color{1, 0.8f, 0.2f, 1}}, {1, Color{0.2f, 0.4f, 1, 0.6f}}}},
         std::nullopt, Rect{10, 110, 150, 216});
  v.extra(s, Place::Multiplying);
  s.pop_layer();
  s.push_layer({Mix::Normal, Compose::Copy}, 0.8f, Affine::identity(),
               RoundedRect::from_rect(Rect{200, 130, 296, 212}, 9));
  s.fill(Fill::NonZero, Affine::identity(), Color{0.1f, 0.9f, 0.4f, 0.5f}, std::nullopt, Ellipse{{250, 170}, 40, 30});
  v.extra(s, Place::Copia);
  s.pop_layer();
  s.push_layer({Mix::Normal, Compose::DestIn}, 1, Affine::identity(), Rect{10, 10, 90, 90});
  s.fill(Fill::NonZero, Affine::identity(), Color{1, 1, 1, 0.5f}, std::nullopt, Ellipse{{50, 50}, 30, 25});
  v.extra(s, Place::TargetInside);
  s.pop_layer();
  s.push_luminance_mask_layer(1, Affine::identity(), Rect{100, 150, 200, 215});
  s.fill(Fill::NonZero, Affine::identity(),
         Gradient{Linear{{100, 150}, {200, 215}}, Extend::Pad, {{0, Color{1, 1, 1, 1}}, {1, Color{0, 0, 0, 1}}}}, std::nullopt,
         Rect{100, 150, 200, 215});
  v.extra(s, Place::Luminancia);
  s.pop_layer();
  Stroke st;
  st.width = 1;
  s.stroke(st, Affine::identity(), Color{0.2f, 0.6f, 1, 1}, std::nullopt, Rect{0.5, 0.5, 300.5, 216.5});
  v.extra(s, Place::Final);
  return s;
}

// One draw `r` of colour `c` at `where`.
std::function<void(Scene&, Place)> en(Place where, Rect r, Color c = Color{1, 0.2f, 0.1f, 0.8f}) {
  return [=](Scene& s, Place l) {
    if (l == where) marca(s, r, c);
  };
}

}  // namespace

// Scenes that gained or lost draws or layers, or whose layers changed, are drawn partially and
// come out as a whole fresh raster of the new scene, byte for byte.
TEST(Dano, DrawsAndLayersAddedOrTakenAwayRedrawOnlyWhereTheyReach) {
  auto hal = quandor_hal::Hal::new_generico();
  if (!hal) GTEST_SKIP() << "no Vulkan device";
  constexpr std::uint32_t W = 301, H = 217;
  std::optional<Renderer> r;
  platform::testkit::captured([&] { r = std::move(*Renderer::create(*hal)); });
  auto target = intermediate(*hal, W, H);
  ASSERT_TRUE(target.has_value());
  const Rect arriba{0, 0, 30, 12}, wide{140, 45, 300, 58}, all{0, 0, 301, 217};
  auto capa = [](Place where, BlendMode b, Rect clip, Rect dentro) {
    return [=](Scene& s, Place l) {
      if (l != where) return;
      s.push_layer(b, 1, Affine::identity(), clip);
      marca(s, dentro, Color{0.9f, 0.9f, 0.1f, 0.9f});
      s.pop_layer();
    };
  };
  struct Case {
    const char* nombre;
    Ventana antes, despues;
    bool parcial;
    std::uint32_t max_rows;  // the rows the second frame may upload at most
    bool review = false;     // the second frame's canvas is a revision of the first's
  };
  const Case cases[] = {
      {"a draw first, under everything", {}, {.extra = en(Place::Start, arriba)}, true, 16},
      {"the first draw gone", {.extra = en(Place::Start, arriba)}, {}, true, 16},
      {"a draw in the middle", {}, {.extra = en(Place::Middle, Rect{20, 60, 80, 75})}, true, 21},
      {"a draw gone from the middle", {.extra = en(Place::Middle, Rect{20, 60, 80, 75})}, {}, true, 21},
      {"a draw last, over the frame's edge", {}, {.extra = en(Place::Final, Rect{280, 200, 320, 240})}, true, 20},
      {"the last draw gone", {.extra = en(Place::Final, Rect{280, 200, 320, 240})}, {}, true, 20},
      // Cut to the list's clip: rows 18 to 60.
      {"a row more in the clipped list", {}, {.extra = en(Place::Lista, wide)}, true, 20},
      {"a draw over everything inside the nested layer", {}, {.extra = en(Place::Nested, all)}, true, 46},
      {"a draw gone from the nested layer", {.extra = en(Place::Nested, all)}, {}, true, 46},
      {"a draw more in a multiplying layer", {}, {.extra = en(Place::Multiplying, Rect{30, 130, 60, 150})}, true, 26},
      {"a draw more in a copying layer with a rounded clip", {}, {.extra = en(Place::Copia, Rect{190, 150, 230, 160})},
       true, 16},
      {"a draw gone from a copying layer", {.extra = en(Place::Copia, Rect{190, 150, 230, 160})}, {}, true, 16},
      {"a draw more in a layer that keeps the destination inside", {},
       {.extra = en(Place::TargetInside, Rect{60, 20, 100, 40})}, true, 24},
      {"a draw more in a luminance mask", {}, {.extra = en(Place::Luminancia, Rect{90, 200, 150, 230}, Color{0, 0, 0, 1})},
       true, 21},
      {"the list's clip moved", {}, {.clip_list = Rect{150, 30, 290, 120}}, true, 106},
      {"the list's clip shrunk", {}, {.clip_list = Rect{150, 20, 290, 70}}, true, 94},
      {"the list's opacity", {}, {.alpha_list = 0.6f}, true, 94},
      {"the list's blend", {}, {.blend_list = {Mix::Screen, Compose::SrcOver}}, true, 94},
      {"the list's compose", {}, {.blend_list = {Mix::Normal, Compose::Xor}}, true, 94},
      {"a layer more", {}, {.extra = capa(Place::Middle, {Mix::Normal, Compose::Xor}, Rect{30, 30, 120, 80}, all)}, true, 54},
      {"a layer gone", {.extra = capa(Place::Middle, {Mix::Normal, Compose::Clear}, Rect{30, 30, 120, 80}, all)}, {}, true,
       54},
      // A layer that blends inside the list makes the list's own layer another one: its clip.
      {"a layer more inside a layer", {},
       {.extra = capa(Place::Lista, {Mix::Difference, Compose::SrcOver}, Rect{100, 50, 200, 200}, all)}, true, 94},
      {"a plain layer more inside a layer", {}, {.extra = capa(Place::Lista, {}, Rect{100, 50, 200, 200}, all)}, true, 64},
      {"a layer around draws that were there", {}, {.texts_in_layer = true}, true, 94},
      {"draws no longer in a layer", {.texts_in_layer = true}, {}, true, 94},
      {"a draw moved into a layer", {.extra = en(Place::Middle, Rect{180, 60, 200, 70})},
       {.extra = en(Place::Nested, Rect{180, 60, 200, 70})}, true, 14},
      {"changes in several places",
       {.extra =
            [](Scene& s, Place l) {
              if (l == Place::Final) marca(s, Rect{5, 200, 40, 210}, Color{1, 1, 1, 1});
            }},
       {.extra =
            [](Scene& s, Place l) {
              if (l == Place::Start) marca(s, Rect{5, 5, 40, 10}, Color{1, 1, 1, 1});
              if (l == Place::Luminancia) marca(s, Rect{120, 160, 140, 170}, Color{1, 1, 1, 1});
            }},
       true, kH},
      {"a row more and the canvas revised", {}, {.extra = en(Place::Lista, wide)}, true, 115, true},
      {"a layer left open, then closed and followed by a draw",
       {.extra =
            [](Scene& s, Place l) {
              if (l != Place::Final) return;
              s.push_layer({}, 0.5f, Affine::identity(), Rect{200, 0, 301, 60});
              marca(s, Rect{210, 10, 260, 50}, Color{1, 1, 1, 1});
            }},
       {.extra =
            [](Scene& s, Place l) {
              if (l != Place::Final) return;
              s.push_layer({}, 0.5f, Affine::identity(), Rect{200, 0, 301, 60});
              marca(s, Rect{210, 10, 260, 50}, Color{1, 1, 1, 1});
              s.pop_layer();
              marca(s, Rect{220, 100, 240, 110}, Color{1, 1, 1, 1});
            }},
       true, 14},
      // Past the search's reach: the draws at the same places are compared.
      {"three hundred draws in the list recoloured",
       {.extra =
            [](Scene& s, Place l) {
              if (l == Place::Lista)
                for (int i = 0; i < 300; ++i)
                  marca(s, Rect{150.0 + i % 20 * 7, 22.0 + i / 20 * 5, 155.0 + i % 20 * 7, 25.0 + i / 20 * 5},
                        Color{1, 1, 1, 1});
            }},
       {.extra =
            [](Scene& s, Place l) {
              if (l == Place::Lista)
                for (int i = 0; i < 300; ++i)
                  marca(s, Rect{150.0 + i % 20 * 7, 22.0 + i / 20 * 5, 155.0 + i % 20 * 7, 25.0 + i / 20 * 5},
                        Color{float(i % 7) / 7, 0.5f, float(i % 5) / 5, 1});
            }},
       true, 94},
      // Nothing of the window is left as it was drawn.
      {"the whole window inside a layer", {}, {.extra = [](Scene& s, Place l) {
         if (l == Place::Start) s.push_layer({}, 0.9f, Affine::identity(), Rect{0, 0, 301, 217});
       }},
       false, H},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nombre);
    auto img = imagen(900, 700);
    const Scene antes = ventana(c.antes, img);
    // The first frame whole, whatever the last case left.
    r->whole_frames_only(true);
    ASSERT_TRUE(r->render_to_view(*hal, antes, *target, W, H, {0, 0, 0, 1}).has_value());
    r->whole_frames_only(false);
    if (c.review) {
      const PixelRect change[] = {{400, 300, 420, 310}};
      img = ImageData::revise(std::move(img), change, [](std::vector<std::uint8_t>& px) {
        for (std::uint32_t y = 300; y < 310; ++y)
          for (std::uint32_t x = 400; x < 420; ++x) px[(std::size_t(y) * 900 + x) * 4] ^= 0xFF;
      });
      ASSERT_TRUE(img);
    }
    const Scene despues = ventana(c.despues, img);
    const auto parciales = r->parciales();
    r->target_intact(*target);
    ASSERT_TRUE(r->render_to_view(*hal, despues, *target, W, H, {0, 0, 0, 1}).has_value());
    EXPECT_EQ(r->parciales() - parciales, c.parcial ? 1u : 0u);
    EXPECT_LE(r->uploaded_rows(), c.max_rows);
    Rasterizer fresh;
    const auto integer = fresh.render(despues, W, H, {0, 0, 0, 1});
    ASSERT_TRUE(integer.has_value());
    // Every case changes the picture: a redraw of nothing would not be tried.
    EXPECT_TRUE(fresh.render(antes, W, H, {0, 0, 0, 1}).value() != *integer);
    const auto uploaded = hal->device.read_image(*target);
    ASSERT_TRUE(uploaded.has_value());
    ASSERT_EQ(uploaded->size(), integer->size());
    equal_pixel_by_pixel(*uploaded, *integer, W);
  }
}

// Uploads held back: revisions rendered with their rows owed to the target, some of them
// uploaded by a render that does not wait, the rest by completar_subidas. The kept raster is
// the scene's all along, and the target, once paid, holds it byte for byte.
TEST(Dano, OwedRowsReachTheTargetWhenPaidAndTheKeptRasterIsTheSceneMeanwhile) {
  auto hal = quandor_hal::Hal::new_generico();
  if (!hal) GTEST_SKIP() << "no Vulkan device";
  std::optional<Renderer> r;
  platform::testkit::captured([&] { r = std::move(*Renderer::create(*hal)); });
  auto target = intermediate(*hal, kW, kH);
  ASSERT_TRUE(target.has_value());
  const Case c{"large, scaled down", 900, 700, Affine::translate(103.25, 14.5) * Affine::scale(0.21)};
  auto img = imagen(c.iw, c.ih);
  // Owed from the first render on: the target has never held anything.
  ASSERT_TRUE(r->render_to_view(*hal, escena(c, img), *target, kW, kH, {0, 0, 0, 1}, true).has_value());
  std::mt19937 rng(91);
  for (int step = 0; step < 9; ++step) {
    SCOPED_TRACE(step);
    const std::uint32_t x = rng() % (c.iw - 40), y = rng() % (c.ih - 40);
    const std::uint32_t w = 1 + rng() % 40, h = 1 + rng() % 40;
    const std::vector<PixelRect> cambios{{x, y, x + w, y + h}};
    const std::uint8_t valor = std::uint8_t(rng());
    img = ImageData::revise(std::move(img), cambios, [&](std::vector<std::uint8_t>& px) {
      for (const PixelRect& q : cambios)
        for (std::uint32_t yy = q.y0; yy < q.y1; ++yy)
          for (std::uint32_t xx = q.x0; xx < q.x1; ++xx) {
            std::uint8_t* p = px.data() + (std::size_t(yy) * c.iw + xx) * 4;
            p[0] = valor, p[1] = std::uint8_t(valor ^ yy), p[2] = std::uint8_t(xx), p[3] = 255;
          }
    });
    ASSERT_TRUE(img);
    const Scene s = escena(c, img);
    r->target_intact(*target);
    const bool pays_owed = step % 3 == 2;  // every third render uploads at once, with what was owed
    ASSERT_TRUE(r->render_to_view(*hal, s, *target, kW, kH, {0, 0, 0, 1}, !pays_owed).has_value());
    Rasterizer fresh;
    const auto integer = fresh.render(s, kW, kH, {0, 0, 0, 1});
    ASSERT_TRUE(integer.has_value());
    const auto kept = r->pixeles_de(*target);
    ASSERT_EQ(kept.size(), integer->size());
    equal_pixel_by_pixel(std::vector<std::uint8_t>(kept.begin(), kept.end()), *integer, kW);
    if (!pays_owed && step % 3 == 1) {
      ASSERT_TRUE(r->completar_subidas(*hal).has_value());
    }
    if (pays_owed || step % 3 == 1) {
      const auto uploaded = hal->device.read_image(*target);
      ASSERT_TRUE(uploaded.has_value());
      equal_pixel_by_pixel(*uploaded, *integer, kW);
    }
  }
}

TEST(Dano, EachChangedBoxIsNamedOnce) {
  // A card whose colour changed in place, a dot apart from it, and the card's bars drawn in a
  // layer of their own inside it (a chart's plot clipped to its card): the bars' box lies in the
  // card's, already named, and comes after the dot's, so it is not joined to it on the way.
  auto escena = [](Color card, Color punto, Color bars) {
    Scene s;
    s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(20, 20, 20), std::nullopt, Rect{0, 0, kW, kH});
    s.fill(Fill::NonZero, Affine::identity(), card, std::nullopt, Rect{100, 100, 200, 180});
    s.fill(Fill::NonZero, Affine::identity(), punto, std::nullopt, Rect{250, 10, 260, 20});
    s.push_layer({}, 1, Affine::identity(), Rect{105, 105, 195, 175});
    s.fill(Fill::NonZero, Affine::identity(), bars, std::nullopt, Rect{110, 120, 130, 170});
    s.fill(Fill::NonZero, Affine::identity(), bars, std::nullopt, Rect{150, 140, 170, 170});
    s.pop_layer();
    return s;
  };
  const Color a = Color::rgba8(200, 0, 0), b = Color::rgba8(0, 200, 0);
  const Scene antes = escena(a, a, a);
  const auto t0 = quandor_raster::damage::trazos(antes.encoding());
  struct Case {
    const char* what;
    Scene despues;
    std::size_t rects;
  };
  Case cases[] = {
      {"the card, the dot and the bars", escena(b, b, b), 2},
      {"the card and the bars", escena(b, a, b), 1},
      {"the bars alone, apart", escena(a, a, b), 2},
      {"the dot alone", escena(a, b, a), 1},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto d = quandor_raster::damage::entre(t0, quandor_raster::damage::trazos(c.despues.encoding()),
                                               c.despues.encoding(), kW, kH);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->size(), c.rects);
    for (std::size_t i = 0; i < d->size(); ++i)
      for (std::size_t j = 0; j < d->size(); ++j) {
        const PixelRect &x = (*d)[i], &y = (*d)[j];
        if (i != j) {
          EXPECT_FALSE(y.x0 <= x.x0 && y.y0 <= x.y0 && x.x1 <= y.x1 && x.y1 <= y.y1) << "one inside another";
        }
      }
  }
}
