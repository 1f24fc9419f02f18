/*
 * Exercises the wire format of the witness and the server that answers it. Requests, responses,
 * logs, proofs, checkpoints and a whole witness are turned into bytes and read back, with some
 * exact byte strings pinned. Reading a log checks its shape only, while the server and the witness
 * import also verify signatures. The server test is one running sequence: each publication builds
 * on what the server kept from the earlier ones, so its steps cannot be reordered.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "logs.hpp"
#include "fork_proof/cable.hpp"
#include "fork_proof/publicacion.hpp"

namespace fork_proof {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::unir;
using testigo::Testigo;

SelloEpoca sello_de(std::uint8_t s, std::uint64_t total) {
  SelloEpoca x;
  x.epoca = 1;
  x.total = total;
  const auto par = par_derivado(semilla(s));
  // The key goes in before signing because mensaje() covers it; set afterwards, it would leave the
  // signature invalid.
  x.clave = par.public_key();
  x.firma = par.sign(x.mensaje());
  return x;
}

TEST(CableTestigo, GoldenBytes) {
  Clave k;
  k.fill(0x4B);
  // A request for a key is one tag byte and the 32 raw key bytes, with no length in between.
  EXPECT_EQ(Peticion{Peticion::PedirCheckpoint{k}}.a_bytes(), unir({hex("01"), repetido(0x4B, 32)}));
  EXPECT_EQ(Peticion{Peticion::PedirPrueba{k}}.a_bytes(), unir({hex("02"), repetido(0x4B, 32)}));
  EXPECT_EQ(Peticion{Peticion::PedirSello{k}}.a_bytes(), unir({hex("04"), repetido(0x4B, 32)}));
  EXPECT_EQ(cable::exportar_log(LogFirmado{k, {}}), unir({repetido(0x4B, 32), hex("00")}));

  EntradaFirmada e{300, {}, {}, {}};
  e.firma.fill(0x5A);
  const auto bytes = cable::exportar_log(LogFirmado{k, {e}});
  // The entry is the secuencia 300 as AC 02, 32 bytes of anterior, an empty payload as a zero
  // length, and the signature preceded by its length 0x40 = 64. That makes 2 + 32 + 1 + 1 + 64 =
  // 100 bytes.
  const auto entrada = unir({hex("AC 02"), repetido(0, 32), hex("00 40"), repetido(0x5A, 64)});
  ASSERT_EQ(entrada.size(), 100u);
  EXPECT_EQ(bytes, unir({repetido(0x4B, 32), hex("01"), entrada}));

  // Having nothing to return is a normal response: the tag followed by 00 for an absent value.
  EXPECT_EQ(Respuesta{Respuesta::Checkpoint{}}.a_bytes(), hex("01 00"));
  EXPECT_EQ(Respuesta{Respuesta::Prueba{}}.a_bytes(), hex("02 00"));
  EXPECT_EQ(Respuesta{Respuesta::Sello{}}.a_bytes(), hex("04 00"));
  EXPECT_EQ(cable::checkpoint_a_bytes({k, 300, Hash{}}), unir({repetido(0x4B, 32), hex("AC 02"), repetido(0, 32)}));
}

TEST(CableTestigo, RequestAndResponseRoundTrips) {
  Clave k;
  k.fill(3);
  const SelloEpoca s = sello_de(1, 9);
  const Peticion peticiones[] = {
      {Peticion::PublicarLog{{1, 2, 3}}}, {Peticion::PedirCheckpoint{k}}, {Peticion::PedirPrueba{k}},
      {Peticion::PublicarSello{s}},       {Peticion::PedirSello{k}},
  };
  for (const auto& p : peticiones) {
    auto b = p.a_bytes();
    ASSERT_TRUE(b);
    b->push_back(0x77);  // trailing bytes are ignored
    EXPECT_EQ(Peticion::desde_bytes(*b), p) << p.caso.index();
  }
  using VS = testigo::VeredictoSello;
  const Respuesta respuestas[] = {
      {Respuesta::Veredicto{{VeredictoWire::Nuevo{}}}},
      {Respuesta::Veredicto{{VeredictoWire::Extendido{300}}}},
      {Respuesta::Veredicto{{VeredictoWire::Fork{}}}},
      {Respuesta::Veredicto{{VeredictoWire::Invalido{}}}},
      {Respuesta::Checkpoint{testigo::Checkpoint{k, 2, k}}},
      {Respuesta::Prueba{std::vector<std::uint8_t>{9}}},
      {Respuesta::VeredictoSello{{VS::Retrocede{5, 4}}}},
      {Respuesta::VeredictoSello{{VS::AvanzaSinEslabon{7}}}},
      {Respuesta::VeredictoSello{{VS::Avanza{1}}}},
      {Respuesta::Sello{s}},
      {Respuesta::Error{"no"}},
  };
  for (const auto& r : respuestas) EXPECT_EQ(Respuesta::desde_bytes(*r.a_bytes()), r) << r.caso.index();

  // Among these are an unknown tag, a key that is missing or one byte short, and a log length far
  // beyond the input. Each must come back as an error carrying the common prefix.
  const std::vector<std::uint8_t> malos[] = {
      hex("05"), hex("01"), unir({hex("01"), repetido(0, 31)}), hex("00 FF FF FF FF FF FF FF FF FF 7F"),
      hex("FF FF FF FF FF 01"),
  };
  for (const auto& m : malos) {
    auto r = Peticion::desde_bytes(m);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().mensaje().starts_with("fallo la serializacion compacta: "));
  }
  EXPECT_FALSE(Respuesta::desde_bytes(hex("06")));
  EXPECT_FALSE(Respuesta::desde_bytes(hex("00 05")));
  EXPECT_FALSE(Respuesta::desde_bytes(hex("03 07")));
  // Tag 01 is followed by the flag of the optional checkpoint, and 2 is neither absent nor
  // present.
  EXPECT_FALSE(Respuesta::desde_bytes(hex("01 02")));
  EXPECT_FALSE(Respuesta::desde_bytes(hex("05 01 FF")));
}

TEST(CableTestigo, ImportShapeOnly) {
  const LogFirmado l = log_de(1, 3);
  EXPECT_EQ(cable::importar_log(*cable::exportar_log(l)), l);
  LogFirmado roto = l;
  // The byte is altered without a new signature, so the log still has a valid shape but no longer
  // verifies. Callers of importar_log have to verify for themselves.
  roto.entradas[1].carga[0] ^= 1;
  auto importado = cable::importar_log(*cable::exportar_log(roto));
  ASSERT_TRUE(importado);  // shape only
  EXPECT_FALSE(importado->verificar());

  // LogMirror keeps signatures as byte vectors of any length, so a wrong length can exist there.
  // The conversion to a log is where 63 or 65 bytes are refused.
  auto corto = LogMirror::de(l);
  corto.entradas[2].firma.resize(63);
  auto r = std::move(corto).a_log();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().texto, "firma no es de 64 bytes");
  EXPECT_EQ(r.error().mensaje(), "fallo la serializacion compacta: firma no es de 64 bytes");
  auto largo = LogMirror::de(l);
  largo.entradas[0].firma.push_back(0);
  EXPECT_EQ(std::move(largo).a_log().error().texto, "firma no es de 64 bytes");

  // A count larger than the input fails when the input runs out.
  const auto enorme = unir({repetido(1, 32), hex("FF FF FF FF FF FF FF FF 7F")});
  // The nine count bytes decode to 2^63 - 1 entries, and not one follows.
  EXPECT_FALSE(cable::importar_log(enorme));
  // The smallest checkpoint has 32 + 1 + 32 = 65 bytes, so 64 is one too few.
  EXPECT_FALSE(cable::checkpoint_desde_bytes(repetido(0, 64)));

  // The second log changes its payload at entry 2, so both are validly signed and part there.
  const auto p = *detectar_fork(log_de(2, 4), log_de(2, 4, 2));
  EXPECT_EQ(cable::importar_prueba(*cable::exportar_prueba(p)), p);
  EXPECT_EQ(publicacion::ErrorPublicacion{"sin red"}.mensaje(), "no se pudo publicar el sello: sin red");
}

TEST(Servidor, Answers) {
  Servidor s;
  const LogFirmado l = log_de(3, 4);
  const auto publicar = [&](const LogFirmado& x) { return s.atender(*Peticion::publicar(x)); };
  using R = Respuesta;
  // Four entries are new, six extend them by two, and the four again are a prefix of what is held
  // and change nothing.
  EXPECT_EQ(publicar(l), (R{R::Veredicto{{VeredictoWire::Nuevo{}}}}));
  EXPECT_EQ(publicar(log_de(3, 6)), (R{R::Veredicto{{VeredictoWire::Extendido{2}}}}));
  EXPECT_EQ(publicar(l), (R{R::Veredicto{{VeredictoWire::SinNovedad{}}}}));
  LogFirmado roto = l;
  roto.entradas[0].firma[0] ^= 1;
  // A log that can be read but does not verify gets the verdict Invalido. Bytes that cannot be
  // read as a log get an Error response with the reason, as below.
  EXPECT_EQ(s.atender({Peticion::PublicarLog{*cable::exportar_log(roto)}}), (R{R::Veredicto{{VeredictoWire::Invalido{}}}}));

  auto ilegible = s.atender({Peticion::PublicarLog{{1, 2, 3}}});
  ASSERT_TRUE(std::holds_alternative<R::Error>(ilegible.caso));
  EXPECT_TRUE(std::get<R::Error>(ilegible.caso).texto.starts_with("log ilegible: fallo la serializacion compacta: "));

  // No proof yet; a fork stores one that exports, imports and verifies.
  EXPECT_EQ(s.atender({Peticion::PedirPrueba{l.clave}}), R{R::Prueba{}});
  // The forked log agrees with the kept one up to entry 2 and differs at 3.
  EXPECT_EQ(publicar(log_de(3, 5, 3)), (R{R::Veredicto{{VeredictoWire::Fork{}}}}));
  auto prueba = s.atender({Peticion::PedirPrueba{l.clave}});
  const auto& bytes = std::get<R::Prueba>(prueba.caso).prueba;
  ASSERT_TRUE(bytes);
  auto p = cable::importar_prueba(*bytes);
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->verificar());
  EXPECT_EQ(p->secuencia, 3u);
  // A later fork of the same key replaces the kept proof.
  publicar(log_de(3, 5, 1));
  // This log parts at entry 1, so the proof now returned names secuencia 1 instead of 3.
  EXPECT_EQ(cable::importar_prueba(*std::get<R::Prueba>(s.atender({Peticion::PedirPrueba{l.clave}}).caso).prueba)->secuencia, 1u);

  // The checkpoint still shows six entries and their head, so neither the shorter log, the invalid
  // one nor the forks replaced the log that was kept.
  EXPECT_EQ(s.atender({Peticion::PedirCheckpoint{l.clave}}),
            (R{R::Checkpoint{testigo::Checkpoint{l.clave, 6, log_de(3, 6).cabeza()}}}));
  // These bytes are used as a key under which nothing was published, which gives an empty answer
  // and not an error.
  EXPECT_EQ(s.atender({Peticion::PedirCheckpoint{semilla(9)}}), R{R::Checkpoint{}});

  const SelloEpoca sello = sello_de(4, 3);
  EXPECT_EQ(s.atender({Peticion::PedirSello{sello.clave}}), R{R::Sello{}});
  EXPECT_EQ(s.atender({Peticion::PublicarSello{sello}}), (R{R::VeredictoSello{{testigo::VeredictoSello::Primero{}}}}));
  EXPECT_EQ(s.atender({Peticion::PedirSello{sello.clave}}), R{R::Sello{sello}});
}

TEST(CableTestigo, ExportAndImportWitness) {
  Testigo t;
  // The third log has no entries, so the round trip also covers an empty one.
  const LogFirmado a = log_de(5, 3), b = log_de(6, 2), c = log_de(7, 0);
  for (const auto* l : {&a, &b, &c}) t.observar_log(*l);
  t.observar_sello(sello_de(8, 1));
  t.observar_sello(sello_de(9, 2));
  const auto bytes = cable::exportar_testigo(t);
  ASSERT_TRUE(bytes);
  auto vuelta = cable::importar_testigo(*bytes);
  ASSERT_TRUE(vuelta);
  EXPECT_EQ(*vuelta, t);

  // A bare list of logs: those logs, no seals.
  platform::encoding::Writer w;
  // The logs go in raw because their exported form has no outer length. The input then ends where
  // the seals would begin, and that is accepted.
  w.length(2);
  w.raw(*cable::exportar_log(a));
  w.raw(*cable::exportar_log(b));
  auto solo = cable::importar_testigo(w.out);
  ASSERT_TRUE(solo);
  EXPECT_EQ(solo->logs().size(), 2u);
  EXPECT_TRUE(solo->sellos().empty());
  EXPECT_EQ(*solo->log(b.clave), b);

  // One changed payload byte drops that log and keeps the others.
  Testigo uno;
  uno.observar_log(a);
  auto cambiado = *bytes;
  const auto exportado_a = *cable::exportar_log(a);
  const auto pos = std::search(cambiado.begin(), cambiado.end(), exportado_a.begin(), exportado_a.end());
  ASSERT_NE(pos, cambiado.end());
  // The first entry's payload sits after the key, the count, the secuencia, anterior and length.
  *(pos + 32 + 1 + 1 + 32 + 1) ^= 0x01;
  // The altered log has a readable shape but fails verification, so it is left out while the other
  // log and both seals load.
  auto sin_a = cable::importar_testigo(cambiado);
  ASSERT_TRUE(sin_a);
  EXPECT_EQ(sin_a->log(a.clave), nullptr);
  EXPECT_EQ(*sin_a->log(b.clave), b);
  EXPECT_EQ(sin_a->sellos().size(), 2u);

  // A 63-byte signature ends the load; garbage is the first failure's error.
  LogMirror m = LogMirror::de(a);
  // Unlike a log that fails to verify, a signature of the wrong length makes the whole import
  // fail.
  m.entradas[0].firma.resize(63);
  platform::encoding::Writer wm;
  wm.length(1);
  // The bytes are written by hand because LogFirmado holds signatures of a fixed 64 bytes and
  // cannot express a shorter one. The order must match the exported form: key, count, then
  // secuencia, anterior, payload and signature for each entry.
  wm.raw(m.clave);
  wm.length(m.entradas.size());
  for (const auto& e : m.entradas) {
    wm.u64(e.secuencia);
    wm.raw(e.anterior);
    wm.bytes(e.carga);
    wm.bytes(e.firma);
  }
  // An empty seal list completes the layout, so the short signature is the only thing wrong.
  wm.length(0);
  EXPECT_EQ(cable::importar_testigo(wm.out).error().texto, "firma no es de 64 bytes");
  EXPECT_FALSE(cable::importar_testigo(hex("05 01")));
  // Zero logs and zero seals make a valid, empty witness.
  auto vacio = cable::importar_testigo(hex("00 00"));
  ASSERT_TRUE(vacio);
  EXPECT_TRUE(vacio->logs().empty());
}

}  // namespace
}  // namespace fork_proof
