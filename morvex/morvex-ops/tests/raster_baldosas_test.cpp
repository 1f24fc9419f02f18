// A shape drawn by the tiles its ink reaches gives the whole canvas drawing's bytes, and is
// stored as the whole buffer is.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <optional>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "morvex_core/formas.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_core/objeto.hpp"
#include "morvex_ops/pixeles.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "morvex_tiles/almacen.hpp"
#include "platform/pixmap.hpp"

using namespace morvex_ops;
using namespace morvex_core;
using u8 = std::uint8_t;

namespace {

constexpr std::uint32_t kLado = 256;

// The pieces laid out on a clear canvas, straight alpha; each piece checked to lie in one tile
// of the canvas, apart from the others, in the canvas's tile order.
std::vector<u8> por_baldosas(const ParamsVector& f, std::uint32_t w, std::uint32_t h, std::size_t* piezas = nullptr) {
  auto d = dibujar_en_baldosas(f, w, h);
  EXPECT_TRUE(d);
  std::vector<u8> out(std::size_t{w} * h * 4, 0);
  if (!d) return out;
  if (piezas) *piezas = d->size();
  std::size_t antes = 0;
  for (std::size_t i = 0; i < d->size(); ++i) {
    DibujoEnCaja& p = (*d)[i];
    const CajaPx& c = p.caja;
    EXPECT_FALSE(c.vacia());
    EXPECT_TRUE(c.x1 <= w && c.y1 <= h);
    EXPECT_EQ(c.x0 / kLado, (c.x1 - 1) / kLado) << "one tile wide";
    EXPECT_EQ(c.y0 / kLado, (c.y1 - 1) / kLado) << "one tile high";
    const std::size_t baldosa = std::size_t{c.y0 / kLado} * ((w + kLado - 1) / kLado) + c.x0 / kLado;
    EXPECT_TRUE(i == 0 || baldosa >= antes) << "tiles in order";
    antes = baldosa;
    for (std::size_t k = 0; k < i; ++k) EXPECT_TRUE((*d)[k].caja.interseccion(c).vacia()) << "pieces apart";
    EXPECT_EQ(p.premultiplicado.size(), std::size_t{c.ancho()} * c.alto() * 4);
    despremultiplicar(p.premultiplicado, p.premultiplicado);
    for (std::uint32_t y = c.y0; y < c.y1; ++y)
      std::copy_n(p.premultiplicado.data() + std::size_t{y - c.y0} * c.ancho() * 4, std::size_t{c.ancho()} * 4,
                  out.data() + (std::size_t{y} * w + c.x0) * 4);
  }
  return out;
}

std::size_t primera_diferencia(const std::vector<u8>& a, const std::vector<u8>& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return i / 4;
  return std::numeric_limits<std::size_t>::max();
}

// An open polyline through `puntos`, stroked `ancho` wide.
ParamsVector trazada(std::vector<std::array<float, 2>> puntos, float ancho, std::optional<EstiloTrazo> estilo) {
  ParamsVector p;
  for (std::size_t i = 0; i < puntos.size(); ++i)
    if (i == 0)
      p.comandos.push_back(ComandoPath::MoverA{puntos[i][0], puntos[i][1]});
    else
      p.comandos.push_back(ComandoPath::LineaA{puntos[i][0], puntos[i][1]});
  p.trazo = Color{30, 60, 200, 255};
  p.ancho_trazo = ancho;
  p.estilo = std::move(estilo);
  return p;
}

ParamsVector rellena(std::vector<std::array<float, 2>> puntos, Color color) {
  ParamsVector p = trazada(std::move(puntos), 0, std::nullopt);
  p.trazo.reset();
  p.relleno = color;
  return p;
}

void cuadro_en(ParamsVector& p, float x, float y, float w, float h) {
  p.comandos.insert(p.comandos.end(), {ComandoPath::MoverA{x, y}, ComandoPath::LineaA{x + w, y},
                                       ComandoPath::LineaA{x + w, y + h}, ComandoPath::LineaA{x, y + h},
                                       ComandoPath::Cerrar{}});
}

const std::vector<Parada> kParadas{{0, Color{255, 0, 0, 255}}, {0.6f, Color{0, 200, 40, 180}}, {1, Color{0, 0, 255, 255}}};

// Subpaths of random lines, curves, returns to a point and closes, over the canvas and past
// its sides, filled or stroked (or both) with random pens and paints.
ParamsVector aleatoria(unsigned semilla, std::uint32_t w, std::uint32_t h) {
  std::mt19937 rng(semilla);
  auto uni = [&](double a, double b) { return float(std::uniform_real_distribution<double>(a, b)(rng)); };
  auto elegir = [&](int n) { return int(rng() % unsigned(n)); };
  auto punto = [&] { return std::pair{uni(-60, w + 60), uni(-60, h + 60)}; };
  ParamsVector p;
  float cx = 0, cy = 0;
  for (int s = 0, n = 1 + elegir(3); s < n; ++s) {
    auto [x, y] = punto();
    p.comandos.push_back(ComandoPath::MoverA{x, y});
    cx = x, cy = y;
    for (int i = 0, m = 2 + elegir(25); i < m; ++i) {
      switch (elegir(6)) {
        case 0: {
          auto [x1, y1] = punto();
          auto [x2, y2] = punto();
          auto [x3, y3] = punto();
          p.comandos.push_back(ComandoPath::CurvaA{x1, y1, x2, y2, x3, y3});
          cx = x3, cy = y3;
          break;
        }
        case 1: p.comandos.push_back(ComandoPath::LineaA{cx, cy}); break;  // no length
        case 2:
          cx += uni(-40, 40), cy += uni(-300, 300);  // short
          p.comandos.push_back(ComandoPath::LineaA{cx, cy});
          break;
        default: {
          auto [x1, y1] = punto();
          p.comandos.push_back(ComandoPath::LineaA{x1, y1});
          cx = x1, cy = y1;
        }
      }
    }
    if (elegir(2)) p.comandos.push_back(ComandoPath::Cerrar{});
  }
  const int que = elegir(3);  // 0 fill, 1 stroke, 2 both
  if (que != 1) {
    switch (elegir(3)) {
      case 0: p.relleno = Color{u8(rng()), u8(rng()), u8(rng()), u8(40 + rng() % 216)}; break;
      case 1: p.gradiente = Gradiente::Lineal{uni(0, w), uni(0, h), uni(0, w), uni(0, h), kParadas}; break;
      default: p.gradiente = Gradiente::RadialAfin{uni(0, w), uni(0, h), uni(20, 300), {uni(0.5, 2), uni(-0.5, 0.5), uni(-0.5, 0.5), uni(0.5, 2), uni(-50, 50), uni(-50, 50)}, kParadas};
    }
    p.regla = elegir(2) ? ReglaRelleno::ParImpar : ReglaRelleno::NoCero;
  }
  if (que != 0) {
    p.trazo = Color{u8(rng()), u8(rng()), u8(rng()), u8(60 + rng() % 196)};
    p.ancho_trazo = uni(0.5, 24);
    EstiloTrazo e{CapTrazo(elegir(3)), JoinTrazo(elegir(3)), {}};
    if (elegir(3) == 0) e.guiones = {uni(1, 40), uni(1, 30)};
    p.estilo = e;
  }
  return p;
}

}  // namespace

