// The provider's values: the operation's compact encoding, the image invariant, the error texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun.hpp"
#include "pixel_drano_core/pixel_drano_core.hpp"

namespace {

using namespace pixel_drano_core;
using B = std::vector<std::uint8_t>;

struct Ejemplo {
  OpPixel op;
  B bytes;
};

TEST(OpPixel, CodificaComoLosEjemplosFijos) {
  const std::vector<Ejemplo> casos = {
      {OpPixel::Profundidad{}, {0x05}},
      {OpPixel::Escalar{2}, {0x04, 0x02}},
      {OpPixel::Restyle{"abc"}, {0x02, 0x03, 0x61, 0x62, 0x63}},
      {OpPixel::Segmentar{}, {0x00, 0x00}},
      {OpPixel::Segmentar{"a"}, {0x00, 0x01, 0x01, 0x61}},
      {OpPixel::Inpaint{""}, {0x01, 0x01, 0x00}},
      {OpPixel::Generar{"", 300, 1}, {0x03, 0x00, 0xAC, 0x02, 0x01}},
      {OpPixel::GenerarSembrado{"x", 1, 2, 0x1'0000'0000ull},
       {0x06, 0x01, 0x78, 0x01, 0x02, 0x80, 0x80, 0x80, 0x80, 0x10}},
  };
  for (const auto& c : casos) {
    auto b = c.op.codificar();
    ASSERT_TRUE(b.has_value()) << c.op.nombre();
    EXPECT_EQ(*b, c.bytes) << c.op.nombre();
    auto vuelta = OpPixel::decodificar(c.bytes);
    ASSERT_TRUE(vuelta.has_value()) << vuelta.error().mensaje();
    EXPECT_EQ(*vuelta, c.op);
  }
}

TEST(OpPixel, CadaCasoVuelveIgualDeSuCodificacion) {
  const std::vector<OpPixel> ops = {
      OpPixel::Segmentar{},
      OpPixel::Segmentar{""},
      OpPixel::Segmentar{"el gato"},
      OpPixel::Inpaint{},
      OpPixel::Inpaint{"cielo ñandú 🌄"},
      OpPixel::Restyle{""},
      OpPixel::Restyle{std::string(300, 'z')},  // a length of two varint bytes
      OpPixel::Generar{"", 0, 0},
      OpPixel::Generar{"montañas", UINT32_MAX, 1},
      OpPixel::Escalar{0},
      OpPixel::Escalar{UINT32_MAX},
      OpPixel::Profundidad{},
      OpPixel::GenerarSembrado{"", 1, 1, 0},
      OpPixel::GenerarSembrado{"s", 64, 48, (1ull << 32) + 7},
      OpPixel::GenerarSembrado{"s", 2, 3, UINT64_MAX},
  };
  for (const auto& op : ops) {
    auto b = op.codificar();
    ASSERT_TRUE(b.has_value());
    auto vuelta = OpPixel::decodificar(*b);
    ASSERT_TRUE(vuelta.has_value()) << op.nombre() << ": " << vuelta.error().mensaje();
    EXPECT_EQ(*vuelta, op) << op.nombre();
  }
}

TEST(OpPixel, IgnoraLoQueSigueAUnaOperacionCompleta) {
  auto op = OpPixel::decodificar(B{0x04, 0x03, 0xFF, 0x07, 0x00});
  ASSERT_TRUE(op.has_value());
  EXPECT_EQ(*op, OpPixel(OpPixel::Escalar{3}));
}

TEST(OpPixel, RechazaCodificacionesMalFormadas) {
  struct Caso {
    const char* que;
    B bytes;
    const char* mensaje;
  };
  const std::vector<Caso> casos = {
      {"vacío", {}, "codificación compacta: la entrada termina antes de tiempo"},
      {"caso 7", {0x07}, "codificación compacta: índice de caso desconocido"},
      {"caso enorme", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, "codificación compacta: índice de caso desconocido"},
      {"opción 2", {0x00, 0x02}, "codificación compacta: marca de opción inválida"},
      {"sin opción", {0x01}, "codificación compacta: la entrada termina antes de tiempo"},
      {"texto corto", {0x02, 0x05, 0x61}, "codificación compacta: la entrada termina antes de tiempo"},
      {"utf-8 roto", {0x02, 0x02, 0xC3, 0x28}, "codificación compacta: texto que no es UTF-8 válido"},
      {"sin alto", {0x03, 0x00, 0x01}, "codificación compacta: la entrada termina antes de tiempo"},
      {"u32 de 6 bytes", {0x04, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01},
       "codificación compacta: un entero variable no cabe en su tipo"},
      {"quinto byte > 15", {0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x10},
       "codificación compacta: un entero variable no cabe en su tipo"},
      {"semilla de 11 bytes", {0x06, 0x00, 0x01, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00},
       "codificación compacta: un entero variable no cabe en su tipo"},
      {"semilla cortada", {0x06, 0x00, 0x01, 0x01, 0x80}, "codificación compacta: la entrada termina antes de tiempo"},
  };
  for (const auto& c : casos) {
    auto op = OpPixel::decodificar(c.bytes);
    ASSERT_FALSE(op.has_value()) << c.que;
    EXPECT_TRUE(std::holds_alternative<Error::Codificacion>(op.error())) << c.que;
    EXPECT_EQ(op.error().mensaje(), c.mensaje) << c.que;
  }
}

TEST(OpPixel, NoEscribeUnPromptQueNoSePodriaLeer) {
  const std::string roto = "ab\xFF";
  for (const OpPixel& op : {OpPixel(OpPixel::Segmentar{roto}), OpPixel(OpPixel::Inpaint{roto}),
                            OpPixel(OpPixel::Restyle{roto}), OpPixel(OpPixel::Generar{roto, 1, 1}),
                            OpPixel(OpPixel::GenerarSembrado{roto, 1, 1, 9})}) {
    auto b = op.codificar();
    ASSERT_FALSE(b.has_value()) << op.nombre();
    EXPECT_EQ(b.error().mensaje(), "codificación compacta: texto que no es UTF-8 válido");
  }
}

TEST(OpPixel, NombresYEntrada) {
  struct Caso {
    OpPixel op;
    const char* nombre;
    bool entrada;
  };
  const std::vector<Caso> casos = {
      {OpPixel::Segmentar{}, "segmentar", true},  {OpPixel::Inpaint{}, "inpaint", true},
      {OpPixel::Restyle{}, "restyle", true},      {OpPixel::Generar{}, "generar", false},
      {OpPixel::Escalar{}, "escalar", true},      {OpPixel::Profundidad{}, "profundidad", true},
      {OpPixel::GenerarSembrado{}, "generar-sembrado", false},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(c.op.nombre(), c.nombre);
    EXPECT_EQ(c.op.necesita_entrada(), c.entrada) << c.nombre;
  }
}

TEST(Imagen, NuevaExigeAnchoPorAltoPorCuatro) {
  auto vacia = Imagen::nueva(0, 0, {});
  ASSERT_TRUE(vacia.has_value());
  EXPECT_EQ(vacia->ancho(), 0u);
  EXPECT_TRUE(vacia->pixels().empty());

  struct Caso {
    std::uint32_t ancho, alto;
    std::size_t bytes;
    std::uint64_t esperado;
    const char* mensaje;
  };
  const std::vector<Caso> casos = {
      {2, 2, 15, 16, "dimensión inválida: 2×2 debe ser 16 bytes, vinieron 15"},
      {2, 2, 20, 16, "dimensión inválida: 2×2 debe ser 16 bytes, vinieron 20"},
      {0, 5, 4, 0, "dimensión inválida: 0×5 debe ser 0 bytes, vinieron 4"},
      // 65536 × 65536 × 4 = 2^34: in 32 bits it would wrap to 0 and accept no pixels.
      {65536, 65536, 0, 1ull << 34, "dimensión inválida: 65536×65536 debe ser 17179869184 bytes, vinieron 0"},
      // Beyond 64 bits the expected length is shown saturated, never wrapped.
      {UINT32_MAX, UINT32_MAX, 0, UINT64_MAX,
       "dimensión inválida: 4294967295×4294967295 debe ser 18446744073709551615 bytes, vinieron 0"},
  };
  for (const auto& c : casos) {
    auto img = Imagen::nueva(c.ancho, c.alto, std::vector<std::uint8_t>(c.bytes));
    ASSERT_FALSE(img.has_value()) << c.mensaje;
    EXPECT_EQ(img.error(), Error(Error::DimensionInvalida{c.ancho, c.alto, c.esperado, c.bytes}));
    EXPECT_EQ(img.error().mensaje(), c.mensaje);
  }
}

TEST(Imagen, AlMoverseOTomarseQuedaVaciaYCoherente) {
  auto a = prueba::lisa(3, 2, {1, 2, 3, 4});
  Imagen b = std::move(a);
  EXPECT_EQ(b.ancho(), 3u);
  EXPECT_EQ(b.pixels().size(), 24u);
  EXPECT_EQ(a.ancho(), 0u);  // NOLINT: the moved-from state is part of the promise
  EXPECT_EQ(a.alto(), 0u);
  EXPECT_TRUE(a.pixels().empty());

  const std::uint8_t* datos = b.pixels().data();
  std::vector<std::uint8_t> p = std::move(b).tomar_pixels();
  EXPECT_EQ(p.data(), datos);  // handed over, not copied
  EXPECT_EQ(b.ancho(), 0u);
  EXPECT_TRUE(b.pixels().empty());
}

TEST(Error, TextosDeCadaCaso) {
  struct Caso {
    Error e;
    const char* texto;
  };
  const std::vector<Caso> casos = {
      {Error::OpNoSoportada{"restyle", "modelo-x"}, "op 'restyle' no soportada por el modelo modelo-x"},
      {Error::FaltaEntrada{}, "op requiere imagen de entrada y no se proporcionó"},
      {Error::Backend{"sin GPU"}, "backend de pixel-drano: sin GPU"},
      {Error::Codificacion{"x"}, "codificación compacta: x"},
  };
  for (const auto& c : casos) EXPECT_EQ(c.e.mensaje(), c.texto);
}

}  // namespace
