/*
 * Checks how an AI pixel operation is stored in a transformation and read back. One table pairs
 * each operation with its prompt and exact encoded bytes, and the tests run it through the plain
 * and the attested form and then through the decoder. The other tests cover prompts that are not
 * UTF-8 and byte strings the decoder must refuse.
 */
#include "morvex_ops/ia.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comun.hpp"

using namespace morvex_ops;
using pixel_drano_core::OpPixel;
using morvex_core::TransformacionPixel;
using u8 = std::uint8_t;

namespace {

struct CasoOp {
  OpPixel op;
  std::optional<std::string> prompt;
  std::vector<u8> params;
};

// Every case, with the prompt it stores and its bytes.
const std::vector<CasoOp>& tabla_ops() {
  // The first byte is the case index. An optional prompt has a marker, 0 or 1, so an empty prompt
  // differs from none; text is preceded by its length in bytes, 2 for "ñ". Integers use seven bits
  // per byte, lowest first, with the top bit meaning more follow: 300 = 2 × 128 + 44 gives ac 02,
  // and 2^35 gives five 80 bytes and 01.
  static const std::vector<CasoOp> c = {
      {OpPixel::Segmentar{}, std::nullopt, {0x00, 0x00}},
      {OpPixel::Segmentar{"gato"}, "gato", {0x00, 0x01, 0x04, 'g', 'a', 't', 'o'}},
      {OpPixel::Inpaint{""}, "", {0x01, 0x01, 0x00}},
      {OpPixel::Inpaint{}, std::nullopt, {0x01, 0x00}},
      {OpPixel::Restyle{"abc"}, "abc", {0x02, 0x03, 0x61, 0x62, 0x63}},
      {OpPixel::Generar{"ñ", 300, 2}, "ñ", {0x03, 0x02, 0xc3, 0xb1, 0xac, 0x02, 0x02}},
      {OpPixel::Escalar{2}, std::nullopt, {0x04, 0x02}},
      {OpPixel::Profundidad{}, std::nullopt, {0x05}},
      {OpPixel::GenerarSembrado{"", 1, 1, std::uint64_t{1} << 35},
       "",
       {0x06, 0x00, 0x01, 0x01, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}},
  };
  return c;
}

}  // namespace

TEST(TransformacionIa, StoresTheModelThePromptAndTheEncoding) {
  const morvex_core::Digest firma{0xab, 0xcd};
  for (const auto& c : tabla_ops()) {
    SCOPED_TRACE(std::string(c.op.nombre()));
    EXPECT_EQ(prompt_de_op(c.op), c.prompt);
    EXPECT_EQ(transformacion_ia("pixel-drano-mock-v0", c.op),
              (TransformacionPixel{TransformacionPixel::Ia{"pixel-drano-mock-v0", c.prompt, c.params}}));
    EXPECT_EQ(transformacion_ia_atestada(std::string_view("m2"), c.op, firma),
              (TransformacionPixel{TransformacionPixel::IaAtestada{"m2", c.prompt, c.params, firma}}));
    EXPECT_EQ(op_pixel_desde_params(c.params), c.op);
  }
}

// A prompt from outside that is not UTF-8 is stored readable rather than refused or aborted on.
TEST(TransformacionIa, APromptThatIsNotUtf8IsStoredWithReplacementCharacters) {
  // Each bad byte becomes its own U+FFFD, encoded ef bf bd. c3 opens a two-byte sequence that z
  // cannot complete, and z must survive.
  const std::string roto = "a\xff\xc3z", legible = "a\xef\xbf\xbd\xef\xbf\xbdz";
  const std::vector<std::pair<OpPixel, OpPixel>> casos = {
      {OpPixel::Segmentar{roto}, OpPixel::Segmentar{legible}},
      {OpPixel::Inpaint{roto}, OpPixel::Inpaint{legible}},
      {OpPixel::Restyle{roto}, OpPixel::Restyle{legible}},
      {OpPixel::Generar{roto, 4, 5}, OpPixel::Generar{legible, 4, 5}},
      {OpPixel::GenerarSembrado{roto, 4, 5, 9}, OpPixel::GenerarSembrado{legible, 4, 5, 9}},
  };
  for (const auto& [op, esperado] : casos) {
    SCOPED_TRACE(std::string(op.nombre()));
    const auto t = transformacion_ia("m", op);
    const auto& ia = std::get<TransformacionPixel::Ia>(t);
    EXPECT_EQ(ia.prompt, legible);
    EXPECT_EQ(op_pixel_desde_params(ia.op), esperado);
    const auto at = transformacion_ia_atestada("m", op, {});
    EXPECT_EQ(op_pixel_desde_params(std::get<TransformacionPixel::IaAtestada>(at).op), esperado);
  }
}

TEST(OpPixelDesdeParams, MalformedBytesAreParamsIaWithTheDecodersText) {
  struct Caso {
    std::vector<u8> bytes;
    std::string texto;
  };
  // The stored indices end at 6, so 7 is unknown. In the overflow row, four ff bytes fill 28 bits
  // and 10 adds 2^32, one more than 32 bits can hold. The last row has an empty prompt and one
  // dimension, then runs out.
  const std::vector<Caso> casos = {
      {{}, "la entrada termina antes de tiempo"},
      {{0x07}, "índice de caso desconocido"},
      {{0x00, 0x02}, "marca de opción inválida"},
      {{0x02, 0x01, 0xff}, "texto que no es UTF-8 válido"},
      {{0x02, 0x05, 'a'}, "la entrada termina antes de tiempo"},
      {{0x04, 0xff, 0xff, 0xff, 0xff, 0x10}, "un entero variable no cabe en su tipo"},
      {{0x03, 0x00, 0x01}, "la entrada termina antes de tiempo"},
  };
  for (const auto& c : casos) {
    const auto r = op_pixel_desde_params(c.bytes);
    ASSERT_FALSE(r) << c.texto;
    EXPECT_EQ(r.error(), (Error{Error::ParamsIa{c.texto}}));
    EXPECT_EQ(r.error().mensaje(), "params de op IA mal formados (codificación compacta): " + c.texto);
  }
  // Bytes after a whole operation are not part of it.
  EXPECT_EQ(op_pixel_desde_params(std::vector<u8>{0x05, 0x99, 0x07}), OpPixel{OpPixel::Profundidad{}});
}