TEST(DibujarEnBaldosas, ShapesAndRandomPathsGiveTheWholeDrawingByteForByte) {
  // 700 × 600 spans tiles of every kind (inner, last column, last row, corner), and the whole
  // drawing of a shape over most of it is drawn in bands of rows on several threads.
  constexpr std::uint32_t W = 700, H = 600;
  std::vector<ParamsVector> casos;
  {
    ParamsVector p = rectangulo(10.5f, 20.25f, 650, 560, Color{20, 120, 220, 200});  // inner tiles by their inside
    casos.push_back(p);
    p.comandos.clear();
    cuadro_en(p, 30, 30, 640, 540);
    cuadro_en(p, 60, 60, 580, 480);  // the same winding: a hole under even-odd only
    p.regla = ReglaRelleno::ParImpar;
    casos.push_back(p);
    p.regla = ReglaRelleno::NoCero;
    casos.push_back(p);
  }
  {
    ParamsVector p = rectangulo(-100, -100, 900, 800, Color{0, 0, 0, 255});  // past every side
    p.gradiente = Gradiente::Radial{350, 300, 400, kParadas};
    casos.push_back(p);
  }
  // Open polylines filled: their closing line bounds the fill.
  casos.push_back(rellena({{5, 5}, {690, 300}, {20, 590}}, Color{200, 10, 10, 255}));
  // Long thin strokes across the canvas: a diagonal, a zigzag with mitres, a dashed curve.
  casos.push_back(trazada({{0, 0}, {700, 600}}, 3, std::nullopt));
  {
    ParamsVector p = trazada({{10, 590}, {200, 10}, {390, 590}, {580, 10}, {690, 590}}, 9, std::nullopt);
    casos.push_back(p);
    p.estilo = EstiloTrazo{CapTrazo::Cuadrado, JoinTrazo::Inglete, {}};
    p.ancho_trazo = 14;
    casos.push_back(p);
    p.estilo = EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {25, 12}};
    casos.push_back(p);
  }
  {
    ParamsVector p;
    p.comandos = {ComandoPath::MoverA{-30, 300}, ComandoPath::CurvaA{200, -400, 500, 1000, 730, 310}};
    p.trazo = Color{10, 90, 30, 255};
    p.ancho_trazo = 5;
    p.estilo = EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Redondo, {3, 7}};
    casos.push_back(p);
  }
  {
    // A dot: a subpath of one point closed, with round caps.
    ParamsVector p;
    p.comandos = {ComandoPath::MoverA{300, 300}, ComandoPath::LineaA{300, 300}, ComandoPath::MoverA{512, 256},
                  ComandoPath::Cerrar{}};
    p.trazo = Color{0, 0, 0, 255};
    p.ancho_trazo = 12;
    p.estilo = EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Redondo, {}};
    casos.push_back(p);
  }
  {
    // Far and broken points: every tile is drawn, as the box would be.
    ParamsVector p = trazada({{-1e7f, 300}, {1e7f, 310}}, 4, std::nullopt);
    casos.push_back(p);
    p = trazada({{10, 10}, {std::numeric_limits<float>::quiet_NaN(), 50}, {600, 500}}, 4, std::nullopt);
    casos.push_back(p);
  }
  casos.push_back(rectangulo(900, 900, 40, 40, Color{1, 2, 3, 255}));  // wholly outside
  for (unsigned s = 1; s <= 60; ++s) casos.push_back(aleatoria(s, W, H));
  for (std::size_t i = 0; i < casos.size(); ++i) {
    // Solid paints: the canvas drawing on one thread (the rasteriser's own bands may round a
    // few pixels of some random paths a level apart, whatever draws them). Gradients: drawn
    // over the shape's box, as before.
    std::vector<u8> entero(std::size_t{W} * H * 4, 0);
    if (casos[i].gradiente || casos[i].gradiente_trazo) {
      ASSERT_TRUE(rasterizar_vector_en(casos[i], W, H, entero));
    } else {
      const platform::pixmap::DrawThreads un_hilo(1);
      entero = rasterizar_vector(casos[i], W, H);
    }
    const std::vector<u8> teselas = por_baldosas(casos[i], W, H);
    const std::size_t en = primera_diferencia(entero, teselas);
    EXPECT_EQ(en, std::numeric_limits<std::size_t>::max())
        << "shape " << i << " differs first at (" << en % W << ", " << en / W << "): alpha "
        << (en < entero.size() / 4 ? int(entero[en * 4 + 3]) : -1) << " drawn whole, "
        << (en < teselas.size() / 4 ? int(teselas[en * 4 + 3]) : -1) << " by tiles";
  }
}

