/*
 * Pins the wire formats of the assistant messages, the cable and bridge headers, the padded
 * records and the bridge requests and replies. Expected bytes are written by hand, then compared
 * with the encoder's output and fed back through the decoder, so a matching mistake in both
 * directions still shows. Bridge payloads are cut by trocear_puente and put back together by
 * ArmadorPuente, whose state carries over from one fragment to the next, so the order of calls
 * matters in those tests. Output buffers are often filled with 0xEE first, so that a refused write
 * can be seen to have left them alone.
 */
#include <gtest/gtest.h>

#include <random>

#include "comun.hpp"
#include "format/cable.hpp"

namespace format::cable {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;
using M = MensajeAsistente;

// The generator is seeded and std::mt19937 has a fixed sequence, so a failure at some size comes
// back with the same bytes on the next run. Each byte is the low 8 bits of one 32-bit draw.
std::vector<std::uint8_t> patron(std::size_t n, std::uint32_t semilla = 1) {
  std::vector<std::uint8_t> v(n);
  std::mt19937 g(semilla);
  for (auto& x : v) x = static_cast<std::uint8_t>(g());
  return v;
}

TEST(MensajeAsistente, GoldenBytesAndRoundTrips) {
  Bytes32 k;
  k.fill(0x11);
  // Integers and lengths are varints: 300 has low seven bits 0x2C, sent as 0xAC with the
  // continuation bit, then 0x02. The second row then reads as "q", a count of 2 with "a" and "", a
  // flag 01 with 32 bytes, and a flag 00 for the absent option. Floats are four little-endian
  // bytes, so 1.0f (0x3F800000) ends in 80 3F.
  const struct {
    const char* nombre;
    M m;
    std::vector<std::uint8_t> bytes;
  } casos[] = {
      {"empty Consulta", {M::Consulta{}}, hex("00 00 00 00 00 00")},
      {"Consulta", {M::Consulta{300, "q", Contexto{{"a", ""}, k, std::nullopt}}},
       unir({hex("00 AC 02 01 71 02 01 61 00 01"), repetido(0x11, 32), hex("00")})},
      {"Error", {M::Error{1, "x"}}, hex("02 01 01 78")},
      {"Propuesta LanzarApp", {M::Propuesta{0, {AccionPropuesta::LanzarApp{7}}, "", 1.0f}},
       hex("01 00 00 07 00 00 00 80 3F")},
      {"Propuesta InstalarApp", {M::Propuesta{0, {AccionPropuesta::InstalarApp{k}}, "t", -2.5f}},
       unir({hex("01 00 01"), repetido(0x11, 32), hex("01 74 00 00 20 C0")})},
      {"Propuesta CambiarConfiguracion",
       {M::Propuesta{5, {AccionPropuesta::CambiarConfiguracion{k}}, "", 0.0f}},
       unir({hex("01 05 02"), repetido(0x11, 32), hex("00 00 00 00 00")})},
      {"Propuesta Notar", {M::Propuesta{0, {AccionPropuesta::Notar{"n"}}, "t", 1.0f}},
       hex("01 00 03 01 6E 01 74 00 00 80 3F")},
  };
  for (const auto& c : casos) {
    EXPECT_EQ(c.m.serializar(), c.bytes) << c.nombre;
    // The extra 0xEE must not matter: the decoder reads one message and ignores what follows it.
    auto r = M::deserializar(unir({c.bytes, hex("EE")}));
    ASSERT_TRUE(r) << c.nombre;
    EXPECT_EQ(*r, c.m) << c.nombre;
  }
  // The float travels bit for bit, NaN payload included.
  const std::vector<std::uint8_t> nan = hex("01 00 00 07 00 01 00 C0 7F");
  // A NaN is unequal to itself, so comparing messages would fail here even on a perfect round
  // trip. Encoding again and comparing bytes avoids that.
  EXPECT_EQ(M::deserializar(nan)->serializar(), nan);

  using E = ErrorCompacto;
  // Each row breaks one thing and names the error it must give. The short float has three of its
  // four bytes. In the last row nine 0xFF bytes already supply 63 bits, so the 0x7F in the tenth
  // runs past 64 bits and must be refused rather than cut down.
  const struct {
    const char* nombre;
    std::vector<std::uint8_t> bytes;
    E error;
  } malos[] = {
      {"case 3", hex("03 00 00"), E::UnknownCase},
      {"action 4", hex("01 00 04 00 00 00 00 00 00"), E::UnknownCase},
      {"flag 2", hex("00 00 00 00 02 00"), E::InvalidOption},
      {"not UTF-8", hex("02 00 01 FF"), E::InvalidUtf8},
      {"short float", hex("01 00 00 07 00 00 00 80"), E::UnexpectedEnd},
      {"valor_a too long", hex("02 FF FF FF FF FF FF FF FF FF 7F 00"), E::VarintTooLong},
  };
  for (const auto& m : malos) {
    auto r = M::deserializar(m.bytes);
    // Must stop the test on success, since error() below needs a failed result.
    ASSERT_FALSE(r) << m.nombre;
    EXPECT_EQ(r.error(), m.error) << m.nombre;
  }
}

TEST(Cabeceras, CableAndBridge) {
  // The cable header takes 12 bytes, so 11 is the largest buffer that must be refused, and refused
  // before the first byte is written.
  std::vector<std::uint8_t> d(11, 0xEE);
  EXPECT_FALSE(escribir_cabecera_cable(d, 7, 1));
  EXPECT_EQ(d, repetido(0xEE, 11));
  d.assign(13, 0xEE);
  // The span hides the thirteenth byte, which must still be 0xEE afterwards. An id with eight
  // different bytes shows that it travels most significant byte first.
  EXPECT_EQ(escribir_cabecera_cable(std::span(d).first(12), 7, 0x0102030405060708), 12u);
  EXPECT_EQ(d, hex("41 53 00 07 01 02 03 04 05 06 07 08 EE"));

  // Same check for the 16-byte bridge header, one byte short. The arguments are kind, id, index
  // and count, in the order they appear in the header.
  d.assign(15, 0xEE);
  EXPECT_FALSE(escribir_cabecera_puente(d, 2, 5, 1, 3));
  EXPECT_EQ(d, repetido(0xEE, 15));
  d.assign(16, 0);
  EXPECT_EQ(escribir_cabecera_puente(d, 2, 5, 1, 3), 16u);
  EXPECT_EQ(d, hex("50 52 00 02 | 00 00 00 00 00 00 00 05 | 00 01 00 03"));
}

TEST(Puente, Splitting) {
  // A fragment is a 16-byte header and up to 1400 bytes of payload, so 1401 bytes become 1416 and
  // 17. An empty payload still yields one fragment, with a header alone. 64 fragments carry 64 *
  // 1400 = 89600 bytes; one byte more would need a 65th, and the split is refused.
  const struct {
    std::size_t n;
    std::optional<std::vector<std::size_t>> largos;
  } casos[] = {
      {0, std::vector<std::size_t>{16}},
      {1, std::vector<std::size_t>{17}},
      {1400, std::vector<std::size_t>{1416}},
      {1401, std::vector<std::size_t>{1416, 17}},
      {89600, std::vector<std::size_t>(64, 1416)},
      {89601, std::nullopt},
  };
  for (const auto& c : casos) {
    const auto carga = patron(c.n);
    auto f = trocear_puente(9, 77, carga);
    // Compares success with expected success first, so that neither optional is dereferenced empty
    // further down.
    ASSERT_EQ(f.has_value(), c.largos.has_value()) << c.n;
    if (!f) continue;
    std::vector<std::size_t> largos;
    std::vector<std::uint8_t> juntos;
    for (std::size_t i = 0; i < f->size(); ++i) {
      const auto& x = (*f)[i];
      largos.push_back(x.size());
      std::vector<std::uint8_t> cab(16);
      // The header is rebuilt from the fragment's position and the total number of fragments,
      // which checks index and count in each one.
      escribir_cabecera_puente(cab, 9, 77, static_cast<std::uint16_t>(i),
                               static_cast<std::uint16_t>(f->size()));
      EXPECT_TRUE(std::equal(cab.begin(), cab.end(), x.begin())) << c.n << " " << i;
      // With the headers stripped, the pieces joined in order must give back the payload, with no
      // byte lost or doubled at a cut.
      juntos.insert(juntos.end(), x.begin() + 16, x.end());
    }
    EXPECT_EQ(largos, *c.largos) << c.n;
    EXPECT_EQ(juntos, carga) << c.n;
  }
}

Absorcion::Completo completo(std::uint16_t tipo, std::uint64_t id, std::uint64_t n) {
  return {tipo, id, n};
}

// Writes the header by hand instead of calling escribir_cabecera_puente, so the reassembly tests
// don't depend on the writer. The payload is 0xA0 plus the index, which lets a test see which
// fragment a byte came from.
std::vector<std::uint8_t> fragmento(std::uint16_t tipo, std::uint64_t id, std::uint16_t i,
                                    std::uint16_t n, std::size_t carga = 3) {
  std::vector<std::uint8_t> f(16 + carga, static_cast<std::uint8_t>(0xA0 + i));
  f[0] = 'P';
  f[1] = 'R';
  f[2] = static_cast<std::uint8_t>(tipo >> 8);
  f[3] = static_cast<std::uint8_t>(tipo);
  // Big-endian: k = 0 stores the top byte (shift 56) and k = 7 the lowest (shift 0), so id 5 is
  // seven zeros and a 05.
  for (int k = 0; k < 8; ++k) f[static_cast<std::size_t>(4 + k)] = static_cast<std::uint8_t>(id >> (8 * (7 - k)));
  f[12] = static_cast<std::uint8_t>(i >> 8);
  f[13] = static_cast<std::uint8_t>(i);
  f[14] = static_cast<std::uint8_t>(n >> 8);
  f[15] = static_cast<std::uint8_t>(n);
  return f;
}

TEST(Puente, Reassembly) {
  // R is a refusal, P means accepted with more to come, and D means the payload did not fit the
  // destination. C, below, is a finished message with its kind, id and total payload length.
  const Absorcion R{Absorcion::Rechazado{}}, P{Absorcion::Pendiente{}}, D{Absorcion::Desborde{}};
  const auto C = [](std::uint16_t t, std::uint64_t id, std::uint64_t n) { return Absorcion{completo(t, id, n)}; };
  struct Paso {
    std::vector<std::uint8_t> f;
    Absorcion esperado;
  };
  // One byte short of a whole header, so there is no complete count to read.
  std::vector<std::uint8_t> corto = fragmento(1, 5, 0, 2);
  corto.resize(15);
  // This is otherwise the fragment that the assembler expects next in its case; the second byte of
  // the mark is the sole reason to refuse it.
  std::vector<std::uint8_t> mala_magia = fragmento(1, 5, 1, 3);
  mala_magia[1] = 'Q';
  // Refusals come in two sorts. A short fragment, a wrong mark or a kind outside 1 to 3 leaves the
  // message in progress intact, while a wrong index, id, kind or count in mid-message drops it,
  // and later fragments are refused until an index 0 starts again. An index 0 with a valid header
  // restarts even in mid-message. Kind 0x0101 proves that both kind bytes are read, as its low
  // byte alone would pass for 1.
  const struct {
    const char* nombre;
    std::vector<Paso> pasos;
    // Room enough for the ordinary cases. The overflow cases set 5, one less than the 6 bytes they
    // deliver, and the message is dropped after the overflow.
    std::size_t destino = 64;
  } casos[] = {
      {"in order", {{fragmento(2, 5, 0, 3), P}, {fragmento(2, 5, 1, 3), P}, {fragmento(2, 5, 2, 3, 1), C(2, 5, 7)}}},
      {"one fragment", {{fragmento(3, 9, 0, 1, 0), C(3, 9, 0)}}},
      {"index 2 after 0, then refusals until an index 0",
       {{fragmento(1, 5, 0, 3), P}, {fragmento(1, 5, 2, 3), R}, {fragmento(1, 5, 1, 3), R},
        {fragmento(1, 5, 2, 3), R}, {fragmento(1, 5, 0, 2), P}, {fragmento(1, 5, 1, 2), C(1, 5, 6)}}},
      {"a repeated fragment drops the message",
       {{fragmento(1, 5, 0, 3), P}, {fragmento(1, 5, 1, 3), P}, {fragmento(1, 5, 1, 3), R}, {fragmento(1, 5, 2, 3), R}}},
      {"a repeated first fragment restarts",
       {{fragmento(1, 5, 0, 2), P}, {fragmento(1, 5, 0, 2), P}, {fragmento(1, 5, 1, 2), C(1, 5, 6)}}},
      {"another id at index 0 mid-message",
       {{fragmento(1, 5, 0, 3), P}, {fragmento(1, 6, 0, 2), P}, {fragmento(1, 5, 1, 3), R}}},
      {"another id restarts and completes",
       {{fragmento(1, 5, 0, 3), P}, {fragmento(2, 6, 0, 2), P}, {fragmento(2, 6, 1, 2), C(2, 6, 6)}}},
      {"another id or kind or count mid-message",
       {{fragmento(1, 5, 0, 3), P}, {fragmento(1, 6, 1, 3), R}, {fragmento(1, 5, 1, 3), R}}},
      {"a changed count drops", {{fragmento(1, 5, 0, 3), P}, {fragmento(1, 5, 1, 4), R}, {fragmento(1, 5, 1, 3), R}}},
      {"a changed kind drops", {{fragmento(1, 5, 0, 3), P}, {fragmento(2, 5, 1, 3), R}, {fragmento(1, 5, 1, 3), R}}},
      {"kinds 0 and 4 leave the message as it was",
       {{fragmento(1, 5, 0, 2), P}, {fragmento(0, 5, 1, 2), R}, {fragmento(4, 5, 1, 2), R},
        {fragmento(0x0101, 5, 1, 2), R}, {fragmento(1, 5, 1, 2), C(1, 5, 6)}}},
      {"short or foreign fragments leave it too",
       {{fragmento(1, 5, 0, 3), P}, {corto, R}, {mala_magia, R}, {fragmento(1, 5, 1, 3), P}}},
      {"counts 0 and 65 drop",
       {{fragmento(1, 5, 0, 2), P}, {fragmento(1, 5, 1, 0), R}, {fragmento(1, 5, 1, 2), R},
        {fragmento(1, 5, 0, 65), R}, {fragmento(1, 5, 0, 64, 0), P}}},
      {"a later index while idle", {{fragmento(1, 5, 1, 2), R}}},
      {"a destination one byte short", {{fragmento(1, 5, 0, 2), P}, {fragmento(1, 5, 1, 2), D}, {fragmento(1, 5, 1, 2), R}}, 5},
      {"overflow on the first fragment", {{fragmento(1, 5, 0, 1, 6), D}}, 5},
  };
  for (const auto& c : casos) {
    // A new assembler for each case, but one for all its steps: what a step expects depends on
    // those before it.
    ArmadorPuente a;
    std::vector<std::uint8_t> destino(c.destino, 0);
    for (std::size_t i = 0; i < c.pasos.size(); ++i)
      EXPECT_EQ(a.absorber(c.pasos[i].f, destino), c.pasos[i].esperado) << c.nombre << ", step " << i;
    // A message that has just been completed must leave the assembler idle.
    EXPECT_FALSE(a.activo && std::holds_alternative<Absorcion::Completo>(c.pasos.back().esperado.caso));
  }

  // Rules 1–2 do not touch the state; the payload lands in order.
  ArmadorPuente a;
  std::vector<std::uint8_t> destino(10, 0);
  a.absorber(fragmento(1, 5, 0, 2), destino);
  // Snapshot in mid-message. The next fragment has kind 4 and must leave the state equal to this
  // copy.
  const ArmadorPuente antes = a;
  a.absorber(fragmento(4, 5, 1, 2), destino);
  EXPECT_EQ(a, antes);
  EXPECT_EQ(a.absorber(fragmento(1, 5, 1, 2), destino), C(1, 5, 6));
  // Three bytes from each fragment, back to back without their headers; the rest of the buffer
  // keeps its zeros.
  EXPECT_EQ(destino, hex("A0 A0 A0 A1 A1 A1 00 00 00 00"));
  // The byte count outlives the message: completion clears activo but leaves recibidos at 3 + 3.
  EXPECT_EQ(a.recibidos, 6u);
  EXPECT_FALSE(a.activo);
}

// Split and reassembly against each other, with the kind cycling through 1, 2 and 3. The
// destination is shared between rounds and keeps old bytes past the current length, so only the
// first n are compared.
TEST(Puente, RoundTripOverRandomPayloads) {
  std::mt19937 g(45);
  std::vector<std::uint8_t> destino(89600);
  for (int k = 0; k < 40; ++k) {
    // The first two rounds pin the largest and the empty payload; the others draw from 0 to 89600,
    // both included.
    const std::size_t n = k == 0 ? 89600 : k == 1 ? 0 : g() % 89601;
    const auto carga = patron(n, static_cast<std::uint32_t>(k));
    auto fs = trocear_puente(static_cast<std::uint8_t>(1 + k % 3), 1000 + k, carga);
    ASSERT_TRUE(fs) << n;
    ArmadorPuente a;
    Absorcion ultimo;
    // Only the last result is kept. The check on it also covers the earlier ones, because a
    // refused fragment would keep the total from reaching n.
    for (const auto& f : *fs) ultimo = a.absorber(f, destino);
    ASSERT_EQ(ultimo, Absorcion{completo(static_cast<std::uint16_t>(1 + k % 3),
                                         static_cast<std::uint64_t>(1000 + k), n)})
        << n;
    EXPECT_TRUE(std::equal(carga.begin(), carga.end(), destino.begin())) << n;
  }
}

// A record is a 4-byte little-endian length, the payload, and zeros up to the next multiple of
// 512. So 508 bytes fill one block exactly (508 + 4 = 512), while 509 need 513 and take 1024.
TEST(Registro, Framing) {
  const struct {
    std::size_t n;
    std::size_t total;
  } casos[] = {{0, 512}, {1, 512}, {508, 512}, {509, 1024}, {1020, 1024}, {1021, 1536}};
  for (const auto& c : casos) {
    const auto carga = patron(c.n);
    auto r = componer_registro(carga);
    ASSERT_TRUE(r) << c.n;
    ASSERT_EQ(r->size(), c.total) << c.n;
    EXPECT_EQ(r->at(0) | r->at(1) << 8 | r->at(2) << 16 | r->at(3) << 24, static_cast<int>(c.n));
    EXPECT_TRUE(std::equal(carga.begin(), carga.end(), r->begin() + 4)) << c.n;
    EXPECT_TRUE(std::all_of(r->begin() + 4 + static_cast<std::ptrdiff_t>(c.n), r->end(),
                            [](std::uint8_t b) { return b == 0; }));
  }
  // The largest length the 4-byte field can hold: 0xFFFFFFFF + 4 is 0x100000003, rounded up to
  // 0x100000200. The total itself needs more than 32 bits.
  EXPECT_EQ(tamano_registro(0xFFFFFFFFull), 0x100000200ull);
  EXPECT_FALSE(tamano_registro(0x100000000ull));
  // Adding 4 to this in 64 bits would wrap round to 3, so the limit has to hold for the length
  // before any sum.
  EXPECT_FALSE(tamano_registro(UINT64_MAX));
}

TEST(SolicitudPuente, ReadAndWrite) {
  // The smallest request: a kind byte and two 2-byte lengths of zero.
  auto s = leer_solicitud_puente(hex("01 00 00 00 00"));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->tipo, 1);
  EXPECT_TRUE(s->texto_1.empty() && s->texto_2.empty() && s->cuerpo.empty());

