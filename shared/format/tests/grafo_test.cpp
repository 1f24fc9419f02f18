/*
 * Pins the encodings of trees, conflicts and cells, and the list of hashes that tree and conflict
 * objects hold as references. objeto_arbol and objeto_conflicto return the bytes together with
 * those references, and the order of the references is part of what is checked. Malformed input
 * must give an error that names its type, with a separate message for an unknown version and, for
 * conflicts, for a broken balance of sides and bases.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "format/grafo.hpp"

namespace format::grafo {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::unir;

Hash h(std::uint8_t b) {
  Hash x;
  x.fill(b);
  return x;
}

std::vector<std::uint8_t> b(const Hash& x) { return {x.begin(), x.end()}; }

TEST(Arbol, ObjectSortsStablyByNameBytes) {
  // The references move with their names, so "b a ab" with hashes 1, 2, 3 comes out as 2, 3, 1.
  // Equal names keep their input order and are not merged. Names compare as unsigned bytes: 0xC3
  // sorts after "z" (0x7A), which a signed comparison would reverse.
  const struct {
    const char* nombre;
    std::vector<EntradaArbol> entrada;
    std::vector<std::string> nombres;
    std::vector<Hash> refs;
  } casos[] = {
      {"empty", {}, {}, {}},
      {"b a ab", {{"b", {}, h(1)}, {"a", {}, h(2)}, {"ab", {}, h(3)}}, {"a", "ab", "b"}, {h(2), h(3), h(1)}},
      {"two x in input order", {{"x", {}, h(5)}, {"w", {}, h(6)}, {"x", {}, h(4)}}, {"w", "x", "x"}, {h(6), h(5), h(4)}},
      {"empty name first", {{"a", {}, h(1)}, {"", {}, h(2)}}, {"", "a"}, {h(2), h(1)}},
      {"bytes, not characters", {{"\xC3\xA9", {}, h(1)}, {"z", {}, h(2)}}, {"z", "\xC3\xA9"}, {h(2), h(1)}},
  };
  for (const auto& c : casos) {
    auto o = objeto_arbol(c.entrada);
    ASSERT_TRUE(o) << c.nombre;
    EXPECT_EQ(o->refs, c.refs) << c.nombre;
    auto a = Arbol::deserializar(o->datos);
    ASSERT_TRUE(a) << c.nombre;
    EXPECT_EQ(a->version, 1u);
    std::vector<std::string> nombres;
    for (const auto& e : a->entradas) nombres.push_back(e.nombre);
    EXPECT_EQ(nombres, c.nombres) << c.nombre;
  }
  EXPECT_EQ(objeto_arbol({})->datos, hex("01 00"));
}

TEST(Arbol, BytesAndRefusals) {
  // Version, count, name with its length, one mode byte and the hash without a length.
  const Arbol a{1, {{"ab", ModoEntrada::Submodulo, h(7)}}};
  const auto bytes = unir({hex("01 01 02 61 62 04"), repetido(7, 32)});
  EXPECT_EQ(a.serializar(), bytes);
  EXPECT_EQ(Arbol::deserializar(unir({bytes, hex("FF")})), a);  // trailing bytes ignored

  // Only the version has an error of its own. The huge count is 2^32 - 1 entries with no data
  // after it, which must fail in decoding.
  const struct {
    const char* nombre;
    std::vector<std::uint8_t> bytes;
    std::string_view error;
  } malos[] = {
      {"version 2", unir({hex("02 01 02 61 62 04"), repetido(7, 32)}), "arbol :: version de format desconocida"},
      {"mode 5", unir({hex("01 01 02 61 62 05"), repetido(7, 32)}), "arbol :: deserializacion fallida"},
      {"short hash", unir({hex("01 01 02 61 62 04"), repetido(7, 31)}), "arbol :: deserializacion fallida"},
      {"not UTF-8", unir({hex("01 01 01 FF 00"), repetido(7, 32)}), "arbol :: deserializacion fallida"},
      {"huge count", hex("01 FF FF FF FF 0F"), "arbol :: deserializacion fallida"},
      {"empty", {}, "arbol :: deserializacion fallida"},
  };
  for (const auto& m : malos) {
    auto r = Arbol::deserializar(m.bytes);
    ASSERT_FALSE(r) << m.nombre;
    EXPECT_EQ(r.error().mensaje(), m.error) << m.nombre;
  }
}

TEST(Conflicto, DeTresAndObject) {
  const TerminoConflicto base{ModoEntrada::Arbol, h(0xB0)}, a{ModoEntrada::Archivo, h(0xA0)};
  const auto v = ValorConflictuado::de_tres(base, a, std::nullopt);
  // The base is the first argument but is written last: two sides (the first present, the second
  // absent), then one base. A present term is 01, its mode and its hash; an absent one is a lone
  // 00.
  const auto bytes = unir({hex("01 02 01 00"), b(h(0xA0)), hex("00 01 01 03"), b(h(0xB0))});
  EXPECT_EQ(v.serializar(), bytes);
  EXPECT_EQ(ValorConflictuado::deserializar(bytes), v);
  auto o = objeto_conflicto(v);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->datos, bytes);
  EXPECT_EQ(o->refs, (std::vector<Hash>{h(0xA0), h(0xB0)}));

  // Every term absent: no references.
  const auto vacio = ValorConflictuado::de_tres(std::nullopt, std::nullopt, std::nullopt);
  EXPECT_EQ(vacio.serializar(), hex("01 02 00 00 01 00"));
  EXPECT_TRUE(objeto_conflicto(vacio)->refs.empty());

  // The sides' references come before the bases', whatever the order of the fields in memory.
  ValorConflictuado tres{1, {a, std::nullopt, base}, {TerminoConflicto{{}, h(1)}, std::nullopt}};
  // Absent terms leave no gap in the references: three sides and two bases give just three hashes.
  EXPECT_EQ(objeto_conflicto(tres)->refs, (std::vector<Hash>{h(0xA0), h(0xB0), h(1)}));
}

TEST(Conflicto, InvariantAndVersion) {
  const TerminoConflicto t{ModoEntrada::Archivo, h(1)};
  // Two sides against two bases break the invariant; the values accepted above have two against
  // one and three against two.
  const ValorConflictuado par{1, {t, t}, {t, t}};
  auto bytes = par.serializar();  // encoders check nothing
  ASSERT_TRUE(bytes);
  EXPECT_EQ(ValorConflictuado::deserializar(*bytes).error().mensaje(),
            "conflicto :: invariante impar violado");
  EXPECT_EQ(objeto_conflicto(par).error().mensaje(), "conflicto :: invariante impar violado");

  // Version 2 is refused on reading (before the invariant) but objeto_conflicto keeps it.
  ValorConflictuado v2 = ValorConflictuado::de_tres(t, t, t);
  v2.version = 2;
  EXPECT_EQ(ValorConflictuado::deserializar(*v2.serializar()).error().mensaje(),
            "conflicto :: version de format desconocida");
  // Wrong in both version and balance. The version error must win, because the layout of an
  // unknown version means nothing to the later check.
  ValorConflictuado v2par = par;
  v2par.version = 2;
  EXPECT_EQ(ValorConflictuado::deserializar(*v2par.serializar()).error().mensaje(),
            "conflicto :: version de format desconocida");
  auto o = objeto_conflicto(v2);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->datos[0], 0x02);

  // The third row has one absent side and then announces a base that never comes. In the last,
  // four bytes give 28 bits and 0x1F adds five more, past 32, so it fails as bad encoding and not
  // as an unknown version.
  const struct {
    const char* nombre;
    std::vector<std::uint8_t> bytes;
  } malos[] = {
      {"flag 2", hex("01 01 02")},
      {"mode 5", unir({hex("01 01 01 05"), repetido(0, 32), hex("00")})},
      {"ends in bases", hex("01 01 00 01")},
      {"version varint too long", hex("FF FF FF FF 1F")},
  };
  for (const auto& m : malos)
    EXPECT_EQ(ValorConflictuado::deserializar(m.bytes).error().mensaje(),
              "conflicto :: deserializacion fallida")
        << m.nombre;
}

TEST(Celdas, Encoding) {
  // The signed field is zigzag coded, so -1 is stored as 1. After the count the bytes are 300 as
  // AC 02, the hash, a flag with the second hash, a flag with that 1, and the boolean.
  const CeldaZett c{300, h(1), h(2), -1, true};
  const auto bytes = unir({hex("01 AC 02"), b(h(1)), hex("01"), b(h(2)), hex("01 01 01")});
  const CeldaZett c2{0, h(3), std::nullopt, std::nullopt, false};
  const auto bytes2 = unir({hex("01 00"), b(h(3)), hex("00 00 00")});
  const std::vector<CeldaZett> dos{c, c2};

  EXPECT_EQ(serializar_celdas({}), hex("00"));
  EXPECT_EQ(deserializar_celdas(hex("00")), std::vector<CeldaZett>{});
  EXPECT_EQ(serializar_celdas(std::span(&c, 1)), bytes);
  EXPECT_EQ(serializar_celdas(std::span(&c2, 1)), bytes2);
  EXPECT_EQ(deserializar_celdas(*serializar_celdas(dos)), dos);

  // The ends of both integer ranges: INT32_MIN turns into 4294967295 under zigzag, and so needs a
  // five-byte varint just like UINT32_MAX.
  const CeldaZett extremos{UINT32_MAX, h(0), std::nullopt, INT32_MIN, false};
  EXPECT_EQ(deserializar_celdas(*serializar_celdas(std::span(&extremos, 1)))->front(), extremos);

  // The last byte is the boolean, which accepts 0 and 1 alone. The other rows cut the list short,
  // announce 2^64 - 1 cells with none behind them, or put a 2 in the flag of the optional hash.
  auto marca2 = bytes;
  marca2.back() = 0x02;
  const std::vector<std::uint8_t> malos[] = {marca2, hex("01"), hex("02 00"), hex("FF FF FF FF FF FF FF FF FF 01"),
                                             unir({hex("01 00"), b(h(3)), hex("02 00 00")})};
  for (const auto& m : malos)
    EXPECT_EQ(deserializar_celdas(m).error().mensaje(), "celdas :: deserializacion fallida");
}

}  // namespace
}  // namespace format::grafo
