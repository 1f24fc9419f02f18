/*
 * Exercises an account that records spending in a signed log, the seals that summarise it, and the
 * comparison of two seals. Each spend appends an entry with the epoch and amount, sellar signs the
 * current totals, and reconstruir_gasto adds the amounts up again from the log alone. The log's
 * root is a hash of the epoch, the starting total and the link to an earlier seal, so recomputing
 * works only with the same three values. cotejar_sello needs no log: it judges from the two seals
 * and the expected key.
 */
#include <gtest/gtest.h>

#include "comun.hpp"
#include "logs.hpp"
#include "fork_proof/monotonico.hpp"
#include "platform/hash.hpp"

namespace fork_proof::monotonico {
namespace {

using platform::testkit::hex;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;
using C = CotejoSello;

TEST(Cuenta, GenesisRoot) {
  // The hashed input is 35 bytes of text, two fixed bytes, the epoch and the starting total as 8
  // little-endian bytes each, and the 32-byte link: 35 + 2 + 8 + 8 + 32 = 85. The starting total
  // 100 appears as 64 00 and so on.
  const auto entrada = unir({texto("fork-proof::cuenta-soberana:genesis"), hex("01 00"),
                             hex("07 00 00 00 00 00 00 00"), hex("64 00 00 00 00 00 00 00"),
                             repetido(0xAB, 32)});
  ASSERT_EQ(entrada.size(), 85u);
  EXPECT_EQ(entrada[35], 0x01);
  EXPECT_EQ(entrada[36], 0x00);
  EXPECT_EQ(raiz_cuenta(7, 100, lleno(0xAB)), platform::hash::blake3(entrada));
}

TEST(Cuenta, FirstSeal) {
  const Semilla s = semilla(1);
  const auto c = CuentaSoberana::nueva(s, 4);
  const SelloEpoca sello = c.sellar();
  EXPECT_EQ(sello.epoca, 4u);
  EXPECT_EQ(sello.longitud, 0u);
  EXPECT_EQ(sello.total, 0u);
  EXPECT_EQ(sello.eslabon, Hash{});
  // Before any spending the seal's head is the account's root, not the zero head an empty log
  // reports. The first seal is thus already bound to its epoch, starting total and link.
  EXPECT_EQ(sello.cabeza, raiz_cuenta(4, 0, Hash{}));
  EXPECT_EQ(sello.clave, Escritor::desde_semilla(s).clave());
  EXPECT_TRUE(verificar_sello(sello));
  EXPECT_TRUE(sello_concuerda(sello, 4, 0, sello.clave));
  EXPECT_FALSE(sello_concuerda(sello, 5, 0, sello.clave));
  EXPECT_FALSE(sello_concuerda(sello, 4, 1, sello.clave));
  EXPECT_FALSE(sello_concuerda(sello, 4, 0, lleno(1)));
  SelloEpoca malo = sello;
  malo.firma[0] ^= 1;
  EXPECT_FALSE(verificar_sello(malo));
  // Matching values are not enough: a broken signature also makes sello_concuerda fail.
  EXPECT_FALSE(sello_concuerda(malo, 4, 0, sello.clave));
  EXPECT_EQ(c.sellar(), sello);  // sealing changes nothing and is deterministic
}

TEST(Cuenta, SpendingAndRecomputing) {
  const Semilla s = semilla(2);
  auto c = CuentaSoberana::nueva(s, 9);
  // Spending returns the new running total, so 5 and then 7 give 5 and 12.
  EXPECT_EQ(c.gastar(5), 5u);
  EXPECT_EQ(c.gastar_por(lleno(0x77), 7), 12u);
  EXPECT_EQ(c.gastado(), 12u);
  ASSERT_EQ(c.log().entradas.size(), 2u);
  // A payload is 48 bytes: epoch, amount and a 32-byte hash. Plain gastar leaves the hash zero,
  // and gastar_por fills it in.
  EXPECT_EQ(c.log().entradas[0].carga,
            unir({hex("09 00 00 00 00 00 00 00 05 00 00 00 00 00 00 00"), repetido(0, 32)}));
  EXPECT_EQ(c.log().entradas[1].carga,
            unir({hex("09 00 00 00 00 00 00 00 07 00 00 00 00 00 00 00"), repetido(0x77, 32)}));
  EXPECT_EQ(Avance::de_carga(c.log().entradas[1].carga), (Avance{9, 7, lleno(0x77)}));
  EXPECT_EQ(reconstruir_gasto(c.log(), 9, 0, Hash{}), 12u);
  // A wrong epoch, starting total or link each gives a different root, so the first entry no
  // longer links and nothing is returned.
  EXPECT_FALSE(reconstruir_gasto(c.log(), 8, 0, Hash{}));
  EXPECT_FALSE(reconstruir_gasto(c.log(), 9, 1, Hash{}));
  EXPECT_FALSE(reconstruir_gasto(c.log(), 9, 0, lleno(1)));
  const SelloEpoca sello = c.sellar();
  EXPECT_EQ(sello.total, 12u);
  EXPECT_EQ(sello.longitud, 2u);
  EXPECT_EQ(sello.cabeza, c.log().cabeza());
  EXPECT_EQ(c.gastar(0), 12u);

  auto r = CuentaSoberana::reanudar(s, 10, 100);
  EXPECT_EQ(r.gastado(), 100u);
  EXPECT_EQ(r.sellar().total, 100u);
  r.gastar(1);
  // The entries hold only the 1 spent in this epoch; the 100 carried in comes from the caller,
  // giving 101.
  EXPECT_EQ(reconstruir_gasto(r.log(), 10, 100, Hash{}), 101u);

  // A saturated total cannot be recomputed.
  auto sat = CuentaSoberana::reanudar(s, 1, UINT64_MAX - 1);
  // UINT64_MAX - 1 + 5 stops at UINT64_MAX instead of wrapping, but the entry still records 5. The
  // recorded amounts then add up past the limit, and the recomputation refuses.
  EXPECT_EQ(sat.gastar(5), UINT64_MAX);
  EXPECT_EQ(sat.gastar(5), UINT64_MAX);
  EXPECT_FALSE(reconstruir_gasto(sat.log(), 1, UINT64_MAX - 1, Hash{}));
}

TEST(Cuenta, RecomputingRefusals) {
  const Semilla s = semilla(3);
  const Hash raiz = raiz_cuenta(2, 0, Hash{});
  // These logs get the right root and real signatures, so they verify as logs and a refusal must
  // come from the payloads. roto is the exception.
  const auto con = [&](std::vector<std::vector<std::uint8_t>> cargas) {
    Escritor e = Escritor::desde_semilla_con_raiz(s, raiz);
    for (auto& c : cargas) e.anexar(std::move(c));
    return e.log();
  };
  const auto paso = [](std::uint64_t epoca, std::uint64_t n) { return Avance{epoca, n, {}}.a_carga(); };
  auto corto = paso(2, 1);
  corto.pop_back();
  auto roto = con({paso(2, 1)});
  // Byte 8 is the lowest byte of the amount, turning 1 into 9 without a new signature.
  roto.entradas[0].carga[8] = 9;
  const struct {
    const char* nombre;
    LogFirmado log;
  } casos[] = {
      {"does not verify", roto},
      {"47-byte payload", con({paso(2, 1), corto})},
      {"49-byte payload", con({unir({paso(2, 1), hex("00")})})},
      {"another epoch", con({paso(2, 1), paso(3, 1)})},
      {"overflow", con({paso(2, UINT64_MAX), paso(2, 1)})},
  };
  for (const auto& c : casos) EXPECT_FALSE(reconstruir_gasto(c.log, 2, 0, Hash{})) << c.nombre;
  // Reaching exactly UINT64_MAX is allowed; only going beyond it is refused.
  EXPECT_EQ(reconstruir_gasto(con({paso(2, UINT64_MAX)}), 2, 0, Hash{}), UINT64_MAX);
  EXPECT_EQ(reconstruir_gasto(con({}), 2, 0, Hash{}), 0u);
  EXPECT_FALSE(Avance::de_carga(repetido(0, 47)));
  EXPECT_TRUE(Avance::de_carga(repetido(0, 48)));
}

// A seal with any fields, signed by the key derived from the seed.
SelloEpoca sello(std::uint64_t epoca, std::uint64_t total, std::uint64_t longitud,
                 std::uint8_t cabeza, const Hash& eslabon = {}, std::uint8_t semilla_ = 4) {
  // The head is just a repeated byte, not the end of a real chain. That suffices because seals are
  // compared without their logs.
  SelloEpoca s;
  s.epoca = epoca;
  s.total = total;
  s.longitud = longitud;
  s.cabeza = lleno(cabeza);
  s.eslabon = eslabon;
  return firmado(s, semilla(semilla_));
}

// The order of the rules matters. The key is compared before either signature is checked, and a
// falling total is reported even across epochs. Length, link and head are compared within one
// epoch, and the link to the earlier seal's hash is required only for the very next epoch. A
// longer log with another head counts as an advance, since two seals alone cannot show whether one
// chain extends the other. Retrocede carries the earlier and the later value of whatever fell.
TEST(Cotejo, SevenRules) {
  const Clave k = par_derivado(semilla(4)).public_key();
  const SelloEpoca a = sello(5, 10, 3, 1);
  SelloEpoca a_mal = a;
  a_mal.firma[0] ^= 1;
  SelloEpoca ajeno_mal = sello(5, 10, 3, 1, {}, 6);
  ajeno_mal.firma[0] ^= 1;
  const struct {
    const char* nombre;
    SelloEpoca antes, despues;
    CotejoSello esperado;
  } casos[] = {
      {"another key (later)", a, sello(5, 10, 3, 1, {}, 6), {C::ClaveAjena{}}},
      {"another key (earlier)", sello(5, 10, 3, 1, {}, 6), a, {C::ClaveAjena{}}},
      {"another key before any signature", a_mal, ajeno_mal, {C::ClaveAjena{}}},
      {"earlier signature bad", a_mal, a, {C::FirmaInvalida{}}},
      {"later signature bad", a, a_mal, {C::FirmaInvalida{}}},
      {"itself", a, a, {C::Avanza{}}},
      {"total back", a, sello(5, 9, 4, 2), {C::Retrocede{10, 9}}},
      {"total back across epochs", a, sello(7, 3, 1, 2), {C::Retrocede{10, 3}}},
      {"length back", a, sello(5, 11, 2, 2), {C::Retrocede{3, 2}}},
      {"another link in the epoch", a, sello(5, 11, 4, 2, lleno(9)), {C::Bifurca{}}},
      {"same length, other head", a, sello(5, 10, 3, 2), {C::Bifurca{}}},
      {"longer, other head", a, sello(5, 12, 9, 2), {C::Avanza{}}},
      {"next epoch with the link", a, sello(6, 10, 0, 3, a.hash()), {C::Avanza{}}},
      {"next epoch without it", a, sello(6, 10, 0, 3, lleno(1)), {C::SinEslabon{}}},
      {"next epoch, zero link", a, sello(6, 10, 0, 3), {C::SinEslabon{}}},
      {"epoch e+2, any link", a, sello(7, 10, 0, 3, lleno(1)), {C::Avanza{}}},
      {"an earlier epoch", a, sello(4, 10, 9, 3), {C::Retrocede{5, 4}}},
  };
  for (const auto& c : casos)
    EXPECT_EQ(cotejar_sello(c.antes, c.despues, k), c.esperado) << c.nombre;
}

TEST(Cotejo, AccountAcrossEpochs) {
  const Semilla s = semilla(5);
  auto e1 = CuentaSoberana::nueva(s, 1);
  e1.gastar(3);
  const SelloEpoca cierre = e1.sellar();
  // The new epoch starts from the closing total 3 and uses the closing seal's hash as its link, so
  // spending 4 gives 7.
  auto e2 = CuentaSoberana::reanudar_tras(s, 2, cierre.total, cierre.hash());
  e2.gastar(4);
  const Clave k = cierre.clave;
  EXPECT_EQ(cotejar_sello(cierre, e2.sellar(), k), CotejoSello{C::Avanza{}});
  EXPECT_EQ(e2.sellar().total, 7u);
  EXPECT_EQ(reconstruir_gasto(e2.log(), 2, 3, cierre.hash()), 7u);
  // The total is carried over but the link stays zero, which the next epoch does not permit.
  const auto sin = CuentaSoberana::reanudar(s, 2, cierre.total);
  EXPECT_EQ(cotejar_sello(cierre, sin.sellar(), k), CotejoSello{C::SinEslabon{}});
  // From epoch 1 to 3 the seal in between is absent, so the same zero link is accepted.
  const auto salto = CuentaSoberana::reanudar(s, 3, cierre.total);
  EXPECT_EQ(cotejar_sello(cierre, salto.sellar(), k), CotejoSello{C::Avanza{}});
  // A spent seal of the same epoch moves forward; the first seal does not go back to it.
  EXPECT_EQ(cotejar_sello(CuentaSoberana::nueva(s, 1).sellar(), cierre, k), CotejoSello{C::Avanza{}});
  EXPECT_EQ(cotejar_sello(cierre, CuentaSoberana::nueva(s, 1).sellar(), k), (CotejoSello{C::Retrocede{3, 0}}));
}

}  // namespace
}  // namespace fork_proof::monotonico
