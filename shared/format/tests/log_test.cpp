/*
 * Exercises the signed, hash-chained log: how an entry's digest is formed, how a writer numbers,
 * links and signs entries, which error verification reports for which damage, and how two logs of
 * one key yield a fork proof. Most tests build a good log with log_de_cargas, then copy it, change
 * one thing and expect one particular outcome. Writing is deterministic, so two writers with the
 * same seed, root and payloads produce equal logs. The fork tests rely on that to get logs that
 * share a prefix and then part.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "fork_proof/fork.hpp"
#include "fork_proof/log.hpp"
#include "platform/hash.hpp"

namespace fork_proof {
namespace {

using platform::testkit::repetido;
using platform::testkit::unir;

// The two bytes depend only on the index, so carga(2) is {2, 6}. From i = 86 on the second byte
// would wrap, since 86 * 3 = 258 becomes 2.
std::vector<std::uint8_t> carga(std::uint8_t i) { return {i, static_cast<std::uint8_t>(i * 3)}; }

// Payloads follow from the index alone, so a log of n entries is an exact prefix of a longer one
// with the same seed and root. The returned log does not tell its root; whoever verifies it must
// supply a root that is not zero.
LogFirmado log_de_cargas(const Semilla& s, int n, const Hash& raiz = {}) {
  Escritor e = Escritor::desde_semilla_con_raiz(s, raiz);
  for (int i = 0; i < n; ++i) e.anexar(carga(static_cast<std::uint8_t>(i)));
  return e.log();
}

// The digest is BLAKE3 over the secuencia as 8 bytes, the 32 bytes of anterior and then the raw
// payload. With all of them zero or empty that is 8 + 32 = 40 zero bytes.
TEST(EntradaFirmada, Digest) {
  EXPECT_EQ(EntradaFirmada::resumen(0, Hash{}, {}), platform::hash::blake3(repetido(0, 40)));
  const std::vector<std::uint8_t> xy = {'x', 'y'};
  // 0x0102 has to appear as 02 01 followed by six zeros, which fixes the little-endian order; the
  // payload follows without a length.
  EXPECT_EQ(EntradaFirmada::resumen(0x0102, lleno(0xAA), xy),
            platform::hash::blake3(unir({prueba::hex("02 01 00 00 00 00 00 00"), repetido(0xAA, 32), xy})));
  // The signature takes no part in hash(), as it must be possible to compute the digest before
  // signing it.
  const EntradaFirmada e{7, lleno(1), {9}, {}};
  EXPECT_EQ(e.hash(), EntradaFirmada::resumen(7, lleno(1), e.carga));
}

TEST(Escritor, EmptyLogsAndHeads) {
  const Escritor e = Escritor::desde_semilla(semilla(1));
  EXPECT_EQ(e.cabeza(), Hash{});
  EXPECT_EQ(e.log().cabeza(), Hash{});
  // With a root, the writer's head starts at that root, but its empty log still reports a zero
  // head. Code that needs the starting point has to ask the writer, not the log.
  const Escritor r = Escritor::desde_semilla_con_raiz(semilla(1), lleno(9));
  EXPECT_EQ(r.cabeza(), lleno(9));
  EXPECT_EQ(r.log().cabeza(), Hash{});
  // An empty log has no first link to compare, so it verifies from each of these roots.
  for (const Hash& raiz : {Hash{}, lleno(9), lleno(0xFF)}) EXPECT_TRUE(r.log().verificar_desde(raiz));
}

TEST(Escritor, AppendChainsAndSigns) {
  Escritor e = Escritor::desde_semilla(semilla(2));
  const EntradaFirmada& a = e.anexar(carga(0));
  EXPECT_EQ(a.secuencia, 0u);
  EXPECT_EQ(a.anterior, Hash{});
  EXPECT_TRUE(a.verificar_firma(e.clave()));
  EXPECT_TRUE(platform::ed25519::verify(e.clave(), a.hash(), a.firma));  // over the 32-byte digest
  // The digest is copied out before the next append, so the later comparison does not depend on
  // the reference a while the writer grows.
  const Hash h0 = a.hash();
  // An empty payload is a legal entry and still takes a sequence number and a link.
  const EntradaFirmada& b = e.anexar({});
  EXPECT_EQ(b.secuencia, 1u);
  EXPECT_EQ(b.anterior, h0);
  EXPECT_EQ(e.cabeza(), b.hash());
  EXPECT_EQ(e.log().cabeza(), b.hash());
  EXPECT_TRUE(e.log().verificar());
  EXPECT_FALSE(b.verificar_firma(lleno(3)));
  EXPECT_FALSE(b.verificar_firma(Clave{}));
}

// One seed gives two different keys. desde_semilla hashes the seed with BLAKE3 and uses the digest
// as the Ed25519 seed, while the standard route uses the seed bytes directly. A log begun through
// one route therefore cannot be continued with the key of the other.
TEST(Escritor, KeyDerivations) {
  const Semilla s = semilla(5);
  const Escritor derivado = Escritor::desde_semilla(s);
  auto estandar = Escritor::desde_semilla_estandar_con_raiz(s, Hash{});
  ASSERT_TRUE(estandar);
  EXPECT_NE(derivado.clave(), estandar->clave());
  EXPECT_EQ(estandar->clave(), platform::ed25519::KeyPair::from_seed(s).public_key());
  EXPECT_EQ(derivado.clave(),
            platform::ed25519::KeyPair::from_seed(platform::hash::blake3(s)).public_key());
  // The standard route refuses an all-zero seed; a single nonzero byte is enough for it to be
  // accepted.
  EXPECT_FALSE(Escritor::desde_semilla_estandar_con_raiz(Semilla{}, Hash{}));
  EXPECT_TRUE(Escritor::desde_semilla_estandar_con_raiz(Semilla{1}, lleno(1)));
  EXPECT_EQ(log_de_cargas(s, 4), log_de_cargas(s, 4));  // two writers from one seed: byte-identical logs
}

TEST(Escritor, SigningMessages) {
  const Escritor e = Escritor::desde_semilla(semilla(6));
  for (std::size_t n : {0, 31, 33, 139}) {
    const std::vector<std::uint8_t> m(n, 0x42);
    auto f = e.firmar_mensaje(m);
    ASSERT_TRUE(f) << n;
    EXPECT_TRUE(platform::ed25519::verify(e.clave(), m, *f)) << n;
  }
  // Entries are signed over their 32-byte digest, so a signature over a free message of that
  // length could double as an entry signature. Only that length is refused here; 31 and 33 above
  // pass on either side of it.
  EXPECT_FALSE(e.firmar_mensaje(repetido(0x42, 32)));
}

// Entries are checked in order, and within one entry the secuencia comes first, then the link,
// then the signature. The first failure is the one reported. Removing entry 1 leaves secuencia 2
// at index 1, hence Secuencia, although the link there is broken too.
TEST(LogFirmado, TamperTable) {
  const Semilla s = semilla(7);
  const LogFirmado bueno = log_de_cargas(s, 4);
  ASSERT_TRUE(bueno.verificar());
  const struct {
    const char* nombre;
    std::function<void(LogFirmado&)> cambio;
    ErrorLog error;
  } casos[] = {
      {"secuencia", [](LogFirmado& l) { l.entradas[2].secuencia = 5; }, ErrorLog::Secuencia},
      {"secuencia, signature remade",
       [&](LogFirmado& l) {
         // The new signature is valid for the altered entry, so only the position check can catch
         // secuencia 3 at index 2.
         auto& e = l.entradas[2];
         e.secuencia = 3;
         e.firma = platform::ed25519::KeyPair::from_seed(platform::hash::blake3(s)).sign(e.hash());
       },
       ErrorLog::Secuencia},
      {"anterior", [](LogFirmado& l) { l.entradas[2].anterior[0] ^= 1; }, ErrorLog::Eslabon},
      {"anterior and signature",
       [](LogFirmado& l) {
         // Link and signature are both wrong here; getting Eslabon shows that the link is compared
         // first.
         l.entradas[2].anterior[0] ^= 1;
         l.entradas[2].firma[0] ^= 1;
       },
       ErrorLog::Eslabon},
      {"a payload byte", [](LogFirmado& l) { l.entradas[2].carga[1] ^= 1; }, ErrorLog::Firma},
      {"a payload byte added", [](LogFirmado& l) { l.entradas[3].carga.push_back(0); }, ErrorLog::Firma},
      {"a signature byte", [](LogFirmado& l) { l.entradas[2].firma[63] ^= 0x40; }, ErrorLog::Firma},
      {"the log key", [](LogFirmado& l) { l.clave[0] ^= 1; }, ErrorLog::Firma},
      {"the all-zero key", [](LogFirmado& l) { l.clave = Clave{}; }, ErrorLog::Firma},
      {"an entry removed", [](LogFirmado& l) { l.entradas.erase(l.entradas.begin() + 1); }, ErrorLog::Secuencia},
      {"first failure decides",
       [](LogFirmado& l) {
         // Entry 1 fails on its signature before entry 2 is reached, so Firma wins although
         // secuencia is checked earlier within a single entry.
         l.entradas[1].carga[0] ^= 1;
         l.entradas[2].secuencia = 9;
       },
       ErrorLog::Firma},
  };
  for (const auto& c : casos) {
    // Each case starts from a fresh copy, so damage does not add up between cases.
    LogFirmado l = bueno;
    c.cambio(l);
    auto r = l.verificar();
    ASSERT_FALSE(r) << c.nombre;
    EXPECT_EQ(r.error(), c.error) << c.nombre;
    EXPECT_FALSE(mensaje(r.error()).empty());
  }
  EXPECT_NE(mensaje(ErrorLog::Secuencia), mensaje(ErrorLog::Firma));
}

// verificar() assumes a zero root, so a sound log with another root fails at its first link.
// verificar_desde accepts it only with the root it was written from.
TEST(LogFirmado, NonZeroRoot) {
  const LogFirmado l = log_de_cargas(semilla(8), 2, lleno(0x11));
  EXPECT_EQ(l.verificar().error(), ErrorLog::Eslabon);
  EXPECT_TRUE(l.verificar_desde(lleno(0x11)));
  EXPECT_EQ(l.verificar_desde(lleno(0x12)).error(), ErrorLog::Eslabon);
}

// Resuming verifies the log and requires the seed to derive the log's key. The resumed writer then
// continues the numbering and the chain, and its log equals one written in a single run.
TEST(Escritor, Resume) {
  const Semilla s = semilla(9);
  const LogFirmado l = log_de_cargas(s, 3);
  auto e = Escritor::reanudar(s, l);
  ASSERT_TRUE(e);
  const EntradaFirmada& n = e->anexar(carga(3));
  EXPECT_EQ(n.secuencia, 3u);
  EXPECT_EQ(n.anterior, l.cabeza());
  EXPECT_TRUE(e->log().verificar());
  EXPECT_EQ(e->log(), log_de_cargas(s, 4));

  EXPECT_FALSE(Escritor::reanudar(semilla(10), l));
  LogFirmado roto = l;
  roto.entradas[1].carga[0] ^= 1;
  EXPECT_FALSE(Escritor::reanudar(s, roto));
  // reanudar checks from a zero root and so rejects this log, while reanudar_desde takes the root
  // and keeps it for raiz().
  const LogFirmado con_raiz = log_de_cargas(s, 2, lleno(4));
  EXPECT_FALSE(Escritor::reanudar(s, con_raiz));
  auto desde = Escritor::reanudar_desde(s, con_raiz, lleno(4));
  ASSERT_TRUE(desde);
  EXPECT_EQ(desde->raiz(), lleno(4));
  EXPECT_EQ(desde->anexar({}).anterior, con_raiz.cabeza());
  EXPECT_TRUE(Escritor::reanudar(s, LogFirmado{Escritor::desde_semilla(s).clave(), {}}));
}

TEST(ForkProof, Detection) {
  const Semilla s = semilla(11);
  const LogFirmado a = log_de_cargas(s, 6);
  Escritor eb = Escritor::desde_semilla(s);
  // The payloads part at 3 and 5. Entry 4 differs as well, because its anterior is the digest of
  // the differing entry 3. Only at 3 do both entries still share the same anterior, so that is
  // where the proof must point.
  for (std::uint8_t i = 0; i < 6; ++i) eb.anexar(i == 3 || i == 5 ? std::vector<std::uint8_t>{0xEE, i} : carga(i));
  const LogFirmado b = eb.log();

  auto p = detectar_fork(a, b);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->secuencia, 3u);
  EXPECT_EQ(p->clave, a.clave);
  EXPECT_EQ(p->anterior, a.entradas[3].anterior);
  EXPECT_EQ(p->entrada_a, a.entradas[3]);
  EXPECT_EQ(p->entrada_b, b.entradas[3]);
  EXPECT_TRUE(p->verificar());

  LogFirmado prefijo = a;
  prefijo.entradas.resize(3);
  // A changed signature leaves the entry's digest as it was, so the key has not signed two
  // different contents.
  LogFirmado solo_firma = a;
  solo_firma.entradas[2].firma[0] ^= 1;
  const struct {
    const char* nombre;
    LogFirmado x, y;
  } sin_prueba[] = {
      {"equal logs", a, a},
      {"a prefix", a, prefijo},
      {"the prefix first", prefijo, a},
      {"other keys", a, log_de_cargas(semilla(12), 6)},
      {"different roots", a, log_de_cargas(s, 6, lleno(1))},
      {"signatures only", a, solo_firma},
      {"empty", LogFirmado{a.clave, {}}, a},
  };
  for (const auto& c : sin_prueba) EXPECT_FALSE(detectar_fork(c.x, c.y)) << c.nombre;
}

// A proof holds when both entries carry its secuencia and anterior, differ from each other, and
// are signed by its clave. Each case breaks one of these conditions.
TEST(ForkProof, FiveChecks) {
  const Semilla s = semilla(13);
  const LogFirmado a = log_de_cargas(s, 3);
  Escritor eb = Escritor::desde_semilla(s);
  eb.anexar(carga(0));
  eb.anexar({0xEE});
  // The logs share entry 0 and part at 1, where {1, 3} meets {0xEE}.
  const ForkProof p = *detectar_fork(a, eb.log());
  ASSERT_TRUE(p.verificar());
  const auto otra = platform::ed25519::KeyPair::from_seed(semilla(99));

  const struct {
    const char* nombre;
    std::function<void(ForkProof&)> cambio;
  } casos[] = {
      {"secuencia of entrada_a", [](ForkProof& x) { x.entrada_a.secuencia++; }},
      {"secuencia of entrada_b", [](ForkProof& x) { x.entrada_b.secuencia++; }},
      {"the proof's secuencia", [](ForkProof& x) { x.secuencia++; }},
      {"anterior of entrada_a", [](ForkProof& x) { x.entrada_a.anterior[0] ^= 1; }},
      {"anterior of entrada_b", [](ForkProof& x) { x.entrada_b.anterior[0] ^= 1; }},
      {"identical entries", [](ForkProof& x) { x.entrada_b = x.entrada_a; }},
      {"entrada_a's signature", [](ForkProof& x) { x.entrada_a.firma[1] ^= 1; }},
      {"entrada_b's signature", [](ForkProof& x) { x.entrada_b.firma[1] ^= 1; }},
      {"signed by another key",
       [&](ForkProof& x) {
         // Both signatures are valid, but for a key other than the one in the proof's clave.
         x.entrada_a.firma = otra.sign(x.entrada_a.hash());
         x.entrada_b.firma = otra.sign(x.entrada_b.hash());
       }},
      {"another clave", [&](ForkProof& x) { x.clave = otra.public_key(); }},
  };
  for (const auto& c : casos) {
    ForkProof q = p;
    c.cambio(q);
    EXPECT_FALSE(q.verificar()) << c.nombre;
  }
  // Re-signed by the proof's own key under another key field: true again.
  ForkProof r = p;
  // Verification ties the entries to the key named in the proof and to nothing else. Code that
  // cares about a particular writer has to compare clave itself.
  r.clave = otra.public_key();
  r.entrada_a.firma = otra.sign(r.entrada_a.hash());
  r.entrada_b.firma = otra.sign(r.entrada_b.hash());
  EXPECT_TRUE(r.verificar());
}

}  // namespace
}  // namespace fork_proof
