#include <gtest/gtest.h>

#include <cmath>

#include "comun.hpp"
#include "morvex_core/vector.hpp"

namespace morvex_core {
namespace {

TEST(ParamsVectorCodificacion, PathAndEmptyShapeHaveTheirStatedBytes) {
  ParamsVector v;
  v.comandos = {ComandoPath::MoverA{10, 20}, ComandoPath::LineaA{30, 20}, ComandoPath::Cerrar{}};
  v.ancho_trazo = 2.0f;
  EXPECT_EQ(bytes_de(v), hex("03"
                             "00 00002041 0000a041"
                             "01 0000f041 0000a041"
                             "03"
                             "00 00 01 00 00000040 00"));

  EXPECT_EQ(bytes_de(ParamsVector{}), hex("00 00 00 01 00 00000000 00"));
}

TEST(ParamsVectorCodificacion, CommandSizes) {
  EXPECT_EQ(bytes_de(ComandoPath{ComandoPath::Cerrar{}}), hex("03"));
  EXPECT_EQ(bytes_de(ComandoPath{ComandoPath::CurvaA{1, 2, 3, 4, 5, 6}}).size(), 25u);
  EXPECT_EQ(bytes_de(ComandoPath{ComandoPath::LineaA{1, 2}}).size(), 9u);
}

TEST(ParamsVectorCodificacion, FullShapeRoundTrips) {
  ParamsVector v;
  v.comandos = {ComandoPath::MoverA{-0.0f, 1e30f},
                ComandoPath::CurvaA{1, 2, 3, 4, 5, 6},
                ComandoPath::Cerrar{}};
  v.relleno = Color{1, 2, 3, 4};
  Gradiente::RadialAfin g{5, 6, 7, {1, 0.5f, -0.5f, 1, 10, 20}, {Parada{0.25f, {9, 8, 7, 6}}}};
  v.gradiente = g;
  v.regla = ReglaRelleno::ParImpar;
  v.trazo = Color{255, 0, 0, 128};
  v.ancho_trazo = 3.5f;
  v.estilo = EstiloTrazo{CapTrazo::Cuadrado, JoinTrazo::Bisel, {4, 2, 1}};
  auto b = bytes_de(v);
  auto r = desde<ParamsVector>(b);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, v);
  EXPECT_EQ(bytes_de(*r), b);
  EXPECT_TRUE(std::signbit(std::get<ComandoPath::MoverA>(r->comandos[0]).x));
}

// The dash offset came after the other stroke fields: a style without one is written as it
// was before (tag 1), so earlier bytes decode to the same shape and keep their bytes; one with
// an offset takes tag 1 + 4 and the offset after the dashes.
TEST(ParamsVectorCodificacion, DashOffsetAfterTheEarlierForm) {
  ParamsVector v;
  v.comandos = {ComandoPath::MoverA{1, 2}};
  v.trazo = Color{1, 2, 3, 255};
  v.ancho_trazo = 2;
  v.estilo = EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {4, 2}};
  // comandos, relleno, gradiente, regla, trazo, ancho, then tag 1, cap, join and two dashes
  const auto antes = hex("01 00 0000803f 00000040 00 00 01 01 01020 3ff 00000040 01 01 02 02 00008040 00000040");
  EXPECT_EQ(bytes_de(v), antes);
  EXPECT_EQ(desde<ParamsVector>(antes), v);
  v.estilo->desfase = 1.5f;
  auto b = bytes_de(v);
  auto con = antes;
  con[con.size() - 12] = 5;  // the tag
  con.insert(con.end(), {0x00, 0x00, 0xc0, 0x3f});
  EXPECT_EQ(b, con);
  EXPECT_EQ(desde<ParamsVector>(b), v);
}

TEST(GradienteCodificacion, CasesAndHelpers) {
  auto lin = Gradiente::lineal(0, 0, 10, 0, {0, 0, 0, 255}, {255, 255, 255, 255});
  const auto& l = std::get<Gradiente::Lineal>(lin);
  ASSERT_EQ(l.paradas.size(), 2u);
  EXPECT_EQ(l.paradas[0], (Parada{0.0f, {0, 0, 0, 255}}));
  EXPECT_EQ(l.paradas[1], (Parada{1.0f, {255, 255, 255, 255}}));
  auto rad = Gradiente::radial(1, 2, 3, {1, 1, 1, 1}, {2, 2, 2, 2});
  EXPECT_EQ(std::get<Gradiente::Radial>(rad).paradas.size(), 2u);

  // index, four f32, then no stops
  Gradiente vacio = Gradiente::Lineal{1, 2, 3, 4, {}};
  EXPECT_EQ(bytes_de(vacio).size(), 1u + 16u + 1u);
  EXPECT_EQ(desde<Gradiente>(bytes_de(vacio)), vacio);
  // index, three f32, six matrix values without a length, the stop count
  Gradiente afin = Gradiente::RadialAfin{1, 2, 3, {1, 2, 3, 4, 5, 6}, {}};
  auto b = bytes_de(afin);
  EXPECT_EQ(b.size(), 1u + 12u + 24u + 1u);
  EXPECT_EQ(b[0], 2);
  EXPECT_EQ(desde<Gradiente>(b), afin);
}

