// What the frame does around each primitive kind: inputs, colour spaces, sizes, shortcuts.
#include <gtest/gtest.h>

#include "platform/codecs.hpp"
#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

constexpr auto kLineal = ColorSpace::LinearRGB;

// The image of a one-primitive filter over (0, 0, w, h).
Image una(fl::Kind k, const Pixmap& fuente, ColorSpace cs = ColorSpace::SRGB, Transform ts = {}) {
  const auto r = region(0, 0, static_cast<float>(fuente.width()), static_cast<float>(fuente.height()));
  return apply_inner(filtro(r, {primitiva(std::move(k), r, "", cs)}), ts, fuente).value();
}

Pixmap en_lineal(Pixmap p) {
  into_linear_rgb(p);
  return p;
}

TEST(Offset, TruncatesTheScaledShift) {
  const Pixmap fuente = prueba::ruido(6, 6, 1);
  const Image img = una(fl::Offset{fl::SourceGraphic{}, 0.7f, -1.6f}, fuente, kLineal);
  EXPECT_EQ(img.color_space, ColorSpace::SRGB);  // the input's, not the primitive's
  EXPECT_EQ(img.pix().pixel(2, 2), fuente.pixel(2, 3));
  EXPECT_EQ(img.pix().pixel(2, 5), (Px{}));
  // Scaled by 2: 0.7 × 2 = 1.4 moves one pixel.
  const Image doble = apply_inner(filtro(region(0, 0, 3, 3), {primitiva(fl::Offset{fl::SourceGraphic{}, 0.7f, 0},
                                                                          region(0, 0, 3, 3))}),
                                  Transform::scale(2, 2), fuente)
                          .value();
  EXPECT_EQ(doble.pix().pixel(1, 0), fuente.pixel(0, 0));
}

TEST(Offset, NearZeroReturnsTheInputItself) {
  const Pixmap fuente = prueba::ruido(6, 6, 1);
  const auto r = region(0, 0, 4, 4);
  const Image img = apply_inner(filtro(r, {primitiva(fl::Offset{fl::SourceGraphic{}, 1e-45f, 0}, r)}), {}, fuente).value();
  EXPECT_EQ(img.pix(), fuente);
  EXPECT_EQ(img.region, (IntRect{0, 0, 4, 4}));  // the source graphic's region, not the pixmap's
}

TEST(GaussianBlur, Selection) {
  const Pixmap fuente = prueba::ruido(24, 20, 2);
  // No blur: the input itself, in its own colour space.
  const Image nada = una(fl::GaussianBlur{fl::SourceGraphic{}, 0, 0}, fuente, kLineal);
  EXPECT_EQ(nada.color_space, ColorSpace::SRGB);
  EXPECT_EQ(nada.pix(), fuente);

  struct Caso {
    float sx, sy;
    Transform ts;
    bool caja;
    double ex, ey;  // what the kernel receives
  };
  for (const Caso& c : {Caso{0.04f, 3, {}, true, 0, 3}, Caso{1.9f, 1.9f, {}, false, 1.9f, 1.9f},
                        Caso{2, 0.5f, {}, true, 2, 0.5}, Caso{1, 0.5f, Transform::scale(2, 1), true, 2, 0.5},
                        Caso{-3, 1, {}, false, 0, 1}}) {
    Pixmap esperado = en_lineal(fuente);
    if (c.caja) box_blur::apply(c.ex, static_cast<float>(c.ey), RgbaViewMut::of(esperado));
    else iir_blur::apply(static_cast<float>(c.ex), static_cast<float>(c.ey), RgbaViewMut::of(esperado));
    const Image img = una(fl::GaussianBlur{fl::SourceGraphic{}, c.sx, c.sy}, fuente, kLineal, c.ts);
    EXPECT_EQ(img.color_space, kLineal);
    EXPECT_EQ(img.pix(), esperado) << c.sx << "," << c.sy;
  }
}

TEST(Morphology, ZeroOrHugeRadiusGivesTransparency) {
  const Pixmap fuente = lleno(5, 5, {9, 9, 9, 255});
  for (auto [rx, ry] : {std::pair{0.0f, 2.0f}, std::pair{3.0f, -1.0f}, std::pair{NAN, 1.0f},
                        std::pair{2e5f, 1.0f}, std::pair{1.0f, 1e30f}})
    EXPECT_TRUE(prueba::transparente(
        una(fl::Morphology{fl::SourceGraphic{}, fl::MorphologyOperator::Dilate, rx, ry}, fuente).pix()))
        << rx << "," << ry;
  EXPECT_EQ(una(fl::Morphology{fl::SourceGraphic{}, fl::MorphologyOperator::Erode, 1, 1}, fuente).pix(), fuente);
}

