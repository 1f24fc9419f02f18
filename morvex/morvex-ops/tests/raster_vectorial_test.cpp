#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_core/formas.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_ops/raster_vectorial.hpp"

using namespace morvex_ops;
using namespace morvex_core;
using u8 = std::uint8_t;
using Px = std::array<u8, 4>;

namespace {

Px pixel(const std::vector<u8>& b, std::uint32_t w, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (std::size_t(y) * w + x) * 4;
  return {b[i], b[i + 1], b[i + 2], b[i + 3]};
}

const Color kRojo{255, 0, 0, 255}, kAzul{0, 0, 255, 255};

void anadir_cuadro(ParamsVector& p, float x, float y, float s) {
  p.comandos.insert(p.comandos.end(), {ComandoPath::MoverA{x, y}, ComandoPath::LineaA{x + s, y},
                                       ComandoPath::LineaA{x + s, y + s}, ComandoPath::LineaA{x, y + s},
                                       ComandoPath::Cerrar{}});
}

ParamsVector linea_trazada(std::vector<ComandoPath> cmds, float ancho, std::optional<EstiloTrazo> estilo) {
  ParamsVector p;
  p.comandos = std::move(cmds);
  p.trazo = kRojo;
  p.ancho_trazo = ancho;
  p.estilo = std::move(estilo);
  return p;
}

}  // namespace

TEST(RasterizarVector, SizesAndShapesThatDrawNothing) {
  struct Caso {
    const char* nombre;
    std::vector<ComandoPath> comandos;
    std::uint32_t w, h;
    std::size_t bytes;
  };
  const std::vector<ComandoPath> cuadrado = rectangulo(0, 0, 4, 4, kRojo).comandos;
  const Caso casos[] = {
      {"no commands", {}, 8, 4, 8 * 4 * 4},
      {"a lone move", {ComandoPath::MoverA{1, 1}, ComandoPath::Cerrar{}}, 8, 4, 8 * 4 * 4},
      {"zero width", cuadrado, 0, 4, 0},
      {"zero height", cuadrado, 4, 0, 0},
      {"a side beyond the cap", cuadrado, kLadoMaximo + 1, 1, 0},
      // 20000 × 20000 is within the side cap but over 2^28 pixels: refused before allocating.
      {"too many pixels", cuadrado, 20000, 20000, 0},
      {"sides whose product overflows 32 bits", cuadrado, 0xFFFFFFFFu, 0xFFFFFFFFu, 0},
  };
  for (const auto& c : casos) {
    ParamsVector p;
    p.comandos = c.comandos;
    p.relleno = kRojo;
    const auto out = rasterizar_vector(p, c.w, c.h);
    ASSERT_EQ(out.size(), c.bytes) << c.nombre;
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), std::ptrdiff_t(out.size())) << c.nombre;
  }
}

TEST(RasterizarVector, FillRulesAndStraightAlphaOutput) {
  // Two nested squares with the same winding: even-odd leaves the inner one empty.
  for (auto [regla, dentro] : {std::pair{ReglaRelleno::ParImpar, Px{0, 0, 0, 0}}, {ReglaRelleno::NoCero, kRojo}}) {
    ParamsVector p;
    anadir_cuadro(p, 2, 2, 16);
    anadir_cuadro(p, 6, 6, 8);
    p.relleno = kRojo;
    p.regla = regla;
    const auto out = rasterizar_vector(p, 20, 20);
    EXPECT_EQ(pixel(out, 20, 4, 4), kRojo);
    EXPECT_EQ(pixel(out, 20, 10, 10), dentro);
    EXPECT_EQ(pixel(out, 20, 0, 0), (Px{0, 0, 0, 0}));
  }
  // A translucent fill comes back unpremultiplied with its own colour, also where an edge
  // covers only part of a pixel.
  auto p = rectangulo(0, 0, 5.5f, 4, Color{255, 0, 0, 128});
  const auto out = rasterizar_vector(p, 8, 4);
  EXPECT_EQ(pixel(out, 8, 1, 1), (Px{255, 0, 0, 128}));
  const Px borde = pixel(out, 8, 5, 1);
  EXPECT_NEAR(borde[0], 255, 6);
  EXPECT_NEAR(borde[3], 64, 1);
  EXPECT_EQ(pixel(out, 8, 6, 1), (Px{0, 0, 0, 0}));
}

