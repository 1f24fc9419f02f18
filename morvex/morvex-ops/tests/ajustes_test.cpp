/*
 * Checks the pixel adjustments, the boolean combination of two buffers, the filters and the error
 * texts. Inputs are small hand-written pixels or seeded noise, passed as straight-alpha RGBA
 * bytes. Expected bytes come either from a table or from a simpler route to the same picture:
 * blurs are compared with premultiply, blur, unpremultiply over the whole canvas, and
 * filtrar_madre with aplicar_filtro on the whole buffer. Those comparisons are byte for byte, so a
 * change in rounding on one route alone breaks them.
 */
#include "morvex_ops/ajustes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_ops/pixeles.hpp"

using namespace morvex_ops;
using morvex_core::OpBooleano;
using morvex_core::OpLocal;
using u8 = std::uint8_t;
namespace fm = morvex_core::filtro;

namespace {

// The standard fixes mt19937's sequence, so a seed gives the same bytes on every platform. Alpha
// is random too, which makes most pixels partly transparent.
std::vector<u8> aleatorio(std::uint32_t w, std::uint32_t h, unsigned semilla) {
  std::mt19937 rng(semilla);
  std::vector<u8> v(std::size_t(w) * h * 4);
  for (auto& b : v) b = u8(rng());
  return v;
}

std::vector<u8> pixeles(std::initializer_list<std::array<u8, 4>> ps) {
  std::vector<u8> v;
  for (const auto& p : ps) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Unwraps the result for tests that expect success. ADD_FAILURE does not stop the test, so a
// failed operation yields an empty vector; callers that index the result in a loop assert its size
// first.
std::vector<u8> op(const OpLocal& o, const std::vector<u8>& v, std::uint32_t w, std::uint32_t h) {
  auto r = aplicar_op_local(o, v, w, h);
  if (!r) {
    ADD_FAILURE() << r.error().mensaje();
    return {};
  }
  return *r;
}

// The samples shared by the tests that loop over adjustments. A new adjustment gets none of those
// checks until it is listed here.
const std::vector<OpLocal>& todas() {
  static const std::vector<OpLocal> ops = {
      OpLocal::Invertir{},        OpLocal::Brillo{0.2f},       OpLocal::Contraste{1.5f},
      OpLocal::Niveles{0.1f, 0.9f, 1.2f}, OpLocal::Blur{3},   OpLocal::Opacidad{0.5f},
      OpLocal::Saturacion{1.7f},  OpLocal::Tonalidad{45},      OpLocal::EspejarH{},
      OpLocal::EspejarV{},        OpLocal::Curvas{{{0, 0}, {0.5f, 0.7f}, {1, 1}}},
  };
  return ops;
}

// Leaves the result unnamed and linear RGB off; tests that need either set it on the returned
// copy.
fm::Primitiva prim(fm::Clase c) { return fm::Primitiva{std::nullopt, "", false, std::move(c)}; }
const fm::Entrada kFuente = fm::Entrada::FuenteGrafica{};

}  // namespace

// What an adjustment's reach says holds of what it makes: one painted pixel over a clear canvas
// changes nothing beyond the reach around it (a mirror's: around its mirror image), and an
// adjustment said to keep clear pixels clear leaves them so there.
TEST(AlcanceLocal, NothingChangesBeyondTheReach) {
  constexpr std::uint32_t W = 96, H = 80, X = 20, Y = 30;
  std::vector<OpLocal> ops = todas();
  ops.push_back(OpLocal::Blur{0});
  ops.push_back(OpLocal::Blur{12});
  ops.push_back(OpLocal::Blur{400});
  std::vector<u8> uno(std::size_t{W} * H * 4, 0);
  const std::array<u8, 4> color{200, 90, 40, 255};
  std::copy(color.begin(), color.end(), uno.begin() + (std::size_t{Y} * W + X) * 4);
  for (const OpLocal& o : ops) {
    const Alcance a = alcance_local(o);
    const auto* b = std::get_if<OpLocal::Blur>(&o);
    // At this radius the reach must be absent, meaning unbounded, so there is no box to test
    // against.
    if (b && b->valor >= 400) {
      EXPECT_FALSE(a.radio) << "a blur of box passes reads every pixel";
      continue;
    }
    ASSERT_TRUE(a.radio) << o.index();
    EXPECT_EQ(a.espejo_h, std::holds_alternative<OpLocal::EspejarH>(o));
    EXPECT_EQ(a.espejo_v, std::holds_alternative<OpLocal::EspejarV>(o));
    const auto hecho = op(o, uno, W, H);
    ASSERT_EQ(hecho.size(), uno.size());
    // The painted pixel (20, 30) is expected at x = 96 - 1 - 20 = 75 after a horizontal mirror, or
    // at y = 80 - 1 - 30 = 49 after a vertical one.
    const std::uint32_t cx = a.espejo_h ? W - 1 - X : X, cy = a.espejo_v ? H - 1 - Y : Y;
    const std::uint32_t r = *a.radio;
    bool claro_fuera = true, movido_fuera = false;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        // Written with additions because the coordinates are unsigned: with cx = 20 and r = 25, cx
        // - r would wrap to a huge number and the box would come out empty.
        const bool dentro = x + r >= cx && x <= cx + r && y + r >= cy && y <= cy + r;
        if (dentro) continue;
        const std::size_t i = (std::size_t{y} * W + x) * 4;
        const bool claro = hecho[i + 3] == 0 && hecho[i] == 0 && hecho[i + 1] == 0 && hecho[i + 2] == 0;
        claro_fuera = claro_fuera && claro;
        // Beyond the reach every pixel is what the operation makes of a clear one.
        movido_fuera = movido_fuera || !std::equal(hecho.begin() + i, hecho.begin() + i + 4, hecho.begin());
      }
    if (a.claro_da_claro) {
      EXPECT_TRUE(claro_fuera) << o.index();
    }
    if (!(a.espejo_h || a.espejo_v)) {
      EXPECT_FALSE(movido_fuera) << o.index();
    }
  }
  // Pins one adjustment on each side. If the flag were false for all of them, the check in the
  // loop would be skipped and prove nothing.
  EXPECT_TRUE(alcance_local(OpLocal::Blur{3}).claro_da_claro);
  EXPECT_FALSE(alcance_local(OpLocal::Invertir{}).claro_da_claro);
}

