/*
 * These tests pin the byte layout of a filter and the text of its label. They build filters
 * through the two helpers, turn them into bytes with bytes_de, and compare the result with hex
 * written out by hand or decode it again with desde. Byte order, case numbers and field order are
 * therefore fixed here, and a change to one of them fails against the literal bytes. The last test
 * feeds damaged input to the decoder and expects a particular error for each kind of damage.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "comun.hpp"
#include "morvex_core/filtro.hpp"

namespace morvex_core::filtro {
namespace {

// With no subregion, an empty result name and lineal false, the fields before the kind encode as
// three zero bytes, which is why the inputs below often read 00 00 00 before the kind's tag.
Primitiva primitiva_de(Clase c) { return Primitiva{std::nullopt, "", false, std::move(c)}; }

// The region is fixed at 0, 0, 100, 100, so the encoding of these filters starts with the same 16
// bytes; 100 as a little-endian float is 0000c842.
Filtro de(std::vector<Clase> clases) {
  Filtro f{{0, 0, 100, 100}, {}};
  for (auto& c : clases) f.primitivas.push_back(primitiva_de(std::move(c)));
  return f;
}

TEST(FiltroCodificacion, WorkedExample) {
  // After the region come the primitive count 01, an absent subregion, an empty name, lineal
  // false, kind 0 and input 0, then two floats of 2. That is 16 + 6 + 8 = 30 bytes.
  Filtro f = de({Clase::Desenfoque{Entrada::FuenteGrafica{}, 2, 2}});
  const auto region = hex("00000000 00000000 0000c842 0000c842");
  EXPECT_EQ(bytes_de(f), prueba::unir({region, hex("01 00 00 00 00 00 00000040 00000040")}));
  EXPECT_EQ(bytes_de(f).size(), 30u);

  // The name is written as its byte length and then its bytes, so "b" turns the single 00 into 01
  // 62, and the lineal byte after it becomes 01.
  f.primitivas[0].resultado = "b";
  f.primitivas[0].lineal = true;
  EXPECT_EQ(bytes_de(f), prueba::unir({region, hex("01 00 0162 01 00 00 00000040 00000040")}));
}

TEST(FiltroCodificacion, IntegerFieldsUseVarints) {
  // The count 300 takes two varint bytes: its low seven bits 0x2c with the continuation bit give
  // ac, and the rest gives 02. The signed field is zigzag coded, so -1 is stored as 01 and, in the
  // second case, 1 as 02.
  Clase ruido = Clase::Ruido{0.5f, 0.25f, 300, -1, true, false};
  EXPECT_EQ(bytes_de(ruido), hex("0c 0000003f 0000803e ac02 01 01 00"));
  Clase uno = Clase::Ruido{0, 0, 0, 1, false, true};
  EXPECT_EQ(bytes_de(uno), hex("0c 00000000 00000000 00 02 00 01"));
}

TEST(FiltroEtiqueta, ByPrimitiveCount) {
  // The label depends on the count: none gives a fixed text, one gives its kind, and several give
  // the count followed by the kind of the last primitive only.
  EXPECT_EQ(de({}).etiqueta(), "filtro vacío");
  EXPECT_EQ(de({Clase::Ruido{}}).etiqueta(), "filtro: ruido");
  EXPECT_EQ(de({Clase::Sombra{}, Clase::Inundar{}, Clase::Sombra{}}).etiqueta(),
            "filtro de 3: …sombra");
  EXPECT_EQ(de({Clase::Ruido{}, Clase::Correr{}, Clase::Apilar{}, Clase::Inundar{},
                Clase::Matriz{}})
                .etiqueta(),
            "filtro de 5: …matriz de color");
  // One case per kind label, in index order.
  const std::vector<std::pair<Clase, const char*>> kinds = {
      {Clase::Desenfoque{}, "desenfoque"},     {Clase::Correr{}, "correr"},
      {Clase::Inundar{}, "inundar"},           {Clase::Embaldosar{}, "embaldosar"},
      {Clase::Apilar{}, "apilar"},             {Clase::Mezclar{}, "mezclar"},
      {Clase::Componer{}, "componer"},         {Clase::Matriz{}, "matriz de color"},
      {Clase::Transferir{}, "transferencia"},  {Clase::Morfologia{}, "morfología"},
      {Clase::Convolucion{}, "convolución"},   {Clase::Desplazar{}, "desplazar"},
      {Clase::Ruido{}, "ruido"},               {Clase::LuzDifusa{}, "luz difusa"},
      {Clase::LuzEspecular{}, "luz especular"}, {Clase::Sombra{}, "sombra"},
  };
  ASSERT_EQ(kinds.size(), 16u);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    // The variant index is also the tag written to the bytes, so reordering the alternatives would
    // change the meaning of stored filters, not just this table.
    EXPECT_EQ(kinds[i].first.index(), i);
    EXPECT_EQ(de({kinds[i].first}).etiqueta(), std::string("filtro: ") + kinds[i].second);
  }
}

// Every kind, light and transfer function, with awkward numbers, survives bit for bit.
TEST(FiltroCodificacion, EveryCaseRoundTripsBitForBit) {
  // A NaN with its own payload bits. It never compares equal to itself, so the test has to look at
  // bits and bytes instead of float values.
  const float nan_carga = std::bit_cast<float>(0x7fa12345u);
  const float inf = std::numeric_limits<float>::infinity();
  // The non-ASCII characters make the name longer in bytes than in characters, which would expose
  // a length counted the wrong way.
  const Entrada nombrada = Entrada::Resultado{"sombra·ñ"};
  std::vector<Clase> clases = {
      Clase::Desenfoque{Entrada::FuenteAlfa{}, -0.0f, nan_carga},
      Clase::Correr{nombrada, inf, -inf},
      Clase::Inundar{{1, 2, 3, 4}},
      Clase::Embaldosar{Entrada::FuenteGrafica{}},
      Clase::Apilar{},
      Clase::Apilar{{Entrada::FuenteGrafica{}, nombrada, Entrada::FuenteAlfa{}}},
      Clase::Mezclar{nombrada, Entrada::FuenteAlfa{}, Mezcla::Luminosidad},
      Clase::Componer{Entrada::FuenteGrafica{}, nombrada, Composicion::Xor{}},
      Clase::Componer{Entrada::FuenteGrafica{}, nombrada, Composicion::Aritmetica{1, -2, 3, nan_carga}},
      Clase::Matriz{nombrada, MatrizColor::Valores{{1, 0, 0, 0, 0, -0.0f}}},
      Clase::Matriz{nombrada, MatrizColor::Saturar{0.5f}},
      Clase::Matriz{nombrada, MatrizColor::RotarTono{90}},
      Clase::Matriz{nombrada, MatrizColor::LuminanciaAAlfa{}},
      Clase::Transferir{nombrada, Transferencia::Identidad{}, Transferencia::Tabla{},
                        Transferencia::Discreta{{0, 0.5f, 1}}, Transferencia::Lineal{2, -1}},
      Clase::Transferir{nombrada, Transferencia::Gamma{1, 2.2f, 0}, Transferencia::Tabla{{1, 2}},
                        Transferencia::Discreta{}, Transferencia::Identidad{}},
      Clase::Morfologia{nombrada, true, 3, 4},
      // The kernel does not match the order: stored as it is.
      Clase::Convolucion{nombrada, 3, 3, {1, 2, 3, 4}, 0, -0.5f, 1, 2, Borde::Envolver, true},
      Clase::Desplazar{nombrada, Entrada::FuenteAlfa{}, 10, Canal::A, Canal::G},
      Clase::Ruido{0.01f, 0.02f, 4, -12345, true, true},
      Clase::LuzDifusa{nombrada, 1, 2, {9, 9, 9, 0}, Luz::Lejana{45, 30}},
      Clase::LuzDifusa{nombrada, 1, 2, {9, 9, 9, 0}, Luz::Punto{1, 2, 3}},
      Clase::LuzEspecular{nombrada, 1, 2, 3, {1, 1, 1, 1}, Luz::Foco{1, 2, 3, 4, 5, 6, 7, 30}},
      Clase::LuzEspecular{nombrada, 1, 2, 3, {1, 1, 1, 1},
                          Luz::Foco{1, 2, 3, 4, 5, 6, 7, std::nullopt}},
      Clase::Sombra{Entrada::Resultado{"no existe"}, 2, 3, 4, 5, {0, 0, 0, 128}},
      Clase::Imagen{{0x89, 'P', 0, 255}},
  };
  Filtro f{{-10, -10, inf, nan_carga}, {}};
  for (auto& c : clases) f.primitivas.push_back(primitiva_de(c));
  // Each optional or defaulted field is set on one primitive and left alone on the others, so both
  // of its forms pass through the same encoding.
  f.primitivas[1].subregion = Rectangulo{1, 2, 3, 4};
  f.primitivas[2].resultado = "capa·ü";
  f.primitivas[3].lineal = true;

  const auto b = bytes_de(f);
  auto r = desde<Filtro>(b);
  ASSERT_TRUE(r);
  // Comparing the second encoding with the first catches a lost NaN payload or a zero that changed
  // sign, which comparing the structs would miss or misreport.
  EXPECT_EQ(bytes_de(*r), b);
  ASSERT_EQ(r->primitivas.size(), f.primitivas.size());
  for (std::size_t i = 0; i < clases.size(); ++i) {
    EXPECT_EQ(r->primitivas[i].clase.index(), f.primitivas[i].clase.index()) << i;
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(r->region.alto), 0x7fa12345u);
  // The indices 0, 16 and 22 used from here on are positions in the list above; inserting a case
  // before them shifts them, and std::get then throws.
  const auto& d = std::get<Clase::Desenfoque>(r->primitivas[0].clase);
  EXPECT_TRUE(std::signbit(d.desviacion_x));
  // A 3 by 3 order would call for nine values, yet the four given come back: the codec does not
  // reconcile the kernel with the order.
  EXPECT_EQ(std::get<Clase::Convolucion>(r->primitivas[16].clase).nucleo.size(), 4u);
  EXPECT_FALSE(std::get<Luz::Foco>(std::get<Clase::LuzEspecular>(r->primitivas[22].clase).luz)
                   .angulo_limite);
  EXPECT_EQ(r->primitivas[2].resultado, "capa·ü");
  // The picture, the last case (added after the others): its tag, then its bytes with their count.
  EXPECT_EQ(bytes_de(Clase{Clase::Imagen{{1, 2, 3}}}), hex("10 03 010203"));
  // The zero byte in the middle shows that the picture is carried by its count and not cut at a
  // terminator.
  EXPECT_EQ(std::get<Clase::Imagen>(r->primitivas.back().clase).png, (std::vector<std::uint8_t>{0x89, 'P', 0, 255}));
}

TEST(FiltroCodificacion, SmallEnumerationsAreOneByte) {
  Clase m = Clase::Mezclar{Entrada::FuenteGrafica{}, Entrada::FuenteAlfa{}, Mezcla::Oscurecer};
  EXPECT_EQ(bytes_de(m), hex("05 00 01 04"));
  // 0f, or 15, is the highest blend mode that decodes; the malformed inputs below show 16 being
  // refused.
  auto luminosidad = desde<Clase>(hex("05 00 01 0f"));
  ASSERT_TRUE(luminosidad);
  EXPECT_EQ(std::get<Clase::Mezclar>(*luminosidad).modo, Mezcla::Luminosidad);
  EXPECT_EQ(bytes_de(Composicion{Composicion::Aritmetica{1, 0, 0, 0}}),
            hex("05 0000803f 00000000 00000000 00000000"));
  // One tag byte and three floats of four bytes make 13.
  EXPECT_EQ(bytes_de(Transferencia{Transferencia::Gamma{}}).size(), 13u);
  // A spot light is its tag, seven floats in 28 bytes, and one byte telling whether the limiting
  // angle follows; here it is absent.
  EXPECT_EQ(bytes_de(Luz{Luz::Foco{}}), prueba::unir({hex("02"), std::vector<std::uint8_t>(28, 0),
                                                      hex("00")}));
}

TEST(FiltroCodificacion, MalformedInputFails) {
  using E = codificacion::Error;
  // A valid region in front makes the decoder get past it, so each failure comes from the bytes
  // that belong to the case.
  const auto region = hex("00000000 00000000 0000c842 0000c842");
  // Each input follows the region.
  std::vector<prueba::CasoMalo> casos = {
      {"lineal 2", hex("01 00 00 02 00 00 00000040 00000040"), E::InvalidBool},
      {"subregion tag 2", hex("01 02"), E::InvalidOption},
      {"entrada 3", hex("01 00 00 00 00 03"), E::UnknownCase},
      {"clase 17", hex("01 00 00 00 11"), E::UnknownCase},
      {"imagen of 5 bytes, 1 there", hex("01 00 00 00 10 05 89"), E::UnexpectedEnd},
      {"mezcla 16", hex("01 00 00 00 05 00 00 10"), E::UnknownCase},
      {"composicion 6", hex("01 00 00 00 06 00 00 06"), E::UnknownCase},
      {"matriz 4", hex("01 00 00 00 07 00 04"), E::UnknownCase},
      {"transferencia 5", hex("01 00 00 00 08 00 05"), E::UnknownCase},
      {"borde 3", hex("01 00 00 00 0a 00 01 01 00 00000000 00000000 00 00 03 00"), E::UnknownCase},
      {"canal 4", hex("01 00 00 00 0b 00 00 00000000 04 00"), E::UnknownCase},
      {"luz 3", hex("01 00 00 00 0d 00 00000000 00000000 00000000 03"), E::UnknownCase},
      {"dilatar 2", hex("01 00 00 00 09 00 02"), E::InvalidBool},
      {"angulo tag 2",
       prueba::unir({hex("01 00 00 00 0d 00 00000000 00000000 00000000 02"),
                     std::vector<std::uint8_t>(28, 0), hex("02")}),
       E::InvalidOption},
      {"resultado not utf-8", hex("01 00 01 ff"), E::InvalidUtf8},
      {"octavas fifth byte 16", hex("01 00 00 00 0c 00000000 00000000 80 80 80 80 10"),
       E::VarintTooLong},
      {"truncated deviation", hex("01 00 00 00 00 00 00000040 0000"), E::UnexpectedEnd},
      {"primitives beyond input", hex("ff ff 03"), E::UnexpectedEnd},
  };
  // Most cases put one value just past its range, such as kind 17 when 16 is the last. The varint
  // ending in 10 would need bit 32, too wide for its field, and ff ff 03 announces 65535
  // primitives with nothing behind it, which must end as a plain error.
  for (auto& c : casos) c.bytes = prueba::unir({region, c.bytes});
  prueba::esperar_fallos<Filtro>(casos);
}

}  // namespace
}  // namespace morvex_core::filtro
