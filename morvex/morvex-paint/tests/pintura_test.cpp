#include "morvex_paint/pintura.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "morvex_paint/bandas.hpp"
#include "referencias.hpp"

namespace {

using namespace morvex_paint;

Bytes lleno(std::uint32_t w, std::uint32_t h, std::uint32_t c) { return buffer_relleno(w, h, c); }

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(Reciprocos, DividenExactamenteHasta255PorF) {
  EXPECT_EQ(RECIPROCOS[0], 0u);
  for (std::uint64_t f = 1; f < 256; ++f)
    for (std::uint64_t n = 0; n <= 255 * f; ++n) ASSERT_EQ((n * RECIPROCOS[f]) >> 32, n / f) << n << "/" << f;
}

TEST(SourceOver, ReferenciaSigueLaRegla) {
  struct Caso {
    std::uint32_t base, color, esperado;
  };
  const Caso casos[] = {
      {rgba(1, 2, 3, 4), rgba(9, 9, 9, 0), rgba(1, 2, 3, 4)},               // alpha 0 leaves the pixel
      {rgba(1, 2, 3, 4), rgba(9, 8, 7, 255), rgba(9, 8, 7, 255)},           // opaque stores the colour
      {rgba(0, 0, 0, 0), rgba(200, 100, 50, 128), rgba(200, 100, 50, 128)}, // over transparent
      {rgba(255, 255, 255, 255), rgba(0, 0, 0, 128), rgba(127, 127, 127, 255)},
      {rgba(10, 20, 30, 100), rgba(200, 100, 50, 60), rgba(93, 55, 38, 136)},
  };
  for (const auto& c : casos) {
    Bytes p(4);
    std::memcpy(p.data(), &c.base, 4);
    mezclar_src_over_referencia(p, c.color);
    EXPECT_EQ(pixel(p, 1, 0, 0), c.esperado) << std::hex << c.base << " " << c.color;
  }
  Bytes corto{1, 2, 3};
  mezclar_src_over_referencia(corto, rgba(9, 9, 9, 255));
  EXPECT_EQ(corto, (Bytes{1, 2, 3}));
}

// The disc's centre pixel with full coverage goes through the integer source-over with the
// table; every (a, A) pair and a spread of channel values must match the exact division.
TEST(SourceOver, TablaIgualQueDivisionExacta) {
  const std::uint8_t canales[] = {0, 1, 2, 63, 127, 128, 200, 254, 255};
  for (std::uint32_t a = 0; a < 256; ++a)
    for (std::uint32_t fondo_a = 0; fondo_a < 256; ++fondo_a)
      for (std::uint8_t c : canales)
        for (std::uint8_t fondo_c : canales) {
          const std::uint32_t color = rgba(c, 255 - c, c / 2, a);
          const std::uint32_t base = rgba(fondo_c, c, 255 - fondo_c, fondo_a);
          Bytes rapido(4), exacto(4);
          std::memcpy(rapido.data(), &base, 4);
          std::memcpy(exacto.data(), &base, 4);
          estampar_disco(rapido, 1, 1, 0, 0, 0, color, false, 0.5f, std::nullopt);
          mezclar_src_over_referencia(exacto, color);
          ASSERT_EQ(rapido, exacto) << "a=" << a << " A=" << fondo_a;
        }
}

// The span version must give the reference's bytes for every radius, hardness, colour, erase
// flag and clip, including discs cut by the edges and centres far outside.
TEST(EstamparDisco, IgualQueReferenciaPixelAPixel) {
  std::mt19937 rng(20240611);
  const float durezas[] = {-0.5f, 0.0f, 0.1f, 0.3f, 0.5f, 0.77f, 0.999f, 1.0f, 1.5f, kNaN};
  const std::uint32_t alfas[] = {0, 1, 127, 128, 254, 255};
  for (int iter = 0; iter < 4000; ++iter) {
    const std::uint32_t w = 1 + rng() % 40, h = 1 + rng() % 40;
    const Bytes base = prueba::aleatorios(rng, std::size_t{w} * h * 4);
    const std::int32_t cx = static_cast<std::int32_t>(rng() % (w + 20)) - 10;
    const std::int32_t cy = static_cast<std::int32_t>(rng() % (h + 20)) - 10;
    const std::int32_t r = static_cast<std::int32_t>(rng() % 28) - 2;
    const float dureza = rng() % 4 == 0 ? std::uniform_real_distribution<float>(0, 1)(rng) : durezas[rng() % 10];
    const std::uint32_t color = (rng() & 0xFFFFFF) | (rng() % 2 ? alfas[rng() % 6] : rng() % 256) << 24;
    const bool borrar = rng() % 3 == 0;
    const auto rec = prueba::recorte_aleatorio(rng, w, h);
    Bytes a = base, b = base;
    estampar_disco(a, w, h, cx, cy, r, color, borrar, dureza, rec);
    estampar_disco_referencia(b, w, h, cx, cy, r, color, borrar, dureza, rec);
    ASSERT_EQ(a, b) << "w=" << w << " h=" << h << " c=(" << cx << "," << cy << ") r=" << r << " dureza=" << dureza
                    << " color=" << std::hex << color << " borrar=" << borrar;
  }
}

// Radii whose squared distances are beyond f32's exact integers, and coordinates at the ends of
// i32: the inner bound found by the binary search must still split the row exactly where the
// per-pixel distance test does, and nothing may overflow.
TEST(EstamparDisco, RadiosGrandesYCoordenadasExtremas) {
  struct Caso {
    std::int32_t cx, cy, r;
    float dureza;
  };
  const Caso casos[] = {
      {-4100 + 20, 10, 4100, 0.5f},   {-10000 + 30, 5, 10000, 0.9f}, {-70000 + 40, 20, 70000, 0.99f},
      {20, -70000 + 40, 70000, 0.3f}, {kMin, kMin, kMax, 0.5f},      {kMax, kMax, kMax, 0.999f},
      {kMin, 0, kMax, 1.0f},          {0, kMax, 5, 0.5f},            {kMin, kMax, kMax, 0.0f},
  };
  std::mt19937 rng(7);
  for (const auto& c : casos)
    for (bool borrar : {false, true}) {
      const Bytes base = prueba::aleatorios(rng, 48 * 48 * 4);
      Bytes a = base, b = base;
      estampar_disco(a, 48, 48, c.cx, c.cy, c.r, rgba(10, 200, 30, 170), borrar, c.dureza, std::nullopt);
      estampar_disco_referencia(b, 48, 48, c.cx, c.cy, c.r, rgba(10, 200, 30, 170), borrar, c.dureza, std::nullopt);
      EXPECT_EQ(a, b) << c.cx << "," << c.cy << " r=" << c.r;
    }
}

TEST(EstamparDisco, CasosDelBorde) {
  const std::uint32_t opaco = rgba(200, 100, 50, 255), transp = rgba(0, 0, 0, 0);
  // Radius 0: the centre pixel alone, fully covered, whatever the hardness.
  for (float dureza : {0.0f, 0.2f, 1.0f}) {
    Bytes b = lleno(5, 5, transp);
    estampar_disco(b, 5, 5, 2, 2, 0, opaco, false, dureza, std::nullopt);
    Bytes esperado = lleno(5, 5, transp);
    std::memcpy(esperado.data() + (2 * 5 + 2) * 4, &opaco, 4);
    EXPECT_EQ(b, esperado) << dureza;
  }
  // A negative radius and a transparent colour change nothing.
  for (auto [r, color] : {std::pair{-1, opaco}, std::pair{3, rgba(200, 100, 50, 0)}}) {
    Bytes b = lleno(9, 9, rgba(1, 2, 3, 4));
    estampar_disco(b, 9, 9, 4, 4, r, color, false, 0.5f, std::nullopt);
    EXPECT_EQ(b, lleno(9, 9, rgba(1, 2, 3, 4)));
  }
  // At exactly distance r a soft stamp leaves the pixel, a hard one paints it.
  {
    Bytes suave = lleno(9, 9, transp), duro = lleno(9, 9, transp);
    estampar_disco(suave, 9, 9, 4, 4, 4, opaco, false, 0.5f, std::nullopt);
    estampar_disco(duro, 9, 9, 4, 4, 4, opaco, false, 1.0f, std::nullopt);
    EXPECT_EQ(pixel(suave, 9, 8, 4), transp);
    EXPECT_EQ(pixel(duro, 9, 8, 4), opaco);
    EXPECT_EQ(pixel(suave, 9, 4, 4), opaco);  // inner span: the colour word itself
  }
  // r = 4, hardness 0.5: the pixel at distance 3 has coverage 0.5.
  {
    Bytes b = lleno(9, 9, transp);
    estampar_disco(b, 9, 9, 4, 4, 4, rgba(10, 20, 30, 201), false, 0.5f, std::nullopt);
    EXPECT_EQ(pixel(b, 9, 7, 4), rgba(10, 20, 30, 101));  // round(100.5) away from zero
  }
}

TEST(EstamparDisco, Borrador) {
  Bytes duro = lleno(9, 9, rgba(10, 20, 30, 255));
  estampar_disco(duro, 9, 9, 4, 4, 4, rgba(0, 0, 0, 255), true, 1.0f, std::nullopt);
  EXPECT_EQ(pixel(duro, 9, 4, 4), rgba(10, 20, 30, 0));
  EXPECT_EQ(pixel(duro, 9, 8, 4), rgba(10, 20, 30, 0));
  EXPECT_EQ(pixel(duro, 9, 0, 0), rgba(10, 20, 30, 255));
  // Soft: coverage 0.5 at distance 3 scales alpha by 0.5 and truncates 127.5 to 127.
  Bytes suave = lleno(9, 9, rgba(10, 20, 30, 255));
  estampar_disco(suave, 9, 9, 4, 4, 4, rgba(0, 0, 0, 255), true, 0.5f, std::nullopt);
  EXPECT_EQ(pixel(suave, 9, 7, 4), rgba(10, 20, 30, 127));
  EXPECT_EQ(pixel(suave, 9, 8, 4), rgba(10, 20, 30, 255));
}

TEST(EstamparDisco, LongitudEquivocadaNoToca) {
  for (std::size_t n : {0u, 3u, 99u, 101u}) {
    Bytes b(n, 7);
    estampar_disco(b, 5, 5, 2, 2, 3, rgba(1, 1, 1, 255), false, 1.0f, std::nullopt);
    estampar_disco_referencia(b, 5, 5, 2, 2, 3, rgba(1, 1, 1, 255), false, 1.0f, std::nullopt);
    trazar_linea_pincel(b, 5, 5, 0, 0, 4, 4, 3, rgba(1, 1, 1, 255), false, 1.0f, std::nullopt);
    EXPECT_EQ(b, Bytes(n, 7));
  }
  // Sizes whose product wraps in 64 bits must not pass for a short buffer.
  Bytes b(16, 7);
  estampar_disco(b, 0x80000000u, 0x80000000u, 0, 0, 3, rgba(1, 1, 1, 255), false, 1.0f, std::nullopt);
  EXPECT_EQ(b, Bytes(16, 7));
}

// Stamp positions: round(i / n × d) half away from zero, both ends included.
TEST(TrazarLinea, PosicionesDeLosDiscos) {
  struct Caso {
    std::int32_t x0, y0, x1, y1;
    std::vector<std::pair<int, int>> pintados;
  };
  const Caso casos[] = {
      {0, 0, 4, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
      {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
      {0, 0, 2, 1, {{0, 0}, {1, 1}, {2, 1}}},  // 0.5 rounds away from zero
      {4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}}},  // −0.5 and −1.5 round away too
  };
  for (const auto& c : casos) {
    Bytes b = lleno(6, 3, 0);
    trazar_linea_pincel(b, 6, 3, c.x0, c.y0, c.x1, c.y1, 0, rgba(9, 9, 9, 255), false, 1.0f, std::nullopt);
    Bytes esperado = lleno(6, 3, 0);
    for (auto [x, y] : c.pintados) {
      const std::uint32_t v = rgba(9, 9, 9, 255);
      std::memcpy(esperado.data() + (y * 6 + x) * 4, &v, 4);
    }
    EXPECT_EQ(b, esperado) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
  }
}

TEST(TrazarLinea, SegmentoNuloEstampaDosVeces) {
  Bytes b = lleno(3, 3, 0);
  trazar_linea_pincel(b, 3, 3, 1, 1, 1, 1, 0, rgba(100, 100, 100, 128), false, 1.0f, std::nullopt);
  // 128 over 128: E = ⌊127 × 128 / 255⌋ = 63, alpha 191 (one stamp would leave 128).
  EXPECT_EQ(pixel(b, 3, 1, 1) >> 24, 191u);
}

// Skipping the stamps that cannot reach the area must not drop any that can.
TEST(TrazarLinea, IgualQueEstamparCadaDisco) {
  std::mt19937 rng(99);
  for (int iter = 0; iter < 1500; ++iter) {
    const std::uint32_t w = 1 + rng() % 24, h = 1 + rng() % 24;
    const Bytes base = prueba::aleatorios(rng, std::size_t{w} * h * 4);
    auto coord = [&] { return static_cast<std::int32_t>(rng() % 120) - 50; };
    const std::int32_t x0 = coord(), y0 = coord(), x1 = coord(), y1 = coord();
    const std::int32_t r = static_cast<std::int32_t>(rng() % 8) - 1;
    const float dureza = static_cast<float>(rng() % 5) / 4.0f;
    const std::uint32_t color = rng();
    const bool borrar = rng() % 4 == 0;
    const auto rec = prueba::recorte_aleatorio(rng, w, h);
    Bytes a = base, b = base;
    trazar_linea_pincel(a, w, h, x0, y0, x1, y1, r, color, borrar, dureza, rec);
    const std::int64_t n = std::max<std::int64_t>({1, std::abs(x1 - x0), std::abs(y1 - y0)});
    for (std::int64_t i = 0; i <= n; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(n);
      const auto x = x0 + static_cast<std::int32_t>(std::round(t * static_cast<float>(x1 - x0)));
      const auto y = y0 + static_cast<std::int32_t>(std::round(t * static_cast<float>(y1 - y0)));
      estampar_disco_referencia(b, w, h, x, y, r, color, borrar, dureza, rec);
    }
    ASSERT_EQ(a, b) << x0 << "," << y0 << " -> " << x1 << "," << y1 << " r=" << r;
  }
}

// A segment across the whole i32 range passes through (0, 0): i near 2³¹ lands there in f32 (the
// next positions are 128 or 256 pixels away), and the 2³² stamps elsewhere are not walked one by
// one. A step saturated to i32 before adding it would park the second half of the segment at −1.
TEST(TrazarLinea, ExtremosDeI32) {
  Bytes a = lleno(16, 16, 0), b = lleno(16, 16, 0);
  trazar_linea_pincel(a, 16, 16, kMin, kMin, kMax, kMax, 1, rgba(5, 6, 7, 255), false, 1.0f, std::nullopt);
  estampar_disco(b, 16, 16, 0, 0, 1, rgba(5, 6, 7, 255), false, 1.0f, std::nullopt);
  EXPECT_EQ(a, b);
  Bytes c = lleno(16, 16, 0);
  trazar_linea_pincel(c, 16, 16, kMax, kMin, kMax, kMax, 3, rgba(5, 6, 7, 255), false, 1.0f, std::nullopt);
  EXPECT_EQ(c, lleno(16, 16, 0));
}

Bytes flood_ingenuo(const Bytes& buf, std::uint32_t w, std::uint32_t h, std::uint32_t sx, std::uint32_t sy,
                    std::uint32_t color, std::uint32_t tol, const std::optional<CajaPx>& rec, bool& cambio) {
  std::int64_t x0 = 0, y0 = 0, x1 = w, y1 = h;
  if (rec) {
    x0 = rec->x0;
    y0 = rec->y0;
    x1 = std::min<std::int64_t>(w, rec->x1);
    y1 = std::min<std::int64_t>(h, rec->y1);
  }
  cambio = false;
  Bytes out = buf;
  if (!(sx >= x0 && sx < x1 && sy >= y0 && sy < y1)) return out;
  const std::uint8_t* ref = buf.data() + (std::size_t{sy} * w + sx) * 4;
  const Bytes region = prueba::region_4_vecinos(w, h, x0, y0, x1, y1, sx, sy, [&](std::size_t i) {
    return prueba::distancia(buf.data() + i * 4, ref) <= tol;
  });
  for (std::size_t i = 0; i < region.size(); ++i)
    if (region[i] && std::memcmp(out.data() + i * 4, &color, 4) != 0) {
      std::memcpy(out.data() + i * 4, &color, 4);
      cambio = true;
    }
  return out;
}

TEST(FloodFill, MismaRegionQueLaPilaDeCuatroVecinos) {
  std::mt19937 rng(5);
  for (int iter = 0; iter < 3000; ++iter) {
    const std::uint32_t w = 1 + rng() % 30, h = 1 + rng() % 30;
    const Bytes buf = prueba::paleta(rng, std::size_t{w} * h, 2 + rng() % 4);
    const std::uint32_t sx = rng() % (w + 2), sy = rng() % (h + 2);
    const std::uint32_t tol = rng() % 3 == 0 ? 0 : rng() % 700;
    const auto rec = prueba::recorte_aleatorio(rng, w, h);
    const std::uint32_t color = rng() % 4 == 0 && sx < w && sy < h ? pixel(buf, w, sx, sy) : rng();
    bool cambio;
    const Bytes esperado = flood_ingenuo(buf, w, h, sx, sy, color, tol, rec, cambio);
    const auto got = flood_fill(buf, w, h, sx, sy, color, tol, rec);
    ASSERT_EQ(got.has_value(), cambio) << iter;
    if (got) {
      ASSERT_EQ(*got, esperado) << iter;
    }
  }
}

// Every layout, size, seed, tolerance (none, the noise, past the islands, at and past the
// walls, the largest) and clip, with a fill colour off every pixel and one equal to the ground's
// noiseless colour: the copying form against the plain four-way stack, the in-place form against
// the copying one, and its box against the pixels that changed.
TEST(FloodFill, TablaDeTrazados) {
  using prueba::Trazado;
  const std::uint32_t tolerancias[] = {0, 3, 12, 59, 60, 1020, 0xFFFFFFFFu};
  const std::uint32_t colores[] = {rgba(1, 2, 3, 4), rgba(10, 200, 30, 250)};
  for (const Trazado t : {Trazado::liso, Trazado::anillos, Trazado::peine, Trazado::islas, Trazado::diagonal})
    for (const auto [w, h] : prueba::kTamanosRelleno) {
      const Bytes buf = prueba::trazado_rgba(t, w, h);
      for (const auto& [sx, sy] : prueba::semillas(w, h))
        for (const std::uint32_t tol : tolerancias)
          for (const auto& rec : prueba::recortes(w, h))
            for (const std::uint32_t color : colores) {
              SCOPED_TRACE(testing::Message() << "trazado " << int(t) << " " << w << "x" << h << " semilla " << sx
                                              << "," << sy << " tol " << tol << " recorte " << rec.has_value()
                                              << " color " << color);
              bool cambio;
              const Bytes esperado = flood_ingenuo(buf, w, h, sx, sy, color, tol, rec, cambio);
              const auto got = flood_fill(buf, w, h, sx, sy, color, tol, rec);
              ASSERT_EQ(got.has_value(), cambio);
              if (got) {
                ASSERT_EQ(*got, esperado);
              }
              Bytes en_sitio = buf;
              const auto caja = flood_fill_en_sitio(en_sitio, w, h, sx, sy, color, tol, rec);
              ASSERT_EQ(en_sitio, esperado);
              ASSERT_TRUE(prueba::caja_valida(caja, prueba::caja_distinta(buf, esperado, w, 4), w, h, rec));
            }
    }
}

// Pixels at the largest distances apart (4 × 255 and one or two less), so a tolerance cut short
// of the largest, or a sum that wraps, shows.
TEST(FloodFill, DistanciasExtremas) {
  constexpr std::uint32_t w = 37, h = 3;
  const std::uint32_t valores[] = {0x00000000u, 0xFFFFFFFFu, 0xFEFFFFFFu, 0xFFFFFEFEu, 0x01000000u};
  Bytes buf(std::size_t{w} * h * 4);
  for (std::uint32_t i = 0; i < w * h; ++i) std::memcpy(buf.data() + i * 4, &valores[i * 7 % 5], 4);
  for (const auto& [sx, sy] : prueba::semillas(w, h))
    for (const std::uint32_t tol : {1017u, 1018u, 1019u, 1020u, 1021u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(testing::Message() << "semilla " << sx << "," << sy << " tol " << tol);
      bool cambio;
      const Bytes esperado = flood_ingenuo(buf, w, h, sx, sy, rgba(9, 8, 7, 6), tol, std::nullopt, cambio);
      const auto got = flood_fill(buf, w, h, sx, sy, rgba(9, 8, 7, 6), tol, std::nullopt);
      ASSERT_TRUE(got && cambio);
      ASSERT_EQ(*got, esperado);
    }
}

// The in-place form leaves a buffer it cannot fill as it was and answers nothing.
TEST(FloodFill, EnSitioSinCambioNoToca) {
  const std::uint32_t rojo = rgba(255, 0, 0, 255);
  Bytes b = lleno(4, 4, rojo);
  EXPECT_FALSE(flood_fill_en_sitio(b, 4, 4, 1, 1, rojo, 0, std::nullopt));
  EXPECT_FALSE(flood_fill_en_sitio(b, 4, 4, 4, 0, 0, 0, std::nullopt));
  EXPECT_FALSE(flood_fill_en_sitio(b, 4, 4, 0, 0, 0, 0, CajaPx{1, 1, 3, 3}));
  EXPECT_EQ(b, lleno(4, 4, rojo));
  Bytes corto(63, 7);
  EXPECT_FALSE(flood_fill_en_sitio(corto, 4, 4, 0, 0, 0, 0, std::nullopt));
  EXPECT_EQ(corto, Bytes(63, 7));
}

TEST(FloodFill, CasosDelBorde) {
  const std::uint32_t rojo = rgba(255, 0, 0, 255), azul = rgba(0, 0, 255, 255);
  // Already the fill colour everywhere it reaches: nothing.
  EXPECT_FALSE(flood_fill(lleno(4, 4, rojo), 4, 4, 1, 1, rojo, 0, std::nullopt));
  // Tolerance is inclusive: a pixel exactly at the tolerance joins, one beyond stays.
  Bytes b = lleno(3, 1, rojo);
  const std::uint32_t casi = rgba(250, 0, 0, 255), lejos = rgba(249, 0, 0, 255);
  std::memcpy(b.data() + 4, &casi, 4);
  std::memcpy(b.data() + 8, &lejos, 4);
  EXPECT_EQ(*flood_fill(b, 3, 1, 0, 0, azul, 5, std::nullopt), (Bytes{0, 0, 255, 255, 0, 0, 255, 255, 249, 0, 0, 255}));
  EXPECT_EQ(*flood_fill(b, 3, 1, 0, 0, azul, 0, std::nullopt), (Bytes{0, 0, 255, 255, 250, 0, 0, 255, 249, 0, 0, 255}));
  // A seed outside the buffer, outside the clip, or a clip off the buffer: nothing.
  EXPECT_FALSE(flood_fill(lleno(4, 4, rojo), 4, 4, 4, 0, azul, 0, std::nullopt));
  EXPECT_FALSE(flood_fill(lleno(4, 4, rojo), 4, 4, 0, 0, azul, 0, CajaPx{1, 1, 3, 3}));
  EXPECT_FALSE(flood_fill(lleno(4, 4, rojo), 4, 4, 0, 0, azul, 0, CajaPx{5, 5, 9, 9}));
  // The clip bounds the fill.
  const auto r = flood_fill(lleno(4, 4, rojo), 4, 4, 1, 1, azul, 0, CajaPx{1, 1, 3, 9});
  ASSERT_TRUE(r);
  for (std::uint32_t y = 0; y < 4; ++y)
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(pixel(*r, 4, x, y), x >= 1 && x < 3 && y >= 1 ? azul : rojo);
  // A buffer of the wrong length: nothing.
  EXPECT_FALSE(flood_fill(Bytes(63), 4, 4, 0, 0, azul, 0, std::nullopt));
}

TEST(BufferRelleno, RepiteLaPalabra) {
  EXPECT_EQ(buffer_relleno(2, 1, rgba(1, 2, 3, 4)), (Bytes{1, 2, 3, 4, 1, 2, 3, 4}));
  EXPECT_TRUE(buffer_relleno(0, 7, 1).empty());
  EXPECT_TRUE(buffer_relleno(0xFFFFFFFFu, 0xFFFFFFFFu, 1).empty());
  EXPECT_TRUE(buffer_relleno(1u << 15, (1u << 13) + 1, 1).empty());
}

TEST(Gradiente, DelColorAlTransparente) {
  const Bytes base = lleno(8, 1, rgba(9, 9, 9, 0));
  const Bytes g = rellenar_gradiente(base, 8, 1, 2.0f, 0.5f, 4.0f, 0.5f, rgba(200, 100, 50, 255), std::nullopt);
  // Before the start full colour; t = 0.25 → 191, t = 0.75 → round(63.75) = 64; past the end unchanged.
  const std::uint32_t alfas[] = {255, 255, 191, 64, 0, 0, 0, 0};
  for (std::uint32_t x = 0; x < 8; ++x)
    EXPECT_EQ(pixel(g, 8, x, 0), alfas[x] ? rgba(200, 100, 50, alfas[x]) : rgba(9, 9, 9, 0)) << x;
  // Start and end together: the whole area at the colour's own alpha.
  const Bytes p = rellenar_gradiente(lleno(3, 2, 0), 3, 2, 1.0f, 1.0f, 1.0f, 1.0f, rgba(10, 20, 30, 77), std::nullopt);
  EXPECT_EQ(p, lleno(3, 2, rgba(10, 20, 30, 77)));
  // Clip, and positions that make t NaN (taken as the start).
  const Bytes c = rellenar_gradiente(lleno(3, 2, 0), 3, 2, kNaN, 0.0f, 3.0f, 0.0f, rgba(1, 2, 3, 255), CajaPx{1, 1, 9, 9});
  for (std::uint32_t y = 0; y < 2; ++y)
    for (std::uint32_t x = 0; x < 3; ++x) EXPECT_EQ(pixel(c, 3, x, y), x >= 1 && y >= 1 ? rgba(1, 2, 3, 255) : 0u);
  EXPECT_EQ(rellenar_gradiente(Bytes(5, 1), 3, 2, 0, 0, 1, 1, rgba(1, 2, 3, 255), std::nullopt), Bytes(5, 1));
  // Width 0 with a huge height: an empty buffer, and no walk over the rows.
  EXPECT_EQ(rellenar_gradiente(Bytes{}, 0, 0xFFFFFFFFu, 0, 0, 1, 1, rgba(1, 2, 3, 255), std::nullopt), Bytes{});
}

// The gradient by its rule, pixel by pixel: t from the pixel's centre (0 for a segment without
// length, NaN taken as 0), the alpha (1 − t) × the colour's rounded half away from zero, laid
// with the exactly dividing source-over.
Bytes gradiente_referencia(const Bytes& buf, std::uint32_t w, std::uint32_t h, float x0, float y0, float x1, float y1,
                           std::uint32_t color, const std::optional<CajaPx>& rec) {
  Bytes out = buf;
  const std::uint32_t xa = rec ? rec->x0 : 0, ya = rec ? rec->y0 : 0;
  const std::uint32_t xb = rec ? std::min(rec->x1, w) : w, yb = rec ? std::min(rec->y1, h) : h;
  const float dx = x1 - x0, dy = y1 - y0, l = dx * dx + dy * dy;
  for (std::uint32_t y = ya; y < yb; ++y)
    for (std::uint32_t x = xa; x < xb; ++x) {
      float t = l > 0.0f ? ((static_cast<float>(x) + 0.5f - x0) * dx + (static_cast<float>(y) + 0.5f - y0) * dy) / l
                         : 0.0f;
      t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
      const float a = std::round(std::clamp((1.0f - t) * static_cast<float>(color >> 24), 0.0f, 255.0f));
      mezclar_src_over_referencia(std::span(out.data() + (std::size_t{y} * w + x) * 4, 4),
                                  (color & 0xFFFFFFu) | static_cast<std::uint32_t>(a) << 24);
    }
  return out;
}

// Sizes from one pixel to enough rows for several bands, segments along, across, reversed,
// without length and with NaN ends, clips and alphas: one thread and all of them give the rule's
// bytes, and the in-place form the copying one's.
TEST(Gradiente, UnHiloYVariosComoLaRegla) {
  struct Segmento {
    float x0, y0, x1, y1;
  };
  const Segmento segmentos[] = {{0, 0, 700, 500}, {600, 10, -30, 20}, {5, 5, 5, 5}, {kNaN, 0, 9, 9}, {0, 0, 0, kNaN}};
  const Tamano tamanos[] = {{1, 1}, {1, 700}, {700, 1}, {37, 23}, {613, 431}};
  const std::uint32_t colores[] = {rgba(200, 100, 50, 255), rgba(10, 20, 30, 128), rgba(1, 2, 3, 0)};
  for (const auto [w, h] : tamanos) {
    Bytes base(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = static_cast<std::uint8_t>(i * 37 % 251);
    for (const auto& s : segmentos)
      for (const auto& rec : prueba::recortes(w, h))
        for (const std::uint32_t color : colores) {
          SCOPED_TRACE(testing::Message() << w << "x" << h << " segmento " << s.x0 << "," << s.y0 << " " << s.x1 << ","
                                          << s.y1 << " recorte " << rec.has_value() << " color " << color);
          const Bytes esperado = gradiente_referencia(base, w, h, s.x0, s.y0, s.x1, s.y1, color, rec);
          for (const unsigned hilos : {1u, kMaxHilosBandas}) {
            const HilosEnBandas tope(hilos);
            ASSERT_EQ(rellenar_gradiente(base, w, h, s.x0, s.y0, s.x1, s.y1, color, rec), esperado) << hilos;
            Bytes en_sitio = base;
            rellenar_gradiente_en_sitio(en_sitio, w, h, s.x0, s.y0, s.x1, s.y1, color, rec);
            ASSERT_EQ(en_sitio, esperado) << hilos;
          }
        }
  }
  Bytes corto(5, 1);
  rellenar_gradiente_en_sitio(corto, 3, 2, 0, 0, 1, 1, rgba(1, 2, 3, 255), std::nullopt);
  EXPECT_EQ(corto, Bytes(5, 1));
}

TEST(Rectangulos, RellenarYLimpiar) {
  const std::uint32_t c = rgba(1, 2, 3, 4), fondo = rgba(9, 9, 9, 9);
  struct Caso {
    std::uint32_t l, t, r, b;
    std::uint32_t x0, y0, x1, y1;  // the pixels expected to change
  };
  const Caso casos[] = {
      {1, 1, 3, 2, 1, 1, 3, 2},
      {0, 0, 4, 3, 0, 0, 4, 3},
      {2, 2, 1, 3, 0, 0, 0, 0},         // left ≥ right: unchanged copy
      {3, 1, 100, 100, 3, 1, 4, 3},     // cut to the buffer
      {10, 10, 20, 20, 0, 0, 0, 0},
  };
  for (const auto& k : casos) {
    const Bytes base = lleno(4, 3, fondo);
    const Bytes f = rellenar_rect_en_buffer(base, 4, k.l, k.t, k.r, k.b, c);
    const Bytes z = limpiar_rect_en_buffer(base, 4, k.l, k.t, k.r, k.b);
    for (std::uint32_t y = 0; y < 3; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        const bool dentro = x >= k.x0 && x < k.x1 && y >= k.y0 && y < k.y1;
        EXPECT_EQ(pixel(f, 4, x, y), dentro ? c : fondo);
        EXPECT_EQ(pixel(z, 4, x, y), dentro ? 0u : fondo);
      }
  }
  // No whole number of rows, or no width: unchanged copy.
  EXPECT_EQ(rellenar_rect_en_buffer(Bytes(10, 5), 2, 0, 0, 2, 2, c), Bytes(10, 5));
  EXPECT_EQ(limpiar_rect_en_buffer(Bytes(8, 5), 0, 0, 0, 2, 2), Bytes(8, 5));
}

TEST(BlitAlpha, CasosDelBorde) {
  const Bytes capa = lleno(2, 2, rgba(200, 100, 50, 128));
  // Onto transparent: the overlay's colour with its alpha; onto opaque: alpha 255.
  EXPECT_EQ(blit_alpha_sobre(lleno(2, 2, 0), 2, 2, capa, 2, 2, 0, 0), capa);
  const Bytes o = blit_alpha_sobre(lleno(2, 2, rgba(0, 0, 0, 255)), 2, 2, capa, 2, 2, 0, 0);
  EXPECT_EQ(pixel(o, 2, 1, 1), rgba(100, 50, 25, 255));
  struct Caso {
    std::int32_t dx, dy;
    std::vector<std::pair<int, int>> tocados;
  };
  const Caso casos[] = {
      {-1, -1, {{0, 0}}},
      {2, 1, {{2, 1}, {2, 2}}},
      {3, 0, {}},
      {kMin, kMax, {}},
      {kMax, 0, {}},
  };
  for (const auto& k : casos) {
    const Bytes r = blit_alpha_sobre(lleno(3, 3, 0), 3, 3, capa, 2, 2, k.dx, k.dy);
    Bytes esperado = lleno(3, 3, 0);
    for (auto [x, y] : k.tocados) std::memcpy(esperado.data() + (y * 3 + x) * 4, capa.data(), 4);
    EXPECT_EQ(r, esperado) << k.dx << "," << k.dy;
  }
  // A non-positive overlay size or an overlay of the wrong length: unchanged copy.
  EXPECT_EQ(blit_alpha_sobre(lleno(2, 2, 7), 2, 2, capa, 0, 2, 0, 0), lleno(2, 2, 7));
  EXPECT_EQ(blit_alpha_sobre(lleno(2, 2, 7), 2, 2, capa, -2, -2, 0, 0), lleno(2, 2, 7));
  EXPECT_EQ(blit_alpha_sobre(lleno(2, 2, 7), 2, 2, capa, 3, 2, 0, 0), lleno(2, 2, 7));
  EXPECT_EQ(blit_alpha_sobre(Bytes(15, 7), 2, 2, capa, 2, 2, 0, 0), Bytes(15, 7));
}

}  // namespace