// A 4 × 3 canvas needs 4 × 3 × 4 = 48 bytes and the buffer has 44; the error carries the expected
// size first, then the actual one. A zero height alone is enough to mean no pixels.
TEST(AplicarOpLocal, RefusesABufferOfTheWrongSizeAndAnswersEmptyForNoPixels) {
  const std::vector<u8> v(44);
  for (const auto& o : todas()) {
    EXPECT_EQ(aplicar_op_local(o, v, 4, 3).error(), (Error{Error::TamanioRgba{48, 44}})) << o.index();
    EXPECT_EQ(op(o, {}, 0, 0), std::vector<u8>{}) << o.index();
    EXPECT_EQ(op(o, {}, 7, 0), std::vector<u8>{}) << o.index();
  }
  // The product is taken in 64 bits: 2^16 × 4 × 2^16 does not wrap to 0.
  EXPECT_EQ(aplicar_op_local(OpLocal::Invertir{}, {}, 65536, 65536).error(),
            (Error{Error::TamanioRgba{std::uint64_t{1} << 34, 0}}));
}

TEST(AplicarOpLocal, AlphaIsKeptByEveryCaseButOpacityAndBlur) {
  const auto v = aleatorio(9, 7, 1);
  for (const auto& o : todas()) {
    const bool cambia_alfa = std::holds_alternative<OpLocal::Opacidad>(o) || std::holds_alternative<OpLocal::Blur>(o);
    const bool espejo = std::holds_alternative<OpLocal::EspejarH>(o) || std::holds_alternative<OpLocal::EspejarV>(o);
    // Mirrors keep each alpha value but move it to another pixel, so comparing at the same index
    // would fail.
    if (cambia_alfa || espejo) continue;
    const auto r = op(o, v, 9, 7);
    ASSERT_EQ(r.size(), v.size());
    for (std::size_t i = 3; i < v.size(); i += 4) ASSERT_EQ(r[i], v[i]) << o.index() << " at " << i;
  }
}

TEST(AplicarOpLocal, InvolutionsGiveTheInputBack) {
  const auto v = aleatorio(5, 4, 2);
  for (const OpLocal& o : {OpLocal{OpLocal::Invertir{}}, OpLocal{OpLocal::EspejarH{}}, OpLocal{OpLocal::EspejarV{}}}) {
    const auto una = op(o, v, 5, 4);
    // Without this, an operation that did nothing would pass the check below.
    EXPECT_NE(una, v) << o.index();
    EXPECT_EQ(op(o, una, 5, 4), v) << o.index();
  }
}

TEST(AplicarOpLocal, MirrorsMovePixelsAcrossTheMiddle) {
  // 3 × 2: a b c / d e f.
  const std::array<u8, 4> a{1, 1, 1, 1}, b{2, 2, 2, 2}, c{3, 3, 3, 3}, d{4, 4, 4, 4}, e{5, 5, 5, 5}, f{6, 6, 6, 6};
  const auto v = pixeles({a, b, c, d, e, f});
  EXPECT_EQ(op(OpLocal::EspejarH{}, v, 3, 2), pixeles({c, b, a, f, e, d}));
  EXPECT_EQ(op(OpLocal::EspejarV{}, v, 3, 2), pixeles({d, e, f, a, b, c}));
}

TEST(AplicarOpLocal, ColourValues) {
  struct Caso {
    const char* nombre;
    OpLocal op;
    std::array<u8, 4> entrada, salida;
  };
  // Alpha differs from 255 in many rows to show it passes through. Brightness 0.2 adds 51, so 250
  // is held at 255. Contrast 0 gives 127.5, rounded to 128. With both levels at 0.2, which is 51
  // of 255, 51 goes to 0 and 52 to 255: the threshold itself counts as dark. Gamma 2 takes the
  // square root: 64 / 255 is about 0.251, its root 0.501, hence 128. Opacity 4 would make alpha
  // 400 and is held at 255. Hue -90 equals 270, which turns red into (128, 0, 255).
  const std::vector<Caso> casos = {
      {"invert", OpLocal::Invertir{}, {0, 100, 255, 7}, {255, 155, 0, 7}},
      {"brightness 0", OpLocal::Brillo{0}, {3, 100, 254, 9}, {3, 100, 254, 9}},
      {"brightness", OpLocal::Brillo{0.2f}, {0, 100, 250, 9}, {51, 151, 255, 9}},
      {"contrast 1", OpLocal::Contraste{1}, {3, 100, 254, 9}, {3, 100, 254, 9}},
      {"contrast 0 is mid-grey", OpLocal::Contraste{0}, {3, 100, 254, 9}, {128, 128, 128, 9}},
      {"levels with no range", OpLocal::Niveles{0.2f, 0.2f, 1}, {51, 52, 0, 255}, {0, 255, 0, 255}},
      {"levels, gamma 0 is linear", OpLocal::Niveles{0, 1, 0}, {51, 52, 200, 255}, {51, 52, 200, 255}},
      {"levels, gamma 2", OpLocal::Niveles{0, 1, 2}, {64, 0, 255, 255}, {128, 0, 255, 255}},
      {"opacity halves alpha", OpLocal::Opacidad{0.5f}, {10, 20, 30, 100}, {10, 20, 30, 50}},
      {"opacity clamps", OpLocal::Opacidad{4}, {10, 20, 30, 100}, {10, 20, 30, 255}},
      {"saturation 0 is grey", OpLocal::Saturacion{0}, {200, 100, 0, 255}, {100, 100, 100, 255}},
      {"grey stays grey", OpLocal::Saturacion{3}, {90, 90, 90, 255}, {90, 90, 90, 255}},
      {"hue +120", OpLocal::Tonalidad{120}, {255, 0, 0, 255}, {0, 255, 0, 255}},
      {"hue -90 wraps", OpLocal::Tonalidad{-90}, {255, 0, 0, 255}, {128, 0, 255, 255}},
      {"hue 360", OpLocal::Tonalidad{360}, {255, 0, 0, 255}, {255, 0, 0, 255}},
      {"identity curve", OpLocal::curvas_identidad(), {0, 77, 255, 3}, {0, 77, 255, 3}},
  };
  for (const auto& c : casos) {
    const std::vector<u8> v(c.entrada.begin(), c.entrada.end());
    EXPECT_EQ(op(c.op, v, 1, 1), std::vector<u8>(c.salida.begin(), c.salida.end())) << c.nombre;
  }
}

TEST(AplicarOpLocal, BlurOfRadiusZeroStillSoftens) {
  std::vector<u8> v(5 * 5 * 4, 0);
  for (int k = 0; k < 4; ++k) v[(2 * 5 + 2) * 4 + k] = 255;
  const auto r = op(OpLocal::Blur{0}, v, 5, 5);
  // Radius 0 is not the identity: the centre loses some alpha, and its left neighbour gains some.
  EXPECT_LT(r[(2 * 5 + 2) * 4 + 3], 255);
  EXPECT_GT(r[(2 * 5 + 1) * 4 + 3], 0);
  // The white point softens as white: its colour is blurred premultiplied, as its alpha is.
  EXPECT_EQ(r[(2 * 5 + 1) * 4 + 0], 255);
  std::vector<u8> pre(v.size());
  premultiplicar(v, pre);
  // desenfocar works on the bytes as given, so the conversions around it are the caller's job. The
  // second one runs in place, with the same buffer as input and output.
  auto esperado = desenfocar(pre, 5, 5, 0);
  despremultiplicar(esperado, esperado);
  EXPECT_EQ(r, esperado);
}

// A shape on a transparent layer keeps its colour out to its softened edge: its transparent
// (0, 0, 0, 0) surroundings add coverage, never black. An opaque layer blurs as before.
TEST(AplicarOpLocal, BlurAddsNoDarkFringe) {
  constexpr std::uint32_t W = 24, H = 1;
  std::vector<u8> v(W * 4, 0);
  for (std::uint32_t x = 8; x < 16; ++x) {
    const u8 px[4] = {40, 200, 120, 255};
    std::copy(px, px + 4, v.begin() + x * 4);
  }
  const auto r = op(OpLocal::Blur{6}, v, W, H);
  for (std::uint32_t x = 0; x < W; ++x) {
    // Premultiplied bytes hold a faint pixel's colour coarsely; a fringe would halve it.
    if (r[x * 4 + 3] < 32) continue;
    EXPECT_NEAR(r[x * 4 + 0], 40, 6) << x;
    EXPECT_NEAR(r[x * 4 + 1], 200, 6) << x;
    EXPECT_NEAR(r[x * 4 + 2], 120, 6) << x;
  }
  // Pixel 6 lies two to the left of the shape, which starts at 8. Partial alpha there proves that
  // the blur reached outside it; an unblurred result would pass the colour checks.
  EXPECT_LT(r[6 * 4 + 3], 255);
  EXPECT_GT(r[6 * 4 + 3], 0);

  std::vector<u8> opaca(W * 4 * 3);
  for (std::size_t i = 0; i < opaca.size(); ++i) opaca[i] = i % 4 == 3 ? 255 : u8(i * 37);
  // With alpha 255 throughout, premultiplying changes nothing, so the plain blur of the same bytes
  // is the expected result.
  EXPECT_EQ(op(OpLocal::Blur{3}, opaca, W, 3), desenfocar(opaca, W, 3, 3));
}

// A blur of a layer visible in part is made over the visible box grown by the kernel's reach:
// the bytes must be the whole canvas's premultiplied blur, at the canvas edges too, for the
// sampled kernel (bounded) and the box passes (whole canvas), on one thread and on several.
TEST(AplicarOpLocal, BlurOfAPartlyVisibleLayerIsTheWholeCanvasBlur) {
  struct Caso {
    const char* nombre;
    std::uint32_t w, h, x0, y0, x1, y1;  // the visible box
    float radio;
  };
  const Caso casos[] = {
      {"middle", 301, 217, 120, 80, 170, 131, 8},      {"touching the left and top", 97, 61, 0, 0, 30, 20, 5},
      {"far corner", 64, 64, 55, 58, 64, 64, 3},       {"one pixel, radius 0", 33, 17, 16, 8, 17, 9, 0},
      {"widest sampled kernel", 211, 190, 90, 90, 100, 95, 21}, {"box passes", 230, 150, 100, 60, 120, 80, 80},
      {"nothing visible", 40, 30, 0, 0, 0, 0, 8},
  };
  for (const Caso& c : casos) {
    const auto ruido = aleatorio(c.w, c.h, c.w + c.h);
    std::vector<u8> v(std::size_t(c.w) * c.h * 4);
    // Only red gets noise here and alpha stays 0, so the pixel is invisible yet not zero. A blur
    // that failed to drop this colour would differ from the expected bytes.
    for (std::size_t i = 0; i < v.size(); i += 4) v[i] = ruido[i];  // colour under clear pixels
    // The box is half open: x1 and y1 are excluded, so 16 to 17 is one column and 0 to 0 is
    // nothing.
    for (std::uint32_t y = c.y0; y < c.y1; ++y)
      for (std::uint32_t x = c.x0; x < c.x1; ++x)
        for (std::size_t k = 0; k < 4; ++k) v[(std::size_t(y) * c.w + x) * 4 + k] = ruido[(std::size_t(y) * c.w + x) * 4 + k];
    std::vector<u8> pre(v.size());
    premultiplicar(v, pre);
    auto esperado = desenfocar(pre, c.w, c.h, c.radio);
    despremultiplicar(esperado, esperado);
    for (unsigned hilos : {1u, 5u}) {
      // Needs a name: an unnamed temporary would be destroyed at the end of its own statement,
      // before the blur runs.
      const foreign_svg_filtros::filtro::HilosEnEsteHilo limite(hilos);
      EXPECT_EQ(op(OpLocal::Blur{c.radio}, v, c.w, c.h), esperado) << c.nombre << ", " << hilos << " threads";
    }
  }
}

