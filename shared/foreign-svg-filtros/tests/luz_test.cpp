// Diffuse and specular lighting and the light-source transform.
#include <gtest/gtest.h>

#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

fl::DiffuseLighting difusa(fl::LightSource luz) {
  fl::DiffuseLighting fe;
  fe.light = luz;
  return fe;
}

fl::SpecularLighting especular(fl::LightSource luz) {
  fl::SpecularLighting fe;
  fe.light = luz;
  return fe;
}

Pixmap iluminar_difusa(const fl::DiffuseLighting& fe, const Pixmap& in) {
  Pixmap out = lleno(in.width(), in.height());
  lighting::diffuse_lighting(fe, fe.light, RgbaView::of(in), RgbaViewMut::of(out));
  return out;
}

Pixmap iluminar_especular(const fl::SpecularLighting& fe, const Pixmap& in) {
  Pixmap out = lleno(in.width(), in.height());
  lighting::specular_lighting(fe, fe.light, RgbaView::of(in), RgbaViewMut::of(out));
  return out;
}

bool todo(const Pixmap& p, Px c) {
  for (std::uint32_t y = 0; y < p.height(); ++y)
    for (std::uint32_t x = 0; x < p.width(); ++x)
      if (p.pixel(x, y) != c) return false;
  return true;
}

TEST(Lighting, FlatOpaqueInput) {
  const Pixmap plano = lleno(6, 5, {0, 0, 0, 255});
  EXPECT_TRUE(todo(iluminar_difusa(difusa(fl::DistantLight{0, 90}), plano), {255, 255, 255, 255}));
  EXPECT_TRUE(todo(iluminar_difusa(difusa(fl::DistantLight{0, 0}), plano), {0, 0, 0, 255}));
  // H = (0, 0, 2), h = 1.
  EXPECT_TRUE(todo(iluminar_especular(especular(fl::DistantLight{0, 90}), plano), {255, 255, 255, 255}));
  auto coloreada = difusa(fl::DistantLight{0, 90});
  coloreada.lighting_color = {200, 100, 0};
  coloreada.diffuse_constant = 0.5f;
  EXPECT_TRUE(todo(iluminar_difusa(coloreada, plano), {100, 50, 0, 255}));
}

TEST(Lighting, InputsNarrowerThanThreeStayTransparent) {
  for (auto [w, h] : {std::pair{1u, 5u}, std::pair{2u, 5u}, std::pair{5u, 2u}}) {
    const Pixmap in = lleno(w, h, {0, 0, 0, 255});
    EXPECT_TRUE(prueba::transparente(iluminar_difusa(difusa(fl::DistantLight{0, 90}), in)));
    EXPECT_TRUE(prueba::transparente(iluminar_especular(especular(fl::DistantLight{0, 90}), in)));
  }
}

TEST(Lighting, SpotPointingAwayIsBlack) {
  // The light sits above (2, 2) and points up, away from the surface.
  const fl::SpotLight foco{2, 2, 10, 2, 2, 20, 1, std::nullopt};
  const Pixmap plano = lleno(5, 5, {0, 0, 0, 255});
  EXPECT_TRUE(todo(iluminar_difusa(difusa(foco), plano), {0, 0, 0, 255}));
  EXPECT_TRUE(todo(iluminar_especular(especular(foco), plano), {0, 0, 0, 0}));
}

TEST(Lighting, SpotConeHasAHardEdge) {
  // Straight down from (10, 10, 10); a 30° cone reaches tan 30° × 10 ≈ 5.77 pixels.
  const fl::SpotLight foco{10, 10, 10, 10, 10, 0, 1, 30.0f};
  const Pixmap plano = lleno(21, 21, {0, 0, 0, 0});
  const Pixmap out = iluminar_difusa(difusa(foco), plano);
  EXPECT_GT(out.pixel(10, 10)[0], 200);
  EXPECT_GT(out.pixel(15, 10)[0], 100);  // 5 pixels out: inside
  EXPECT_EQ(out.pixel(16, 10), (Px{0, 0, 0, 255}));  // 6 pixels out: outside, black
  EXPECT_EQ(out.pixel(10, 4), (Px{0, 0, 0, 255}));
  // Without the cone the light falls off smoothly instead.
  fl::SpotLight abierto = foco;
  abierto.limiting_cone_angle.reset();
  EXPECT_GT(iluminar_difusa(difusa(abierto), plano).pixel(16, 10)[0], 50);
}

TEST(Lighting, SlopeTiltsTheDiffuseTerm) {
  // Alpha rising to the right: the surface faces left, so a light from the left (azimuth
  // 180°) lights it more than one from the right.
  Pixmap rampa = lleno(8, 3);
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 8; ++x) prueba::poner(rampa, x, y, {0, 0, 0, static_cast<std::uint8_t>(x * 30)});
  auto izquierda = difusa(fl::DistantLight{180, 45});
  auto derecha = difusa(fl::DistantLight{0, 45});
  izquierda.surface_scale = derecha.surface_scale = 5;
  const Px a = iluminar_difusa(izquierda, rampa).pixel(4, 1), b = iluminar_difusa(derecha, rampa).pixel(4, 1);
  EXPECT_GT(a[0], b[0]);
  EXPECT_EQ(a[3], 255);
  // Specular alpha is the largest colour byte.
  auto s = especular(fl::DistantLight{180, 45});
  s.surface_scale = 5;
  s.lighting_color = {40, 200, 90};
  const Px e = iluminar_especular(s, rampa).pixel(4, 1);
  EXPECT_EQ(e[3], std::max({e[0], e[1], e[2]}));
}

TEST(TransformLightSource, MovesPositionsIntoTheRegion) {
  const auto escala = Transform::scale(2, 2);
  const auto punto = std::get<fl::PointLight>(transform_light_source(fl::PointLight{10, 10, 5}, 4, 6, escala));
  EXPECT_FLOAT_EQ(punto.x, 16);
  EXPECT_FLOAT_EQ(punto.y, 14);
  EXPECT_FLOAT_EQ(punto.z, 10);

  const fl::SpotLight foco{1, 2, 3, 4, 5, 6, 7, 8.0f};
  const auto movido = std::get<fl::SpotLight>(transform_light_source(foco, 4, 6, Transform{}));
  EXPECT_EQ(movido, (fl::SpotLight{-3, -4, 3, 0, -1, 6, 7, 8.0f}));

  const fl::DistantLight lejana{30, 40};
  EXPECT_EQ(std::get<fl::DistantLight>(transform_light_source(lejana, 4, 6, escala)), lejana);
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro
