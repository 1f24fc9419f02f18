#include <gtest/gtest.h>

#include "comun.hpp"
#include "oskren_checkpoint/checkpoint.hpp"

namespace oskren_checkpoint {
namespace {

using oskren_core::Clase;
using oskren_core::Evento;
using oskren_core::Payload;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;

Hash lleno(std::uint8_t b) {
  Hash h;
  h.fill(b);
  return h;
}

Checkpoint ejemplo() {
  return Checkpoint{"morvex", "lienzo", "exportado", lleno(0xAB), lleno(0x01), 42,
                    Autor{Autor::Ia{"m"}}};
}

TEST(Checkpoint, EventRoundTrip) {
  const Checkpoint c = ejemplo();
  const Evento e = c.a_evento();
  EXPECT_EQ(e.clase, Clase::Checkpoint);
  EXPECT_EQ(e.origen, "morvex");
  EXPECT_EQ(e.asunto, "lienzo");
  EXPECT_EQ(e.titulo, "exportado");
  std::string ab, uno;
  for (int i = 0; i < 32; ++i) ab += "ab", uno += "01";
  EXPECT_EQ(oskren_checkpoint::hex(c.hash), ab);
  EXPECT_EQ(e.payload, (Payload{Payload::Estado{ab, uno}}));

  auto atras = Checkpoint::desde_evento(e);
  ASSERT_TRUE(atras);
  Checkpoint esperado = c;
  esperado.autor = Autor{};
  EXPECT_EQ(*atras, esperado);

  Checkpoint sin_padre = esperado;
  sin_padre.padre.reset();
  EXPECT_EQ(Checkpoint::desde_evento(sin_padre.a_evento()), sin_padre);
}

TEST(Checkpoint, DesdeEventoHexAndShape) {
  const std::string h64(64, 'a');
  const struct {
    const char* nombre;
    Clase clase;
    Payload p;
    bool sale;
  } casos[] = {
      {"lower", Clase::Checkpoint, {Payload::Estado{h64, std::nullopt}}, true},
      {"upper", Clase::Checkpoint, {Payload::Estado{std::string(64, 'F'), std::string(64, '0')}}, true},
      {"63 digits", Clase::Checkpoint, {Payload::Estado{std::string(63, 'a'), std::nullopt}}, false},
      {"65 digits", Clase::Checkpoint, {Payload::Estado{std::string(65, 'a'), std::nullopt}}, false},
      {"non-hex", Clase::Checkpoint, {Payload::Estado{std::string(63, 'a') + "g", std::nullopt}}, false},
      {"bad padre", Clase::Checkpoint, {Payload::Estado{h64, std::string(63, 'a')}}, false},
      {"empty padre", Clase::Checkpoint, {Payload::Estado{h64, ""}}, false},
      {"Texto payload", Clase::Checkpoint, {Payload::Texto{h64}}, false},
      {"other class", Clase::Captura, {Payload::Estado{h64, std::nullopt}}, false},
  };
  for (const auto& c : casos) {
    Evento e;
    e.clase = c.clase;
    e.payload = c.p;
    EXPECT_EQ(Checkpoint::desde_evento(e).has_value(), c.sale) << c.nombre;
  }
  Evento e;
  e.clase = Clase::Checkpoint;
  e.payload.caso = Payload::Estado{std::string(62, 'F') + "0a", std::nullopt};
  auto c = Checkpoint::desde_evento(e);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->hash[0], 0xFF);
  EXPECT_EQ(c->hash[31], 0x0A);
}

TEST(Autor, Slug) {
  EXPECT_EQ(Autor{}.slug(), "humano");
  EXPECT_EQ(Autor{Autor::Ia{""}}.slug(), "ia:");
  EXPECT_EQ(Autor{Autor::Ia{"modelo-1"}}.slug(), "ia:modelo-1");
}

TEST(Registro, RoundTripsAndBytes) {
  const Registro cp{Checkpoint{"a", "b", "", lleno(2), std::nullopt, 300, Autor{}}};
  EXPECT_EQ(cp.canonizar(),
            unir({bytes_hex("00 01 61 01 62 00"), repetido(2, 32), bytes_hex("00 AC 02 00")}));
  const Registro con_ia{ejemplo()};
  const Registro prop{Propuesta{lleno(3), lleno(4), "yo", "cambio", Veredicto{7, {1, 300}}, 9}};
  const Registro prop_sin{Propuesta{lleno(3), lleno(4), "", "", std::nullopt, 0}};
  EXPECT_EQ(prop.canonizar(), unir({bytes_hex("01"), repetido(3, 32), repetido(4, 32), bytes_hex("02"),
                                    texto("yo"), bytes_hex("06"), texto("cambio"),
                                    bytes_hex("01 07 02 01 AC 02 09")}));
  for (const Registro* r : {&cp, &con_ia, &prop, &prop_sin}) {
    auto bytes = r->canonizar();
    EXPECT_EQ(Registro::desde_carga(bytes), *r);
    bytes.push_back(0xEE);  // trailing bytes are ignored
    EXPECT_EQ(Registro::desde_carga(bytes), *r);
    bytes.erase(bytes.end() - 2, bytes.end());  // truncated
    EXPECT_FALSE(Registro::desde_carga(bytes));
  }
  EXPECT_FALSE(Registro::desde_carga(bytes_hex("02")));
  EXPECT_FALSE(Registro::desde_carga({}));
  auto autor_malo = cp.canonizar();
  autor_malo.back() = 0x02;
  EXPECT_FALSE(Registro::desde_carga(autor_malo));
}

}  // namespace
}  // namespace oskren_checkpoint