TEST(RasterizarVector, Gradients) {
  auto con = [](Gradiente g) {
    auto p = rectangulo(0, 0, 100, 100, Color{0, 255, 0, 255});
    p.gradiente = std::move(g);
    return rasterizar_vector(p, 100, 100);
  };
  // The gradient wins over the fill colour and pads beyond its ends.
  auto lin = con(Gradiente::lineal(20, 0, 80, 0, kRojo, kAzul));
  for (std::uint32_t x : {0u, 10u, 19u}) EXPECT_EQ(pixel(lin, 100, x, 50), kRojo) << x;
  for (std::uint32_t x : {81u, 90u, 99u}) EXPECT_EQ(pixel(lin, 100, x, 50), kAzul) << x;
  const Px medio = pixel(lin, 100, 50, 50);
  EXPECT_NEAR(medio[0], 128, 4);
  EXPECT_NEAR(medio[2], 128, 4);
  EXPECT_EQ(medio[1], 0);

  auto rad = con(Gradiente::radial(50, 50, 20, kRojo, kAzul));
  EXPECT_GT(pixel(rad, 100, 50, 50)[0], 240);
  EXPECT_EQ(pixel(rad, 100, 95, 95), kAzul);

  // RadialAfin reads its matrix in SVG matrix() order: x' = a·x + c·y + e. With c = 2 the
  // canvas point (58, 54) is the gradient point (0, 4), close to the red centre; read the
  // other way round it would be (8, −12), beyond the radius and blue.
  Gradiente::RadialAfin af;
  af.cx = 0, af.cy = 0, af.radio = 10;
  af.matriz = {1, 0, 2, 1, 50, 50};
  af.paradas = {{0, kRojo}, {1, kAzul}};
  auto afin = con(af);
  EXPECT_GT(pixel(afin, 100, 58, 54)[0], 120);
  EXPECT_EQ(pixel(afin, 100, 50, 70), kAzul);

  // Gradients the rasteriser cannot use leave the fill out (the colour does not stand in).
  const Px vacio{0, 0, 0, 0};
  Gradiente::Lineal sin_paradas{0, 0, 10, 0, {}};
  EXPECT_EQ(pixel(con(sin_paradas), 100, 50, 50), vacio);
  EXPECT_EQ(pixel(con(Gradiente::radial(50, 50, 0, kRojo, kAzul)), 100, 50, 50), vacio);
  af.matriz = {1, 2, 2, 4, 0, 0};  // singular
  EXPECT_EQ(pixel(con(af), 100, 50, 50), vacio);
  // Offsets outside [0, 1] are clamped, a non-finite one counts as 0.
  Gradiente::Lineal fuera{0, 0, 100, 0, {{-5, kRojo}, {std::numeric_limits<float>::quiet_NaN(), kRojo}, {7, kAzul}}};
  auto f = con(fuera);
  EXPECT_GT(pixel(f, 100, 10, 5)[0], 200);
  EXPECT_GT(pixel(f, 100, 95, 5)[2], 200);
}

