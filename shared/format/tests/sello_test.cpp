/*
 * Exercises the two byte forms of an epoch seal. The compact form, used for storage inside other
 * data, writes numbers as varints and includes the signature. The message form has a fixed size
 * and leaves the signature out; it is what gets signed and hashed. The tests pin sizes, field
 * order and offsets of both, since a change in either would make existing seals unreadable or
 * their signatures invalid.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "format/tipos.hpp"
#include "platform/hash.hpp"

namespace format::tipos {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::unir;
namespace enc = platform::encoding;

std::vector<std::uint8_t> compacto(const SelloEpoca& s) {
  enc::Writer w;
  escribir(w, s);
  return std::move(w.out);
}

// Each field has its own value or fill byte, so two swapped fields show up in the byte
// comparisons. Epoch 300 is the one number that needs two varint bytes.
SelloEpoca ejemplo() {
  SelloEpoca s;
  s.epoca = 300;
  s.total = 5;
  s.cabeza.fill(0xC0);
  s.longitud = 2;
  s.eslabon.fill(0xE5);
  s.clave.fill(0xCA);
  s.firma.fill(0xF1);
  return s;
}

TEST(SelloEpoca, CompactSizesAndBytes) {
  // The 32-byte cabeza, eslabon and clave and the 64-byte signature make 160 bytes. Three numbers
  // of one byte each give 163, and three of ten bytes give 190. The largest value that still fits
  // one byte is 127.
  EXPECT_EQ(compacto(SelloEpoca{}), repetido(0, 163));
  SelloEpoca max;
  max.epoca = max.total = max.longitud = UINT64_MAX;
  EXPECT_EQ(compacto(max).size(), 190u);
  SelloEpoca menos;
  menos.epoca = menos.total = menos.longitud = 127;
  EXPECT_EQ(compacto(menos).size(), 163u);

  const SelloEpoca s = ejemplo();
  const auto bytes = compacto(s);
  // 300 is split into groups of seven bits, lowest first: 0x2C with the continuation bit set is
  // AC, then 02.
  EXPECT_EQ(bytes, unir({hex("AC 02 05"), repetido(0xC0, 32), hex("02"), repetido(0xE5, 32),
                         repetido(0xCA, 32), repetido(0xF1, 64)}));
  // Reading stops after the signature; the rest belongs to whatever contains the seal.
  auto con_cola = unir({bytes, hex("77")});
  enc::Reader r(con_cola);
  EXPECT_EQ(leer_sello(r), s);
  EXPECT_EQ(r.remaining(), 1u);

  auto corto = bytes;
  corto.pop_back();
  enc::Reader rc(corto);
  EXPECT_EQ(leer_sello(rc).error(), enc::Error::UnexpectedEnd);
  // Nine varint bytes already hold 63 bits, so the tenth may add only one more; 7F carries seven
  // and is refused.
  const auto largo = unir({hex("FF FF FF FF FF FF FF FF FF 7F"), repetido(0, 170)});
  enc::Reader rl(largo);
  EXPECT_EQ(leer_sello(rl).error(), enc::Error::VarintTooLong);
}

TEST(SelloEpoca, OptionalAndListForms) {
  const SelloEpoca s = ejemplo();
  enc::Writer w;
  escribir(w, std::optional<SelloEpoca>{});
  escribir(w, std::optional<SelloEpoca>{s});
  const std::vector<SelloEpoca> dos{s, SelloEpoca{}};
  escribir(w, std::span<const SelloEpoca>(dos));
  EXPECT_EQ(w.out[0], 0x00);
  EXPECT_EQ(w.out[1], 0x01);
  // The example seal takes 164 bytes because of its two-byte epoch, so the count sits after 1 + 1
  // + 164 bytes.
  EXPECT_EQ(w.out[1 + 1 + 163 + 1], 0x02);  // the list's count after both optional forms

  enc::Reader r(w.out);
  auto primero = leer_sello_opcional(r);
  ASSERT_TRUE(primero);
  EXPECT_FALSE(primero->has_value());
  auto segundo = leer_sello_opcional(r);
  ASSERT_TRUE(segundo && segundo->has_value());
  EXPECT_EQ(**segundo, s);
  EXPECT_EQ(leer_sellos(r), dos);
  EXPECT_EQ(r.remaining(), 0u);

  const auto dos_byte = hex("02");
  // The flag before an optional seal is 0 or 1; any other value is an error, not a present seal.
  enc::Reader rm(dos_byte);
  EXPECT_EQ(leer_sello_opcional(rm).error(), enc::Error::InvalidOption);
  // Three seals are announced and two supplied; the whole list fails instead of returning the two.
  const auto muchos = unir({hex("03"), compacto(s), compacto(s)});
  enc::Reader rn(muchos);
  EXPECT_FALSE(leer_sellos(rn));
}

// The message is 17 bytes of text, two fixed bytes and then epoca, total, cabeza, longitud,
// eslabon and clave, with numbers as 8 little-endian bytes: 17 + 2 + 120 = 139. The offsets
// checked below follow from that, for example cabeza at 19 + 8 + 8 = 35.
TEST(SelloEpoca, MessageAndDigest) {
  const SelloEpoca cero{};
  const auto m0 = cero.mensaje();
  EXPECT_EQ(m0, unir({prueba::texto("zett::sello-epoca"), hex("01"), repetido(0, 121)}));

  const SelloEpoca s = ejemplo();
  const auto m = s.mensaje();
  ASSERT_EQ(m.size(), kMensajeSello);
  EXPECT_EQ(m[17], 0x01);
  EXPECT_EQ(m[18], 0x00);
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 19, m.begin() + 27), hex("2C 01 00 00 00 00 00 00"));
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin() + 27, m.begin() + 35), hex("05 00 00 00 00 00 00 00"));
  EXPECT_EQ(m[35], 0xC0);
  EXPECT_EQ(m[67], 0x02);
  EXPECT_EQ(m[75], 0xE5);
  EXPECT_EQ(m[107], 0xCA);
  EXPECT_EQ(m[138], 0xCA);
  EXPECT_EQ(s.hash(), platform::hash::blake3(m));

  // Every field but the signature changes both the message and the digest.
  const std::function<void(SelloEpoca&)> cambios[] = {
      [](SelloEpoca& x) { x.epoca++; },     [](SelloEpoca& x) { x.total++; },
      [](SelloEpoca& x) { x.cabeza[31]++; }, [](SelloEpoca& x) { x.longitud++; },
      [](SelloEpoca& x) { x.eslabon[0]++; }, [](SelloEpoca& x) { x.clave[5]++; },
  };
  for (std::size_t i = 0; i < std::size(cambios); ++i) {
    SelloEpoca otro = s;
    cambios[i](otro);
    EXPECT_NE(otro.mensaje(), m) << i;
    EXPECT_NE(otro.hash(), s.hash()) << i;
  }
  // The signature stays outside the message, so the seal's hash is already fixed before signing. A
  // link to that hash is not affected by the signature bytes.
  SelloEpoca otra_firma = s;
  otra_firma.firma[0]++;
  EXPECT_EQ(otra_firma.mensaje(), m);
  EXPECT_EQ(otra_firma.hash(), s.hash());
}

}  // namespace
}  // namespace format::tipos