// Paints added after the first form follow the stroke style, whose option byte becomes 2 or
// 3 when they are there: the first form's bytes read as before, and a shape without them
// keeps its bytes (PathAndEmptyShapeHaveTheirStatedBytes).
TEST(ParamsVectorCodificacion, PaintsBeyondColoursFollowTheStyle) {
  ParamsVector v;
  v.comandos = {ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{4, 0}};
  v.ancho_trazo = 1;
  v.gradiente_trazo = Gradiente::General{true, 1, 2, 3, 4, 5, {1, 0, 0, 2, 0, 0}, ExtensionGradiente::Reflejar,
                                         {Parada{0, {1, 2, 3, 4}}, Parada{1, {5, 6, 7, 8}}}};
  Motivo m{8, 6, {1, 0, 0, 1, 2, 3}, 0.5f, {}};
  ParamsVector dentro;
  dentro.comandos = {ComandoPath::MoverA{1, 1}, ComandoPath::LineaA{2, 2}};
  dentro.relleno = Color{9, 9, 9, 255};
  dentro.motivo = Motivo{1, 1, {}, 1, {dentro}};
  m.contenido = {dentro};
  v.motivo = m;
  for (bool con_estilo : {false, true}) {
    if (con_estilo) v.estilo = EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Inglete, {}};
    const auto b = bytes_de(v);
    auto r = desde<ParamsVector>(b);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, v);
    EXPECT_EQ(bytes_de(*r), b);
  }
  // With a dash offset too (tag 7).
  v.estilo->desfase = 2.5f;
  const auto todo = bytes_de(v);
  EXPECT_EQ(desde<ParamsVector>(todo), v);
  v.estilo->desfase = 0;
  // Stroke style present, the paints after it: tag 3.
  ParamsVector solo;
  solo.estilo = EstiloTrazo{};
  solo.gradiente_trazo = Gradiente::Lineal{0, 0, 1, 0, {}};
  EXPECT_EQ(bytes_de(solo), hex("00 00 00 01 00 00000000 03 00 00 00 00 01 00 00000000 00000000 0000803f 00000000 00 00"));

  // Patterns nested past what any import makes are refused, not recursed into.
  ParamsVector hondo;
  hondo.relleno = Color{1, 1, 1, 1};
  for (int i = 0; i < 6; ++i) {
    ParamsVector fuera;
    fuera.motivo = Motivo{1, 1, {}, 1, {hondo}};
    hondo = fuera;
  }
  EXPECT_FALSE(desde<ParamsVector>(bytes_de(hondo)));
}

TEST(ParamsTextoCodificacion, Layout) {
  ParamsTexto t{"", 48.0f, {20, 20, 20, 255}, 128, 5};
  EXPECT_EQ(bytes_de(t), hex("00 00004042 141414ff 8001 05"));
  ParamsTexto n{"año\nlínea", 4.0f, {1, 2, 3, 4}, 0, 300};
  EXPECT_EQ(desde<ParamsTexto>(bytes_de(n)), n);
}

TEST(ParamsVectorCodificacion, MalformedInputFails) {
  using E = codificacion::Error;
  prueba::esperar_fallos<ParamsVector>({
      {"regla 2", hex("00 00 00 02 00 00000000 00"), E::UnknownCase},
      {"relleno tag 2", hex("00 02"), E::InvalidOption},
      {"estilo tag 8", hex("00 00 00 01 00 00000000 08"), E::UnknownCase},
      {"an offset without its style", hex("00 00 00 01 00 00000000 04 00000000"), E::UnknownCase},
      {"estilo tag 5 without the offset", hex("00 00 00 01 00 00000000 05 00 00 00"), E::UnexpectedEnd},
      {"paints announced, none there", hex("00 00 00 01 00 00000000 02"), E::UnexpectedEnd},
      {"comando 4", hex("01 04"), E::UnknownCase},
      {"gradiente 4", hex("00 00 01 04"), E::UnknownCase},
      {"extension 3", hex("00 00 01 03 00 00000000 00000000 00000000 00000000 00000000"
                          "000000000000000000000000000000000000000000000000 03"), E::UnknownCase},
      {"cap 3", hex("00 00 00 01 00 00000000 01 03 00 00"), E::UnknownCase},
      {"join 3", hex("00 00 00 01 00 00000000 01 00 03 00"), E::UnknownCase},
      {"truncated width", hex("00 00 00 01 00 0000"), E::UnexpectedEnd},
      {"count beyond input", hex("ff ff ff ff 0f"), E::UnexpectedEnd},
      {"overlong count", hex("ff ff ff ff ff ff ff ff ff ff 01"), E::VarintTooLong},
  });
}

TEST(ParamsTextoCodificacion, MalformedInputFails) {
  using E = codificacion::Error;
  prueba::esperar_fallos<ParamsTexto>({
      {"invalid utf-8", hex("02 c3 28 00000000 00000000 00 00"), E::InvalidUtf8},
      {"text longer than input", hex("09 41"), E::UnexpectedEnd},
      {"x past five bytes", hex("00 00000000 00000000 ff ff ff ff 1f 00"), E::VarintTooLong},
      {"missing y", hex("00 00000000 00000000 00"), E::UnexpectedEnd},
  });
}

}  // namespace
}  // namespace morvex_core