namespace oskren_checkpoint {
namespace {

fork_proof::Semilla semilla(std::uint8_t b) {
  fork_proof::Semilla s;
  s.fill(b);
  return s;
}

TEST(Hilo, ReadingRecordsFromALog) {
  auto e = fork_proof::Escritor::desde_semilla(semilla(1));
  auto vacio = leer_hilo(e.log());
  ASSERT_TRUE(vacio);
  EXPECT_TRUE(vacio->empty());

  const Registro cp{ejemplo()};
  const Registro prop{Propuesta{lleno(3), lleno(4), "yo", "cambio", std::nullopt, 9}};
  registrar(e, cp);
  registrar(e, prop);
  registrar(e, cp);
  EXPECT_EQ(e.log().entradas[0].carga, cp.canonizar());
  EXPECT_EQ(leer_hilo(e.log()), (std::vector<Registro>{cp, prop, cp}));
  auto eventos = eventos_del_hilo(e.log());
  ASSERT_TRUE(eventos);
  EXPECT_EQ(*eventos, (std::vector<Evento>{ejemplo().a_evento(), ejemplo().a_evento()}));

  // A payload that is no record: the signatures verify, the reading does not.
  auto malo = fork_proof::Escritor::desde_semilla(semilla(2));
  registrar(malo, cp);
  malo.anexar({0x07});
  EXPECT_EQ(leer_hilo(malo.log()).error(), ErrorHilo{ErrorHilo::Carga{}});
  EXPECT_EQ(eventos_del_hilo(malo.log()).error(), ErrorHilo{ErrorHilo::Carga{}});

  // A broken log: nothing is decoded.
  auto roto = e.log();
  roto.entradas[1].carga[0] ^= 1;
  EXPECT_EQ(leer_hilo(roto).error(), ErrorHilo{ErrorHilo::Log{fork_proof::ErrorLog::Firma}});
  auto con_raiz = fork_proof::Escritor::desde_semilla_con_raiz(semilla(3), lleno(1));
  registrar(con_raiz, cp);
  EXPECT_EQ(eventos_del_hilo(con_raiz.log()).error(),
            ErrorHilo{ErrorHilo::Log{fork_proof::ErrorLog::Eslabon}});

  // Proposals only: no events.
  auto props = fork_proof::Escritor::desde_semilla(semilla(4));
  registrar(props, prop);
  registrar(props, prop);
  auto ninguno = eventos_del_hilo(props.log());
  ASSERT_TRUE(ninguno);
  EXPECT_TRUE(ninguno->empty());
}

}  // namespace
}  // namespace oskren_checkpoint
