#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "comun.hpp"
#include "morvex_core/indice.hpp"
#include "morvex_core/lienzo.hpp"

namespace morvex_core {
namespace {

// A raster layer with a readable id.
Capa raster(std::uint8_t n, std::optional<Id> padre = std::nullopt) {
  Capa c = Capa::raster("capa " + std::to_string(n), digest(n));
  c.id = id_de(n);
  c.padre = padre;
  return c;
}

Capa derivada(std::uint8_t n, std::uint8_t madre, Frescura f) {
  Capa c = Capa::derivada("d", id_de(madre), TransformacionPixel::Local{OpLocal::Invertir{}},
                          digest(n));
  c.id = id_de(n);
  std::get<OrigenCapa::Derivada>(c.origen).frescura = f;
  return c;
}

Lienzo con(std::vector<Capa> capas) { return Lienzo{100, 50, std::move(capas)}; }

std::vector<Id> ids(const Lienzo& l) {
  std::vector<Id> out;
  for (const auto& c : l.capas) out.push_back(c.id);
  return out;
}

TEST(LienzoBusqueda, FirstMatchWinsAndApilarGoesOnTop) {
  Lienzo l = con({raster(1), raster(2)});
  Capa repetida = raster(1);
  repetida.nombre = "segunda";
  l.apilar(repetida);
  ASSERT_EQ(l.capas.size(), 3u);
  EXPECT_EQ(l.capas.back().nombre, "segunda");
  ASSERT_NE(l.capa(id_de(1)), nullptr);
  EXPECT_EQ(l.capa(id_de(1)), &l.capas[0]);
  EXPECT_EQ(l.capa(id_de(9)), nullptr);
  const Lienzo& cl = l;
  EXPECT_EQ(cl.capa(id_de(2))->nombre, "capa 2");
}

// The index answers every id as the stack scan does: repeated ids (several times, out of order)
// give the lowest layer bearing it, unknown ones nothing, and an empty canvas nothing.
TEST(LienzoBusqueda, IndiceAnswersAsTheScan) {
  const Lienzo vacio;
  EXPECT_EQ(IndiceCapas(vacio).capa(id_de(1)), nullptr);
  Lienzo l = con({raster(7), raster(3), raster(7), raster(1), raster(3), raster(9), raster(7), raster(0)});
  const IndiceCapas indice(l);
  for (std::uint8_t n = 0; n < 12; ++n) EXPECT_EQ(indice.capa(id_de(n)), l.capa(id_de(n))) << int(n);
  EXPECT_EQ(indice.capa(id_de(7)), &l.capas[0]);
  EXPECT_EQ(indice.capa(id_de(3)), &l.capas[1]);
  EXPECT_EQ(indice.capa(id_de(0)), &l.capas[7]);
}

// Over a stack large enough to fill many cells of the index, with ids that differ only in their
// first or only in their last bytes and every third id repeated further up, the index still
// answers each id (and ids no layer has) as the scan does.
TEST(LienzoBusqueda, IndiceAnswersAsTheScanOnALargeStack) {
  Lienzo l = con({});
  const auto id_n = [](std::size_t n, bool al_final) {
    Id id{};
    for (std::size_t b = 0; b < 2; ++b) id[al_final ? 15 - b : b] = std::uint8_t(n >> (8 * b));
    return id;
  };
  for (std::size_t n = 0; n < 3000; ++n) {
    Capa c = raster(0);
    c.id = id_n(n % 1000 + (n % 3 == 0 ? 0 : 1000 * (n / 1000)), n % 2 == 0);
    c.nombre = std::to_string(n);
    l.capas.push_back(std::move(c));
  }
  const IndiceCapas indice(l);
  for (std::size_t n = 0; n < 5000; ++n)
    for (bool al_final : {false, true}) {
      const Id id = id_n(n, al_final);
      ASSERT_EQ(indice.capa(id), l.capa(id)) << n << " " << al_final;
    }
}

TEST(LienzoBusqueda, HijosDirectos) {
  EXPECT_EQ(con({raster(1), raster(2), raster(3)}).hijos_directos(std::nullopt),
            (std::vector<std::size_t>{0, 1, 2}));
  // g(5) holds 1 and 3; 3 holds... nothing; 4 is inside 1 (a grandchild of g).
  Lienzo l = con({raster(1, id_de(5)), raster(2), raster(3, id_de(5)), raster(4, id_de(1)),
                  Capa::grupo("g")});
  l.capas[4].id = id_de(5);
  EXPECT_EQ(l.hijos_directos(id_de(5)), (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(l.hijos_directos(std::nullopt), (std::vector<std::size_t>{1, 4}));
  EXPECT_TRUE(l.hijos_directos(id_de(9)).empty());
}

TEST(LienzoAgrupar, InsertsAboveTopmostWithItsParent) {
  const Id g = id_de(0xee);
  Lienzo l = con({raster(0), raster(1), raster(2), raster(3, id_de(0x77)), raster(4)});
  const std::vector<Id> sel = {id_de(3), id_de(1), id_de(3), id_de(0x99)};
  ASSERT_EQ(l.agrupar_con_id(sel, "grupo", g), g);
  ASSERT_EQ(l.capas.size(), 6u);
  EXPECT_EQ(ids(l), (std::vector<Id>{id_de(0), id_de(1), id_de(2), id_de(3), g, id_de(4)}));
  const Capa& grupo = l.capas[4];
  EXPECT_EQ(grupo.nombre, "grupo");
  EXPECT_TRUE(std::holds_alternative<ClaseCapa::Grupo>(grupo.clase));
  EXPECT_EQ(grupo.hash, Digest{});
  EXPECT_EQ(grupo.padre, id_de(0x77));
  EXPECT_EQ(l.capas[1].padre, g);
  EXPECT_EQ(l.capas[3].padre, g);
  EXPECT_EQ(l.capas[2].padre, std::nullopt);
}

TEST(LienzoAgrupar, LayerWithItsOwnChild) {
  const Id g = id_de(0xee);
  Lienzo l = con({raster(1, id_de(2)), Capa::grupo("interno")});
  l.capas[1].id = id_de(2);
  const std::vector<Id> sel = {id_de(1), id_de(2)};
  ASSERT_TRUE(l.agrupar_con_id(sel, "externo", g));
  EXPECT_EQ(l.capas[0].padre, g);
  EXPECT_EQ(l.capas[1].padre, g);
  EXPECT_EQ(l.capas[2].id, g);
  EXPECT_EQ(l.capas[2].padre, std::nullopt);
}

TEST(LienzoAgrupar, NoKnownIdChangesNothing) {
  Lienzo l = con({raster(1), raster(2)});
  const Lienzo antes = l;
  const std::vector<Id> sel = {id_de(8), id_de(9)};
  EXPECT_FALSE(l.agrupar_con_id(sel, "g", id_de(0xee)));
  EXPECT_FALSE(l.agrupar_con_id({}, "g", id_de(0xee)));
  EXPECT_EQ(l, antes);
}

TEST(LienzoDuplicar, CopyAboveWithSuffix) {
  Lienzo l = con({raster(1), derivada(2, 1, Frescura::Fresca), raster(3)});
  l.capas[1].nombre = "fondo";
  l.capas[1].mascara = digest(0x44);
  l.capas[1].padre = id_de(0x55);
  ASSERT_EQ(l.duplicar_con_id(id_de(2), id_de(0x20)), id_de(0x20));
  ASSERT_EQ(l.capas.size(), 4u);
  Capa esperada = l.capas[1];
  esperada.id = id_de(0x20);
  esperada.nombre = "fondo (copia)";
  EXPECT_EQ(l.capas[2], esperada);
  EXPECT_EQ(l.capas[3].id, id_de(3));

  ASSERT_EQ(l.duplicar_con_id(id_de(0x20), id_de(0x21)), id_de(0x21));
  EXPECT_EQ(l.capas[3].nombre, "fondo (copia) (copia)");

  auto nuevo = l.duplicar(id_de(1));
  ASSERT_TRUE(nuevo);
  EXPECT_EQ(l.capas[1].id, *nuevo);
  EXPECT_EQ((*nuevo)[6] >> 4, 4);

  const Lienzo antes = l;
  EXPECT_FALSE(l.duplicar(id_de(0x99)));
  EXPECT_EQ(l, antes);
}

TEST(LienzoDuplicar, GroupCopyHasNoChildren) {
  Lienzo l = con({raster(1, id_de(5)), Capa::grupo("g")});
  l.capas[1].id = id_de(5);
  ASSERT_TRUE(l.duplicar_con_id(id_de(5), id_de(6)));
  EXPECT_TRUE(l.hijos_directos(id_de(6)).empty());
  EXPECT_EQ(l.hijos_directos(id_de(5)), std::vector<std::size_t>{0});
}

TEST(LienzoMover, SwapsFlatNeighbours) {
  Lienzo l = con({raster(1), raster(2, id_de(9)), raster(3)});
  EXPECT_TRUE(l.mover_arriba(id_de(1)));
  EXPECT_EQ(ids(l), (std::vector<Id>{id_de(2), id_de(1), id_de(3)}));
  EXPECT_TRUE(l.mover_abajo(id_de(3)));
  EXPECT_EQ(ids(l), (std::vector<Id>{id_de(2), id_de(3), id_de(1)}));
  EXPECT_EQ(l.capas[0].padre, id_de(9));  // the group tree is not touched

  const Lienzo antes = l;
  EXPECT_FALSE(l.mover_arriba(id_de(1)));
  EXPECT_FALSE(l.mover_abajo(id_de(2)));
  EXPECT_FALSE(l.mover_arriba(id_de(7)));
  EXPECT_FALSE(l.mover_abajo(id_de(7)));
  EXPECT_EQ(l, antes);
}

TEST(LienzoHashes, KeepsDuplicatesAndZeros) {
  Lienzo l = con({raster(1), Capa::grupo("g"), raster(1)});
  l.capas[0].mascara = digest(9);
  EXPECT_EQ(l.hashes(), (std::vector<Digest>{digest(1), digest(9), Digest{}, digest(1)}));
  EXPECT_EQ(con({}).hashes(), std::vector<Digest>{});
}

TEST(LienzoDerivadas, GraphDropsMissingSources) {
  Lienzo l = con({raster(1), derivada(2, 1, Frescura::Fresca), derivada(3, 0x66, Frescura::Stale)});
  auto g = l.grafo();
  EXPECT_EQ(g.nodes().size(), 3u);
  EXPECT_EQ(g.deps().at(id_de(2)), std::vector<Id>{id_de(1)});
  EXPECT_TRUE(g.deps().at(id_de(3)).empty());
  EXPECT_FALSE(g.dependents().contains(id_de(0x66)));
}

TEST(LienzoDerivadas, RegenerationOrder) {
  // Stack order 3, 1, 2 where 3 is computed from 2: sources first, ties by ascending id.
  Lienzo l = con({derivada(3, 2, Frescura::Stale), raster(1), raster(2)});
  EXPECT_EQ(l.orden_regeneracion(), (std::vector<Id>{id_de(1), id_de(2), id_de(3)}));

  Capa c = Capa::compuesta("c", {id_de(4), id_de(1)}, OpCompuesta::Booleano{}, digest(0));
  c.id = id_de(0);
  Lienzo k = con({c, raster(4), raster(1)});
  EXPECT_EQ(k.orden_regeneracion(), (std::vector<Id>{id_de(1), id_de(4), id_de(0)}));

  // Derived from each other: plain stack order.
  Lienzo ciclo = con({raster(9), derivada(5, 4, Frescura::Stale), derivada(4, 5, Frescura::Stale)});
  EXPECT_EQ(ciclo.orden_regeneracion(), (std::vector<Id>{id_de(9), id_de(5), id_de(4)}));
}

TEST(LienzoDerivadas, PropagarStale) {
  // 2 and 3 derive from 1 (3 already stale); 4 derives from 2; 5 is own.
  Lienzo l = con({raster(1), derivada(2, 1, Frescura::Fresca), derivada(3, 1, Frescura::Stale),
                  derivada(4, 2, Frescura::Fresca), raster(5)});
  EXPECT_EQ(l.propagar_stale(id_de(1)), 2u);
  for (std::uint8_t n : {2, 3, 4}) {
    EXPECT_EQ(std::get<OrigenCapa::Derivada>(l.capa(id_de(n))->origen).frescura, Frescura::Stale);
  }
  EXPECT_EQ(l.propagar_stale(id_de(1)), 0u);

  // The named layer itself is never changed, and own layers downstream are left alone.
  Lienzo m = con({derivada(2, 1, Frescura::Fresca), derivada(3, 2, Frescura::Fresca), raster(1)});
  EXPECT_EQ(m.propagar_stale(id_de(2)), 1u);
  EXPECT_EQ(std::get<OrigenCapa::Derivada>(m.capas[0].origen).frescura, Frescura::Fresca);
  EXPECT_EQ(m.propagar_stale(id_de(0x42)), 0u);
}

// A layer computed from a group reads the group's composed children, so each of them (and
// what lies inside child groups) is upstream of it.
TEST(LienzoDerivadas, GroupMotherDependsOnItsContent) {
  Capa g = Capa::grupo("g");
  g.id = id_de(0x10);
  Capa interior = Capa::grupo("interior");
  interior.id = id_de(0x11);
  interior.padre = g.id;
  Capa efecto = derivada(0x20, 0x10, Frescura::Fresca);
  // Inside the group: 1, the inner group with 2 in it, and 3 computed from 1 (stale).
  Capa d3 = derivada(3, 1, Frescura::Stale);
  d3.padre = g.id;
  Lienzo l = con({g, raster(1, g.id), interior, raster(2, interior.id), d3, efecto, raster(4)});

  const auto grafo = l.grafo();
  const auto& deps = grafo.deps().at(id_de(0x20));
  EXPECT_EQ(std::set<Id>(deps.begin(), deps.end()),
            (std::set<Id>{id_de(0x10), id_de(1), id_de(0x11), id_de(2), id_de(3)}));

  // The children's own derived layers come first, the effect after everything in the group.
  const auto orden = l.orden_regeneracion();
  const auto pos = [&](std::uint8_t n) { return std::find(orden.begin(), orden.end(), id_de(n)) - orden.begin(); };
  ASSERT_EQ(orden.size(), l.capas.size());
  for (std::uint8_t n : {0x10, 1, 0x11, 2, 3}) EXPECT_LT(pos(n), pos(0x20)) << int(n);
  EXPECT_LT(pos(1), pos(3));

  // A change to any child, however deep, or to the group itself marks the effect stale;
  // a layer outside the group does not.
  for (std::uint8_t n : {1, 2, 0x11, 0x10}) {
    Lienzo m = l;
    EXPECT_EQ(m.propagar_stale(id_de(n)), 1u) << int(n);
    EXPECT_EQ(std::get<OrigenCapa::Derivada>(m.capa(id_de(0x20))->origen).frescura, Frescura::Stale);
  }
  EXPECT_EQ(Lienzo(l).propagar_stale(id_de(4)), 0u);

  // A raster mother brings nothing of the layers above or below it.
  Lienzo r = con({raster(1), raster(2, id_de(1)), derivada(5, 1, Frescura::Fresca)});
  EXPECT_EQ(r.grafo().deps().at(id_de(5)), std::vector<Id>{id_de(1)});
}

TEST(LienzoDerivadas, CycleThroughGroupMembershipHasNoOrder) {
  // The effect sits inside the group it is computed from; and a group inside itself.
  Capa g = Capa::grupo("g");
  g.id = id_de(0x10);
  Capa efecto = derivada(0x20, 0x10, Frescura::Fresca);
  efecto.padre = g.id;
  Lienzo l = con({raster(9), g, raster(1, g.id), efecto});
  EXPECT_EQ(l.orden_regeneracion(), ids(l));

  Capa a = Capa::grupo("a"), b = Capa::grupo("b");
  a.id = id_de(0x30);
  b.id = id_de(0x31);
  a.padre = b.id;
  b.padre = a.id;
  Lienzo k = con({a, b, raster(1, a.id), derivada(0x20, 0x30, Frescura::Fresca)});
  const auto grafo = k.grafo();
  const auto& deps = grafo.deps().at(id_de(0x20));
  EXPECT_EQ(std::set<Id>(deps.begin(), deps.end()), (std::set<Id>{id_de(0x30), id_de(0x31), id_de(1)}));
  EXPECT_EQ(k.propagar_stale(id_de(1)), 1u);
}

TEST(LienzoDerivadas, MarcarFresca) {
  Lienzo l = con({raster(1), derivada(2, 1, Frescura::Stale)});
  Capa c = Capa::compuesta("c", {id_de(1)}, OpCompuesta::Booleano{}, digest(0));
  c.id = id_de(3);
  std::get<OrigenCapa::Compuesta>(c.origen).frescura = Frescura::Stale;
  l.apilar(c);

  EXPECT_FALSE(l.marcar_fresca(id_de(1), digest(0xaa)));
  EXPECT_EQ(l.capas[0].hash, digest(1));
  EXPECT_FALSE(l.marcar_fresca(id_de(0x42), digest(0xaa)));

  EXPECT_TRUE(l.marcar_fresca(id_de(2), digest(0xbb)));
  EXPECT_EQ(l.capas[1].hash, digest(0xbb));
  EXPECT_EQ(std::get<OrigenCapa::Derivada>(l.capas[1].origen).frescura, Frescura::Fresca);
  EXPECT_TRUE(l.marcar_fresca(id_de(3), digest(0xcc)));
  EXPECT_EQ(std::get<OrigenCapa::Compuesta>(l.capas[2].origen).frescura, Frescura::Fresca);
  EXPECT_EQ(l.capas[2].hash, digest(0xcc));
}

}  // namespace
}  // namespace morvex_core