// A page-spanning stroke costs the tiles it crosses: a diagonal of a 2560² canvas (100 tiles in
// its box) is drawn in at most three tiles of each row, and a horizontal line in one row.
TEST(DibujarEnBaldosas, AThinShapeIsDrawnInTheTilesItCrosses) {
  constexpr std::uint32_t W = 2560, H = 2560;
  struct Caso {
    ParamsVector forma;
    std::size_t max_piezas;
  };
  const Caso casos[] = {
      {trazada({{5, 5}, {2555, 2555}}, 3, std::nullopt), 30},
      {trazada({{0, 1000}, {2560, 1000}}, 6, std::nullopt), 10},
  };
  for (const Caso& c : casos) {
    std::size_t piezas = 0;
    const std::vector<u8> teselas = por_baldosas(c.forma, W, H, &piezas);
    EXPECT_LE(piezas, c.max_piezas);
    EXPECT_GE(piezas, c.max_piezas / 3);
    EXPECT_EQ(primera_diferencia(rasterizar_vector(c.forma, W, H), teselas), std::numeric_limits<std::size_t>::max());
  }
}

// The drawing of one shape does not depend on what was drawn before it on the thread (the
// drawings' scratch is kept from one to the next), nor on the threads its rows are drawn on.
TEST(DibujarEnBaldosas, AShapeDrawsTheSameAfterAnyOther) {
  constexpr std::uint32_t W = 1500, H = 1300;
  std::vector<ParamsVector> formas;
  for (unsigned s = 200; s < 212; ++s) formas.push_back(aleatoria(s, W, H));
  formas.push_back(trazada({{0, 0}, {1500, 1300}}, 30, std::nullopt));
  std::vector<std::vector<u8>> primera;
  for (const ParamsVector& f : formas) primera.push_back(por_baldosas(f, W, H));
  for (std::size_t i = formas.size(); i-- > 0;) EXPECT_TRUE(por_baldosas(formas[i], W, H) == primera[i]) << i;
}