TEST(Flood, PremultipliedAndAlwaysSrgb) {
  const Image img = una(fl::Flood{{255, 0, 0}, 0.5f}, lleno(3, 2), kLineal);
  EXPECT_EQ(img.color_space, ColorSpace::SRGB);
  EXPECT_EQ(img.pix().pixel(2, 1), (Px{128, 0, 0, 128}));
}

TEST(Merge, EmptyIsTransparentOfTheRegionsSize) {
  const Pixmap fuente = prueba::ruido(6, 6, 3);
  const auto r = region(0, 0, 4, 3);
  const Image img = apply_inner(filtro(r, {primitiva(fl::Merge{}, r)}), {}, fuente).value();
  EXPECT_EQ(img.pix().width(), 4u);
  EXPECT_EQ(img.pix().height(), 3u);
  EXPECT_TRUE(prueba::transparente(img.pix()));
}

TEST(Composite, Operators) {
  const Pixmap fuente = lleno(3, 3, {200, 0, 0, 200});
  EXPECT_TRUE(prueba::transparente(una(fl::Composite{fl::SourceGraphic{}, ref("nada"), fl::In{}}, lleno(3, 3)).pix()));
  const auto r = region(0, 0, 3, 3);
  auto con_transparente = [&](fl::CompositeOperator op) {
    return apply_inner(filtro(r, {primitiva(fl::Merge{}, r, "vacio"),
                                  primitiva(fl::Composite{fl::SourceGraphic{}, ref("vacio"), op}, r)}),
                       {}, fuente)
        .value()
        .pix()
        .pixel(1, 1);
  };
  EXPECT_EQ(con_transparente(fl::In{}), (Px{}));
  EXPECT_EQ(con_transparente(fl::Out{}), (Px{200, 0, 0, 200}));
  EXPECT_EQ(con_transparente(fl::Over{}), (Px{200, 0, 0, 200}));
  EXPECT_EQ(con_transparente(fl::Arithmetic{0, 0, 1, 0}), (Px{}));
}

TEST(Composite, ArithmeticOnASourceLargerThanTheRegion) {
  // Pixels pair by place, not by index, when the inputs are larger than the region pixmap.
  const Pixmap fuente = prueba::ruido(7, 5, 4);
  const auto r = region(0, 0, 4, 3);
  const Image img =
      apply_inner(filtro(r, {primitiva(fl::Composite{fl::SourceGraphic{}, fl::SourceGraphic{}, fl::Arithmetic{0, 1, 0, 0}}, r)}),
                  {}, fuente)
          .value();
  ASSERT_EQ(img.pix().width(), 4u);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(img.pix().pixel(x, y), fuente.pixel(x, y)) << x << "," << y;
}

TEST(DropShadow, ColouredShadowUnderTheInput) {
  // An opaque square on the left half, the shadow moved right by two with no blur.
  Pixmap fuente = lleno(6, 2);
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) prueba::poner(fuente, x, y, {0, 0, 200, 255});
  fl::DropShadow fe{fl::SourceGraphic{}, 2, 0, 0, 0, {128, 128, 128}, 1};
  const Image img = una(fe, fuente);
  EXPECT_EQ(img.pix().pixel(0, 0), (Px{0, 0, 200, 255}));
  EXPECT_EQ(img.pix().pixel(4, 0), (Px{128, 128, 128, 255}));
  EXPECT_EQ(img.pix().pixel(5, 1), (Px{}));

  // Black at opacity α0 over a pixel of alpha A: A × α0 rounded half up.
  const Pixmap medio = lleno(2, 2, {40, 40, 40, 100});
  fl::DropShadow negra{fl::SourceGraphic{}, 0, 0, 0, 0, {0, 0, 0}, 0.5f};
  const auto r = region(0, 0, 2, 2);
  const Image sombra = apply_inner(filtro(r, {primitiva(fl::Merge{}, r, "nada"),
                                              primitiva(fl::DropShadow{ref("nada"), 0, 0, 0, 0, {0, 0, 0}, 0.5f}, r)}),
                                   {}, medio)
                           .value();
  EXPECT_TRUE(prueba::transparente(sombra.pix()));
  // The shadow (0, 0, 0, 50), 100 × 128 / 255 rounded, with the input drawn over it.
  Pixmap esperado = lleno(2, 2, {0, 0, 0, 50});
  esperado.draw_pixmap(0, 0, medio);
  EXPECT_EQ(una(negra, medio).pix(), esperado);
}

