// The imported drawing as layers: a new document (its shapes drawn ahead on several threads, each
// stored by its pieces) against the same nodes built one by one, each shape rasterised whole.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "comun.hpp"
#include "foreign_svg/capas.hpp"

namespace {

using morvex_core::Capa;

// Hundreds of small shapes in groups, some off the canvas or on its edge, a filtered group, a
// masked one: more than one thread's share, so the drawing ahead is split.
std::string muchas_formas() {
  std::string cuerpo;
  for (int g = 0; g < 12; ++g) {
    cuerpo += "<g id=\"g" + std::to_string(g) + "\">";
    for (int i = 0; i < 100; ++i) {
      const int k = g * 100 + i;
      const int x = (k * 37) % 190 - 15, y = (k * 101) % 190 - 15;
      const std::string color = "#" + std::to_string(100000 + (k * 7919) % 899999);
      if (k % 3 == 0)
        cuerpo += "<circle cx=\"" + std::to_string(x) + "\" cy=\"" + std::to_string(y) + "\" r=\"3.5\" fill=\"" + color + "\"/>";
      else
        cuerpo += "<rect x=\"" + std::to_string(x) + ".3\" y=\"" + std::to_string(y) + "\" width=\"7\" height=\"5.5\" fill=\"" +
                  color + "\" fill-opacity=\"0.7\" stroke=\"#102030\" stroke-width=\"" + std::to_string(k % 2) + "\"/>";
    }
    cuerpo += "</g>";
  }
  cuerpo += R"x(<defs><filter id="b"><feGaussianBlur stdDeviation="2"/></filter>
               <mask id="m"><rect width="80" height="160" fill="#fff"/></mask></defs>
               <g filter="url(#b)"><rect x="40" y="40" width="30" height="30" fill="#c03020"/></g>
               <g mask="url(#m)"><circle cx="80" cy="80" r="40" fill="#2060c0"/></g>)x";
  return prueba::doc(cuerpo, R"(width="160" height="160")");
}

TEST(CapasSvg, UnDocumentoNuevoEsElDeLasFormasDibujadasUnaAUna) {
  const auto svg = prueba::importar(muchas_formas());
  ASSERT_GT(svg.vectores.size(), 1000u);

  morvex_core::Lienzo nuevo;
  nuevo.ancho = nuevo.alto = 160;
  morvex_tiles::AlmacenEnMemoria almacen_nuevo;
  std::vector<foreign_svg::Avance> avances;
  const auto avisos = foreign_svg::construir_documento(svg, nuevo, almacen_nuevo,
                                                       [&](const foreign_svg::Avance& a) { avances.push_back(a); });
  EXPECT_TRUE(avisos.empty());

  morvex_core::Lienzo uno_a_uno;
  uno_a_uno.ancho = uno_a_uno.alto = 160;
  morvex_tiles::AlmacenEnMemoria almacen_uno;
  std::uint32_t contador = 0;
  foreign_svg::construir_capas(svg.nodos, std::nullopt, uno_a_uno, almacen_uno, 160, 160, contador);

  ASSERT_EQ(nuevo.capas.size(), uno_a_uno.capas.size());
  // Ids are fresh on each side: parents and mothers compared by position.
  std::map<morvex_core::Id, std::size_t> pos_nuevo, pos_uno;
  for (std::size_t i = 0; i < nuevo.capas.size(); ++i) {
    pos_nuevo[nuevo.capas[i].id] = i;
    pos_uno[uno_a_uno.capas[i].id] = i;
  }
  std::size_t derivadas = 0, enmascaradas = 0;
  for (std::size_t i = 0; i < nuevo.capas.size(); ++i) {
    Capa a = nuevo.capas[i], b = uno_a_uno.capas[i];
    EXPECT_EQ(a.hash, b.hash) << i << " " << a.nombre;
    if (a.padre) {
      ASSERT_TRUE(b.padre) << i;
      EXPECT_EQ(pos_nuevo.at(*a.padre), pos_uno.at(*b.padre)) << i;
    }
    if (auto* d = std::get_if<morvex_core::OrigenCapa::Derivada>(&a.origen)) {
      ++derivadas;
      auto* e = std::get_if<morvex_core::OrigenCapa::Derivada>(&b.origen);
      ASSERT_TRUE(e) << i;
      EXPECT_EQ(pos_nuevo.at(d->madre), pos_uno.at(e->madre)) << i;
      d->madre = e->madre;
    }
    if (a.mascara) {
      ++enmascaradas;
      ASSERT_TRUE(b.mascara);
      const auto ma = almacen_nuevo.traer(*a.mascara), mb = almacen_uno.obtener(*b.mascara);
      ASSERT_TRUE(ma && mb);
      EXPECT_TRUE(std::equal(ma->begin(), ma->end(), mb->begin(), mb->end())) << i;
    }
    a.id = b.id;
    a.padre = b.padre;
    EXPECT_EQ(a, b) << i << " " << a.nombre;
    // Every drawn layer's bytes are in the new document's store, as the whole drawing gives them
    // (a stale derived layer has none of its own yet).
    if (!std::holds_alternative<morvex_core::casos::clase_capa::Grupo>(a.clase) &&
        std::holds_alternative<morvex_core::OrigenCapa::Propia>(a.origen)) {
      const auto x = almacen_nuevo.traer(a.hash), y = almacen_uno.obtener(b.hash);
      ASSERT_TRUE(x && y) << i << " " << a.nombre;
      EXPECT_TRUE(std::equal(x->begin(), x->end(), y->begin(), y->end())) << i;
    }
  }
  EXPECT_EQ(derivadas, 1u);
  EXPECT_EQ(enmascaradas, 1u);

  // Told from the start to the end, never going back.
  ASSERT_GE(avances.size(), 2u);
  EXPECT_EQ(avances.front().formas, 0u);
  EXPECT_EQ(avances.back().formas, svg.vectores.size());
  EXPECT_EQ(avances.back().total, svg.vectores.size());
  EXPECT_EQ(avances.back().capas, nuevo.capas.size());
  for (std::size_t i = 1; i < avances.size(); ++i) {
    EXPECT_GE(avances[i].formas, avances[i - 1].formas);
    EXPECT_GE(avances[i].capas, avances[i - 1].capas);
  }
}

}  // namespace
