/*
 * Fixes the byte format of canvases and of the objects that wrap them, then checks that decoding
 * reverses it. The first tests compare hand-written bytes field by field, the middle ones feed
 * malformed input and expect a specific error, and the last ones use seeded random canvases for
 * round trips and truncation. A canvas is encoded to bytes, those bytes become an object's data
 * next to the digests it refers to, and the object is serialised in turn. A failure in the literal
 * bytes or digests means that stored data would change.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_core/objeto.hpp"
#include "platform/hash.hpp"
#include "sembrador.hpp"

namespace morvex_core {
namespace {

using E = platform::encoding::Error;

std::vector<std::uint8_t> repetido(std::uint8_t b, std::size_t n) {
  return std::vector<std::uint8_t>(n, b);
}

TEST(LienzoCodificacion, EmptyCanvasAndItsObject) {
  const Lienzo l{512, 320, {}};
  // Sizes are varints with seven bits per byte, low bits first, the high bit meaning that more
  // follows. 512 is 4·128 + 0, giving 80 04; 320 is 2·128 + 64, giving C0 02. The last 00 is the
  // layer count.
  EXPECT_EQ(lienzo::codificar(l), hex("80 04 C0 02 00"));
  auto o = lienzo::lienzo_a_objeto(l);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->refs.empty());
  auto bytes = o->serializar();
  ASSERT_TRUE(bytes);
  // The object puts the data length, 05, in front of the canvas bytes and the reference count, 00,
  // after them.
  EXPECT_EQ(*bytes, hex("05 80 04 C0 02 00 00"));
  // The canvas fingerprint and the hash of its serialised object are different values, so one
  // cannot stand in for the other as a key.
  EXPECT_EQ(platform::hash::to_hex(l.huella()),
            "76e3847b52ecf4f65c53e1e4f950d5f18c665e7bcfc2cd5b869674ffabaa2486");
  EXPECT_EQ(platform::hash::to_hex(hash_bytes(*bytes)),
            "52e51ccfefd4cdee58850fab8f9861b5e9205d8c2ce1132718d2ef1650ef3347");
}

// A layer's fields in order: id, name, hash, mode, opacity, mask, visible, origin, kind,
// parent, clipping.
TEST(LienzoCodificacion, LayerLayout) {
  Capa c = Capa::raster("ab", digest(0x11));
  c.id = Id{};
  c.id.fill(0x22);
  // An id carries its length, 10 for 16 bytes, while a digest is written as 32 bare bytes.
  const auto id = unir({hex("10"), repetido(0x22, 16)});
  const auto cabecera = unir({id, hex("02 61 62"), repetido(0x11, 32)});
  const Lienzo l{1, 2, {c}};
  // After the header come mode 0, opacity 1.0 as a little-endian float (0000803f), no mask,
  // visible, own origin, raster kind, no parent and no clipping. An absent optional costs a single
  // 00.
  EXPECT_EQ(lienzo::codificar(l),
            unir({hex("01 02 01"), cabecera, hex("00 0000803f 00 01 00 00 00 00")}));

  c.modo = ModoFusion::Disolver;
  c.opacidad = 0.5f;
  c.mascara = digest(0x33);
  c.visible = false;
  c.padre = c.id;
  c.clipping = true;
  // Replacing the kind leaves the hash alone, so the expected header, with its 0x11 digest, is
  // reused below.
  c.clase = ClaseCapa::Ajuste{OpLocal::Niveles{0, 1, 2}};
  // Here 1a is mode 26 and 0000003f is 0.5. The mask is tag 01 plus its digest. Then come hidden,
  // own origin, kind 02 (adjustment), operation 03 (levels) with the floats 0, 1 and 2, a parent
  // tag with its id, and clipping.
  EXPECT_EQ(lienzo::codificar(Lienzo{1, 2, {c}}),
            unir({hex("01 02 01"), cabecera, hex("1a 0000003f 01"), repetido(0x33, 32),
                  hex("00 00 02 03 00000000 0000803f 00000040 01"), id, hex("01")}));
}

TEST(LienzoCodificacion, OriginLayouts) {
  Id madre{};
  madre.fill(0x44);
  const auto uuid = unir({hex("10"), repetido(0x44, 16)});
  struct Caso {
    const char* nombre;
    OrigenCapa origen;
    std::vector<std::uint8_t> bytes;
  };
  // The first byte selects the origin: 0 own, 1 derived, 2 compound. A derived origin goes on with
  // the parent id, a transformation tag (0 local, 1 AI, 2 attested AI, 3 filter), that
  // transformation's fields and finally the freshness, where 0 is fresh and 1 is stale. A compound
  // origin counts its parents first, so 02 02 is the tag followed by two ids, and the repeated
  // parent is written twice.
  const std::vector<Caso> casos = {
      {"propia", OrigenCapa::Propia{}, hex("00")},
      {"local",
       OrigenCapa::Derivada{madre, TransformacionPixel::Local{OpLocal::Brillo{1}}, Frescura::Stale},
       unir({hex("01"), uuid, hex("00 01 0000803f 01")})},
      {"curvas",
       OrigenCapa::Derivada{madre, TransformacionPixel::Local{OpLocal::curvas_identidad()},
                            Frescura::Fresca},
       unir({hex("01"), uuid, hex("00 0a 02 00000000 00000000 0000803f 0000803f 00")})},
      {"ia",
       OrigenCapa::Derivada{madre, TransformacionPixel::Ia{"m", "p", {7, 8}}, Frescura::Fresca},
       unir({hex("01"), uuid, hex("01 01 6d 01 01 70 02 07 08 00")})},
      {"ia atestada",
       OrigenCapa::Derivada{madre, TransformacionPixel::IaAtestada{"m", std::nullopt, {}, digest(5)},
                            Frescura::Fresca},
       unir({hex("01"), uuid, hex("02 01 6d 00 00"), repetido(5, 32), hex("00")})},
      {"filtro",
       OrigenCapa::Derivada{madre, TransformacionPixel::Filtro{filtro::Filtro{}}, Frescura::Stale},
       unir({hex("01"), uuid, hex("03"), repetido(0, 16), hex("00 01")})},
      {"compuesta",
       OrigenCapa::Compuesta{{madre, madre}, OpCompuesta::Booleano{OpBooleano::Diferencia},
                             Frescura::Stale},
       unir({hex("02 02"), uuid, uuid, hex("00 02 01")})},
  };
  for (const auto& c : casos) {
    // Encoding and decoding are checked separately against the same literal bytes; a round trip
    // alone would miss an error made alike on both sides.
    EXPECT_EQ(prueba::bytes_de(c.origen), c.bytes) << c.nombre;
    EXPECT_EQ(prueba::desde<OrigenCapa>(c.bytes), c.origen) << c.nombre;
  }
}

TEST(LienzoCodificacion, TrailingBytesAreIgnored) {
  // Both decoders stop after their last field and leave the rest unread, so a successful decode
  // does not prove that the input was used up.
  auto l = lienzo::decodificar(hex("80 04 C0 02 00 ff ff"));
  ASSERT_TRUE(l);
  EXPECT_EQ(*l, (Lienzo{512, 320, {}}));
  auto o = Objeto::deserializar(hex("01 aa 00 ff"));
  ASSERT_TRUE(o);
  EXPECT_EQ(*o, (Objeto{{0xaa}, {}}));
}

TEST(LienzoCodificacion, MalformedLayersFail) {
  // A 1×1 canvas with one layer, up to and including the hash: a zero id, an empty name and a zero
  // digest. The mode byte comes next.
  const auto cabecera = unir({hex("01 01 01 10"), repetido(0, 16), hex("00"), repetido(0, 32)});
  // The fields between mode and origin: opacity 1.0, no mask, visible.
  const auto tras_modo = hex("0000803f 00 01");
  struct Caso {
    const char* nombre;
    std::vector<std::uint8_t> bytes;
    E error;
  };
  // Tags are tried one past their last valid value, such as mode 1b (27) after 26. The fifth byte
  // of the width holds bits 28 and up, so 10 sets bit 32, too large for 32 bits. The huge count is
  // 2^63 − 1, a valid varint, so running out of input must stop the decoder; nothing may be
  // reserved on the strength of that number alone. In the last case the tenth byte sets bit 64.
  const std::vector<Caso> casos = {
      {"modo 27", unir({cabecera, hex("1b"), tras_modo, hex("00 00 00 00")}), E::UnknownCase},
      {"mascara tag 2", unir({cabecera, hex("00 0000803f 02")}), E::InvalidOption},
      {"visible 2", unir({cabecera, hex("00 0000803f 00 02")}), E::InvalidBool},
      {"origen 3", unir({cabecera, hex("00"), tras_modo, hex("03")}), E::UnknownCase},
      {"clase 5", unir({cabecera, hex("00"), tras_modo, hex("00 05")}), E::UnknownCase},
      {"transformacion 4",
       unir({cabecera, hex("00"), tras_modo, hex("01 10"), repetido(0, 16), hex("04")}),
       E::UnknownCase},
      {"op local 11",
       unir({cabecera, hex("00"), tras_modo, hex("01 10"), repetido(0, 16), hex("00 0b")}),
       E::UnknownCase},
      {"frescura 2",
       unir({cabecera, hex("00"), tras_modo, hex("01 10"), repetido(0, 16), hex("00 00 02")}),
       E::UnknownCase},
      {"op compuesta 1", unir({cabecera, hex("00"), tras_modo, hex("02 00 01")}), E::UnknownCase},
      {"op booleano 3", unir({cabecera, hex("00"), tras_modo, hex("02 00 00 03")}),
       E::UnknownCase},
      {"padre uuid of 15",
       unir({cabecera, hex("00"), tras_modo, hex("00 00 01 0f"), repetido(0, 15), hex("00")}),
       E::InvalidUuid},
      {"clipping 2", unir({cabecera, hex("00"), tras_modo, hex("00 00 00 02")}), E::InvalidBool},
      {"id of 17", unir({hex("01 01 01 11"), repetido(0, 17)}), E::InvalidUuid},
      {"name not utf-8", unir({hex("01 01 01 10"), repetido(0, 16), hex("01 80")}),
       E::InvalidUtf8},
      {"width past five bytes", hex("80 80 80 80 10 01 00"), E::VarintTooLong},
      {"huge layer count", hex("01 01 ff ff ff ff ff ff ff ff 7f"), E::UnexpectedEnd},
      {"count longer than ten bytes", hex("01 01 ff ff ff ff ff ff ff ff ff 02"),
       E::VarintTooLong},
  };
  // Padding keeps the input longer than the smallest layer, so the field itself is what fails.
  const auto relleno = repetido(0, 64);
  for (const auto& c : casos) {
    auto r = lienzo::decodificar(unir({c.bytes, relleno}));
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error().causa, c.error) << c.nombre;
  }
  // A well-formed layer for contrast: the cases above differ from it in one field.
  EXPECT_TRUE(lienzo::decodificar(unir({cabecera, hex("00"), tras_modo, hex("00 00 00 00")})));
}

TEST(LienzoCodificacion, ErrorText) {
  // The single byte 80 announces a continuation that never comes.
  auto r = lienzo::decodificar(hex("80"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje(),
            std::string("codificación compacta: ") + platform::encoding::message(E::UnexpectedEnd));
}

TEST(LienzoObjeto, RefsTakePixelsFromRasterTextAndVectorAndEveryMask) {
  Lienzo l{10, 10, {}};
  Capa a = Capa::raster("a", digest(1));
  Capa b = Capa::raster("b", digest(1));
  b.mascara = digest(1);
  Capa g = Capa::grupo("g");
  g.mascara = digest(2);
  Capa aj = Capa::ajuste("aj", OpLocal::Invertir{});
  // The copy keeps the id of the first adjustment, so the canvas holds two layers with one id, and
  // both must survive stacking and decoding.
  Capa aj_con_mascara = aj;
  aj_con_mascara.mascara = digest(3);
  Capa t = Capa::texto("t", digest(4), ParamsTexto{});
  Capa v = Capa::vector("v", digest(5), ParamsVector{});
  v.mascara = digest(2);
  Capa d = Capa::derivada("d", a.id, TransformacionPixel::Local{OpLocal::Invertir{}}, digest(6));
  for (Capa* c : {&a, &b, &g, &aj, &aj_con_mascara, &t, &v, &d}) l.apilar(*c);

  auto o = lienzo::lienzo_a_objeto(l);
  ASSERT_TRUE(o);
  EXPECT_EQ(o->datos, lienzo::codificar(l));
  // Each digest is listed once although 1 occurs three times and 2 twice. The derived layer
  // contributes its own pixels, 6, and not its parent's.
  EXPECT_EQ(o->refs,
            (std::vector<Digest>{digest(1), digest(2), digest(3), digest(4), digest(5), digest(6)}));
  // The zero hash of groups and adjustments is not a reference, but the canvas's own list
  // keeps it.
  const auto todos = l.hashes();
  // The three are the group and the two adjustment layers.
  EXPECT_EQ(std::count(todos.begin(), todos.end(), Digest{}), 3);

  // The references are left out on purpose: the canvas is rebuilt from the data alone, so the list
  // only tells which other objects it needs.
  auto vuelta = lienzo::lienzo_desde_objeto(Objeto{o->datos, {}});
  ASSERT_TRUE(vuelta);
  EXPECT_EQ(*vuelta, l);
}

TEST(ObjetoCodificacion, LayoutAndErrors) {
  const Objeto o{{1, 2, 3}, {digest(7), digest(8)}};
  auto b = o.serializar();
  ASSERT_TRUE(b);
  EXPECT_EQ(*b, unir({hex("03 01 02 03 02"), repetido(7, 32), repetido(8, 32)}));
  EXPECT_EQ(Objeto::deserializar(*b), o);

  // In turn: no input, data shorter than its length, a reference with no bytes, 40 bytes where two
  // digests need 64, and two lengths of 2^63 − 1. Multiplying that reference count by 32 overflows
  // 64 bits, so a size check has to avoid the product. Every case gives the same message.
  const std::vector<std::vector<std::uint8_t>> malos = {
      {},
      hex("05 01 02"),
      hex("00 01"),
      unir({hex("00 02"), repetido(7, 40)}),
      hex("00 ff ff ff ff ff ff ff ff 7f"),
      hex("ff ff ff ff ff ff ff ff ff 7f"),
  };
  for (const auto& m : malos) {
    auto r = Objeto::deserializar(m);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().mensaje(), "objeto :: deserializacion fallida");
  }
  EXPECT_EQ(objeto::Error{objeto::Error::Caso::Serializacion}.mensaje(),
            "objeto :: serializacion fallida");
}

TEST(Hash, BothNamesAreBlake3) {
  EXPECT_EQ(platform::hash::to_hex(hash_bytes({})),
            "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  std::vector<std::uint8_t> datos;
  // BLAKE3 works on 64-byte blocks grouped into 1024-byte chunks. These sizes cover empty input,
  // both sides of a full block, one byte into a second chunk, and several chunks.
  for (std::size_t n : {0u, 1u, 63u, 64u, 1025u, 5000u}) {
    datos.resize(n);
    // A period of 251 does not line up with the block size, so neighbouring blocks differ.
    for (std::size_t i = 0; i < n; ++i) datos[i] = static_cast<std::uint8_t>(i % 251);
    EXPECT_EQ(hash_bytes(datos), cable::hash(datos)) << n;
    EXPECT_EQ(hash_bytes(datos), platform::hash::blake3(datos)) << n;
  }
}

TEST(LienzoCodificacion, RandomCanvasesRoundTrip) {
  for (std::uint32_t semilla = 1; semilla <= 400; ++semilla) {
    // Even seeds may hold NaN. NaN is not equal to itself, so those canvases are compared by their
    // encoded bytes and only odd seeds by value.
    const bool con_nan = semilla % 2 == 0;
    const auto l = compacto::sembrar<Lienzo>(semilla, con_nan);
    const auto bytes = lienzo::codificar(l);
    auto r = lienzo::decodificar(bytes);
    // The streamed text is evaluated only when the assertion fails, which is why calling error()
    // here is valid.
    ASSERT_TRUE(r) << semilla << ": " << r.error().mensaje();
    // Equal bytes mean equal bits, NaN payloads and negative zeros included.
    ASSERT_EQ(lienzo::codificar(*r), bytes) << semilla;
    if (!con_nan) {
      ASSERT_EQ(*r, l) << semilla;
    }
    EXPECT_EQ(r->huella(), l.huella());

    auto o = lienzo::lienzo_a_objeto(l);
    ASSERT_TRUE(o);
    auto s = o->serializar();
    ASSERT_TRUE(s);
    auto o2 = Objeto::deserializar(*s);
    ASSERT_TRUE(o2);
    ASSERT_EQ(*o2, *o);
    auto l2 = lienzo::lienzo_desde_objeto(*o2);
    ASSERT_TRUE(l2);
    ASSERT_EQ(lienzo::codificar(*l2), bytes);
  }
}

TEST(LienzoCodificacion, EveryTruncationFails) {
  for (std::uint32_t semilla = 1000; semilla < 1010; ++semilla) {
    const auto bytes = lienzo::codificar(compacto::sembrar<Lienzo>(semilla, true));
    // The length stops one short of the whole, so each input is a strict prefix. The format has no
    // optional tail: a cut at any byte, even inside a float or a digest, must be reported as the
    // end of input.
    for (std::size_t n = 0; n < bytes.size(); ++n) {
      auto r = lienzo::decodificar(std::span(bytes).first(n));
      ASSERT_FALSE(r) << semilla << " at " << n;
      ASSERT_EQ(r.error().causa, E::UnexpectedEnd) << semilla << " at " << n;
    }
  }
}

}  // namespace
}  // namespace morvex_core