TEST(InsertarVector, StoresTheWholeBuffersHashAndBytesByItsTiles) {
  constexpr std::uint32_t W = 900, H = 700;
  Lienzo l;
  l.ancho = W;
  l.alto = H;
  morvex_tiles::AlmacenEnMemoria almacen;
  const ParamsVector diagonal = trazada({{0, 690}, {895, 3}}, 7, std::nullopt);
  // Not tiled yet: nothing can be stored by tiles.
  EXPECT_FALSE(insertar_vector(diagonal, almacen, W, H));
  almacen.preparar(l, {});
  std::vector<ParamsVector> casos{diagonal, rectangulo(100, 100, 500, 400, Color{9, 8, 7, 255}), ParamsVector{},
                                  rectangulo(2000, 0, 10, 10, Color{9, 8, 7, 255})};
  for (unsigned s = 100; s < 110; ++s) casos.push_back(aleatoria(s, W, H));
  for (std::size_t i = 0; i < casos.size(); ++i) {
    std::vector<u8> entero = rasterizar_vector(casos[i], W, H);
    const Digest esperado = hash_bytes(entero);
    const auto h = insertar_vector(casos[i], almacen, W, H);
    ASSERT_TRUE(h) << i;
    EXPECT_EQ(*h, esperado) << i;
    const auto leido = almacen.traer(*h);
    ASSERT_TRUE(leido) << i;
    EXPECT_TRUE(std::equal(leido->begin(), leido->end(), entero.begin(), entero.end())) << i;
  }
}