TEST(RasterizarVector, StrokeWidthDashesCapsAndJoins) {
  const std::vector<ComandoPath> recta{ComandoPath::MoverA{10, 10}, ComandoPath::LineaA{50, 10}};
  auto alfa = [](const std::vector<u8>& b, std::uint32_t x, std::uint32_t y) { return pixel(b, 60, x, y)[3]; };

  EXPECT_EQ(alfa(rasterizar_vector(linea_trazada(recta, 0, {}), 60, 40), 20, 10), 0) << "width 0 draws nothing";
  auto sin_color = linea_trazada(recta, 4, {});
  sin_color.trazo.reset();
  EXPECT_EQ(alfa(rasterizar_vector(sin_color, 60, 40), 20, 10), 0) << "no stroke colour draws nothing";

  struct Guiones {
    const char* nombre;
    std::vector<float> lista;
    bool hueco_en_17;  // the pixel at x = 17 falls in the first gap of (5, 5)
  };
  const Guiones guiones[] = {
      {"one entry strokes solid", {5}, false},
      {"odd count strokes solid", {5, 5, 5}, false},
      {"a negative entry strokes solid", {5, -5}, false},
      {"a zero sum strokes solid", {0, 0}, false},
      {"infinite entry strokes solid", {5, std::numeric_limits<float>::infinity()}, false},
      {"5 on, 5 off from the first point", {5, 5}, true},
  };
  for (const auto& g : guiones) {
    const auto out = rasterizar_vector(linea_trazada(recta, 2, EstiloTrazo{CapTrazo::Plano, JoinTrazo::Inglete, g.lista}), 60, 40);
    EXPECT_EQ(alfa(out, 12, 10), 255) << g.nombre;
    EXPECT_EQ(alfa(out, 17, 10), g.hueco_en_17 ? 0 : 255) << g.nombre;
    EXPECT_EQ(alfa(out, 22, 10), 255) << g.nombre;
  }

  // Caps beyond the end at (50, 10), width 8; the corner of a right angle at (50, 10) →
  // (50, 30): a miter reaches the outer corner (54, 6), a bevel does not.
  struct Estilo {
    const char* nombre;
    std::optional<EstiloTrazo> estilo;
    bool tapa;       // pixel (52, 10) beyond the end of the straight line
    bool esquina_r;  // pixel (52, 7), outside a bevel
    bool esquina;    // pixel (53, 6) on the miter's tip
  };
  const std::vector<ComandoPath> codo{ComandoPath::MoverA{10, 10}, ComandoPath::LineaA{50, 10},
                                      ComandoPath::LineaA{50, 30}};
  const Estilo estilos[] = {
      {"no style: butt and miter", std::nullopt, false, true, true},
      {"round cap, bevel join", EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {}}, true, false, false},
      {"square cap, round join", EstiloTrazo{CapTrazo::Cuadrado, JoinTrazo::Redondo, {}}, true, true, false},
  };
  for (const auto& e : estilos) {
    const auto r = rasterizar_vector(linea_trazada(recta, 8, e.estilo), 60, 40);
    EXPECT_EQ(alfa(r, 52, 10) > 128, e.tapa) << e.nombre;
    const auto c = rasterizar_vector(linea_trazada(codo, 8, e.estilo), 60, 40);
    EXPECT_EQ(alfa(c, 52, 7) > 128, e.esquina_r) << e.nombre;
    EXPECT_EQ(alfa(c, 53, 6) > 128, e.esquina) << e.nombre;
  }

  // The stroke is drawn over the fill.
  auto p = rectangulo(10, 10, 20, 20, kAzul);
  p.trazo = kRojo;
  p.ancho_trazo = 4;
  const auto out = rasterizar_vector(p, 60, 40);
  EXPECT_EQ(pixel(out, 60, 11, 20), kRojo);
  EXPECT_EQ(pixel(out, 60, 20, 20), kAzul);
}

