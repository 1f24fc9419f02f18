/*
 * Checks three kinds of grant: ConcesionTejido, ConcesionAgente and ConcesionUnidad. For each it
 * pins the bytes that are stored and the separate message that is signed, and for the first two
 * also whom a grant covers and when. Small builders supply a valid grant, so a test row states
 * just what it changes. The signature tests share one path: set the issuer's public key, build the
 * message, sign it, verify, then flip a bit and expect a refusal.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "format/agente.hpp"
#include "format/concesion_tejido.hpp"
#include "format/unidad.hpp"
#include "platform/ed25519.hpp"
#include "platform/hash.hpp"

namespace format {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;


namespace ct = concesion_tejido;
using CE = ct::ErrorConcesion::Caso;

TEST(ConcesionTejido, Patterns) {
  // Matching does not check the form of the pattern: ".*" covers ".." here, though the table below
  // calls it malformed. A "ns.*" pattern wants at least one character after the dot, so "ns." is
  // out, but that rest may hold more dots. Case counts.
  const struct {
    std::string_view patron, nombre;
    bool cubre;
  } cubre[] = {
      {"*", "", true},          {"*", "cualquier.cosa", true}, {"ns.*", "ns.x", true},
      {"ns.*", "ns.x.y", true}, {"ns.*", "ns.", false},        {"ns.*", "ns", false},
      {"ns.*", "nsa.x", false}, {"ns.*", "NS.x", false},       {"a.b", "a.b", true},
      {"a.b", "a.bc", false},   {"a.b", "a.b.c", false},       {".*", "..", true},
  };
  for (const auto& c : cubre) EXPECT_EQ(ct::patron_cubre(c.patron, c.nombre), c.cubre) << c.patron << " " << c.nombre;

  // Three shapes pass: "*" alone, a first part without dots or stars followed by ".*", and a plain
  // name with something on both sides of its first dot. That is why "a..b" and "a.b." are accepted
  // and "a." is not.
  const struct {
    std::string_view patron;
    bool bien;
  } forma[] = {
      {"*", true},   {"ns.*", true},  {".*", false},  {"a.b.*", false}, {"*.*", false}, {"a*.*", false},
      {"a.b", true}, {"a.b.c", true}, {"a..b", true}, {"a.b.", true},   {"", false},    {"a", false},
      {".a", false}, {"a.", false},   {"a*.b", false}, {"**", false},
  };
  for (const auto& f : forma) EXPECT_EQ(ct::patron_bien_formado(f.patron), f.bien) << f.patron;
}

// The defaults form a valid grant. The key of ones is the beneficiary that permite compares, and
// the window runs from 10 to 20.
ct::CuerpoConcesion cuerpo_concesion(std::string patron = "ns.*", std::uint64_t desde = 10, std::uint64_t hasta = 20,
                           std::uint8_t version = 1) {
  return {version, lleno(1), std::move(patron), desde, hasta, lleno(2)};
}

TEST(ConcesionTejido, PermiteAndValidation) {
  const auto c = cuerpo_concesion();
  // The window includes its start and excludes its end: 10 and 19 pass, 9 and 20 do not. Key, name
  // and time must all agree.
  const struct {
    std::array<std::uint8_t, 32> clave;
    std::string_view nombre;
    std::uint64_t ahora;
    bool sale;
  } casos[] = {
      {lleno(1), "ns.x", 10, true},  {lleno(1), "ns.x", 19, true}, {lleno(1), "ns.x", 20, false},
      {lleno(1), "ns.x", 9, false},  {lleno(3), "ns.x", 15, false}, {lleno(1), "otro.x", 15, false},
  };
  for (const auto& k : casos) EXPECT_EQ(c.permite(k.clave, k.nombre, k.ahora), k.sale) << k.nombre << k.ahora;
  EXPECT_FALSE(cuerpo_concesion("*").permite(lleno(3), "", 15));  // another beneficiary, even with "*"
  EXPECT_TRUE(cuerpo_concesion("*").permite(lleno(1), "", 15));

  // Rows with several defects fix the order of the checks: version, then window, then pattern.
  // Version 0 with a reversed window and an empty pattern reports the version, and "a.b.*" with a
  // reversed window reports the window. Equal ends make an empty window.
  const struct {
    ct::CuerpoConcesion c;
    std::optional<ct::ErrorConcesion> error;
  } validar[] = {
      {cuerpo_concesion(), std::nullopt},
      {cuerpo_concesion("ns.*", 10, 10), ct::ErrorConcesion{CE::VigenciaVacia}},
      {cuerpo_concesion("", 20, 10, 0), ct::ErrorConcesion{CE::VersionDesconocida, 0}},
      {cuerpo_concesion("a.b.*"), ct::ErrorConcesion{CE::PatronMalFormado}},
      {cuerpo_concesion("a.b.*", 20, 10), ct::ErrorConcesion{CE::VigenciaVacia}},
      {cuerpo_concesion("ns.*", 1, 2, 2), ct::ErrorConcesion{CE::VersionDesconocida, 2}},
  };
  for (std::size_t i = 0; i < std::size(validar); ++i) {
    auto v = validar[i].c.validar();
    EXPECT_EQ(v.has_value(), !validar[i].error) << i;
    if (!v && validar[i].error) {
      EXPECT_EQ(v.error(), *validar[i].error) << i;
    }
  }
}

TEST(ConcesionTejido, EncodingAndId) {
  ct::ConcesionTejido g{cuerpo_concesion(), {}};
  g.firma.fill(0x5F);
  const auto bytes = *g.serializar();
  // Version, beneficiary, pattern with its length, the two times as varints (10 is 0A, 20 is 14),
  // issuer and signature, with nothing between them.
  EXPECT_EQ(bytes, unir({hex("01"), repetido(1, 32), hex("04"), texto("ns.*"), hex("0A 14"), repetido(2, 32),
                         repetido(0x5F, 64)}));
  EXPECT_EQ(ct::ConcesionTejido::deserializar(unir({bytes, hex("00")})), g);
  // The id hashes the encoding without its last 64 bytes, the signature. Signing therefore does
  // not change the id, as the next lines confirm, while a change to the body does.
  EXPECT_EQ(g.id(), platform::hash::blake3(std::span(bytes).first(bytes.size() - 64)));

  ct::ConcesionTejido otra_firma = g;
  otra_firma.firma[0] = 0;
  EXPECT_EQ(otra_firma.id(), g.id());
  ct::ConcesionTejido otro = g;
  otro.cuerpo.desde = 11;
  EXPECT_NE(otro.id(), g.id());

  // Encoding does not validate, which lets the test produce bytes for a malformed grant; decoding
  // does.
  ct::ConcesionTejido mal_patron{cuerpo_concesion("a.b.*"), {}};
  EXPECT_EQ(ct::ConcesionTejido::deserializar(*mal_patron.serializar()).error(), ct::ErrorConcesion{CE::PatronMalFormado});
  EXPECT_EQ(ct::ConcesionTejido::deserializar(std::span(bytes).first(bytes.size() - 1)).error(),
            ct::ErrorConcesion{CE::Codificacion});
  auto no_utf8 = bytes;
  // Offset 34 is the first letter of the pattern: 1 version byte, 32 key bytes and 1 length byte
  // come before it.
  no_utf8[34] = 0xFF;
  EXPECT_EQ(ct::ConcesionTejido::deserializar(no_utf8).error(), ct::ErrorConcesion{CE::Codificacion});
}

TEST(ConcesionTejido, SignatureHelper) {
  const auto k = par(1);
  ct::ConcesionTejido g{cuerpo_concesion(), {}};
  // Must come before the message is built: the issuer is part of the body, so changing it later
  // would change the id that was signed.
  g.cuerpo.otorgante = k.public_key();
  const auto m = *ct::mensaje_firma(g.cuerpo);
  // What gets signed is a fixed text, a 01 byte and the 32-byte id, not the grant's own encoding.
  // The lambda turns the id array into the vector that unir takes.
  EXPECT_EQ(m, unir({texto("format::concesion-tejido"), hex("01"),
                     [&] { auto id = *g.id(); return std::vector<std::uint8_t>(id.begin(), id.end()); }()}));
  g.firma = k.sign(m);
  EXPECT_TRUE(ct::verificar_firma(g));
  g.firma[63] ^= 0x01;
  EXPECT_FALSE(ct::verificar_firma(g));
}

agente::ConcesionAgente agente_de(std::string sujeto, std::uint32_t mascara, std::uint64_t desde,
                                  std::optional<std::uint64_t> hasta) {
  return {std::move(sujeto), mascara, "alcance", desde, hasta, lleno(2), {}};
}

TEST(ConcesionAgente, Concede) {
  // The result is a mask, with 0 for no permission. A subject must equal the name in full unless
  // it is "*", and an empty subject matches just the empty name. Bits above the ninth are masked
  // off: 4294967295 gives 511 and 512 gives 0. With desde 30 and hasta 20 no moment qualifies,
  // since 25 is too early and 35 too late.
  const struct {
    const char* caso;
    agente::ConcesionAgente g;
    std::string_view nombre;
    std::uint64_t ahora;
    std::uint32_t sale;
  } casos[] = {
      {"at desde", agente_de("bot", 0x1F, 10, 20), "bot", 10, 0x1F},
      {"before desde", agente_de("bot", 0x1F, 10, 20), "bot", 9, 0},
      {"at hasta", agente_de("bot", 0x1F, 10, 20), "bot", 20, 0},
      {"no hasta", agente_de("bot", 0x1F, 10, std::nullopt), "bot", UINT64_MAX, 0x1F},
      {"another subject", agente_de("bot", 0x1F, 0, std::nullopt), "bott", 5, 0},
      {"'*' grants every name", agente_de("*", 7, 0, std::nullopt), "", 5, 7},
      {"'*' and another", agente_de("*", 7, 0, std::nullopt), "x", 5, 7},
      {"empty subject, empty name", agente_de("", 7, 0, std::nullopt), "", 5, 7},
      {"empty subject, a name", agente_de("", 7, 0, std::nullopt), "x", 5, 0},
      {"all bits: the 9 low ones", agente_de("*", 4294967295u, 0, std::nullopt), "x", 5, 511},
      {"bit 9 alone", agente_de("*", 512, 0, std::nullopt), "x", 5, 0},
      {"desde after hasta", agente_de("*", 7, 30, 20), "x", 25, 0},
      {"desde after hasta, late", agente_de("*", 7, 30, 20), "x", 35, 0},
  };
  for (const auto& c : casos) EXPECT_EQ(c.g.concede(c.nombre, c.ahora), c.sale) << c.caso;

  const auto g = agente_de("bot", 3, 30, 20);  // decodes whatever its window
  EXPECT_EQ(agente::ConcesionAgente::deserializar(*g.serializar()), g);
  const auto b = *agente_de("", 0, 0, std::nullopt).serializar();
  EXPECT_EQ(agente::ConcesionAgente::deserializar(std::span(b).first(b.size() - 1)).error().mensaje(),
            "concesion_agente :: deserializacion fallida");
}

TEST(ConcesionesFirmadas, Messages) {
  const auto vacio = agente::mensaje_concesion_agente("", 0, "", 0, std::nullopt);
  ASSERT_TRUE(vacio);
  // The 21 zeros are two 4-byte lengths, a 4-byte mask, the 8-byte start and the flag for a
  // missing end.
  EXPECT_EQ(*vacio, unir({texto("belmoria-agent-grant"), hex("01"), repetido(0, 21)}));
  // Unlike the stored form, the message uses fixed-width little-endian numbers. A present end adds
  // 8 bytes after its flag, so the fixed part is 20 + 1 + 4 + 4 + 4 + 8 + 1 + 8 = 50.
  const auto lleno_ = *agente::mensaje_concesion_agente("ab", 0x01020304, "c", 5, 6);
  EXPECT_EQ(lleno_, unir({texto("belmoria-agent-grant"), hex("01 02 00 00 00"), texto("ab"), hex("04 03 02 01"),
                          hex("01 00 00 00"), texto("c"), hex("05 00 00 00 00 00 00 00 01 06 00 00 00 00 00 00 00")}));
  EXPECT_EQ(lleno_.size(), 2u + 1u + 50u);

  const auto u = unidad::mensaje_concesion_unidad("", 0, 0, std::nullopt);
  ASSERT_TRUE(u);
  // No scope text here, hence four zeros fewer than in the agent's message.
  EXPECT_EQ(*u, unir({texto("belmoria-unit-grant"), hex("01"), repetido(0, 17)}));
  EXPECT_EQ(unidad::mensaje_concesion_unidad("u", 1, 2, 3)->size(), 1u + 45u);

  // A length that does not fit the 32-bit field has no message.
  EXPECT_TRUE(agente::largo_firmable(0xFFFFFFFFull));
  EXPECT_FALSE(agente::largo_firmable(0x100000000ull));

  auto g = agente_de("bot", 3, 1, 9);
  const auto m = *g.mensaje();
  // Neither the issuer nor the signature is in the agent's message, so setting them afterwards
  // must not alter it.
  g.otorgante = lleno(9);
  g.firma.fill(4);
  EXPECT_EQ(g.mensaje(), m);
  unidad::ConcesionUnidad cu{"u", 3, 1, std::nullopt, lleno(2), {}};
  const auto mu = *cu.mensaje();
  cu.firma.fill(1);
  EXPECT_EQ(cu.mensaje(), mu);
  EXPECT_EQ(unidad::ConcesionUnidad::deserializar(*cu.serializar()), cu);
  // The last byte sits where the flag for the end belongs, and 2 is neither absent nor present.
  EXPECT_EQ(unidad::ConcesionUnidad::deserializar(hex("01 75 03 01 02")).error().mensaje(),
            "concesion_unidad :: deserializacion fallida");
}

TEST(ConcesionesFirmadas, SignatureHelpers) {
  const auto k = par(5);
  auto g = agente_de("bot", 3, 1, 9);
  // The issuer is not part of this message, but verification reads the key from the grant, so it
  // must be set before the check.
  g.otorgante = k.public_key();
  g.firma = k.sign(*g.mensaje());
  EXPECT_TRUE(agente::verificar_firma(g));
  g.firma[7] ^= 0x10;
  EXPECT_FALSE(agente::verificar_firma(g));

  unidad::ConcesionUnidad u{"u", 3, 1, 4, k.public_key(), {}};
  u.firma = k.sign(*u.mensaje());
  EXPECT_TRUE(unidad::verificar_firma(u));
  u.firma[0] ^= 0x01;
  EXPECT_FALSE(unidad::verificar_firma(u));
}

}  // namespace
}  // namespace format
