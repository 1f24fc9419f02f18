/*
 * Checks how an event is classified, searched, hashed into its id and carried in the compact
 * binary format. Table-driven tests run the small queries over literal cases, while the id and
 * layout tests assemble the expected bytes by hand and compare them with what the library
 * produces. The hash input and the compact form are two separate encodings of the same fields, so
 * each has its own expected bytes. Later tests feed the decoder older, altered and broken input to
 * pin which deviations it tolerates and which error it returns for the rest.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "oskren_core/evento.hpp"
#include "oskren_core/proto.hpp"
#include "platform/hash.hpp"

namespace oskren_core {
namespace {

using platform::testkit::be8;
using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;
using E = ErrorCompacto;

Id id_lleno(std::uint8_t b) {
  Id id;
  id.fill(b);
  return id;
}

// Builds an event field by field, without computing an id or setting a time or cause. Tests that
// need a real id go through `Evento::checkpoint` or `Evento::con_causa` instead.
Evento simple(std::string origen, std::string titulo, std::string asunto, Payload p = {}) {
  Evento e;
  e.clase = Clase::Notificacion;
  e.origen = std::move(origen);
  e.titulo = std::move(titulo);
  e.asunto = std::move(asunto);
  e.payload = std::move(p);
  e.version = 1;
  return e;
}

// Digests what `hash_en` feeds to the hasher, so a test can compare it with the hash of a literal
// byte string and so pin the canonical bytes themselves.
platform::hash::Digest canonico(const Payload& p) {
  platform::hash::Hasher h;
  p.hash_en(h);
  return h.finalize();
}

TEST(Clase, DeSlug) {
  const struct {
    std::string_view slug;
    std::optional<Clase> clase;
  } casos[] = {
      {"checkpoint", Clase::Checkpoint}, {"Checkpoint", std::nullopt}, {"", std::nullopt},
      {"checkpoints", std::nullopt},     {"medida", Clase::Medida},    {"notificacion", Clase::Notificacion},
      {" clip", std::nullopt},
  };
  for (const auto& c : casos) EXPECT_EQ(Clase::de_slug(c.slug), c.clase) << c.slug;
  EXPECT_EQ(Clase(Clase::Checkpoint).caso, 3);
  // Round-trips each case number below `kCasos`, so a case added without a matching slug in both
  // directions fails here.
  for (std::uint32_t i = 0; i < Clase::kCasos; ++i) {
    const Clase k(static_cast<Clase::Caso>(i));
    EXPECT_EQ(Clase::de_slug(k.slug()), k) << i;
  }
}

TEST(Evento, OrigenAjeno) {
  // A leading "@" alone makes an origin foreign; a host also needs a "/" after it. "@casa" is
  // therefore foreign with no host and cleans to "casa", whereas "@/morvex" has a host that is
  // present but empty. An "@" further on, as in "morvex/@casa", means nothing.
  const struct {
    std::string_view origen;
    bool ajeno;
    std::optional<std::string> host;
    std::string limpio;
  } casos[] = {
      {"@casa/morvex", true, "casa", "morvex"},
      {"@casa/morvex/mas", true, "casa", "morvex/mas"},
      {"@casa", true, std::nullopt, "casa"},
      {"@/morvex", true, "", "morvex"},
      {"@", true, std::nullopt, ""},
      {"morvex", false, std::nullopt, "morvex"},
      {"morvex/@casa", false, std::nullopt, "morvex/@casa"},
      {"", false, std::nullopt, ""},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(host_ajeno(c.origen), c.host) << c.origen;
    EXPECT_EQ(origen_limpio(c.origen), c.limpio) << c.origen;
    // The free functions and the methods must give the same answers, so both run over the same
    // table.
    const Evento e = simple(std::string(c.origen), "", "");
    EXPECT_EQ(e.es_ajeno(), c.ajeno) << c.origen;
    EXPECT_EQ(es_ajeno(e), c.ajeno) << c.origen;
    EXPECT_EQ(e.host_ajeno(), c.host) << c.origen;
    EXPECT_EQ(e.origen_limpio(), c.limpio) << c.origen;
  }
}

TEST(Evento, Coincide) {
  const Evento e = simple("Morvex", "Exportación LISTA", "Lienzo");
  const Evento vacio = simple("", "", "");
  // The query is looked for as a substring of origin, title and subject: "morv" hits the origin,
  // "lienzo" the subject and "ex" the start of the title. An empty query matches even an event
  // whose texts are empty.
  const struct {
    const Evento* e;
    std::string_view consulta;
    bool sale;
  } casos[] = {
      {&vacio, "", true},
      {&vacio, "a", false},
      {&e, "", true},
      {&e, "exportación lista", true},  // full lower-casing of the event's title
      {&e, "ÓN", false},                // the query is not lower-cased
      {&e, "Lista", false},
      {&e, "lienzo", true},
      {&e, "morv", true},
      {&e, "ex", true},
      {&e, "gimp", false},
  };
  for (const auto& c : casos) EXPECT_EQ(c.e->coincide(c.consulta), c.sale) << c.consulta;

  // "İ" lower-cases to two characters in full mapping: i and a combining dot.
  EXPECT_TRUE(simple("", "İ", "").coincide("i\xCC\x87"));
}

TEST(Evento, Prescindible) {
  // The marker counts at any position, but it is case-sensitive and is honoured in a `Texto`
  // payload alone; the same words inside `Archivo` or `Estado` have no effect.
  const struct {
    Payload p;
    bool prescindible;
  } casos[] = {
      {Payload{Payload::Texto{"x novedad=rutina y"}}, true},
      {Payload{Payload::Texto{"novedad=rutina"}}, true},
      {Payload{Payload::Texto{"novedad=Rutina"}}, false},
      {Payload{Payload::Texto{""}}, false},
      {Payload{Payload::Archivo{"novedad=rutina", "novedad=rutina"}}, false},
      {Payload{Payload::Estado{"novedad=rutina", "novedad=rutina"}}, false},
      {Payload{}, false},
  };
  for (const auto& c : casos)
    EXPECT_EQ(simple("a", "b", "c", c.p).prescindible(), c.prescindible) << c.p.caso.index();
}

TEST(Payload, CanonicalBytes) {
  // Each form starts with a tag byte, 00 to 03, and texts carry no length. A zero byte ends the
  // first text where another part follows: `Archivo{"a", "b"}` is 02, 61, 00, 62. `Estado` then
  // adds 00 for an absent second value, or 01 and its text.
  const struct {
    Payload p;
    std::vector<std::uint8_t> bytes;
  } casos[] = {
      {Payload{}, hex("00")},
      {Payload{Payload::Texto{"ab"}}, hex("01 61 62")},
      {Payload{Payload::Archivo{"a", "b"}}, hex("02 61 00 62")},
      {Payload{Payload::Estado{"h", std::nullopt}}, hex("03 68 00 00")},
      {Payload{Payload::Estado{"h", ""}}, hex("03 68 00 01")},
      {Payload{Payload::Estado{"h", "p"}}, hex("03 68 00 01 70")},
  };
  for (const auto& c : casos)
    EXPECT_EQ(canonico(c.p), platform::hash::blake3(c.bytes)) << c.p.caso.index();
  // An absent value and an empty one must stay distinguishable, otherwise two different states
  // would share an id. The single marker byte, 00 against 01, is what separates them.
  EXPECT_NE(canonico(casos[3].p), canonico(casos[4].p));
}

const std::string kHash = "52e51ccfefd4cdee58850fab8f9861b5e9205d8c2ce1132718d2ef1650ef3347";

TEST(Evento, CheckpointIdAndBytes) {
  const Evento e = Evento::checkpoint("morvex", "lienzo", "export", kHash, std::nullopt, 300);
  EXPECT_EQ(e.clase, Clase::Checkpoint);
  EXPECT_EQ(e.asunto, "lienzo");
  EXPECT_EQ(e.titulo, "export");
  EXPECT_EQ(e.version, 1);
  EXPECT_FALSE(e.causa);

  // The id covers class, time, the three texts with a `be8` length before each, and the canonical
  // payload without a length. The class byte here is 04, although the compact form below writes
  // the same class as 03, so the two encodings cannot share that byte.
  const auto entrada = unir({hex("04"), be8(300), be8(6), texto("morvex"), be8(6), texto("export"),
                             be8(6), texto("lienzo"), hex("03"), texto(kHash), hex("00 00")});
  EXPECT_EQ(e.id, platform::hash::blake3(entrada));
  EXPECT_EQ(e.id_hex(), platform::hash::to_hex(e.id));
  EXPECT_EQ(id_v1(e), e.id);

  // id, class 3, time 300, the texts in field order (title before subject), Estado, no cause,
  // version 1.
  const auto esperado = unir({std::vector<std::uint8_t>(e.id.begin(), e.id.end()),
                              hex("03 AC 02 06"), texto("morvex"), hex("06"), texto("export"),
                              hex("06"), texto("lienzo"), hex("03 40"), texto(kHash),
                              hex("00 00 01")});
  // The time is a varint: 300 leaves 0x2C in its low seven bits, which becomes AC with the
  // continuation bit, and the remaining 2 follows. The 40 before the hash text is its length, 64.
  EXPECT_EQ(e.a_compacto(), esperado);
  auto leido = Evento::desde_compacto(esperado);
  ASSERT_TRUE(leido);
  EXPECT_EQ(*leido, e);
}

TEST(Evento, ConCausa) {
  const Evento e = Evento::checkpoint("a", "b", "c", kHash, "p", 7);
  const Id a = id_lleno(0xAA), b = id_lleno(0xBB);

  const Evento con_a = Evento::con_causa(e, a);
  EXPECT_EQ(con_a.version, 2);
  EXPECT_EQ(con_a.causa, a);
  // With a cause the hash input gains a leading 02 before the class byte, and the cause follows
  // the payload behind its length of 32. Everything between keeps the order used without a cause.
  const auto entrada = unir({hex("02 04"), be8(7), be8(1), texto("a"), be8(1), texto("c"), be8(1),
                             texto("b"), hex("03"), texto(kHash), hex("00 01 70"), be8(32),
                             repetido(0xAA, 32)});
  EXPECT_EQ(con_a.id, platform::hash::blake3(entrada));
  EXPECT_NE(con_a.id, e.id);

  // Twice with the same cause: the same id; another cause replaces the first.
  EXPECT_EQ(Evento::con_causa(con_a, a).id, con_a.id);
  // The id is derived afresh from the event's fields and not from the previous id, so going
  // through `a` first leaves no trace in the result.
  const Evento con_b = Evento::con_causa(con_a, b);
  EXPECT_EQ(con_b.causa, b);
  EXPECT_EQ(con_b.id, Evento::con_causa(e, b).id);
  EXPECT_NE(con_b.id, con_a.id);
}

TEST(Evento, CompactRoundTripsAndLayouts) {
  // Picks edge values for the round trip: a foreign origin, non-ASCII text, empty strings, and a
  // time of `UINT64_MAX`, which needs the full ten varint bytes.
  Evento e = simple("@h/x", "título", "", Payload{Payload::Archivo{"a", ""}});
  e.clase = Clase::Medida;
  e.tiempo_us = UINT64_MAX;
  e = Evento::con_causa(e, id_lleno(1));
  auto r = Evento::desde_compacto(e.a_compacto());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, e);

  // Trailing bytes are ignored; the stored id is never checked.
  auto conCola = e.a_compacto();
  conCola[0] ^= 0xFF;
  conCola.push_back(0x99);
  r = Evento::desde_compacto(conCola);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->id[0], e.id[0] ^ 0xFF);
}

TEST(Evento, OlderLayoutFallback) {
  // The older layout stops after the payload, with neither cause nor version. The reader must
  // supply version 1 and no cause, and keep the stored id as it is.
  EventoV1 v1;
  v1.id = id_lleno(0x11);
  v1.clase = Clase::Captura;
  v1.tiempo_us = 5;
  v1.origen = "o";
  v1.payload.caso = Payload::Texto{"t"};
  platform::encoding::Writer w;
  escribir(w, v1);

  auto r = Evento::desde_compacto(w.out);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, 1);
  EXPECT_FALSE(r->causa);
  EXPECT_EQ(r->id, v1.id);
  EXPECT_EQ(r->clase, Clase::Captura);
  EXPECT_EQ(r->origen, "o");
  EXPECT_EQ(r->payload, v1.payload);

  // A broken cause marker after seven good fields still reads as the older layout.
  auto malo = w.out;
  malo.push_back(0x02);
  r = Evento::desde_compacto(malo);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->version, 1);
}

TEST(Evento, BadInput) {
  // A complete 32-byte id precedes most cases, so that the failure comes from the field under
  // test.
  const auto id = repetido(0, 32);
  // Some cases turn on a single byte. C3 opens a two-byte UTF-8 sequence that 28 cannot continue.
  // Nine FF bytes already fill 63 bits of the time, so a tenth byte of 7F overflows 64. The length
  // FF FF FF FF 0F is 4294967295, far beyond the input, and must end as `UnexpectedEnd`.
  const struct {
    const char* nombre;
    std::vector<std::uint8_t> bytes;
    E error;
  } casos[] = {
      {"empty", {}, E::UnexpectedEnd},
      {"short id", repetido(0, 31), E::UnexpectedEnd},
      {"class 15", unir({id, hex("0F 00 00 00 00 00")}), E::UnknownCase},
      {"payload 4", unir({id, hex("00 00 00 00 00 04")}), E::UnknownCase},
      {"padre marker 2", unir({id, hex("03 00 00 00 00 03 00 02")}), E::InvalidOption},
      {"not UTF-8", unir({id, hex("00 00 02 C3 28 00 00 00")}), E::InvalidUtf8},
      {"time varint too long", unir({id, hex("00 FF FF FF FF FF FF FF FF FF 7F")}), E::VarintTooLong},
      {"text longer than input", unir({id, hex("00 00 FF FF FF FF 0F")}), E::UnexpectedEnd},
      {"ends inside payload", unir({id, hex("00 00 00 00 00 01 05 61")}), E::UnexpectedEnd},
  };
  for (const auto& c : casos) {
    auto r = Evento::desde_compacto(c.bytes);
    // The assertion has to stop the test here, because `error()` may not be called on a result
    // that holds a value.
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
  }
}

}  // namespace
}  // namespace oskren_core