TEST(Booleano, CombinesAlphaAndColourPerPixel) {
  struct Caso {
    const char* nombre;
    OpBooleano op;
    std::array<u8, 4> a, b, salida;
  };
  // Union is a drawn over b: red at alpha 128 over opaque blue keeps 128 of red and lets 255 - 128
  // = 127 of blue through. Over a fully transparent b, the colour of a must come back undarkened.
  // Intersection and difference take their colour from a and change only alpha: 255 × 128 / 255 =
  // 128 for the first, 255 × (255 - 64) / 255 = 191 for the second.
  const std::vector<Caso> casos = {
      {"union, opaque a wins", OpBooleano::Union, {1, 2, 3, 255}, {200, 100, 50, 77}, {1, 2, 3, 255}},
      {"union of nothing", OpBooleano::Union, {9, 9, 9, 0}, {8, 8, 8, 0}, {0, 0, 0, 0}},
      {"union, a over b", OpBooleano::Union, {255, 0, 0, 128}, {0, 0, 255, 255}, {128, 0, 127, 255}},
      {"union over transparent keeps a", OpBooleano::Union, {40, 50, 60, 128}, {200, 200, 200, 0}, {40, 50, 60, 128}},
      {"intersection", OpBooleano::Interseccion, {10, 20, 30, 255}, {0, 0, 0, 128}, {10, 20, 30, 128}},
      {"intersection with nothing", OpBooleano::Interseccion, {10, 20, 30, 255}, {1, 1, 1, 0}, {10, 20, 30, 0}},
      {"difference", OpBooleano::Diferencia, {10, 20, 30, 255}, {0, 0, 0, 64}, {10, 20, 30, 191}},
      {"difference with opaque b", OpBooleano::Diferencia, {10, 20, 30, 255}, {0, 0, 0, 255}, {10, 20, 30, 0}},
  };
  for (const auto& c : casos) {
    const std::vector<u8> a(c.a.begin(), c.a.end()), b(c.b.begin(), c.b.end());
    EXPECT_EQ(booleano(a, b, c.op), std::vector<u8>(c.salida.begin(), c.salida.end())) << c.nombre;
  }
}

TEST(Booleano, TheShorterWholePixelsWin) {
  const std::vector<u8> a(11, 255), b(14, 255);
  // 11 bytes hold two whole pixels and 14 hold three, so the result has two, or 8 bytes, whichever
  // buffer comes first. The leftover bytes are dropped.
  EXPECT_EQ(booleano(a, b, OpBooleano::Union).size(), 8u);
  EXPECT_EQ(booleano(b, a, OpBooleano::Diferencia).size(), 8u);
  EXPECT_TRUE(booleano({}, b, OpBooleano::Interseccion).empty());
}

TEST(AplicarFiltro, RunsOnPremultipliedPixelsAndAnswersStraightOnes) {
  const auto v = aleatorio(6, 5, 3);
  const fm::Filtro f{{0, 0, 6, 5}, {prim(fm::Clase::Correr{kFuente, 1, 0})}};
  const auto r = aplicar_filtro(f, v, 6, 5);
  ASSERT_TRUE(r) << r.error().mensaje();
  // Each pixel went through one premultiply and one unpremultiply, moved one to the right.
  std::vector<u8> ida(v.size());
  // The expected bytes need the same round trip because it loses precision: colour 100 at alpha 10
  // is about 3.9 when premultiplied, and neither 3 nor 4 turns back into 100. Comparing with v
  // itself would fail.
  premultiplicar(v, ida);
  despremultiplicar(ida, ida);
  for (std::size_t y = 0; y < 5; ++y)
    for (std::size_t x = 0; x < 6; ++x)
      for (std::size_t k = 0; k < 4; ++k)
        ASSERT_EQ((*r)[(y * 6 + x) * 4 + k], x ? ida[(y * 6 + x - 1) * 4 + k] : 0) << x << ", " << y;
}