TEST(DropShadow, ShadowAloneHasTheFloodsAlpha) {
  // With the input transparent where the shadow lands, the shadow's own bytes show.
  Pixmap fuente = lleno(4, 1);
  prueba::poner(fuente, 0, 0, {0, 0, 0, 100});
  for (auto [opacidad, alfa] : {std::pair{0.5f, 50}, std::pair{1.0f, 100}, std::pair{0.3f, 30}}) {
    const Image img = una(fl::DropShadow{fl::SourceGraphic{}, 2, 0, 0, 0, {0, 0, 0}, opacidad}, fuente);
    EXPECT_EQ(img.pix().pixel(2, 0), (Px{0, 0, 0, static_cast<std::uint8_t>(alfa)})) << opacidad;
  }
  // In a linear-RGB primitive the shadow's grey is converted: 128 → 55.
  Pixmap opaco = lleno(3, 1);
  prueba::poner(opaco, 0, 0, {0, 0, 0, 255});
  const Image lin = una(fl::DropShadow{fl::SourceGraphic{}, 1, 0, 0, 0, {128, 128, 128}, 1}, opaco, kLineal);
  EXPECT_EQ(lin.pix().pixel(1, 0), (Px{55, 55, 55, 255}));
}

TEST(Turbulence, NearZeroScaleIsTransparentAndOffsetsFollowTheRegion) {
  const fl::Turbulence fe{0.1f, 0.1f, 2, 3, false, fl::TurbulenceKind::FractalNoise};
  const Pixmap fuente = lleno(4, 4);
  const auto r = region(0, 0, 4, 4);
  const Image plano = apply_inner(filtro(r, {primitiva(fe, r)}), Transform::scale(1, 1e-45f), fuente).value();
  EXPECT_EQ(plano.pix().height(), 1u);
  EXPECT_TRUE(prueba::transparente(plano.pix()));

  // A translation that moves the region with it changes no noise value.
  const Image base = apply_inner(filtro(r, {primitiva(fe, r)}), {}, fuente).value();
  const Image movido = apply_inner(filtro(r, {primitiva(fe, r)}), Transform::translate(3, 2), fuente).value();
  EXPECT_EQ(movido.pix(), base.pix());
  // The frame premultiplies the kernel's straight noise.
  Pixmap recta = lleno(4, 4);
  turbulence::apply(0, 0, 1, 1, 0.1, 0.1, 2, 3, false, true, RgbaViewMut::of(recta));
  premultiply_pixels(recta.data());
  EXPECT_EQ(base.pix(), recta);
}

// An feImage's picture: w × h straight-alpha pixels encoded as PNG, placed at (x, y) of the
// content's space with the given size and alignment.
fl::Image con_foto(std::vector<std::uint8_t> rgba, std::uint32_t w, std::uint32_t h, double x, double y,
                   std::optional<double> ancho, std::optional<double> alto,
                   platform::svg::Image::Align alinear = platform::svg::Image::Align::Mid) {
  platform::svg::Image im;
  im.data = std::make_shared<const std::vector<std::uint8_t>>(platform::codecs::encode_png(rgba, w, h).value());
  im.x = x, im.y = y, im.width = ancho, im.height = alto;
  im.align_x = im.align_y = alinear;
  auto g = std::make_shared<platform::svg::Group>();
  g->children.push_back(im);
  return fl::Image{g};
}

