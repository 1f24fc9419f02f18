// The mock provider: every operation against values worked out independently
// (tests/data/referencia_mock.py reproduces the float steps in numpy float32).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun.hpp"
#include "mock_pixeles.hpp"
#include "pixel_drano_mock/pixel_drano_mock.hpp"

namespace {

using namespace pixel_drano_core;
using pixel_drano_mock::ProveedorMock;

Imagen aplicar_ok(const OpPixel& op, std::optional<Imagen> entrada) {
  auto r = ProveedorMock::nuevo().aplicar(op, std::move(entrada));
  EXPECT_TRUE(r.has_value()) << op.nombre() << ": " << r.error().mensaje();
  return r ? std::move(*r) : Imagen{};
}

// Pixels that vary in every channel, alpha included.
Imagen variada(std::uint32_t ancho, std::uint32_t alto) {
  std::vector<std::uint8_t> p(std::size_t{ancho} * alto * 4);
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(i * 37 + i / 7);
  return imagen(ancho, alto, std::move(p));
}

TEST(ProveedorMock, SeIdentificaSinDigest) {
  EXPECT_EQ(ProveedorMock::nuevo().model_id(), (ModelId{"pixel-drano-mock-v0", std::nullopt}));
  EXPECT_EQ(ProveedorMock().model_id(), ProveedorMock::nuevo().model_id());
}

TEST(ProveedorMock, SinImagenDeEntradaSoloGeneran) {
  const std::vector<OpPixel> necesitan = {OpPixel::Segmentar{}, OpPixel::Inpaint{"x"}, OpPixel::Restyle{"x"},
                                          OpPixel::Escalar{2}, OpPixel::Profundidad{}};
  for (const auto& op : necesitan) {
    auto r = ProveedorMock::nuevo().aplicar(op, std::nullopt);
    ASSERT_FALSE(r.has_value()) << op.nombre();
    EXPECT_EQ(r.error(), Error(Error::FaltaEntrada{}));
    EXPECT_EQ(r.error().mensaje(), "op requiere imagen de entrada y no se proporcionó");
  }
  // The generating cases ignore an input image: the size is the operation's.
  for (const OpPixel& op : {OpPixel(OpPixel::Generar{"p", 3, 2}), OpPixel(OpPixel::GenerarSembrado{"p", 3, 2, 5})}) {
    const Imagen sin = aplicar_ok(op, std::nullopt);
    const Imagen con = aplicar_ok(op, variada(9, 9));
    EXPECT_EQ(sin.ancho(), 3u);
    EXPECT_EQ(sin.alto(), 2u);
    EXPECT_EQ(sin, con) << op.nombre();
  }
}

TEST(ProveedorMock, SegmentarRecortaUnDiscoCentrado) {
  struct Caso {
    std::uint32_t ancho, alto;
    std::vector<const char*> mascara;  // '#' opaque
  };
  const std::vector<Caso> casos = {
      {2, 2, {"..", ".#"}},  // r = 0: only the centre pixel (1, 1)
      {7, 5, {".......", "...#...", "..###..", "...#...", "......."}},
      {9, 4, {".........", "....#....", "...###...", "....#...."}},
  };
  for (const auto& c : casos) {
    const Imagen in = variada(c.ancho, c.alto);
    const Imagen out = aplicar_ok(OpPixel::Segmentar{"ignorado"}, in);
    ASSERT_EQ(out.pixels().size(), in.pixels().size());
    for (std::uint32_t y = 0; y < c.alto; ++y)
      for (std::uint32_t x = 0; x < c.ancho; ++x) {
        const Px a = en(in, x, y), b = en(out, x, y);
        EXPECT_EQ((Px{b[0], b[1], b[2], 0}), (Px{a[0], a[1], a[2], 0})) << x << "," << y;
        EXPECT_EQ(b[3], c.mascara[y][x] == '#' ? 255 : 0) << c.ancho << "x" << c.alto << " at " << x << "," << y;
      }
  }
  // A 9 × 9 disc of radius 3 holds the 29 lattice points of the circle.
  const Imagen disco = aplicar_ok(OpPixel::Segmentar{}, lisa(9, 9, {5, 5, 5, 0}));
  int opacos = 0;
  for (std::size_t i = 3; i < disco.pixels().size(); i += 4) opacos += disco.pixels()[i] == 255;
  EXPECT_EQ(opacos, 29);
  // Nothing to cut in an image without pixels.
  EXPECT_EQ(aplicar_ok(OpPixel::Segmentar{}, imagen(0, 3, {})), imagen(0, 3, {}));
}

TEST(ProveedorMock, InpaintRellenaLoTransparenteConLaMedia) {
  struct Caso {
    const char* que;
    std::vector<std::uint8_t> antes, despues;
  };
  const std::vector<Caso> casos = {
      {"todo transparente", bytes({{9, 8, 7, 0}, {1, 2, 3, 0}}), bytes({{9, 8, 7, 0}, {1, 2, 3, 0}})},
      {"media truncada", bytes({{10, 20, 30, 255}, {0, 0, 0, 0}, {11, 21, 31, 255}, {200, 200, 200, 0}}),
       bytes({{10, 20, 30, 255}, {10, 20, 30, 255}, {11, 21, 31, 255}, {10, 20, 30, 255}})},
      // Any alpha above 0 counts for the mean and is kept as it was.
      {"semitransparente", bytes({{100, 0, 50, 1}, {0, 9, 9, 0}, {201, 3, 0, 128}, {0, 0, 0, 0}}),
       bytes({{100, 0, 50, 1}, {150, 1, 25, 255}, {201, 3, 0, 128}, {150, 1, 25, 255}})},
  };
  for (const auto& c : casos) {
    const Imagen out = aplicar_ok(OpPixel::Inpaint{}, imagen(2, static_cast<std::uint32_t>(c.antes.size() / 8), c.antes));
    EXPECT_EQ(std::vector<std::uint8_t>(out.pixels().begin(), out.pixels().end()), c.despues) << c.que;
  }
}

TEST(ProveedorMock, RestyleGiraElTonoSegunElPrompt) {
  EXPECT_FLOAT_EQ(pixel_drano_mock::pixeles::fraccion_giro(""), 0.79667073f);
  EXPECT_EQ(pixel_drano_mock::pixeles::fraccion_giro(""), 0x1.97e53ap-1f);  // bit for bit

  struct Caso {
    const char* prompt;
    Px antes, despues;
  };
  const std::vector<Caso> casos = {
      {"", {255, 0, 0, 255}, {199, 0, 255, 255}},
      {"", {0, 255, 0, 10}, {255, 199, 0, 10}},
      {"", {0, 0, 255, 0}, {0, 255, 199, 0}},
      {"", {10, 200, 30, 255}, {200, 178, 10, 255}},
      {"", {250, 240, 5, 128}, {250, 5, 69, 128}},
      {"", {200, 100, 50, 255}, {200, 50, 183, 255}},
      {"", {255, 255, 254, 255}, {255, 254, 254, 255}},
      {"", {0, 0, 1, 255}, {0, 1, 1, 255}},
      {"", {1, 2, 3, 4}, {1, 3, 2, 4}},
      {"", {255, 0, 255, 255}, {0, 56, 255, 255}},
      {"", {17, 90, 160, 200}, {17, 160, 56, 200}},
      {"abc", {255, 0, 0, 255}, {255, 0, 149, 255}},
      {"abc", {10, 200, 30, 255}, {101, 200, 10, 255}},
      {"abc", {250, 240, 5, 128}, {250, 97, 5, 128}},
      {"abc", {200, 100, 50, 255}, {200, 50, 87, 255}},
      {"abc", {1, 2, 3, 4}, {1, 3, 3, 4}},
      {"abc", {255, 0, 255, 255}, {106, 0, 255, 255}},
      {"abc", {17, 90, 160, 200}, {17, 160, 147, 200}},
      {"atardecer en Lima", {0, 255, 0, 10}, {155, 255, 0, 10}},
      {"atardecer en Lima", {10, 200, 30, 255}, {106, 200, 10, 255}},
      {"atardecer en Lima", {250, 240, 5, 128}, {250, 91, 5, 128}},
      {"atardecer en Lima", {200, 100, 50, 255}, {200, 50, 91, 255}},
      {"atardecer en Lima", {255, 0, 255, 255}, {100, 0, 255, 255}},
      {"atardecer en Lima", {17, 90, 160, 200}, {17, 160, 143, 200}},
  };
  for (const auto& c : casos) {
    const Imagen out = aplicar_ok(OpPixel::Restyle{c.prompt}, imagen(1, 1, bytes({c.antes})));
    EXPECT_EQ(en(out, 0, 0), c.despues) << "'" << c.prompt << "' on " << int(c.antes[0]) << ","
                                        << int(c.antes[1]) << "," << int(c.antes[2]);
  }
  // Greys, black and white stay as they are, whatever the prompt.
  const auto grises = bytes({{0, 0, 0, 255}, {128, 128, 128, 77}, {255, 255, 255, 0}, {3, 3, 3, 3}});
  for (const char* prompt : {"", "abc", "niebla"}) {
    const Imagen out = aplicar_ok(OpPixel::Restyle{prompt}, imagen(4, 1, grises));
    EXPECT_EQ(std::vector<std::uint8_t>(out.pixels().begin(), out.pixels().end()), grises) << prompt;
  }
}

TEST(ProveedorMock, HashDelPromptEsFnv1a64) {
  struct Caso {
    const char* texto;
    std::uint64_t hash;
  };
  const std::vector<Caso> casos = {{"", 0xcbf29ce484222325ull},
                                   {"a", 0xaf63dc4c8601ec8cull},
                                   {"foobar", 0x85944171f73967e8ull},
                                   {"niño", 0xc113533e2501ce9dull}};
  for (const auto& c : casos) EXPECT_EQ(pixel_drano_mock::pixeles::fnv1a(c.texto), c.hash) << c.texto;
}

TEST(ProveedorMock, EscalarRepiteCadaPixelFactorVeces) {
  const Imagen in = imagen(2, 2, bytes({{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}}));
  const Imagen x3 = aplicar_ok(OpPixel::Escalar{3}, in);
  ASSERT_EQ(x3.ancho(), 6u);
  ASSERT_EQ(x3.alto(), 6u);
  for (std::uint32_t y = 0; y < 6; ++y)
    for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(en(x3, x, y), en(in, x / 3, y / 3)) << x << "," << y;

  const Imagen otra = variada(5, 3);
  EXPECT_EQ(aplicar_ok(OpPixel::Escalar{0}, otra), otra);  // factor 0 is a copy
  EXPECT_EQ(aplicar_ok(OpPixel::Escalar{1}, otra), otra);
  const Imagen columna = aplicar_ok(OpPixel::Escalar{UINT32_MAX}, imagen(0, 1, {}));
  EXPECT_EQ(columna.alto(), UINT32_MAX);  // no pixels, so still in range
  EXPECT_TRUE(columna.pixels().empty());
}

TEST(ProveedorMock, LoQueNoCabeFallaEnVezDeEnvolver) {
  struct Caso {
    OpPixel op;
    std::optional<Imagen> entrada;
    const char* texto;
  };
  const std::vector<Caso> casos = {
      // 32768² × 4 is exactly 2^32 bytes: the first size out of range.
      {OpPixel::Escalar{32768}, lisa(1, 1, {1, 2, 3, 4}),
       "backend de pixel-drano: imagen de 32768×32768 píxeles fuera del alcance del mock"},
      // 3 × 2^31 would wrap to 2^31 in 32 bits.
      {OpPixel::Escalar{1u << 31}, lisa(3, 0, {}),
       "backend de pixel-drano: imagen de 6442450944×0 píxeles fuera del alcance del mock"},
      {OpPixel::Escalar{UINT32_MAX}, lisa(0, 2, {}),
       "backend de pixel-drano: imagen de 0×8589934590 píxeles fuera del alcance del mock"},
      {OpPixel::Generar{"", 65536, 65536}, std::nullopt,
       "backend de pixel-drano: imagen de 65536×65536 píxeles fuera del alcance del mock"},
      {OpPixel::GenerarSembrado{"", UINT32_MAX, UINT32_MAX, 1}, std::nullopt,
       "backend de pixel-drano: imagen de 4294967295×4294967295 píxeles fuera del alcance del mock"},
  };
  for (const auto& c : casos) {
    auto r = ProveedorMock::nuevo().aplicar(c.op, c.entrada);
    ASSERT_FALSE(r.has_value()) << c.texto;
    EXPECT_EQ(r.error().mensaje(), c.texto);
  }
}

TEST(ProveedorMock, ProfundidadEsUnGrisOpacoQueCaeDesdeElCentro) {
  struct Caso {
    std::uint32_t ancho, alto, x, y;
    std::uint8_t gris;
  };
  const std::vector<Caso> casos = {
      {7, 5, 0, 0, 0},      {7, 5, 3, 2, 213},     {7, 5, 6, 4, 82},    {7, 5, 2, 0, 82},
      {4, 4, 0, 0, 0},      {4, 4, 2, 2, 255},     {4, 4, 3, 3, 128},   {4, 4, 1, 0, 53},
      {1, 1, 0, 0, 75},  // D is held at 1
      {300, 2, 0, 0, 0},    {300, 2, 150, 1, 255}, {300, 2, 299, 1, 2}, {300, 2, 100, 0, 170},
  };
  for (const auto& c : casos) {
    const Imagen out = aplicar_ok(OpPixel::Profundidad{}, variada(c.ancho, c.alto));
    ASSERT_EQ(out.ancho(), c.ancho);
    ASSERT_EQ(out.alto(), c.alto);
    EXPECT_EQ(en(out, c.x, c.y), (Px{c.gris, c.gris, c.gris, 255})) << c.ancho << "x" << c.alto << " at " << c.x << "," << c.y;
  }
}

TEST(ProveedorMock, GenerarPintaElGradienteDeLaSemilla) {
  struct Caso {
    std::uint32_t ancho, alto, semilla, x, y;
    Px px;
  };
  const std::vector<Caso> casos = {
      {5, 3, 0x123456, 0, 0, {0x56, 0x34, 0x12, 255}}, {5, 3, 0x123456, 4, 2, {255, 255, 255, 255}},
      {5, 3, 0x123456, 2, 1, {170, 153, 136, 255}},    {5, 3, 0x123456, 4, 0, {255, 52, 136, 255}},
      {5, 3, 0x123456, 0, 2, {86, 255, 136, 255}},     {1, 4, 0xABCDEF, 0, 0, {239, 205, 171, 255}},
      {1, 4, 0xABCDEF, 0, 3, {239, 255, 213, 255}},    {1, 4, 0xABCDEF, 0, 2, {239, 238, 199, 255}},
      {3, 1, 0x010203, 0, 0, {3, 2, 1, 255}},          {3, 1, 0x010203, 1, 0, {129, 2, 64, 255}},
      {3, 1, 0x010203, 2, 0, {255, 2, 128, 255}},      {256, 256, 0xFFFFFF, 128, 128, {255, 255, 255, 255}},
  };
  for (const auto& c : casos) {
    auto g = pixel_drano_mock::generar_gradiente(c.ancho, c.alto, c.semilla);
    ASSERT_TRUE(g.has_value());
    EXPECT_EQ(en(*g, c.x, c.y), c.px) << c.ancho << "x" << c.alto << " at " << c.x << "," << c.y;
  }

  // GenerarSembrado seeds with the low 32 bits of its seed; Generar with those of the prompt's hash.
  const Imagen sembrada = aplicar_ok(OpPixel::GenerarSembrado{"x", 4, 4, 0xFFFF'FFFF'0012'3456ull}, std::nullopt);
  EXPECT_EQ(en(sembrada, 0, 0), (Px{0x56, 0x34, 0x12, 255}));
  EXPECT_EQ(en(sembrada, 3, 3), (Px{255, 255, 255, 255}));
  EXPECT_EQ(sembrada, *pixel_drano_mock::generar_gradiente(4, 4, 0x123456));
  // fnv1a("foobar") = 0x85944171f73967e8: b0 = 0xe8, b1 = 0x67, b2 = 0x39.
  const Imagen uno = aplicar_ok(OpPixel::Generar{"foobar", 1, 1}, std::nullopt);
  EXPECT_EQ(en(uno, 0, 0), (Px{0xe8, 0x67, 0x39, 255}));
  EXPECT_EQ(aplicar_ok(OpPixel::Generar{"", 0, 0}, std::nullopt), Imagen{});
  // One side 0 and the other huge: no pixels, so nothing is sized or walked by the huge side.
  for (const OpPixel& op : {OpPixel(OpPixel::Generar{"", UINT32_MAX, 0}),
                            OpPixel(OpPixel::GenerarSembrado{"", 0, UINT32_MAX, 1})}) {
    const Imagen vacia = aplicar_ok(op, std::nullopt);
    EXPECT_EQ(std::uint64_t{vacia.ancho()} + vacia.alto(), UINT32_MAX);
    EXPECT_TRUE(vacia.pixels().empty());
  }
}

}  // namespace
