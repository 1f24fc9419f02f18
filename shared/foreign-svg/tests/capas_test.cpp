// The imported drawing as layers: a new document (its shapes drawn ahead on several threads, each
// stored by its pieces) against the same nodes built one by one, each shape rasterised whole.
#include <gtest/gtest.h>

#include <algorithm>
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

// Shapes whose boxes span the canvas, drawn ahead by the tiles their ink reaches (each thread a
// whole shape, its rows on that thread alone), among ones the walk still draws itself (a
// gradient, a pattern) and small ones drawn ahead by their box: the same layers and bytes as
// the same nodes drawn one by one, each shape rasterised whole.
TEST(CapasSvg, LasFormasGrandesDibujadasAntesSonLasDelRecorrido) {
  constexpr std::uint32_t W = 1100, H = 900;
  std::string cuerpo = R"x(<defs><linearGradient id="d" x2="1"><stop offset="0" stop-color="#f00"/>
      <stop offset="1" stop-color="#00f" stop-opacity="0.5"/></linearGradient>
      <pattern id="p" width="9" height="7" patternUnits="userSpaceOnUse"><rect width="4" height="4" fill="#0a0"/></pattern></defs>
      <rect width="1100" height="900" fill="#fff"/>)x";
  for (int i = 0; i < 24; ++i) {
    std::string puntos;
    for (int k = 0; k <= 12; ++k) {
      const int x = std::clamp(5 + k * 90 + ((i * 53 + k * 97) % 160) - 80, 2, 1098);
      const int y = std::clamp(5 + k * 74 + ((i * 71 + k * 31) % 140) - 70, 2, 898);
      puntos += std::to_string(x) + "," + std::to_string(y) + (k < 12 ? "." + std::to_string(k % 10) + " " : "");
    }
    cuerpo += "<polyline fill=\"none\" stroke=\"#" + std::to_string(100000 + i * 34567 % 899999) + "\" stroke-width=\"" +
              std::to_string(1 + i % 4) + ".5\" stroke-linejoin=\"round\" stroke-opacity=\"0." + std::to_string(5 + i % 5) +
              "\" points=\"" + puntos + "\"/>";
    if (i % 8 == 0) cuerpo += "<ellipse cx=\"550\" cy=\"450\" rx=\"540\" ry=\"" + std::to_string(200 + i * 9) + "\" fill=\"none\" stroke=\"url(#d)\" stroke-width=\"6\"/>";
    if (i % 12 == 0) cuerpo += "<path d=\"M0 900 L1100 0 L1100 40 Z\" fill=\"url(#p)\"/>";
    cuerpo += "<circle cx=\"" + std::to_string(40 + i * 43) + "\" cy=\"" + std::to_string(870 - i * 35) + "\" r=\"6\" fill=\"#345\"/>";
  }
  // A closed wandering outline filled even-odd across the canvas: its inside too.
  cuerpo += R"x(<path d="M20 20 L1080 60 L900 880 L60 700 L1000 300 Z" fill="#c80" fill-opacity="0.4" fill-rule="evenodd"/>)x";
  const auto svg = prueba::importar(prueba::doc(cuerpo, R"(width="1100" height="900")"));
  ASSERT_GT(svg.vectores.size(), 50u);

  morvex_core::Lienzo nuevo;
  nuevo.ancho = W, nuevo.alto = H;
  morvex_tiles::AlmacenEnMemoria almacen_nuevo;
  foreign_svg::construir_documento(svg, nuevo, almacen_nuevo);
  morvex_core::Lienzo uno_a_uno;
  uno_a_uno.ancho = W, uno_a_uno.alto = H;
  morvex_tiles::AlmacenEnMemoria almacen_uno;
  std::uint32_t contador = 0;
  foreign_svg::construir_capas(svg.nodos, std::nullopt, uno_a_uno, almacen_uno, W, H, contador);

  ASSERT_EQ(nuevo.capas.size(), uno_a_uno.capas.size());
  for (std::size_t i = 0; i < nuevo.capas.size(); ++i) {
    const Capa& a = nuevo.capas[i];
    const Capa& b = uno_a_uno.capas[i];
    EXPECT_EQ(a.nombre, b.nombre) << i;
    EXPECT_EQ(a.hash, b.hash) << i << " " << a.nombre;
    const auto x = almacen_nuevo.traer(a.hash), y = almacen_uno.obtener(b.hash);
    ASSERT_TRUE(x && y) << i << " " << a.nombre;
    EXPECT_TRUE(std::equal(x->begin(), x->end(), y->begin(), y->end())) << i << " " << a.nombre;
  }
}

}  // namespace