TEST(FeImage, DrawsItsPicture) {
  // Two pixels, a half-transparent red and an opaque blue.
  const std::vector<std::uint8_t> dos = {255, 0, 0, 128, 0, 0, 255, 255};
  const auto r = region(0, 0, 4, 4);
  {
    // At its own size on whole pixels: copied one for one (premultiplied), the rest clear.
    const Image img = una(con_foto(dos, 2, 1, 1, 2, 2, 1), lleno(4, 4, {9, 9, 9, 255}), kLineal);
    EXPECT_EQ(img.color_space, ColorSpace::SRGB);
    EXPECT_EQ(img.pix().pixel(1, 2), (std::array<std::uint8_t, 4>{128, 0, 0, 128}));
    EXPECT_EQ(img.pix().pixel(2, 2), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
    EXPECT_EQ(img.pix().pixel(0, 2)[3], 0);
    EXPECT_EQ(img.pix().pixel(1, 1)[3], 0);
  }
  {
    // The transform moves it; a translation keeps the copy exact.
    const Image img = una(con_foto(dos, 2, 1, 0, 0, 2, 1), lleno(4, 4), ColorSpace::SRGB, Transform::translate(2, 3));
    EXPECT_EQ(img.pix().pixel(2, 3), (std::array<std::uint8_t, 4>{128, 0, 0, 128}));
    EXPECT_EQ(img.pix().pixel(3, 3), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  }
  {
    // Meet in a 4 × 4 viewport: twice its size, centred from y = 1 to y = 3.
    const Image img = apply_inner(filtro(r, {primitiva(con_foto(dos, 2, 1, 0, 0, 4, 4), r)}), {}, lleno(4, 4)).value();
    for (std::uint32_t x = 0; x < 4; ++x) {
      EXPECT_EQ(img.pix().pixel(x, 0)[3], 0) << x;
      EXPECT_GT(img.pix().pixel(x, 1)[3], 100) << x;
      EXPECT_GT(img.pix().pixel(x, 2)[3], 100) << x;
      EXPECT_EQ(img.pix().pixel(x, 3)[3], 0) << x;
    }
    EXPECT_GT(img.pix().pixel(3, 2)[2], img.pix().pixel(3, 2)[0]) << "blue on the right";
    EXPECT_GT(img.pix().pixel(0, 1)[0], img.pix().pixel(0, 1)[2]) << "red on the left";
  }
}

TEST(FeImage, NothingOrASubtreeIsTransparent) {
  prueba::Avisos avisos;
  const auto r = region(0, 0, 3, 3);
  auto sub = std::make_shared<platform::svg::Group>();
  sub->children.push_back(platform::svg::Group{});
  const Image img =
      apply_inner(filtro(r, {primitiva(fl::Image{}, r, "a", kLineal), primitiva(fl::Image{sub}, r)}), {},
                  prueba::ruido(5, 5, 1))
          .value();
  EXPECT_EQ(img.color_space, ColorSpace::SRGB);
  EXPECT_EQ(img.pix().width(), 3u);
  EXPECT_TRUE(prueba::transparente(img.pix()));
  // A subtree is the filter's maker's to draw: the engine says it did not.
  EXPECT_EQ(avisos.textos, std::vector<std::string>(1, "foreign-svg-filtros: feImage con subárbol no se dibuja (ver LEEME.md)"));
  // Bytes that decode to nothing, or declare more pixels than the bound, are not drawn.
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'},
        // A PNG header of 100000 × 100000 pixels (its CRC is not checked before the size).
        std::vector<std::uint8_t>{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 8, 6, 0, 0, 0, 0x6c, 0x0f, 0x6e, 0x15}}) {
    platform::svg::Image im;
    im.data = std::make_shared<const std::vector<std::uint8_t>>(bytes);
    im.width = im.height = 3;
    auto g = std::make_shared<platform::svg::Group>();
    g->children.push_back(im);
    EXPECT_TRUE(prueba::transparente(una(fl::Image{g}, lleno(3, 3)).pix()));
  }
}

TEST(ConvolveMatrix, CapOnKernelCells) {
  const Pixmap fuente = lleno(20, 20, {10, 20, 30, 255});
  fl::ConvolveMatrix m;
  m.columns = 16;
  m.rows = 16;
  m.kernel.assign(256, 0);
  m.kernel[8 * 16 + 8] = 1;
  m.target_x = m.target_y = 8;
  EXPECT_EQ(una(m, fuente).pix(), fuente);  // 256 cells: still run
  m.columns = 17;
  m.kernel.assign(17 * 16, 0);
  EXPECT_TRUE(prueba::transparente(una(m, fuente).pix()));
}

TEST(ColorMatrix, WorksOnStraightColourInTheFrame) {
  // Saturation 0 of a half-transparent pixel: the grey of its straight colour, premultiplied.
  const Pixmap fuente = lleno(1, 1, {100, 0, 0, 128});
  const Image img = una(fl::ColorMatrix{fl::SourceGraphic{}, fl::Saturate{0}}, fuente);
  // Straight red 199: 0.213 × 199 / 255 → 42 on every channel, then × 128 / 255.
  EXPECT_EQ(img.pix().pixel(0, 0), (Px{21, 21, 21, 128}));
}

TEST(Lighting, RegionSizedOutputFromALargerSource) {
  const Pixmap fuente = lleno(9, 7, {0, 0, 0, 255});
  const auto r = region(0, 0, 5, 4);
  fl::DiffuseLighting fe;
  fe.light = fl::DistantLight{0, 90};
  const Image img = apply_inner(filtro(r, {primitiva(fe, r)}), {}, fuente).value();
  ASSERT_EQ(img.pix().width(), 5u);
  for (std::uint32_t x = 0; x < 5; ++x) EXPECT_EQ(img.pix().pixel(x, 1), (Px{255, 255, 255, 255}));
  // The displacement map the same way.
  const Image d = apply_inner(filtro(r, {primitiva(fl::DisplacementMap{fl::SourceGraphic{}, fl::SourceGraphic{}, 0},
                                                   r)}),
                              {}, prueba::ruido(9, 7, 8))
                      .value();
  EXPECT_EQ(d.pix().width(), 5u);
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro
