// Partial redraws: a frame whose draws changed but kept their layers is drawn again over the
// changed boxes (an image revision over what it changed) and uploaded over their rows, and what
// the target then holds is, byte for byte, a whole fresh raster of the same scene.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "platform/font.hpp"
#include "platform/testkit/salida.hpp"
#include "quandor_raster/renderer.hpp"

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
struct Caso {
  const char* nombre;
  std::uint32_t iw, ih;
  Affine canvas;
  Extend extend = Extend::Pad;
};

Scene escena(const Caso& c, const std::shared_ptr<const ImageData>& img) {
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

}  // namespace

TEST(Dano, APartialRedrawIsPixelIdenticalToAWholeOne) {
  auto hal = quandor_hal::Hal::new_generico();
  if (!hal) GTEST_SKIP() << "no Vulkan device";
  std::optional<Renderer> r;
  platform::testkit::captured([&] { r = std::move(*Renderer::create(*hal)); });
  auto target = hal->device.create_image(kW, kH, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                                         platform::gpu::kImageSampled | platform::gpu::kImageStorage |
                                             platform::gpu::kImageRender,
                                         "quandor-intermediate");
  ASSERT_TRUE(target.has_value());

  // Large images go through the kept resampling, small ones are filtered in the frame.
  const Caso casos[] = {
      {"large, scaled down", 900, 700, Affine::translate(103.25, 14.5) * Affine::scale(0.21)},
      {"large, scaled up", 600, 600, Affine::translate(60.5, -300.25) * Affine::scale(2.5)},
      {"large, turned", 800, 600, Affine::translate(160, 0) * Affine::rotate(0.3) * Affine::scale(0.2)},
      {"large, whole pixels", 600, 520, Affine::translate(100, 10)},
      {"small, scaled", 120, 90, Affine::translate(101.5, 20.25) * Affine::scale(1.37)},
      {"large, repeated", 700, 600, Affine::translate(100, 10) * Affine::scale(0.3), Extend::Repeat},
  };
  std::mt19937 azar(76);  // a fixed seed: the same damage every run
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    auto img = imagen(c.iw, c.ih);
    ASSERT_TRUE(r->render_to_view(*hal, escena(c, img), *target, kW, kH, {0, 0, 0, 1}).has_value());
    for (int paso = 0; paso < 12; ++paso) {
      SCOPED_TRACE(paso);
      // One to three rectangles, from single pixels to large ones, touching the edges too.
      std::vector<PixelRect> cambios;
      const int n = 1 + int(azar() % 3);
      for (int k = 0; k < n; ++k) {
        const std::uint32_t w = paso % 4 == 0 ? 1 : 1 + azar() % (c.iw / 3), h = paso % 4 == 0 ? 1 : 1 + azar() % (c.ih / 3);
        const std::uint32_t x = paso % 5 == 1 ? 0 : azar() % (c.iw - w + 1), y = paso % 5 == 2 ? c.ih - h : azar() % (c.ih - h + 1);
        cambios.push_back({x, y, x + w, y + h});
      }
      const std::uint8_t valor = std::uint8_t(azar());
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
      auto enteros = [&] { return r->rasterizados() - r->parciales(); };
      const auto antes = enteros();
      r->destino_intacto(*target);
      ASSERT_TRUE(r->render_to_view(*hal, s, *target, kW, kH, {0, 0, 0, 1}).has_value());
      EXPECT_EQ(enteros(), antes);
      // A repeated image is drawn again over its whole box, which is most of the frame.
      if (c.extend == Extend::Pad && paso % 4 == 0 && c.iw >= 600) {
        EXPECT_LT(r->filas_subidas(), kH / 2);
      }
      Rasterizer fresco;
      const auto entero = fresco.render(s, kW, kH, {0, 0, 0, 1});
      ASSERT_TRUE(entero.has_value());
      const auto subido = hal->device.read_image(*target);
      ASSERT_TRUE(subido.has_value());
      ASSERT_EQ(subido->size(), entero->size());
      std::size_t distintos = 0, primero = 0;
      for (std::size_t i = 0; i < entero->size(); ++i)
        if ((*subido)[i] != (*entero)[i] && distintos++ == 0) primero = i;
      EXPECT_EQ(distintos, 0u) << "first at pixel " << (primero / 4) % kW << "," << (primero / 4) / kW;
    }
  }
}