TEST(Sombra, SilhouetteOffsetAndAlpha) {
  const std::uint32_t w = 20, h = 16;
  std::vector<u8> src(w * h * 4);
  for (std::size_t i = 0; i < src.size(); i += 4) src[i] = 77, src[i + 3] = 255;
  src[3] = 128;  // (0, 0)
  src[(1 * w + 1) * 4 + 3] = 0;

  const Color color{10, 20, 30, 160};
  const auto out = sombra(src, w, h, 8, 8, 0, color);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const Px got = pixel(out, w, x, y);
      if (x < 8 || y < 8) {
        ASSERT_EQ(got, (Px{0, 0, 0, 0})) << x << "," << y;
      } else if (x == 8 && y == 8) {
        ASSERT_EQ(got, (Px{10, 20, 30, 80})) << "128 × 160 / 255 rounds down";
      } else if (x == 9 && y == 9) {
        ASSERT_EQ(got, (Px{10, 20, 30, 0})) << "transparent source keeps the colour";
      } else {
        ASSERT_EQ(got, (Px{10, 20, 30, 160})) << x << "," << y;
      }
    }
  // Negative offsets clear the other edges; offsets beyond the canvas leave nothing.
  const auto neg = sombra(src, w, h, -3, -2, 0, color);
  EXPECT_EQ(pixel(neg, w, w - 3, 0)[3], 0);
  EXPECT_EQ(pixel(neg, w, w - 4, h - 3)[3], 160);
  EXPECT_EQ(pixel(neg, w, 5, h - 2)[3], 0);
  for (auto [dx, dy] : {std::pair{std::int32_t(w), 0}, {0, -std::int32_t(h)},
                        {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min()}}) {
    const auto nada = sombra(src, w, h, dx, dy, 0, color);
    EXPECT_EQ(std::count(nada.begin(), nada.end(), 0), std::ptrdiff_t(nada.size())) << dx << "," << dy;
  }
  EXPECT_TRUE(sombra({}, 0, 0, 8, 8, 8, color).empty());
}

TEST(Sombra, BlurIsTheBlurAdjustmentOfTheSilhouette) {
  const std::uint32_t w = 40, h = 30;
  std::vector<u8> src(w * h * 4);
  for (std::uint32_t y = 5; y < 20; ++y)
    for (std::uint32_t x = 5; x < 25; ++x) src[(y * w + x) * 4 + 3] = 255;
  const Color color{0, 0, 0, 160};
  const auto dura = sombra(src, w, h, 8, 8, 0, color);
  EXPECT_EQ(sombra(src, w, h, 8, 8, 8, color), desenfocar(dura, w, h, 8));
  EXPECT_EQ(sombra(src, w, h, 8, 8, -1, color), dura);
  EXPECT_EQ(sombra(src, w, h, 8, 8, std::numeric_limits<float>::quiet_NaN(), color), dura);
}

// The silhouette over the whole moved canvas and the blur of the whole canvas: what the shadow
// made over its box only must equal, byte for byte, on one thread and on several.
std::vector<u8> sombra_entera(const std::vector<u8>& src, std::uint32_t w, std::uint32_t h, std::int32_t dx,
                              std::int32_t dy, float blur, Color c) {
  std::vector<u8> out(src.size());
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x) {
      const std::int64_t sx = x - dx, sy = y - dy;
      if (sx < 0 || sy < 0 || sx >= w || sy >= h) continue;
      u8* o = &out[std::size_t(y * w + x) * 4];
      o[0] = c[0], o[1] = c[1], o[2] = c[2];
      o[3] = u8(unsigned(src[std::size_t(sy * w + sx) * 4 + 3]) * c[3] / 255);
    }
  return blur > 0 ? desenfocar(out, w, h, blur) : out;
}