  // Big-endian lengths stand before each text, and whatever follows the second text is the body,
  // with no length of its own. The buffer is a named variable because s points into it and is used
  // until the end of the test.
  const auto buf = unir({hex("05 00 02"), texto("ab"), hex("00 01"), texto("c"), hex("DE AD")});
  s = leer_solicitud_puente(buf);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->texto_1, "ab");
  EXPECT_EQ(s->texto_2, "c");
  ASSERT_EQ(s->cuerpo.size(), 2u);
  // Views borrow from the buffer.
  EXPECT_EQ(static_cast<const void*>(s->texto_1.data()), static_cast<const void*>(buf.data() + 3));
  EXPECT_EQ(s->cuerpo.data(), buf.data() + 8);

  // Kinds 0 and 6 lie just outside the range 1 to 5. In 01 00 02 61 00 00 the first text swallows
  // a zero, which leaves a single byte for the second length. The others are a missing length
  // byte, texts longer than the data, and bytes that are not UTF-8 in either text.
  const std::vector<std::uint8_t> malos[] = {
      hex("01 00 00 00"),       hex("00 00 00 00 00"), hex("06 00 00 00 00"),
      hex("01 00 02 61 00 00"), hex("01 00 01 FF 00 00"), hex("01 00 00 00 01"),
      hex("01 00 00 00 01 C0"), hex("01 FF FF 00 00"),
  };
  for (const auto& m : malos) EXPECT_FALSE(leer_solicitud_puente(m)) << prueba::hex_texto(m);

  std::vector<std::uint8_t> d(buf.size(), 0xEE);
  EXPECT_EQ(escribir_solicitud_puente(d, *s), buf.size());
  EXPECT_EQ(d, buf);
  // One byte too small must mean no write at all, not a partial request.
  std::vector<std::uint8_t> corto(buf.size() - 1, 0xEE);
  EXPECT_FALSE(escribir_solicitud_puente(corto, *s));
  EXPECT_EQ(corto, repetido(0xEE, buf.size() - 1));
  // 65536 is one more than a 16-bit length can say. The buffer below has room for it, so the
  // refusal comes from the length and not from lack of space.
  const std::string largo(65536, 'x');
  std::vector<std::uint8_t> grande(70000, 0xEE);
  EXPECT_FALSE(escribir_solicitud_puente(grande, SolicitudPuente{1, largo, "", {}}));
  EXPECT_FALSE(escribir_solicitud_puente(grande, SolicitudPuente{1, "", largo, {}}));
  EXPECT_EQ(grande, repetido(0xEE, 70000));
  // 65535 characters still fit: 1 + 2 + 65535 + 2 = 65540 bytes.
  EXPECT_EQ(escribir_solicitud_puente(grande, SolicitudPuente{1, largo.substr(1), "", {}}), 65540u);
}

