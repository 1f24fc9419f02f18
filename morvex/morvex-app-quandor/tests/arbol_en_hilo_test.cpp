// The tree of the layer a stroke paints, made on a worker while a painting tool is chosen: the
// strokes after it lands leave the layer's pixels and hash, the composite, its histogram and the
// history as the same strokes in place leave them (the tree made there, on the window's
// thread), and the layer's hash is the hash of its bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "arbol_en_hilo.hpp"
#include "banco.hpp"
#include "brazos.hpp"
#include "compose.hpp"
#include "composicion_en_hilo.hpp"
#include "historial.hpp"
#include "tres_capas.hpp"
#include "update.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
using Bytes = std::vector<std::uint8_t>;

// Layers of 8 MiB: kept as tiles between strokes, their trees made apart.
constexpr std::uint32_t W = 2048, H = 1024;

bool es_arbol(const model::Msg& x) {
  const auto* l = std::get_if<msg::ComposicionLista>(&x.variante());
  return l && l->turno == 0 && l->resultado && l->resultado->al_llegar;
}
bool es_composicion(const model::Msg& x) {
  return std::holds_alternative<msg::ComposicionLista>(x.variante()) && !es_arbol(x);
}

void hasta_aterrizar(banco::Banco& banco) {
  while (banco.m.composicion || (banco.m.en_espera && !banco.m.en_espera->mensajes.empty())) {
    auto lista = banco.buzon.sacar_cuando(es_composicion, std::chrono::seconds(60));
    ASSERT_TRUE(lista) << "no composition landed";
    banco.enviar(std::move(*lista));
  }
}

// Takes the trees still on their way: the next document starts with none in flight.
void tomar_los_arboles(banco::Banco& banco) {
  arbol_en_hilo::esperar();
  while (auto x = banco.buzon.sacar_cuando(es_arbol, std::chrono::milliseconds(0))) banco.enviar(std::move(*x));
}

std::vector<model::Msg> trazo(float x, float y, float dx, float dy) {
  return {msg::PincelPresionar{x, y, float(W), float(H)}, msg::PincelArrastrar{dx, dy}, msg::PincelArrastrar{dx, -dy},
          msg::PincelSoltar{}};
}

struct Caso {
  const char* nombre;
  std::vector<model::Msg> antes;  // then the tree lands
  std::vector<model::Msg> despues;
};

TEST(ArbolEnHilo, LosTrazosSobreElArbolHechoAparteDejanLoMismoQueEnSitio) {
  banco::TresCapas d = banco::tres_capas(W, H);
  auto con = [](std::vector<model::Msg> a, const std::vector<model::Msg>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::vector<Caso> casos = {
      {"a layer chosen, then painted", {msg::ElegirHerramienta{model::Herramienta::Pincel}, msg::SeleccionarCapa{d.a}},
       trazo(300, 200, 40, 25)},
      {"the eraser on the top layer, twice", {msg::ElegirHerramienta{model::Herramienta::Borrador}, msg::SeleccionarCapa{d.c}},
       con(trazo(1000, 900, -60, 30), trazo(20, 10, 500, 3))},
      {"a stroke undone, then another", con({msg::ElegirHerramienta{model::Herramienta::Pincel}, msg::SeleccionarCapa{d.a}},
                                            con(trazo(700, 400, 30, 30), {msg::Deshacer{}})),
       con(trazo(710, 420, -80, 10), {msg::Deshacer{}, msg::Rehacer{}})},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    model::Model esperado = banco::gemelo(d.m);
    {
      quandor_ui::Handle inerte = quandor_ui::Handle::inert();
      for (model::Msg x : con(caso.antes, caso.despues)) esperado = update::update(std::move(esperado), std::move(x), inerte);
    }
    banco::Banco banco(banco::gemelo(d.m));
    for (const model::Msg& x : caso.antes) {
      banco.enviar(x);
      hasta_aterrizar(banco);
    }
    const model::Digest hash = model::capa_activa(banco.m)->hash;
    ASSERT_FALSE(banco.m.almacen.tiene_arbol(hash)) << "the layer had its tree";
    auto llegada = banco.buzon.sacar_cuando(es_arbol, std::chrono::seconds(60));
    ASSERT_TRUE(llegada) << "no tree was made";
    banco.enviar(std::move(*llegada));
    EXPECT_TRUE(banco.m.almacen.tiene_arbol(hash)) << "the tree made apart was not taken";
    for (const model::Msg& x : caso.despues) {
      banco.enviar(x);
      hasta_aterrizar(banco);
    }
    EXPECT_TRUE(banco.m.lienzo == esperado.lienzo);
    for (const morvex_core::Capa& capa : banco.m.lienzo.capas) {
      const Bytes px = banco::bytes_de(banco.m, capa.hash);
      EXPECT_EQ(px, banco::bytes_de(esperado, capa.hash)) << capa.nombre;
      EXPECT_EQ(capa.hash, morvex_core::hash_bytes(px)) << capa.nombre;
    }
    EXPECT_EQ(banco::bytes_de(banco.m.compuesto), banco::bytes_de(esperado.compuesto));
    EXPECT_EQ(banco.m.histograma, esperado.histograma);
    EXPECT_EQ(banco.m.pasos.pasos.size(), esperado.pasos.pasos.size());
    EXPECT_EQ(banco.m.pasos.cursor, esperado.pasos.cursor);
    ASSERT_EQ(banco.m.pasos.registro.comandos.size(), esperado.pasos.registro.comandos.size());
    for (std::size_t k = 0; k < esperado.pasos.registro.comandos.size(); ++k) {
      EXPECT_TRUE(banco.m.pasos.registro.comandos[k].carga == esperado.pasos.registro.comandos[k].carga) << k;
      EXPECT_TRUE(banco.m.pasos.registro.comandos[k].causa == esperado.pasos.registro.comandos[k].causa) << k;
    }
    const model::Imagen completo = compose::recomponer_en_cpu(banco.m.lienzo, banco.m.almacen);
    ASSERT_TRUE(completo);
    EXPECT_EQ(banco::bytes_de(banco.m.compuesto), banco::bytes_de(completo));
    tomar_los_arboles(banco);
  }
}

// No worker without a painting tool, nor for a layer that has its tree or is held whole.
TEST(ArbolEnHilo, SoloConUnaHerramientaQuePintaYUnaCapaSinArbol) {
  banco::TresCapas d = banco::tres_capas(W, H);
  banco::Banco banco(banco::gemelo(d.m));
  banco.enviar(msg::ElegirHerramienta{model::Herramienta::Mover});
  banco.enviar(msg::SeleccionarCapa{d.a});
  hasta_aterrizar(banco);
  // Every worker started has answered by now.
  arbol_en_hilo::esperar();
  EXPECT_FALSE(banco.buzon.sacar_cuando(es_arbol, std::chrono::milliseconds(0)));
  banco.enviar(msg::ElegirHerramienta{model::Herramienta::Pincel});
  auto llegada = banco.buzon.sacar_cuando(es_arbol, std::chrono::seconds(60));
  ASSERT_TRUE(llegada);
  banco.enviar(std::move(*llegada));
  const model::Digest hash = model::capa_activa(banco.m)->hash;
  ASSERT_TRUE(banco.m.almacen.tiene_arbol(hash));
  banco.enviar(msg::ElegirHerramienta{model::Herramienta::Borrador});
  arbol_en_hilo::esperar();
  EXPECT_FALSE(banco.buzon.sacar_cuando(es_arbol, std::chrono::milliseconds(0))) << "made again";
  tomar_los_arboles(banco);
}

}  // namespace
