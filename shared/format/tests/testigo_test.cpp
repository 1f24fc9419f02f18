#include <gtest/gtest.h>

#include "comun.hpp"
#include "logs.hpp"
#include "fork_proof/monotonico.hpp"
#include "fork_proof/testigo.hpp"

namespace fork_proof::testigo {
namespace {

using V = Veredicto;
using VS = VeredictoSello;

TEST(Testigo, LogVerdicts) {
  Testigo t;
  const LogFirmado vacio = log_de(1, 0);
  EXPECT_EQ(t.observar_log(vacio), V{V::Nuevo{}});
  EXPECT_EQ(t.checkpoint(vacio.clave), (Checkpoint{vacio.clave, 0, Hash{}}));
  EXPECT_EQ(t.cotejar(Checkpoint{vacio.clave, 0, Hash{}}), Cotejo::Concuerda);

  const LogFirmado l5 = log_de(2, 5);
  const struct {
    const char* nombre;
    LogFirmado log;
    V esperado;
    std::size_t guardado;  // entries stored afterwards
  } pasos[] = {
      {"new", l5, {V::Nuevo{}}, 5},
      {"the same again", l5, {V::SinNovedad{}}, 5},
      {"a prefix", log_de(2, 2), {V::SinNovedad{}}, 5},
      {"plus three", log_de(2, 8), {V::Extendido{3}}, 8},
      {"a fork keeps the stored log", log_de(2, 9, 6), {V::Fork{*detectar_fork(log_de(2, 8), log_de(2, 9, 6))}}, 8},
      {"the stored log's extension still extends", log_de(2, 10), {V::Extendido{2}}, 10},
      {"a non-zero root", log_de(2, 11, -1, lleno(1)), {V::Invalido{ErrorLog::Eslabon}}, 10},
      {"a fork of an empty stored prefix", log_de(2, 3, 0), {V::Fork{*detectar_fork(log_de(2, 10), log_de(2, 3, 0))}}, 10},
  };
  for (const auto& p : pasos) {
    EXPECT_EQ(t.observar_log(p.log), p.esperado) << p.nombre;
    ASSERT_NE(t.log(l5.clave), nullptr) << p.nombre;
    EXPECT_EQ(t.log(l5.clave)->entradas.size(), p.guardado) << p.nombre;
  }
  EXPECT_EQ(*t.log(l5.clave), log_de(2, 10));
  auto fork = t.observar_log(log_de(2, 9, 6));
  ASSERT_TRUE(std::holds_alternative<V::Fork>(fork.caso));
  const ForkProof& p = std::get<V::Fork>(fork.caso).prueba;
  EXPECT_EQ(p.entrada_a, log_de(2, 10).entradas[6]);  // the stored entry first
  EXPECT_TRUE(p.verificar());

  // A broken log of an unknown key stores nothing.
  LogFirmado roto = log_de(3, 2);
  roto.entradas[1].carga[0] ^= 1;
  EXPECT_EQ(t.observar_log(roto), V{V::Invalido{ErrorLog::Firma}});
  EXPECT_EQ(t.log(roto.clave), nullptr);
  EXPECT_EQ(t.logs().size(), 2u);
}

TEST(Testigo, Checkpoints) {
  Testigo t;
  const LogFirmado l = log_de(4, 3);
  EXPECT_EQ(t.checkpoint(l.clave), std::nullopt);
  EXPECT_EQ(t.cotejar(Checkpoint{l.clave, 0, Hash{}}), Cotejo::Desconocido);
  t.observar_log(l);
  EXPECT_EQ(t.checkpoint(l.clave), (Checkpoint{l.clave, 3, l.cabeza()}));
  const struct {
    std::uint64_t longitud;
    Hash cabeza;
    Cotejo esperado;
  } casos[] = {
      {3, l.cabeza(), Cotejo::Concuerda},
      {1, l.entradas[0].hash(), Cotejo::Concuerda},
      {2, l.entradas[0].hash(), Cotejo::Discrepa},
      {3, lleno(1), Cotejo::Discrepa},
      {4, l.cabeza(), Cotejo::Adelantado},
      {0, Hash{}, Cotejo::Concuerda},
      {0, lleno(1), Cotejo::Discrepa},
  };
  for (const auto& c : casos)
    EXPECT_EQ(t.cotejar(Checkpoint{l.clave, c.longitud, c.cabeza}), c.esperado) << c.longitud;
  EXPECT_EQ(t.cotejar(Checkpoint{lleno(7), 0, Hash{}}), Cotejo::Desconocido);
}

SelloEpoca firmado_por_semilla(SelloEpoca s, std::uint8_t semilla_ = 5) { return firmado(s, semilla(semilla_)); }

SelloEpoca sello_firmado(std::uint64_t epoca, std::uint64_t total, std::uint64_t longitud,
                         std::uint8_t cabeza, const Hash& eslabon = {}) {
  SelloEpoca s;
  s.epoca = epoca;
  s.total = total;
  s.longitud = longitud;
  s.cabeza = lleno(cabeza);
  s.eslabon = eslabon;
  return firmado_por_semilla(s);
}

TEST(Testigo, SealVerdicts) {
  Testigo t;
  SelloEpoca malo = sello_firmado(1, 1, 1, 1);
  malo.firma[3] ^= 1;
  EXPECT_EQ(t.observar_sello(malo), VS{VS::Invalido{}});  // even with nothing stored
  EXPECT_EQ(t.sello(malo.clave), nullptr);

  const SelloEpoca a = sello_firmado(3, 10, 2, 1);
  const SelloEpoca avanza = sello_firmado(3, 15, 4, 2);
  const SelloEpoca siguiente_sin = sello_firmado(4, 15, 0, 3, lleno(9));
  const struct {
    const char* nombre;
    SelloEpoca s;
    VS esperado;
    SelloEpoca guardado;
  } pasos[] = {
      {"first", a, {VS::Primero{}}, a},
      {"repeated", a, {VS::Repetido{}}, a},
      {"a bad signature keeps the stored seal", malo, {VS::Invalido{}}, a},
      {"advances by the totals' difference", avanza, {VS::Avanza{5}}, avanza},
      {"goes back: the stored total first", sello_firmado(3, 14, 5, 2), {VS::Retrocede{15, 14}}, avanza},
      {"forks", sello_firmado(3, 15, 4, 7), {VS::Bifurca{}}, avanza},
      {"another link in the epoch forks", sello_firmado(3, 16, 5, 7, lleno(1)), {VS::Bifurca{}}, avanza},
      {"a next epoch without the link replaces", siguiente_sin, {VS::AvanzaSinEslabon{0}}, siguiente_sin},
      {"a next epoch with the link", sello_firmado(5, 20, 0, 3, siguiente_sin.hash()), {VS::Avanza{5}}, sello_firmado(5, 20, 0, 3, siguiente_sin.hash())},
      {"an earlier epoch", sello_firmado(4, 20, 0, 3), {VS::Retrocede{5, 4}}, sello_firmado(5, 20, 0, 3, siguiente_sin.hash())},
  };
  for (const auto& p : pasos) {
    EXPECT_EQ(t.observar_sello(p.s), p.esperado) << p.nombre;
    ASSERT_NE(t.sello(a.clave), nullptr) << p.nombre;
    EXPECT_EQ(*t.sello(a.clave), p.guardado) << p.nombre;
  }
  // A seal that differs only in its signature is not "repeated": it fails its own check.
  SelloEpoca otra_firma = *t.sello(a.clave);
  otra_firma.firma[0] ^= 1;
  EXPECT_EQ(t.observar_sello(otra_firma), VS{VS::Invalido{}});
  // Another key is a first seal of its own.
  EXPECT_EQ(t.observar_sello(firmado_por_semilla(sello_firmado(1, 1, 1, 1), 6)), VS{VS::Primero{}});
  EXPECT_EQ(t.sellos().size(), 2u);
}

}  // namespace
}  // namespace fork_proof::testigo