TEST(Sombra, BoxOfTheSourceGivesTheWholeCanvasBytes) {
  struct Caso {
    const char* nombre;
    std::uint32_t w, h, x0, y0, x1, y1;  // the opaque-ish box of the source
    std::int32_t dx, dy;
    float blur;
    Color color;
  };
  const Color negra{0, 0, 0, 160};
  const Caso casos[] = {
      {"middle, the editor's shadow", 97, 61, 30, 20, 50, 35, 8, 8, 8, negra},
      {"box at the canvas edges", 83, 57, 0, 0, 83, 10, 8, 8, 8, negra},
      {"moved partly out, negative", 71, 45, 2, 3, 30, 25, -9, -7, 6, negra},
      {"box near the far corner", 64, 64, 55, 58, 64, 64, 3, 2, 10, negra},
      {"wide blur: box passes", 120, 90, 40, 30, 60, 50, 8, 8, 30, negra},
      {"no blur", 50, 40, 10, 10, 20, 20, 8, 8, 0, negra},
      {"coloured shadow", 50, 40, 10, 10, 20, 20, 8, 8, 8, Color{200, 30, 10, 160}},
      {"moved off the canvas", 50, 40, 10, 10, 20, 20, 60, 0, 8, negra},
      {"single pixel, odd size", 33, 17, 16, 8, 17, 9, 1, -1, 5, negra},
  };
  for (const Caso& c : casos) {
    std::vector<u8> src(std::size_t(c.w) * c.h * 4);
    for (std::uint32_t y = c.y0; y < c.y1; ++y)
      for (std::uint32_t x = c.x0; x < c.x1; ++x) {
        u8* p = &src[(std::size_t(y) * c.w + x) * 4];
        p[0] = u8(x * 7), p[1] = u8(y * 3), p[2] = 9, p[3] = u8(40 + (x * 31 + y * 17) % 216);
      }
    const auto esperado = sombra_entera(src, c.w, c.h, c.dx, c.dy, c.blur, c.color);
    for (unsigned hilos : {1u, 5u}) {
      const foreign_svg_filtros::filtro::HilosEnEsteHilo limite(hilos);
      EXPECT_EQ(sombra(src, c.w, c.h, c.dx, c.dy, c.blur, c.color), esperado) << c.nombre << ", " << hilos << " threads";
    }
  }
  // A clear source gives a clear shadow.
  const std::vector<u8> clara(40 * 30 * 4);
  EXPECT_EQ(sombra(clara, 40, 30, 8, 8, 8, negra), clara);
}

TEST(RasterizarVector, HostileShapesStillGiveACanvasSizedBuffer) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Caso {
    const char* nombre;
    ParamsVector forma;
  };
  auto trazada = [&](std::vector<ComandoPath> c, float ancho, std::vector<float> guiones = {}) {
    return linea_trazada(std::move(c), ancho, EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Redondo, std::move(guiones)});
  };
  std::vector<ComandoPath> muchos{ComandoPath::MoverA{0, 0}};
  for (int i = 0; i < 20000; ++i) muchos.push_back(ComandoPath::LineaA{float(i % 97), float(i % 89)});
  const Caso casos[] = {
      {"coordinates far outside", trazada({ComandoPath::MoverA{-3e30f, 5}, ComandoPath::LineaA{3e30f, 20}}, 3)},
      {"a non-finite point", trazada({ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{nan, 20}, ComandoPath::LineaA{inf, 1}}, 3)},
      {"an enormous width", trazada({ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{10, 20}}, 1e30f)},
      {"dashes far finer than a pixel", trazada({ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{1e7f, 1e7f}}, 2, {1e-6f, 1e-6f})},
      {"many segments", trazada(muchos, 1.5f, {0.5f, 0.5f})},
  };
  for (const auto& c : casos) {
    auto f = c.forma;
    f.relleno = kAzul;
    EXPECT_EQ(rasterizar_vector(f, 97, 89).size(), 97u * 89 * 4) << c.nombre;
  }
}

