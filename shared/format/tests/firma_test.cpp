/*
 * Covers the signed records (revocation overlays, signed notebooks and capability grants) and the
 * byte messages behind their signatures. The records are encoded compactly with varints, while the
 * messages use fixed-width little-endian numbers, so the two layouts are pinned apart.
 * Verification rebuilds the message from the record's fields and checks it against a signature.
 * The last test therefore changes fields, keys and signatures one at a time.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "format/firma.hpp"
#include "platform/ed25519.hpp"

namespace format::firma {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;


TEST(OverlayRevocacion, EncodingAndVersion) {
  const OverlayRevocacion vacio{1, {}};
  EXPECT_EQ(vacio.serializar(), hex("01 00"));
  EXPECT_EQ(OverlayRevocacion::deserializar(hex("01 00 EE")), vacio);
  EXPECT_EQ(OverlayRevocacion::deserializar(*OverlayRevocacion{2, {}}.serializar()).error().mensaje(),
            "overlay_revocacion :: version de format desconocida");

  // After the key come the code as one raw byte (a varint 255 would be FF 01), the instant, the
  // flag for the end and the number of signatures.
  const RevocacionFirmada r{lleno(7), 255, 0, std::nullopt, {}};
  EXPECT_EQ((OverlayRevocacion{1, {r}}.serializar()), unir({hex("01 01"), repetido(7, 32), hex("FF 00 00 00")}));
  const RevocacionFirmada r2{lleno(8), 0, 300, 0, {{lleno(1), {}}, {lleno(2), {}}}};
  const OverlayRevocacion dos{1, {r, r2}};
  EXPECT_EQ(OverlayRevocacion::deserializar(*dos.serializar()), dos);

  // Cut-off input, a flag of 2, one signature with 95 of its 96 bytes (32 of key and 64 of
  // signature), and a count of 2^63 - 1 with nothing behind it. All must end in the same decoding
  // error.
  const std::vector<std::uint8_t> malos[] = {
      hex("01"), hex("01 01"), unir({hex("01 01"), repetido(7, 32), hex("FF 00 02")}),
      unir({hex("01 01"), repetido(7, 32), hex("FF 00 00 01"), repetido(0, 95)}),
      hex("01 FF FF FF FF FF FF FF FF 7F"),
  };
  for (const auto& m : malos)
    EXPECT_EQ(OverlayRevocacion::deserializar(m).error().mensaje(), "overlay_revocacion :: deserializacion fallida");
}

TEST(CuadernoYConcesion, Sizes) {
  const CuadernoFirmado c{lleno(1), lleno(2), {}};
  const auto bytes = *c.serializar();
  // Two 32-byte values and a 64-byte signature, with no version or length.
  EXPECT_EQ(bytes.size(), 128u);
  EXPECT_EQ(CuadernoFirmado::deserializar(bytes), c);
  EXPECT_EQ(CuadernoFirmado::deserializar(std::span(bytes).first(127)).error().mensaje(),
            "cuaderno_firmado :: deserializacion fallida");

  // The mask is a varint on top of 128 fixed bytes: 127 takes one byte, 128 takes two, and the
  // largest 32-bit value takes five.
  for (const auto& [mascara, largo] : {std::pair{127u, 129u}, {128u, 130u}, {4294967295u, 133u}}) {
    const ConcesionCapacidad g{lleno(1), mascara, lleno(2), {}};
    const auto b = *g.serializar();
    EXPECT_EQ(b.size(), largo) << mascara;
    EXPECT_EQ(ConcesionCapacidad::deserializar(unir({b, hex("00")})), g);
    EXPECT_EQ(ConcesionCapacidad::deserializar(std::span(b).first(b.size() - 1)).error().mensaje(),
              "concesion_capacidad :: deserializacion fallida");
  }
}

TEST(Mensajes, Layouts) {
  const auto cap = grafo::mensaje_capacidad(lleno(9), 0x01020304);
  EXPECT_EQ(std::vector<std::uint8_t>(cap.begin(), cap.end()), unir({repetido(9, 32), hex("04 03 02 01")}));

  const auto sin_fin = grafo::mensaje_revocacion_clave(lleno(5), 7, 0x0102, std::nullopt);
  EXPECT_EQ(sin_fin, unir({texto("quibe-revocation"), hex("01"), repetido(5, 32), hex("07 02 01 00 00 00 00 00 00 00")}));
  // 16 bytes of text, 1 version, 32 key, 1 code, 8 instant and 1 flag. The flag for the end is
  // thus at offset 58.
  EXPECT_EQ(sin_fin.size(), 59u);
  EXPECT_EQ(sin_fin[58], 0x00);
  // An end of 0 is not the same as no end: the flag is 1 and eight more bytes follow, which makes
  // 67.
  const auto con_fin = grafo::mensaje_revocacion_clave(lleno(5), 7, 0x0102, 0);
  EXPECT_EQ(con_fin.size(), 67u);
  EXPECT_EQ(con_fin[58], 0x01);
  EXPECT_EQ(grafo::mensaje_revocacion_clave(lleno(5), 7, 0, 3)[59], 0x03);

  const auto rot = grafo::mensaje_rotacion_clave(lleno(1), lleno(2), 5);
  EXPECT_EQ(rot, unir({texto("quibe-key-rotation"), hex("01"), repetido(1, 32), repetido(2, 32), hex("05 00 00 00 00 00 00 00")}));
  EXPECT_EQ(rot.size(), 91u);

  // The first argument goes in front as it is, without a length; a fixed 40 bytes follow, 8 for
  // the number and 32 for the hash.
  EXPECT_EQ(grafo::mensaje_a_firmar({}, 1, lleno(3)), unir({hex("01 00 00 00 00 00 00 00"), repetido(3, 32)}));
  const auto pre = texto("raiz:");
  EXPECT_EQ(grafo::mensaje_a_firmar(pre, 0, lleno(3)).size(), pre.size() + 40);
}

TEST(Verificacion, Helpers) {
  const auto otorgante = par(1);
  ConcesionCapacidad g{lleno(4), 0x1FF, otorgante.public_key(), {}};
  g.firma = otorgante.sign(grafo::mensaje_capacidad(g.beneficiario, g.capacidades));
  EXPECT_TRUE(verificar_concesion_capacidad(g));
  ConcesionCapacidad mal = g;
  mal.firma[10] ^= 0x04;
  EXPECT_FALSE(verificar_concesion_capacidad(mal));
  mal = g;
  // The signature is left intact here. The mask is part of the message, so changing one capability
  // must be enough to void it.
  mal.capacidades ^= 1;
  EXPECT_FALSE(verificar_concesion_capacidad(mal));

  const auto a = par(2), b = par(3);
  RevocacionFirmada r{lleno(6), 1, 50, 90, {}};
  const auto m = grafo::mensaje_revocacion_clave(r.clave, r.codigo, r.instante, r.instante_fin);
  // Both signers sign the same bytes. The list of signatures is not in the message, so it can be
  // filled in after m is built.
  r.firmas = {{a.public_key(), a.sign(m)}, {b.public_key(), b.sign(m)}};
  for (const auto& f : r.firmas) EXPECT_TRUE(verificar_firma_revocacion(r, f));
  FirmaRevocacion cambiada = r.firmas[1];
  cambiada.firma[0] ^= 0x80;
  EXPECT_FALSE(verificar_firma_revocacion(r, cambiada));
  // A valid signature by the second key, presented under the first.
  FirmaRevocacion ajena{a.public_key(), r.firmas[1].firma};
  EXPECT_FALSE(verificar_firma_revocacion(r, ajena));
  RevocacionFirmada otra = r;
  // Removing the end shortens the rebuilt message from 67 to 59 bytes, so the old signature no
  // longer fits.
  otra.instante_fin.reset();
  EXPECT_FALSE(verificar_firma_revocacion(otra, r.firmas[0]));
}

}  // namespace
}  // namespace format::firma
