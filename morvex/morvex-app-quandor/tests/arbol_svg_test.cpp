// The tree the SVG export writes for a canvas: hidden layers kept at opacity 0, groups and layer
// opacities, chains of derived layers as nested filters at the place of their top layer.
#include <gtest/gtest.h>

#include <variant>

#include "ops/exportar/arbol_svg.hpp"

namespace {

using foreign_svg::NodoSvg;
using morvex_core::Capa;
using morvex_core::OpLocal;
using morvex_core::ParamsVector;
using morvex_core::TransformacionPixel;

ParamsVector forma(std::uint8_t r) {
  ParamsVector v;
  v.comandos = {morvex_core::ComandoPath::MoverA{0, 0}, morvex_core::ComandoPath::LineaA{4, 0},
                morvex_core::ComandoPath::LineaA{4, 4}};
  v.relleno = morvex_core::Color{r, 0, 0, 255};
  return v;
}

const ParamsVector& params(const NodoSvg& n) { return std::get<NodoSvg::Path>(n).params; }
const NodoSvg::Grupo& grupo(const NodoSvg& n) { return std::get<NodoSvg::Grupo>(n); }
const NodoSvg::Efecto& efecto(const NodoSvg& n) { return std::get<NodoSvg::Efecto>(n); }

TEST(ArbolSvg, CapasComoLasMuestraElEditor) {
  morvex_core::Lienzo l;
  l.ancho = 10, l.alto = 10;
  l.capas.push_back(Capa::raster("fondo", {}));  // no SVG form: left out
  Capa oculta = Capa::vector("oculta", {}, forma(1));
  oculta.visible = false;
  l.capas.push_back(oculta);
  Capa g = Capa::grupo("g7");  // the writer's own kind of name: not written as the id
  g.opacidad = 0.5f;
  l.capas.push_back(g);
  Capa dentro = Capa::vector("dentro", {}, forma(2));
  dentro.padre = g.id;
  dentro.opacidad = 0.25f;
  l.capas.push_back(dentro);
  // A chain from a hidden shape: blur, then saturation, the top one at opacity 0.75.
  Capa madre = Capa::vector("madre", {}, forma(3));
  madre.visible = false;
  l.capas.push_back(madre);
  Capa d1 = Capa::derivada("d1", madre.id, TransformacionPixel::Local{OpLocal::Blur{4}}, {});
  d1.visible = false;
  l.capas.push_back(d1);
  Capa d2 = Capa::derivada("d2", d1.id, TransformacionPixel::Local{OpLocal::Saturacion{0.5f}}, {});
  d2.opacidad = 0.75f;
  l.capas.push_back(d2);
  // An AI result has no SVG form: the shape it came from stays as a hidden shape.
  Capa fuente = Capa::vector("fuente", {}, forma(4));
  fuente.visible = false;
  l.capas.push_back(fuente);
  l.capas.push_back(Capa::derivada("ia", fuente.id, TransformacionPixel::Ia{"m", std::nullopt, {}}, {}));

  const auto a = morvex::exportar::arbol_svg(l);
  ASSERT_EQ(a.size(), 4u);
  // The hidden shape, kept and not drawn.
  EXPECT_EQ(grupo(a[0]).opacidad, 0.0f);
  EXPECT_EQ(params(grupo(a[0]).hijos.at(0)), forma(1));
  // The group with its opacity, its child inside with its own.
  EXPECT_EQ(grupo(a[1]).opacidad, 0.5f);
  EXPECT_FALSE(grupo(a[1]).nombre);
  const auto& hijo = grupo(grupo(a[1]).hijos.at(0));
  EXPECT_EQ(hijo.opacidad, 0.25f);
  EXPECT_EQ(params(hijo.hijos.at(0)), forma(2));
  // The chain once, at its top layer's place, the first link innermost.
  EXPECT_EQ(grupo(a[2]).opacidad, 0.75f);
  const auto& exterior = efecto(grupo(a[2]).hijos.at(0));
  ASSERT_EQ(exterior.efectos.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<OpLocal::Saturacion>(exterior.efectos[0]));
  const auto& interior = efecto(*exterior.hijo);
  ASSERT_EQ(interior.efectos.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<OpLocal::Blur>(interior.efectos[0]));
  EXPECT_EQ(params(*interior.hijo), forma(3));
  // The AI layer's shape, hidden.
  EXPECT_EQ(grupo(a[3]).opacidad, 0.0f);
  EXPECT_EQ(params(grupo(a[3]).hijos.at(0)), forma(4));
}

}  // namespace