TEST(RespuestaPuente, ReadAndWrite) {
  // A code with two different bytes shows the big-endian order; the text length follows it, and
  // the remaining bytes are the body.
  auto r = leer_respuesta_puente(hex("01 02 00 00"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo, 0x0102);
  EXPECT_TRUE(r->texto.empty() && r->cuerpo.empty());

  const auto buf = unir({hex("00 C8 00 02"), texto("ok"), hex("01 02 03")});
  r = leer_respuesta_puente(buf);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->codigo, 200);
  EXPECT_EQ(r->texto, "ok");
  EXPECT_EQ(r->cuerpo.size(), 3u);

  // In turn: half a length, a text that is missing, a byte that is never valid in UTF-8, and a
  // length of 2 with one byte left.
  for (const auto& m : {hex("00 00 00"), hex("00 00 00 01"), hex("00 00 00 01 FF"), hex("00 00 00 02 C3")})
    EXPECT_FALSE(leer_respuesta_puente(m));

  // One byte larger than needed: the result must be the number of bytes written, not the size of
  // the buffer.
  std::vector<std::uint8_t> d(buf.size() + 1, 0xEE);
  EXPECT_EQ(escribir_respuesta_puente(d, *r), buf.size());
  EXPECT_EQ(std::vector<std::uint8_t>(d.begin(), d.end() - 1), buf);
  std::vector<std::uint8_t> corto(buf.size() - 1, 0xEE);
  EXPECT_FALSE(escribir_respuesta_puente(corto, *r));
  EXPECT_EQ(corto, repetido(0xEE, buf.size() - 1));
  std::vector<std::uint8_t> grande(70000, 0xEE);
  EXPECT_FALSE(escribir_respuesta_puente(grande, RespuestaPuente{0, std::string(65536, 'x'), {}}));
  EXPECT_EQ(grande, repetido(0xEE, 70000));
}

}  // namespace
}  // namespace format::cable