TEST(AplicarFiltro, Failures) {
  const fm::Filtro f{{0, 0, 4, 4}, {prim(fm::Clase::Correr{kFuente, 1, 0})}};
  EXPECT_EQ(aplicar_filtro(f, std::vector<u8>(60), 4, 4).error(), (Error{Error::TamanioRgba{64, 60}}));
  // An empty canvas is an error here, with both sizes 0, whereas aplicar_op_local and
  // filtrar_madre answer it with an empty buffer.
  EXPECT_EQ(aplicar_filtro(f, {}, 0, 0).error(), (Error{Error::TamanioRgba{0, 0}}));
  fm::Filtro roto = f;
  // The quote in the result name makes the filter fail, and the error names the kind of primitive,
  // not the offending name.
  roto.primitivas[0].resultado = "a\"b";
  const auto e = aplicar_filtro(roto, std::vector<u8>(64), 4, 4);
  ASSERT_FALSE(e);
  EXPECT_EQ(e.error(), (Error{Error::FiltroSinGeometria{"filtro: correr"}}));
  EXPECT_EQ(e.error().mensaje(),
            "el filtro 'filtro: correr' no lo ejecuta este componente: le falta la geometría (la caja del objeto y "
            "la región de la capa) — la aplica foreign-svg-filtros::aplicar_filtro");
}

// The mother is read window by window; the margin must make the tiles seamless.
TEST(FiltrarMadre, GivesTheWholeBuffersPixels) {
  using C = fm::Clase;
  const std::uint32_t W = 300, H = 300;
  const auto v = aleatorio(W, H, 4);
  morvex_tiles::AlmacenEnMemoria almacen;
  const auto hash = almacen.insertar(v);
  struct Caso {
    const char* nombre;
    fm::Filtro f;
  };
  const std::vector<Caso> casos = {
      {"blur", {{0, 0, 300, 300}, {prim(C::Desenfoque{kFuente, 1.25f, 1.25f})}}},
      {"wide blur, region inside", {{13, 9, 270, 280}, {prim(C::Desenfoque{kFuente, 6, 3})}}},
      {"drop shadow", {{0, 0, 300, 300}, {prim(C::Sombra{kFuente, 7, -5, 2, 2, {0, 0, 0, 160}})}}},
      {"unbounded reach", {{0, 0, 300, 300}, {prim(C::Correr{kFuente, 3, 3}), prim(C::Embaldosar{kFuente})}}},
  };
  for (bool solo_baldosas : {false, true}) {
    if (solo_baldosas) {
      // Tiles only: every read goes through the store's windows.
      const morvex_core::Lienzo lienzo{W, H, {}};
      // Preparing the store for this canvas leaves the buffer in tiles only, which the next line
      // confirms by failing to obtain it whole. The same store serves both rounds, so the
      // materialised round has to come first.
      almacen.preparar(lienzo, {});
      ASSERT_FALSE(almacen.obtener(hash));
    }
    for (const auto& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + (solo_baldosas ? ", tiled" : ", materialised"));
      const auto entero = aplicar_filtro(c.f, v, W, H);
      ASSERT_TRUE(entero) << entero.error().mensaje();
      const auto r = filtrar_madre(c.f, almacen, hash, W, H);
      ASSERT_TRUE(r) << r.error().mensaje();
      EXPECT_TRUE(*r == *entero);
    }
  }
}

// A margin wider than a quarter tile walks larger tiles (here 512) so the windows do not filter
// the canvas many times over; the pixels are the same.
TEST(FiltrarMadre, WideMarginsGiveTheWholeBuffersPixelsToo) {
  // With tiles of 512 this canvas takes two by two of them, the last column 188 wide and the last
  // row 88 high, so cut-off windows are covered too.
  const std::uint32_t W = 700, H = 600;
  const auto v = aleatorio(W, H, 5);
  morvex_tiles::AlmacenEnMemoria almacen;
  almacen.preparar(morvex_core::Lienzo{W, H, {}}, {});
  const auto hash = almacen.insertar(v);
  const fm::Filtro f{{0, 0, float(W), float(H)},
                     {prim(fm::Clase::Desenfoque{kFuente, 20, 20}), prim(fm::Clase::Correr{kFuente, -30, 12})}};
  const auto entero = aplicar_filtro(f, v, W, H);
  const auto r = filtrar_madre(f, almacen, hash, W, H);
  ASSERT_TRUE(entero && r);
  EXPECT_TRUE(*r == *entero);
}

