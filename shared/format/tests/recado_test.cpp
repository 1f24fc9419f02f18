/*
 * Exercises a signed message record: the rules for its body, its byte encoding, its id and its
 * signature. Encoding accepts any body while decoding validates it, so the tests can encode a bad
 * body and watch it being refused on reading. The id is the hash of the encoded body without the
 * signature, and the signature covers a message built from that id.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "format/recado.hpp"
#include "platform/ed25519.hpp"
#include "platform/hash.hpp"

namespace format::recado {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;
using E = ErrorRecado::Caso;

// The defaults form a valid body, so a test changes only the argument whose rule it wants to
// break.
CuerpoRecado cuerpo(std::string accion = "a.b", std::uint32_t limite = 1, std::uint8_t version = 1) {
  CuerpoRecado c;
  c.version = version;
  c.origen = lleno(1);
  c.destino.caso = Destino::Nombre{"x"};
  c.accion = std::move(accion);
  c.limite = limite;
  return c;
}

// The version is checked first, then the limit, then the action: "ab" with limit 0 reports the
// limit, and version 2 with limit 0 reports the version. An action needs a dot but may not start
// or end with one; "a..b" passes.
TEST(Recado, Validation) {
  const struct {
    CuerpoRecado c;
    std::optional<ErrorRecado> error;
  } casos[] = {
      {cuerpo("a.b"), std::nullopt},
      {cuerpo("a..b"), std::nullopt},
      {cuerpo("a.b.c"), std::nullopt},
      {cuerpo("*.b"), std::nullopt},
      {cuerpo("ab"), ErrorRecado{E::AccionMalFormada}},
      {cuerpo(".b"), ErrorRecado{E::AccionMalFormada}},
      {cuerpo("a."), ErrorRecado{E::AccionMalFormada}},
      {cuerpo(""), ErrorRecado{E::AccionMalFormada}},
      {cuerpo("a.b", 0), ErrorRecado{E::LimiteCero}},
      {cuerpo("ab", 0), ErrorRecado{E::LimiteCero}},
      {cuerpo("a.b", 0, 2), ErrorRecado{E::VersionDesconocida, 2}},
  };
  for (const auto& c : casos) {
    auto v = c.c.validar();
    EXPECT_EQ(v.has_value(), !c.error) << c.c.accion;
    if (!v && c.error) {
      EXPECT_EQ(v.error(), *c.error) << c.c.accion;
    }
    // Encoding never validates; reading does.
    Recado r{c.c, {}};
    // The signature here is all zeros and valid bodies still decode, so reading does not check
    // signatures. That is left to verificar_firma.
    auto d = Recado::deserializar(*r.serializar());
    EXPECT_EQ(d.has_value(), !c.error) << c.c.accion;
    if (!d && c.error) {
      EXPECT_EQ(d.error(), *c.error) << c.c.accion;
    }
  }
}

TEST(Recado, EncodingAndId) {
  Recado r{cuerpo(), {}};
  r.cuerpo.destino.caso = Destino::Ninguno{};
  r.firma.fill(0x5F);
  const auto bytes = *r.serializar();
  // version, origen, Destino 2, "a.b", an empty carga as 00, limite 1, both references absent.
  const auto cuerpo_bytes = unir({hex("01"), repetido(1, 32), hex("02 03"), texto("a.b"), hex("00 01 00 00")});
  // The body takes 1 + 32 + 1 + 4 + 1 + 1 + 1 + 1 = 42 bytes, and the 64 signature bytes follow
  // without a length.
  EXPECT_EQ(bytes, unir({cuerpo_bytes, repetido(0x5F, 64)}));
  EXPECT_EQ(r.id(), platform::hash::blake3(cuerpo_bytes));
  // Bytes after the signature are ignored.
  EXPECT_EQ(Recado::deserializar(unir({bytes, hex("77")})), r);

  Recado con_todo = r;
  con_todo.cuerpo.destino.caso = Destino::Clave{lleno(3)};
  con_todo.cuerpo.carga = {1, 2, 3};
  con_todo.cuerpo.referencia_a = lleno(4);
  con_todo.cuerpo.referencia_b = lleno(5);
  EXPECT_EQ(Recado::deserializar(*con_todo.serializar()), con_todo);

  Recado otra_firma = r;
  // A new signature leaves the id alone, so the id can be computed before signing.
  otra_firma.firma[0] = 0;
  EXPECT_EQ(otra_firma.id(), r.id());
  EXPECT_NE(con_todo.id(), r.id());
  Recado carga = con_todo;
  carga.cuerpo.carga[1] ^= 1;
  EXPECT_NE(carga.id(), con_todo.id());

  auto destino3 = bytes;
  // Offset 33 is the destination's tag, right after the version and the 32 bytes of origen. The
  // value 2 stood there, and 3 is no known case.
  destino3[33] = 0x03;
  EXPECT_EQ(Recado::deserializar(destino3).error(), ErrorRecado{E::Codificacion});
  EXPECT_EQ(Recado::deserializar(std::span(bytes).first(bytes.size() - 1)).error(), ErrorRecado{E::Codificacion});
  auto marca = bytes;
  // The record has 106 bytes, so this is offset 41, the last one before the signature.
  marca[bytes.size() - 65] = 0x02;  // referencia_b's flag
  EXPECT_EQ(Recado::deserializar(marca).error(), ErrorRecado{E::Codificacion});
}

TEST(Recado, SignatureHelper) {
  const auto k = platform::ed25519::KeyPair::from_seed(lleno(7));
  Recado r{cuerpo(), {}};
  // verificar_firma receives only the record and takes the key from origen. It must be set before
  // the message is built, because the id covers it.
  r.cuerpo.origen = k.public_key();
  const auto m = *mensaje_firma(r.cuerpo);
  const auto id = *r.id();
  EXPECT_EQ(m, unir({texto("format::recado"), hex("01"), std::vector<std::uint8_t>(id.begin(), id.end())}));
  r.firma = k.sign(m);
  EXPECT_TRUE(verificar_firma(r));
  r.firma[20] ^= 0x02;
  EXPECT_FALSE(verificar_firma(r));
}

}  // namespace
}  // namespace format::recado