// Only the box a shape can reach is converted; a miter spike, a square cap and a curve's
// bulge must still come out whole. The reference is the same shape with a speck added in the
// top corner, which stretches the reach over the whole canvas; the speck's corner is not compared.
TEST(RasterizarVector, RowsNearTheShapesReachAreKept) {
  const std::uint32_t w = 160, h = 100;
  EstiloTrazo inglete;
  inglete.join = JoinTrazo::Inglete;
  EstiloTrazo cuadrada;
  cuadrada.cap = CapTrazo::Cuadrado;
  struct Caso {
    const char* nombre;
    std::vector<ComandoPath> cmds;
    float ancho;
    std::optional<EstiloTrazo> estilo;
    std::uint32_t sobre;  // something is drawn above this row, past the path's own points
  };
  const Caso casos[] = {
      // 1 / sin(θ/2) ≈ 3.9, just under the miter limit: the tip reaches row 6 from a box at 30.
      {"miter spike", {ComandoPath::MoverA{32, 60}, ComandoPath::LineaA{40, 30}, ComandoPath::LineaA{48, 60}}, 12,
       inglete, 25},
      {"square cap", {ComandoPath::MoverA{80, 45}, ComandoPath::LineaA{80, 70}}, 30, cuadrada, 45},
      {"curve", {ComandoPath::MoverA{100, 50}, ComandoPath::CurvaA{110, 10, 140, 10, 150, 50}}, 4,
       std::nullopt, 40},
      // The same reach sideways: the tip lands near column 9, left of every point of the path.
      {"sideways miter spike", {ComandoPath::MoverA{62, 70}, ComandoPath::LineaA{32, 78}, ComandoPath::LineaA{62, 86}},
       12, inglete, 75},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<ComandoPath> con_mota = c.cmds;
    con_mota.insert(con_mota.end(), {ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{0.5f, 0}});
    const auto solo = rasterizar_vector(linea_trazada(c.cmds, c.ancho, c.estilo), w, h);
    const auto referencia = rasterizar_vector(linea_trazada(con_mota, c.ancho, c.estilo), w, h);
    ASSERT_EQ(solo.size(), std::size_t{w} * h * 4);
    bool algo = false;
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        if (x < 20 && y < 20) continue;
        ASSERT_EQ(pixel(solo, w, x, y), pixel(referencia, w, x, y)) << x << "," << y;
        algo = algo || (y < c.sobre && pixel(solo, w, x, y)[3] != 0);
      }
    EXPECT_TRUE(algo);
  }
}

