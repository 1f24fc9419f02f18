#include <gtest/gtest.h>

#include "carga.hpp"
#include "cli.hpp"
#include "vandu_localize/vandu_localize.hpp"

using namespace morvex;
using morvex_core::Capa;

TEST(Informe, ColumnsPaddingAndRounding) {
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
  carga::Cargado c;
  c.lienzo.ancho = 640;
  c.lienzo.alto = 480;
  c.descripcion = "psd · 3 capas";
  Capa a = Capa::raster("fondo", {});
  a.opacidad = 0.5f;
  Capa b = Capa::raster("una capa con un nombre larguísimo de más de 28", {});
  b.visible = false;
  b.modo = morvex_core::ModoFusion::SubExpQuemado;
  b.opacidad = 0.125f;
  Capa d = Capa::raster("ñandú", {});
  d.modo = morvex_core::ModoFusion::Disolver;
  d.opacidad = 0.375f;
  c.lienzo.capas = {a, b, d};
  EXPECT_EQ(cli::informe(c),
            "640×480 · capas: 3 · psd · 3 capas\n"
            "    fondo                        Normal  50%\n"
            "  · una capa con un nombre larguísimo de más de 28 SubExpQuemado  12%\n"
            "    ñandú                        Disolver  38%\n");
}

TEST(AjustarALienzo, ScalesAndCentres) {
  // 100×50 on 400×400: scale 4 to 400×200, centred at y = 100.
  std::vector<std::uint8_t> rojo(100 * 50 * 4);
  for (std::size_t i = 0; i < rojo.size(); i += 4) rojo[i] = 255, rojo[i + 3] = 255;
  auto r = carga::ajustar_a_lienzo(rojo, 100, 50, 400, 400);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 400u * 400 * 4);
  auto alfa = [&](std::size_t x, std::size_t y) { return (*r)[(y * 400 + x) * 4 + 3]; };
  EXPECT_EQ(alfa(200, 99), 0);
  EXPECT_EQ(alfa(200, 100), 255);
  EXPECT_EQ(alfa(200, 299), 255);
  EXPECT_EQ(alfa(200, 300), 0);

  // 3×1 on 2×2: 2×1 at (0, 0).
  std::vector<std::uint8_t> fila(3 * 4, 255);
  auto f = carga::ajustar_a_lienzo(fila, 3, 1, 2, 2);
  ASSERT_TRUE(f);
  EXPECT_EQ((*f)[3], 255);
  EXPECT_EQ((*f)[7], 255);
  EXPECT_EQ((*f)[11], 0);

  EXPECT_EQ(carga::ajustar_a_lienzo(fila, 3, 1, 3, 1), fila);  // same size: unchanged
  EXPECT_FALSE(carga::ajustar_a_lienzo(fila, 4, 1, 2, 2));     // too few bytes
  EXPECT_FALSE(carga::ajustar_a_lienzo(fila, 3, 1, 0, 2));
  EXPECT_FALSE(carga::ajustar_a_lienzo(fila, 3, 1, 40000, 2));
}

TEST(Titulo, LastComponentOrUntitled) {
  ASSERT_TRUE(vandu_localize::set_locale("es-PE"));
  EXPECT_EQ(carga::titulo_de(std::filesystem::path("/a/b/foto.png")), "foto.png");
  EXPECT_EQ(carga::titulo_de(std::nullopt), "sin título");
  EXPECT_EQ(carga::titulo_de(std::filesystem::path("/a/\xff.png")), "sin título");
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  EXPECT_EQ(carga::titulo_de(std::nullopt), "untitled");
}