TEST(Dano, ChangedDrawsRedrawTheirBoxesAndOtherChangesTheWholeFrame) {
  auto hal = quandor_hal::Hal::new_generico();
  if (!hal) GTEST_SKIP() << "no Vulkan device";
  std::optional<Renderer> r;
  platform::testkit::captured([&] { r = std::move(*Renderer::create(*hal)); });
  auto target = hal->device.create_image(kW, kH, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                                         platform::gpu::kImageSampled | platform::gpu::kImageStorage |
                                             platform::gpu::kImageRender,
                                         "quandor-intermediate");
  ASSERT_TRUE(target.has_value());
  const Caso c{"canvas", 700, 600, Affine::translate(100, 10) * Affine::scale(0.3)};
  auto img = imagen(c.iw, c.ih);
  const PixelRect uno[] = {{10, 10, 12, 12}};
  auto revisar = [&](std::shared_ptr<const ImageData> base) {
    return ImageData::revise(std::move(base), uno, [](std::vector<std::uint8_t>& px) { px[(10 * 700 + 10) * 4] ^= 0xFF; });
  };
  struct Paso {
    const char* nombre;
    std::function<Scene()> escena;
    bool intacto;
    bool parcial;
    std::uint32_t filas;  // uploaded
  };
  const auto otra = imagen(c.iw, c.ih);
  Paso pasos[] = {
      {"the first frame", [&] { return escena(c, img); }, false, false, kH},
      {"a revision, the target not vouched for", [&] { return escena(c, img = revisar(img)); }, false, true, kH},
      {"the same scene, vouched for", [&] { return escena(c, img); }, true, false, 0},
      {"the same scene, not vouched for", [&] { return escena(c, img); }, false, false, kH},
      // The canvas's draw reaches rows 8 to 193 (its box, 0.3 in floats, and anti-aliasing).
      {"an image that is no revision", [&] { return escena(c, otra); }, true, true, 185},
      {"a moved canvas", [&] { return escena(Caso{"", 700, 600, Affine::translate(101, 10) * Affine::scale(0.3)}, otra); },
       true, true, 185},
      {"one draw more", [&] {
         Scene s = escena(c, otra);
         s.fill(Fill::NonZero, Affine::identity(), Color{1, 0, 0, 1}, std::nullopt, Rect{0, 0, 4, 4});
         return s;
       },
       true, false, kH},
      {"a layer's opacity", [&] {
         Scene s;
         s.push_layer({}, 0.75f, Affine::identity(), Rect{0, 0, 50, 50});
         s.append(escena(c, otra));
         s.pop_layer();
         return s;
       },
       true, false, kH},
      {"the same with another opacity", [&] {
         Scene s;
         s.push_layer({}, 0.5f, Affine::identity(), Rect{0, 0, 50, 50});
         s.append(escena(c, otra));
         s.pop_layer();
         return s;
       },
       true, false, kH},
  };
  for (auto& p : pasos) {
    SCOPED_TRACE(p.nombre);
    const auto parciales = r->parciales();
    if (p.intacto) r->destino_intacto(*target);
    const Scene s = p.escena();
    ASSERT_TRUE(r->render_to_view(*hal, s, *target, kW, kH, {0, 0, 0, 1}).has_value());
    EXPECT_EQ(r->parciales() - parciales, p.parcial ? 1u : 0u);
    EXPECT_EQ(r->filas_subidas(), p.filas);
    Rasterizer fresco;
    EXPECT_EQ(hal->device.read_image(*target).value(), fresco.render(s, kW, kH, {0, 0, 0, 1}).value());
  }
  // Forced whole frames, to compare with.
  r->solo_cuadros_completos(true);
  r->destino_intacto(*target);
  const auto parciales = r->parciales();
  ASSERT_TRUE(r->render_to_view(*hal, escena(c, img = revisar(img)), *target, kW, kH, {0, 0, 0, 1}).has_value());
  EXPECT_EQ(r->parciales(), parciales);
  EXPECT_EQ(r->filas_subidas(), kH);
}