// Drawing a shape into its own box only is the load path of SVG files; it must give the bytes
// of the canvas-sized drawing, for every kind of paint, at fractional and out-of-canvas
// positions, and touch nothing outside the box.
TEST(RasterizarVector, IntoItsBoxGivesTheCanvasDrawingByteForByte) {
  constexpr std::uint32_t W = 300, H = 200;
  auto forma = [](float x, float y, float s) {
    ParamsVector p;
    anadir_cuadro(p, x, y, s);
    p.comandos.push_back(ComandoPath::MoverA{x + s * 0.2f, y + s * 0.1f});
    p.comandos.push_back(ComandoPath::CurvaA{x + s * 1.3f, y - s * 0.4f, x - s * 0.3f, y + s * 1.5f, x + s * 0.9f, y + s * 0.7f});
    p.comandos.push_back(ComandoPath::Cerrar{});
    p.relleno = Color{20, 200, 90, 180};
    return p;
  };
  const std::vector<Parada> paradas = {{0, {255, 0, 0, 255}}, {0.4f, {0, 255, 0, 120}}, {1, {0, 0, 255, 30}}};
  std::vector<ParamsVector> casos;
  casos.push_back(forma(10.3f, 20.7f, 50));
  {
    ParamsVector p = forma(120.25f, 40.5f, 70.1f);
    p.trazo = Color{0, 0, 0, 200};
    p.ancho_trazo = 7.5f;
    p.estilo = EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Redondo, {6, 3.5f}};
    casos.push_back(p);
  }
  {
    ParamsVector p = forma(200.6f, 110.1f, 80);  // reaches past the canvas's right and bottom
    p.gradiente = Gradiente::Lineal{190, 100, 290, 180, paradas};
    casos.push_back(p);
  }
  {
    ParamsVector p = forma(-30.5f, -20.2f, 90);  // starts before the canvas
    p.gradiente = Gradiente::Radial{10, 15, 60, paradas};
    p.regla = ReglaRelleno::ParImpar;
    casos.push_back(p);
  }
  {
    ParamsVector p = forma(60.4f, 90.9f, 60);
    p.gradiente = Gradiente::RadialAfin{0, 0, 1, {40, 10, -8, 25, 90, 120}, paradas};
    p.trazo = Color{250, 250, 0, 255};
    p.ancho_trazo = 3;
    p.estilo = EstiloTrazo{CapTrazo::Cuadrado, JoinTrazo::Inglete, {}};
    casos.push_back(p);
  }
  {
    // A general gradient reflected, a stroke gradient repeated, a pattern fill and stroke.
    ParamsVector p = forma(150.3f, 20.6f, 90);
    p.gradiente = Gradiente::General{true, 170, 40, 180, 60, 20, {1, 0.3f, -0.2f, 1.5f, 5, -3},
                                     morvex_core::ExtensionGradiente::Reflejar, paradas};
    p.trazo = Color{0, 0, 0, 255};
    p.gradiente_trazo = Gradiente::General{false, 0, 0, 7, 3, 0, {1, 0, 0, 1, 0, 0},
                                           morvex_core::ExtensionGradiente::Repetir, paradas};
    p.ancho_trazo = 6;
    casos.push_back(p);
    ParamsVector q = forma(20.2f, 100.3f, 95);
    morvex_core::Motivo m{7, 5, {1.2f, 0.4f, -0.3f, 0.9f, 2.5f, 1.25f}, 0.8f, {forma(1, 1, 3)}};
    q.relleno.reset();
    q.motivo = m;
    q.motivo_trazo = m;
    q.ancho_trazo = 4;
    casos.push_back(q);
    for (const ParamsVector* x : {&p, &q}) {
      const auto px = rasterizar_vector(*x, W, H);
      std::size_t tinta = 0;
      for (std::size_t k = 3; k < px.size(); k += 4) tinta += px[k] > 0;
      EXPECT_GT(tinta, 2000u) << "the new paints draw";
    }
  }
  casos.push_back(linea_trazada({ComandoPath::MoverA{5.5f, 190.2f}, ComandoPath::LineaA{290.7f, 150.3f}}, 11, std::nullopt));
  casos.push_back(forma(400, 400, 10));  // wholly outside: nothing drawn
  for (std::size_t i = 0; i < casos.size(); ++i) {
    const std::vector<u8> entero = rasterizar_vector(casos[i], W, H);
    std::vector<u8> en_caja(std::size_t(W) * H * 4, 0);
    ASSERT_TRUE(rasterizar_vector_en(casos[i], W, H, en_caja));
    EXPECT_TRUE(entero == en_caja) << "shape " << i;
    // Every pixel the drawing changed lies inside the box.
    const CajaPx c = caja_vector(casos[i], W, H);
    // The premultiplied drawing is of that box, or of an empty one when nothing is drawn.
    const auto d = dibujar_en_caja(casos[i], W, H);
    ASSERT_TRUE(d) << "shape " << i;
    if (c.x1 > c.x0 && c.y1 > c.y0) {
      EXPECT_EQ(d->caja, c) << "shape " << i;
    } else {
      EXPECT_TRUE(d->caja.x1 <= d->caja.x0 || d->caja.y1 <= d->caja.y0) << "shape " << i;
    }
    EXPECT_EQ(d->premultiplicado.size(), std::size_t(d->caja.x1 - d->caja.x0) * (d->caja.y1 - d->caja.y0) * 4);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x)
        if (pixel(entero, W, x, y)[3] != 0) {
          ASSERT_TRUE(x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1) << "shape " << i << " at " << x << "," << y;
        }
  }
  // A buffer of another length is refused and left alone.
  std::vector<u8> corto(16, 7);
  EXPECT_FALSE(rasterizar_vector_en(casos[0], W, H, corto));
  EXPECT_EQ(corto, std::vector<u8>(16, 7));
}