// Windows with nothing visible are not filtered for filters that keep clear pixels clear: the
// canvas must still be the whole buffer's, for those and for the filters that make something
// from nothing, on one thread and on several.
TEST(FiltrarMadre, ClearWindowsGiveTheWholeBuffersPixels) {
  using C = fm::Clase;
  const std::uint32_t W = 901, H = 531;
  std::vector<u8> v(std::size_t(W) * H * 4, 0);
  const auto ruido = aleatorio(W, H, 9);
  auto copiar = [&](std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::size_t i = (std::size_t(y) * W + x0) * 4; i < (std::size_t(y) * W + x1) * 4; ++i) v[i] = ruido[i];
  };
  copiar(300, 200, 420, 290);  // a blob across four tiles
  copiar(899, 3, 900, 4);      // one pixel at the far edge
  // A clear pixel keeps its colour bytes in a straight-alpha buffer.
  for (std::size_t i = 0; i < v.size(); i += 4)
    if (v[i + 3] == 0) v[i] = v[i + 1] = v[i + 2] = 0;
  // Has to follow the loop above, which would set this byte back to 0.
  v[(std::size_t(10) * W + 20) * 4] = 200;  // colour without alpha: still nothing visible
  morvex_tiles::AlmacenEnMemoria almacen;
  almacen.preparar(morvex_core::Lienzo{W, H, {}}, {});
  const auto hash = almacen.insertar(v);
  const fm::Rectangulo todo{0, 0, float(W), float(H)};
  auto con = [](fm::Clase c, std::string resultado) {
    fm::Primitiva p = prim(std::move(c));
    p.resultado = std::move(resultado);
    return p;
  };
  fm::Primitiva lineal = prim(C::Desenfoque{kFuente, 3, 3});
  lineal.lineal = true;
  std::vector<float> sesgo(20, 0.0f);
  // Four rows of five values: entries 0, 6, 12 and 18 form the identity, and 19 is the constant
  // added to alpha. A clear pixel therefore comes out with alpha 0.2 × 255 = 51, and its window
  // may not be skipped.
  sesgo[0] = sesgo[6] = sesgo[12] = sesgo[18] = 1;
  sesgo[19] = 0.2f;
  // Refers by name to the result that the merge case stores as "b"; the two strings must stay
  // equal.
  const fm::Entrada previo = fm::Entrada::Resultado{"b"};
  struct Caso {
    const char* nombre;
    fm::Filtro f;
  };
  // Two kinds of filter are mixed here. Blurs, offset, shadow and dilate leave a clear area clear
  // beyond their reach. The arithmetic with k4 at 0.3, the biased matrix and the flood paint where
  // the input is empty, so skipping a clear window would leave a hole.
  const std::vector<Caso> casos = {
      {"small blur (recursive)", {todo, {prim(C::Desenfoque{kFuente, 1.2f, 1.2f})}}},
      {"blur (boxes), linear RGB", {todo, {lineal}}},
      {"offset", {todo, {prim(C::Correr{kFuente, 40, -25})}}},
      {"drop shadow", {todo, {prim(C::Sombra{kFuente, 7, 9, 3, 3, {200, 30, 10, 160}})}}},
      {"dilate", {todo, {prim(C::Morfologia{kFuente, true, 4, 2})}}},
      {"merge, blend and composite of results",
       {todo,
        {con(C::Desenfoque{fm::Entrada::FuenteAlfa{}, 2.5f, 2.5f}, "b"),
         prim(C::Apilar{{previo, kFuente}}), con(C::Mezclar{kFuente, previo, fm::Mezcla::Multiplicar}, "m"),
         prim(C::Componer{fm::Entrada::Resultado{"m"}, previo, fm::Composicion::Aritmetica{0.5f, 0.5f, 0.5f, 0}})}}},
      {"region inside the canvas", {{250, 150, 400, 300}, {prim(C::Desenfoque{kFuente, 5, 2})}}},
      {"arithmetic k4 above 0", {todo, {prim(C::Componer{kFuente, kFuente, fm::Composicion::Aritmetica{0, 1, 0, 0.3f}})}}},
      {"colour matrix with an alpha bias", {todo, {prim(C::Matriz{kFuente, fm::MatrizColor::Valores{sesgo}})}}},
      {"flood over a blur", {todo, {prim(C::Desenfoque{kFuente, 2, 2}), prim(C::Inundar{{10, 20, 30, 255}})}}},
  };
  for (const auto& c : casos) {
    const auto entero = aplicar_filtro(c.f, v, W, H);
    ASSERT_TRUE(entero) << c.nombre << ": " << entero.error().mensaje();
    for (unsigned hilos : {1u, 6u}) {
      const foreign_svg_filtros::filtro::HilosEnEsteHilo limite(hilos);
      const auto r = filtrar_madre(c.f, almacen, hash, W, H);
      ASSERT_TRUE(r) << c.nombre << ": " << r.error().mensaje();
      EXPECT_TRUE(*r == *entero) << c.nombre << ", " << hilos << " threads";
    }
  }
  // A wholly clear mother: a filter the engine refuses still fails.
  const auto clara = almacen.insertar(std::vector<u8>(std::size_t(W) * H * 4, 0));
  // With no visible window there may be nothing to run the filter on, so the refusal must not
  // depend on a window being filtered.
  fm::Filtro roto{todo, {prim(C::Desenfoque{kFuente, 2, 2})}};
  roto.primitivas[0].resultado = "<";
  EXPECT_EQ(filtrar_madre(roto, almacen, clara, W, H).error(), (Error{Error::FiltroSinGeometria{"filtro: desenfoque"}}));
}

