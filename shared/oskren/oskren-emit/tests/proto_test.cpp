/*
 * Pins the wire bytes of requests and responses, and the rule by which a subscription filter
 * admits events. Each table pairs a message with its literal encoding; the loop encodes the
 * message, compares the bytes, then decodes those bytes and expects the same message back. Events
 * inside a message are their `a_compacto` bytes with no length in front, so the reader depends on
 * the event decoder to find where each one ends. Malformed input is checked after each loop.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "oskren_core/proto.hpp"

namespace oskren_core::proto {
namespace {

using platform::testkit::hex;
using platform::testkit::unir;

TEST(Solicitud, GoldenBytesAndRoundTrips) {
  const Evento e = Evento::checkpoint("morvex", "lienzo", "x", "h", std::nullopt, 1);
  // The first byte is the case number. A filter follows as a class count, the classes, a presence
  // marker and the origin text: 02, 03 0E, 01, then length 02 and "mo". An empty filter is two
  // zero bytes.
  const struct {
    Solicitud s;
    std::vector<std::uint8_t> bytes;
  } casos[] = {
      {{Solicitud::Emitir{e}}, unir({hex("00"), e.a_compacto()})},
      {{Solicitud::Recientes{300}}, hex("01 AC 02")},
      {{Solicitud::PorClase{Clase::Checkpoint, 7}}, hex("02 03 07")},
      {{Solicitud::Buscar{"ab", 5}}, hex("03 02 61 62 05")},
      {{Solicitud::Contar{}}, hex("04")},
      {{Solicitud::Ping{}}, hex("05")},
      {{Solicitud::Registrar{{0x01, 0x02}}}, hex("06 02 01 02")},
      {{Solicitud::Suscribir{Filtro{{Clase::Checkpoint, Clase::Medida}, "mo"}}},
       hex("07 02 03 0E 01 02 6D 6F")},
      {{Solicitud::Suscribir{Filtro{}}}, hex("07 00 00")},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(codificar(c.s), c.bytes) << c.s.caso.index();
    auto r = leer_solicitud(c.bytes);
    ASSERT_TRUE(r) << c.s.caso.index();
    EXPECT_EQ(*r, c.s);
  }
  EXPECT_EQ(leer_solicitud(hex("08")).error(), ErrorCompacto::UnknownCase);
  EXPECT_EQ(leer_solicitud(hex("02 0F 00")).error(), ErrorCompacto::UnknownCase);
  EXPECT_EQ(leer_solicitud(hex("03 02 61")).error(), ErrorCompacto::UnexpectedEnd);
  EXPECT_EQ(leer_solicitud(hex("07 00 02")).error(), ErrorCompacto::InvalidOption);
  // Four FF bytes supply 28 bits, so a fifth may add four more to a 32-bit count; 1F carries five
  // and is refused.
  EXPECT_EQ(leer_solicitud(hex("01 FF FF FF FF 1F")).error(), ErrorCompacto::VarintTooLong);
}

TEST(Respuesta, RoundTrips) {
  const Evento e = Evento::checkpoint("morvex", "lienzo", "x", "h", "p", 1);
  // `Eventos` writes its count and then the events back to back. Numbers are varints, so 128 takes
  // two bytes, 80 01.
  const struct {
    Respuesta r;
    std::vector<std::uint8_t> bytes;
  } casos[] = {
      {{Respuesta::Hecho{}}, hex("00")},
      {{Respuesta::Eventos{{e, e}}}, unir({hex("01 02"), e.a_compacto(), e.a_compacto()})},
      {{Respuesta::Error{"no"}}, hex("02 02 6E 6F")},
      {{Respuesta::Cuenta{3}}, hex("03 03")},
      {{Respuesta::Suscrito{4}}, hex("04 04")},
      {{Respuesta::Empuje{e, 9}}, unir({hex("05"), e.a_compacto(), hex("09")})},
      {{Respuesta::Hueco{128}}, hex("06 80 01")},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(codificar(c.r), c.bytes) << c.r.caso.index();
    auto r = leer_respuesta(c.bytes);
    ASSERT_TRUE(r) << c.r.caso.index();
    EXPECT_EQ(*r, c.r);
  }
  EXPECT_EQ(leer_respuesta(hex("07")).error(), ErrorCompacto::UnknownCase);
  // A huge declared list fails on the count, before reserving anything.
  EXPECT_FALSE(leer_respuesta(hex("01 FF FF FF FF FF FF FF FF 7F")));
}

TEST(Filtro, DejaPasar) {
  Evento e;
  e.clase = Clase::Checkpoint;
  e.origen = "morvex";
  // Both conditions must hold. An empty class list admits every class, and the origin is a
  // case-sensitive prefix: "morv" admits "morvex", "morvexx" does not. The last case has the right
  // class but fails on the origin.
  const struct {
    Filtro f;
    bool pasa;
  } casos[] = {
      {{}, true},
      {{{}, "morvex"}, true},
      {{{}, "morv"}, true},
      {{{}, ""}, true},
      {{{}, "morvexx"}, false},
      {{{}, "Morvex"}, false},
      {{{Clase::Captura}, std::nullopt}, false},
      {{{Clase::Captura, Clase::Checkpoint}, std::nullopt}, true},
      {{{Clase::Checkpoint}, "gimp"}, false},
  };
  for (std::size_t i = 0; i < std::size(casos); ++i)
    EXPECT_EQ(casos[i].f.deja_pasar(e), casos[i].pasa) << i;
}

}  // namespace
}  // namespace oskren_core::proto