TEST(FiltrarMadre, Failures) {
  const fm::Filtro f{{0, 0, 4, 4}, {prim(fm::Clase::Correr{kFuente, 1, 0})}};
  morvex_tiles::AlmacenEnMemoria almacen;
  const morvex_core::Digest otro{7};
  EXPECT_EQ(filtrar_madre(f, almacen, otro, 4, 4).error(), (Error{Error::BufferFaltante{otro}}));
  fm::Filtro sin_margen = f;
  sin_margen.primitivas.push_back(prim(fm::Clase::Embaldosar{kFuente}));
  // A filter without a bounded margin must report the missing buffer in the same way as one that
  // is read in windows.
  EXPECT_EQ(filtrar_madre(sin_margen, almacen, otro, 4, 4).error(), (Error{Error::BufferFaltante{otro}}));
  // A buffer of another size cannot be read in windows of this canvas.
  const auto h = almacen.insertar(std::vector<u8>(60));
  // 60 bytes cannot be a 4 × 4 canvas, which needs 64. It is reported as a missing buffer, not as
  // a size error.
  EXPECT_EQ(filtrar_madre(f, almacen, h, 4, 4).error(), (Error{Error::BufferFaltante{h}}));
  const auto bueno = almacen.insertar(std::vector<u8>(64, 255));
  fm::Filtro roto = f;
  roto.primitivas[0].resultado = "<";
  EXPECT_EQ(filtrar_madre(roto, almacen, bueno, 4, 4).error(), (Error{Error::FiltroSinGeometria{"filtro: correr"}}));
  // No pixels: nothing to read.
  EXPECT_EQ(filtrar_madre(f, almacen, otro, 0, 0), std::vector<u8>{});
}

TEST(ErrorOps, Texts) {
  morvex_core::Digest h{};
  h[0] = 0x0a;
  h[31] = 0xff;
  std::string hex = "[0a";
  // Thirty zero bytes between the first and the last make the 32 of a digest, each printed as two
  // lower-case hex digits.
  for (int i = 1; i < 31; ++i) hex += ", 00";
  hex += ", ff]";
  struct Caso {
    Error e;
    std::string texto;
  };
  const std::vector<Caso> casos = {
      {Error::BufferFaltante{h}, "buffer faltante: hash " + hex},
      {Error::TamanioRgba{48, 44}, "tamaño de buffer Rgba8 inválido: esperaba 48, encontré 44"},
      {Error::IaNoLocal{"m1"}, "operación IA 'm1' no la ejecuta este componente — la sirve pixel-drano-daemon"},
      {Error::ProveedorFallo{"sin red"}, "op IA: el proveedor devolvió un error: sin red"},
      {Error::ParamsIa{"corto"}, "params de op IA mal formados (codificación compacta): corto"},
      {Error::DimensionesIa{4, 3, 2, 1}, "op IA devolvió dimensiones inesperadas: esperaba 4×3, vino 2×1"},
      {Error::MadresCompuesta{"booleano ∪", 2, 1}, "la op compuesta 'booleano ∪' pide 2 madres y tiene 1"},
  };
  for (const auto& c : casos) EXPECT_EQ(c.e.mensaje(), c.texto);
}
