#include "foreign_svg/importar.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "comun.hpp"
#include "importar_interno.hpp"
#include "platform/codecs.hpp"
#include "platform/pixmap.hpp"
#include "platform/codecs.hpp"

using namespace foreign_svg;
using namespace morvex_core;
using prueba::doc;
using prueba::importar;

namespace {

const ParamsVector& unico(const SvgImportado& s) {
  static const ParamsVector vacio;
  if (s.vectores.size() != 1) {
    ADD_FAILURE() << s.vectores.size() << " shapes";
    return vacio;
  }
  return s.vectores[0];
}

ContadoresSvg contadores(const SvgImportado& s) {
  return {s.degradados_aproximados, s.filtros_descartados, s.filtros_crudos, s.filtros_nativos};
}

template <class T>
const T& como(const NodoSvg& n) {
  static const T vacio{};
  const T* p = std::get_if<T>(&n);
  if (!p) {
    ADD_FAILURE() << "node of kind " << n.index();
    return vacio;
  }
  return *p;
}

const NodoSvg::Efecto& efecto(const SvgImportado& s) {
  static const NodoSvg::Efecto vacio;
  if (s.nodos.size() != 1) {
    ADD_FAILURE() << s.nodos.size() << " nodes";
    return vacio;
  }
  return como<NodoSvg::Efecto>(s.nodos[0]);
}

constexpr Color kNegro{0, 0, 0, 255};

}  // namespace

TEST(ImportarSvg, SizeRoundsUpAndRefusalsCarryTheParsersReason) {
  struct Caso {
    const char* attrs;
    std::uint32_t ancho, alto;
  };
  for (Caso c : {Caso{R"~(width="99.2" height="100")~", 100, 100}, {R"~(viewBox="0 0 20.5 7")~", 21, 7},
                 {R"~(width="0.4" height="3mm")~", 1, 12}}) {
    const auto s = importar(doc("", c.attrs));
    EXPECT_EQ(s.ancho, c.ancho) << c.attrs;
    EXPECT_EQ(s.alto, c.alto) << c.attrs;
  }

  // Images are never carried: nothing but the size.
  const auto solo_imagen = importar(doc(R"~(<g id="x"><image href="a.png" width="10" height="10"/></g>)~"));
  EXPECT_TRUE(solo_imagen.nodos.empty());
  EXPECT_TRUE(solo_imagen.vectores.empty());
  EXPECT_EQ(contadores(solo_imagen), ContadoresSvg{});
  EXPECT_EQ(solo_imagen.ancho, 100u);

  for (std::string texto : {std::string("no es xml"), doc("", R"~(width="30001" height="10")~"),
                            doc("", R"~(width="20000" height="20000")~"), doc("<g>")}) {
    const auto r = importar_svg(prueba::bytes(texto));
    ASSERT_FALSE(r) << texto;
    const auto parser = platform::svg::parse(prueba::bytes(texto));
    ASSERT_FALSE(parser);
    EXPECT_EQ(r.error().razon(), parser.error().mensaje());
    EXPECT_EQ(r.error().mensaje(), "svg inválido: " + parser.error().mensaje());
  }
}

TEST(ImportarSvg, GroupsNamesOpacitiesAndDepthFirstShapes) {
  const auto s = importar(doc(R"~(
    <g id="a" opacity="0.5">
      <rect width="10" height="10" fill="#010000"/>
      <g><g/></g>
      <g id="b"><rect width="1" height="1" fill="#020000"/></g>
    </g>
    <g id=""><circle r="5" fill="#030000"/></g>
    <g><g><g/></g></g>
    <text>hola</text>
    <path d="M0 0 L4 0 L4 4" fill="#040000"/>)~"));
  ASSERT_EQ(s.nodos.size(), 3u);
  const auto& a = como<NodoSvg::Grupo>(s.nodos[0]);
  EXPECT_EQ(a.nombre, "a");
  EXPECT_EQ(a.opacidad, 0.5f);
  ASSERT_EQ(a.hijos.size(), 2u) << "the group holding only an empty group is gone";
  EXPECT_TRUE(std::holds_alternative<NodoSvg::Path>(a.hijos[0]));
  EXPECT_EQ(como<NodoSvg::Grupo>(a.hijos[1]).nombre, "b");
  const auto& sin_id = como<NodoSvg::Grupo>(s.nodos[1]);
  EXPECT_FALSE(sin_id.nombre) << "an empty id is no name";
  EXPECT_EQ(sin_id.opacidad, 1.0f);
  EXPECT_TRUE(std::holds_alternative<NodoSvg::Path>(s.nodos[2]));

  ASSERT_EQ(s.vectores.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(s.vectores[i].relleno, (Color{std::uint8_t(i + 1), 0, 0, 255})) << i;
  EXPECT_EQ(contadores(s), ContadoresSvg{});

  // Value semantics: a copy of the tree shares nothing with it.
  auto copia = s;
  std::get<NodoSvg::Grupo>(copia.nodos[0]).hijos.clear();
  EXPECT_EQ(como<NodoSvg::Grupo>(s.nodos[0]).hijos.size(), 2u);
}

TEST(ImportarSvg, OutlinesInCanvasCoordinates) {
  using C = ComandoPath;
  struct Caso {
    const char* nombre;
    std::string cuerpo;
    std::vector<ComandoPath> comandos;
  };
  const Caso casos[] = {
      {"a quadratic becomes the equivalent cubic", R"~(<path d="M0 0 Q3 3 6 0"/>)~",
       {C::MoverA{0, 0}, C::CurvaA{2, 2, 4, 2, 6, 0}}},
      {"every transform is applied", R"~(<g transform="translate(10 20)"><rect x="1" y="1" width="2" height="3" transform="scale(2)"/></g>)~",
       {C::MoverA{12, 22}, C::LineaA{16, 22}, C::LineaA{16, 28}, C::LineaA{12, 28}, C::Cerrar{}}},
      {"the view box too", R"~(<path d="M1 1 L2 1 L2 2 Z"/>)~",
       {C::MoverA{10, 10}, C::LineaA{20, 10}, C::LineaA{20, 20}, C::Cerrar{}}},
  };
  for (const auto& c : casos) {
    const bool vb = std::string_view(c.nombre) == "the view box too";
    const auto s = importar(doc(c.cuerpo, vb ? R"~(width="100" height="100" viewBox="0 0 10 10")~" : R"~(width="100" height="100")~"));
    EXPECT_EQ(unico(s).comandos, c.comandos) << c.nombre;
  }
  // Arcs arrive as cubics ending where the arc ends.
  const auto arco = unico(importar(doc(R"~(<path d="M0 0 A5 5 0 0 1 10 0"/>)~")));
  ASSERT_GE(arco.comandos.size(), 2u);
  const auto& fin = std::get<C::CurvaA>(arco.comandos.back());
  EXPECT_NEAR(fin.x, 10, 1e-5);
  EXPECT_NEAR(fin.y, 0, 1e-5);
}

TEST(ImportarSvg, StrokesScaleWithTheTransform) {
  struct Caso {
    const char* transform;
    const char* dashes;
    float ancho;
    std::vector<float> guiones;
  };
  const Caso casos[] = {
      {"scale(2)", "4 2", 6, {8, 4}},
      {"rotate(30)", "4 2", 3, {4, 2}},
      {"scale(2)", "4 2 1", 6, {8, 4, 2, 8, 4, 2}},  // the parser repeats an odd list
  };
  for (const auto& c : casos) {
    const auto s = importar(doc(std::string(R"~(<path d="M0 0 L10 0" fill="none" stroke="red" stroke-width="3" stroke-dasharray=")~") +
                                c.dashes + R"~(" transform=")~" + c.transform + R"~("/>)~"));
    const auto& v = unico(s);
    EXPECT_NEAR(v.ancho_trazo, c.ancho, 1e-5) << c.transform;
    ASSERT_TRUE(v.estilo) << c.transform;
    ASSERT_EQ(v.estilo->guiones.size(), c.guiones.size()) << c.transform;
    for (std::size_t i = 0; i < c.guiones.size(); ++i) EXPECT_NEAR(v.estilo->guiones[i], c.guiones[i], 1e-5);
    EXPECT_EQ(v.trazo, (Color{255, 0, 0, 255}));
    EXPECT_FALSE(v.relleno);
    EXPECT_FALSE(v.gradiente);
    EXPECT_EQ(v.regla, ReglaRelleno::NoCero);
  }
}

// Under unequal scales or a skew the pen is round in the shape's own space: the stroke is its
// outline there, mapped, and filled with the stroke's paint after the fill (a shape of its own).
TEST(ImportarSvg, APenTheMapDeformsIsItsMappedOutline) {
  struct Caso {
    const char* atributos;
    double x0, y0, x1, y1;  // the outline's box on the canvas
  };
  const Caso casos[] = {
      // Half the width, 1.5, is 12 across the line and 3 along it (the square caps).
      {R"~(stroke-linecap="square" transform="scale(2 8)")~", -3, -12, 23, 12},
      {R"~(transform="scale(2 8)")~", 0, -12, 20, 12},
      // Dashes are laid in the shape's own space: 4 on, 2 off over 10 units, so the last dash
      // ends at 10 × 2 = 20 and the second gap starts at 8 × 2.
      {R"~(stroke-dasharray="4 2" transform="scale(2 8)")~", 0, -12, 20, 12},
      // The round pen sheared: 1.5·√2 beyond each end.
      {R"~(stroke-linecap="round" transform="skewX(45)")~", -2.1213, -1.5, 12.1213, 1.5},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.atributos);
    const auto s = importar(doc(std::string(R"~(<path d="M0 0 L10 0" fill="none" stroke="red" stroke-width="3" )~") +
                                c.atributos + "/>"));
    ASSERT_EQ(s.vectores.size(), 1u);
    const auto& v = s.vectores[0];
    EXPECT_EQ(v.relleno, (Color{255, 0, 0, 255}));
    EXPECT_FALSE(v.trazo);
    EXPECT_EQ(v.ancho_trazo, 0);
    EXPECT_EQ(v.regla, ReglaRelleno::NoCero);
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& k : v.comandos)
      if (const auto* p = std::get_if<ComandoPath::LineaA>(&k)) {
        x0 = std::min<double>(x0, p->x), x1 = std::max<double>(x1, p->x);
        y0 = std::min<double>(y0, p->y), y1 = std::max<double>(y1, p->y);
      }
    EXPECT_NEAR(x0, c.x0, 0.05);
    EXPECT_NEAR(y0, c.y0, 0.05);
    EXPECT_NEAR(x1, c.x1, 0.05);
    EXPECT_NEAR(y1, c.y1, 0.05);
  }
  // A subpath that only moves draws nothing, not even a round cap; one that draws a line of
  // length 0 draws its caps (a dot).
  const auto puntos = importar(doc(R"~(<path d="M10 10 M20 20 L20 20" fill="none" stroke="red" stroke-width="4" stroke-linecap="round" transform="scale(1 2)"/>)~"));
  ASSERT_EQ(puntos.vectores.size(), 1u);
  double y0 = 1e9, y1 = -1e9;
  for (const auto& k : puntos.vectores[0].comandos)
    if (const auto* p = std::get_if<ComandoPath::LineaA>(&k)) y0 = std::min<double>(y0, p->y), y1 = std::max<double>(y1, p->y);
  EXPECT_NEAR(y0, 36, 0.05);
  EXPECT_NEAR(y1, 44, 0.05);
  // Dashes far finer than the path is long would make an outline of millions of pieces: the
  // pen then stays round, at the map's mean scale.
  const auto fino = importar(doc(R"~(<path d="M0 0 L10000 0" stroke="red" stroke-dasharray="0.01" transform="scale(1 3)"/>)~",
                                 R"~(width="20000" height="100")~"));
  ASSERT_EQ(fino.vectores.size(), 1u);
  EXPECT_TRUE(fino.vectores[0].trazo);
  EXPECT_NEAR(fino.vectores[0].ancho_trazo, std::sqrt(3.0f), 1e-5);
  // A filled shape keeps its fill and gets its stroke as the next shape.
  const auto s = importar(doc(R"~(<rect width="10" height="10" fill="#00ff00" stroke="red" transform="scale(1 3)"/>)~"));
  ASSERT_EQ(s.vectores.size(), 2u);
  EXPECT_EQ(s.vectores[0].relleno, (Color{0, 255, 0, 255}));
  EXPECT_FALSE(s.vectores[0].trazo);
  EXPECT_EQ(s.vectores[1].relleno, (Color{255, 0, 0, 255}));
}

TEST(ImportarSvg, StrokeStyleOnlyWhenItDiffersFromButtMiterSolid) {
  struct Caso {
    const char* attrs;
    std::optional<EstiloTrazo> estilo;
  };
  const Caso casos[] = {
      {R"~(stroke-linecap="round")~", EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Inglete, {}}},
      {R"~(stroke-linecap="square")~", EstiloTrazo{CapTrazo::Cuadrado, JoinTrazo::Inglete, {}}},
      {R"~(stroke-linejoin="miter-clip")~", std::nullopt},
      {R"~(stroke-linejoin="miter" stroke-miterlimit="10")~", std::nullopt},
      {R"~(stroke-linejoin="bevel")~", EstiloTrazo{CapTrazo::Plano, JoinTrazo::Bisel, {}}},
      {R"~(stroke-linejoin="round")~", EstiloTrazo{CapTrazo::Plano, JoinTrazo::Redondo, {}}},
      {R"~(stroke-dasharray="1 1" stroke-dashoffset="3")~", EstiloTrazo{CapTrazo::Plano, JoinTrazo::Inglete, {1, 1}, 3}},
      {R"~(stroke-dasharray="1 1" stroke-dashoffset="-0.5" transform="scale(2)")~",
       EstiloTrazo{CapTrazo::Plano, JoinTrazo::Inglete, {2, 2}, -1}},
      // Without dashes the offset means nothing.
      {R"~(stroke-linecap="round" stroke-dashoffset="3")~", EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Inglete, {}}},
  };
  for (const auto& c : casos) {
    const auto s = importar(doc(std::string(R"~(<path d="M0 0 L10 0 L10 10" stroke="blue" )~") + c.attrs + "/>"));
    EXPECT_EQ(unico(s).estilo, c.estilo) << c.attrs;
  }
}

TEST(ImportarSvg, FillsStrokesAndWhatIsDropped) {
  struct Caso {
    const char* nombre;
    std::string cuerpo;
    std::optional<Color> relleno, trazo;
    ReglaRelleno regla;
    float ancho;
  };
  const std::string patron = R"~(<pattern id="p" width="2" height="2"><rect width="1" height="1"/></pattern>)~";
  const Caso casos[] = {
      {"black by default", R"~(<rect width="5" height="5"/>)~", kNegro, std::nullopt, ReglaRelleno::NoCero, 0},
      {"even-odd and fill opacity", R"~(<rect width="5" height="5" fill="#123456" fill-opacity="0.5" fill-rule="evenodd"/>)~",
       Color{0x12, 0x34, 0x56, 128}, std::nullopt, ReglaRelleno::ParImpar, 0},
      {"stroke opacity and an rgba colour", R"~(<rect width="5" height="5" fill="none" stroke="rgba(1,2,3,0.5)" stroke-opacity="0.5"/>)~",
       std::nullopt, Color{1, 2, 3, 64}, ReglaRelleno::NoCero, 1},
      {"a pattern stroke over a visible fill keeps the width", patron + R"~(<rect width="5" height="5" fill="red" stroke="url(#p)" stroke-width="2"/>)~",
       Color{255, 0, 0, 255}, std::nullopt, ReglaRelleno::NoCero, 2},
      {"a pattern fill under a visible stroke", patron + R"~(<rect width="5" height="5" fill="url(#p)" stroke="red"/>)~",
       std::nullopt, Color{255, 0, 0, 255}, ReglaRelleno::NoCero, 1},
  };
  for (const auto& c : casos) {
    const auto s = importar(doc(c.cuerpo));
    const auto& v = unico(s);
    EXPECT_EQ(v.relleno, c.relleno) << c.nombre;
    EXPECT_EQ(v.trazo, c.trazo) << c.nombre;
    EXPECT_EQ(v.regla, c.regla) << c.nombre;
    EXPECT_EQ(v.ancho_trazo, c.ancho) << c.nombre;
    EXPECT_EQ(contadores(s), ContadoresSvg{}) << c.nombre;
  }
  // A pattern fill alone is drawn: the shape stays.
  const auto s = importar(doc(patron + R"~(<rect width="5" height="5" fill="url(#p)"/>)~"));
  EXPECT_TRUE(unico(s).motivo);
  EXPECT_EQ(contadores(s), ContadoresSvg{});
}

// A pattern paint: its tile mapped to the canvas (the shape's transform, the pattern's, then
// the tile's place), its shapes in tile coordinates, the paint's opacity.
TEST(ImportarSvg, PatternsKeepTheirTileAndShapes) {
  const auto s = importar(doc(
      R"~(<pattern id="p" patternUnits="userSpaceOnUse" x="1" y="2" width="4" height="5" patternTransform="scale(2)">)~"
      R"~(<rect width="2" height="3" fill="#102030"/><g opacity="0.5"><rect x="2" width="2" height="2" fill="#ffffff"/></g></pattern>)~"
      R"~(<rect width="20" height="20" fill="url(#p)" fill-opacity="0.5" stroke="url(#p)" transform="translate(10 0)"/>)~"));
  const auto& v = unico(s);
  ASSERT_TRUE(v.motivo);
  EXPECT_FALSE(v.relleno) << "a pattern has no colour of its own";
  const auto& m = *v.motivo;
  EXPECT_EQ(std::tuple(m.ancho, m.alto, m.opacidad), std::tuple(4.0f, 5.0f, 0.5f));
  EXPECT_EQ(m.matriz, (std::array<float, 6>{2, 0, 0, 2, 12, 4}));
  ASSERT_EQ(m.contenido.size(), 2u);
  EXPECT_EQ(m.contenido[0].comandos[0], (ComandoPath{ComandoPath::MoverA{0, 0}}));
  EXPECT_EQ(m.contenido[0].relleno, (Color{0x10, 0x20, 0x30, 255}));
  EXPECT_EQ(m.contenido[1].relleno, (Color{255, 255, 255, 128})) << "a group's opacity in the tile";
  ASSERT_TRUE(v.motivo_trazo);
  EXPECT_FALSE(v.trazo);
  EXPECT_EQ(v.motivo_trazo->opacidad, 1.0f);
  EXPECT_EQ(contadores(s), ContadoresSvg{});

  // Patterns nested past three tiles are not drawn, and are counted.
  std::string anidados = R"~(<pattern id="p0" patternUnits="userSpaceOnUse" width="2" height="2"><rect width="1" height="1"/></pattern>)~";
  for (int i = 1; i <= 4; ++i)
    anidados += "<pattern id=\"p" + std::to_string(i) + "\" patternUnits=\"userSpaceOnUse\" width=\"2\" height=\"2\">" +
                "<rect width=\"1\" height=\"1\" fill=\"url(#p" + std::to_string(i - 1) + ")\"/></pattern>";
  const auto hondo = importar(doc(anidados + R"~(<rect width="5" height="5" fill="url(#p4)"/>)~"));
  EXPECT_EQ(hondo.motivos_descartados, 1u);
}

namespace {

std::string con_degradado(std::string_view degradado, std::string_view forma) {
  return doc(std::string("<defs>") + std::string(degradado) + "</defs>" + std::string(forma));
}

constexpr const char* kParadas = R"~(<stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000fe"/>)~";

}  // namespace

TEST(ImportarSvg, LinearGradientsKeptUnderAnyMap) {
  const std::string lineal = std::string(R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="10" y2="0">)~") +
                             kParadas + "</linearGradient>";
  const Color media{127, 0, 127, 255};
  {
    const auto s = importar(con_degradado(lineal, R"~(<rect width="10" height="10" fill="url(#g)" transform="translate(50 50) rotate(90)"/>)~"));
    const auto& v = unico(s);
    EXPECT_EQ(v.relleno, media) << "the mean colour stays beside a kept gradient";
    ASSERT_TRUE(v.gradiente);
    const auto& l = std::get<Gradiente::Lineal>(*v.gradiente);
    EXPECT_NEAR(l.x0, 50, 1e-4);
    EXPECT_NEAR(l.y0, 50, 1e-4);
    EXPECT_NEAR(l.x1, 50, 1e-4);
    EXPECT_NEAR(l.y1, 60, 1e-4);
    EXPECT_EQ(l.paradas, (std::vector<Parada>{{0, {255, 0, 0, 255}}, {1, {0, 0, 254, 255}}}));
    EXPECT_EQ(s.degradados_aproximados, 0u);
  }
  struct Caso {
    const char* nombre;
    std::string degradado, forma;
  };
  const std::string reflejado = std::string(R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x2="10" spreadMethod="reflect">)~") +
                                kParadas + "</linearGradient>";
  const std::string caja = std::string(R"~(<linearGradient id="g">)~") + kParadas + "</linearGradient>";
  // Under any invertible map a pad linear gradient stays `Lineal`: the colour at every point
  // is the one the file gives it (checked at the new ends and across the gradient's lines).
  struct Lineal {
    const char* nombre;
    std::string degradado, forma;
    platform::geometry::Affine m;  // the file's map from gradient space to the canvas
  };
  const Lineal lineales[] = {
      {"a scale of 1 by 2", lineal, R"~(<rect width="10" height="10" fill="url(#g)" transform="scale(1 2)"/>)~",
       {1, 0, 0, 2, 0, 0}},
      {"a skew", lineal, R"~(<rect width="10" height="10" fill="url(#g)" transform="skewX(20)"/>)~",
       {1, 0, std::tan(20 * M_PI / 180), 1, 0, 0}},
      {"bounding-box units on a wide shape", caja, R"~(<rect width="20" height="10" fill="url(#g)"/>)~",
       {20, 0, 0, 10, 0, 0}},
  };
  for (const auto& c : lineales) {
    const auto s = importar(con_degradado(c.degradado, c.forma));
    EXPECT_EQ(s.degradados_aproximados, 0u) << c.nombre;
    ASSERT_TRUE(unico(s).gradiente) << c.nombre;
    const auto& l = std::get<Gradiente::Lineal>(*unico(s).gradiente);
    // The gradient's parameter at canvas point q, as the file defines it and as kept.
    const auto inv = *c.m.inverse();
    const bool caja_u = c.degradado == caja;
    const double gx2 = caja_u ? 1 : 10;
    for (auto [x, y] : {std::pair{0.0, 0.0}, {3.0, 7.0}, {9.0, 2.0}, {5.0, 5.0}}) {
      const auto p = inv * platform::geometry::Point{x, y};
      const double t_archivo = p.x / gx2;
      const double dx = l.x1 - l.x0, dy = l.y1 - l.y0;
      const double t_nuestro = ((x - l.x0) * dx + (y - l.y0) * dy) / (dx * dx + dy * dy);
      EXPECT_NEAR(t_nuestro, t_archivo, 1e-5) << c.nombre << " at " << x << "," << y;
    }
  }
  {
    // Spread methods other than pad keep the file's geometry and map.
    const auto s = importar(con_degradado(reflejado, R"~(<rect width="10" height="10" fill="url(#g)" transform="scale(1 2)"/>)~"));
    EXPECT_EQ(s.degradados_aproximados, 0u);
    ASSERT_TRUE(unico(s).gradiente);
    const auto& g = std::get<Gradiente::General>(*unico(s).gradiente);
    EXPECT_FALSE(g.radial);
    EXPECT_EQ(std::tuple(g.x0, g.y0, g.x1, g.y1), std::tuple(0.0f, 0.0f, 10.0f, 0.0f));
    EXPECT_EQ(g.matriz, (std::array<float, 6>{1, 0, 0, 2, 0, 0}));
    EXPECT_EQ(g.extension, morvex_core::ExtensionGradiente::Reflejar);
  }
  // On a square, bounding-box units are a similarity.
  EXPECT_TRUE(unico(importar(con_degradado(caja, R"~(<rect width="10" height="10" fill="url(#g)"/>)~"))).gradiente);
}

TEST(ImportarSvg, RadialGradients) {
  auto radial = [](std::string_view attrs) {
    return std::string(R"~(<radialGradient id="g" gradientUnits="userSpaceOnUse" cx="5" cy="6" r="4" )~") +
           std::string(attrs) + ">" + kParadas + "</radialGradient>";
  };
  {
    const auto s = importar(con_degradado(radial(""), R"~(<rect width="10" height="10" fill="url(#g)" transform="translate(1 2) scale(2)"/>)~"));
    ASSERT_TRUE(unico(s).gradiente);
    const auto& r = std::get<Gradiente::Radial>(*unico(s).gradiente);
    EXPECT_EQ(std::tuple(r.cx, r.cy, r.radio), std::tuple(11.0f, 14.0f, 8.0f));
  }
  {
    // Not a similarity: the circle stays in its own space with the SVG-order matrix.
    const auto s = importar(con_degradado(radial(R"~(gradientTransform="translate(3 0)")~"),
                                          R"~(<rect width="10" height="10" fill="url(#g)" transform="scale(1 2)"/>)~"));
    ASSERT_TRUE(unico(s).gradiente);
    const auto& r = std::get<Gradiente::RadialAfin>(*unico(s).gradiente);
    EXPECT_EQ(std::tuple(r.cx, r.cy, r.radio), std::tuple(5.0f, 6.0f, 4.0f));
    EXPECT_EQ(r.matriz, (std::array<float, 6>{1, 0, 0, 2, 3, 0}));
    EXPECT_EQ(s.degradados_aproximados, 0u);
  }
  // A focal point or another spread method: the general form, focus first, circle second.
  struct Radial {
    const char* attrs;
    float fx, fy;
    morvex_core::ExtensionGradiente extension;
  };
  using morvex_core::ExtensionGradiente;
  for (const Radial& c : {Radial{R"~(fx="4")~", 4, 6, ExtensionGradiente::Extender},
                          Radial{R"~(fy="6.01")~", 5, 6.01f, ExtensionGradiente::Extender},
                          Radial{R"~(spreadMethod="repeat")~", 5, 6, ExtensionGradiente::Repetir},
                          // Outside the circle: kept (the cone SVG 2 draws).
                          Radial{R"~(fx="15")~", 15, 6, ExtensionGradiente::Extender}}) {
    const auto s = importar(con_degradado(radial(c.attrs), R"~(<rect width="10" height="10" fill="url(#g)"/>)~"));
    ASSERT_TRUE(unico(s).gradiente) << c.attrs;
    const auto& g = std::get<Gradiente::General>(*unico(s).gradiente);
    EXPECT_TRUE(g.radial);
    EXPECT_NEAR(g.x0, c.fx, 1e-5) << c.attrs;
    EXPECT_NEAR(g.y0, c.fy, 1e-5) << c.attrs;
    EXPECT_EQ(std::tuple(g.x1, g.y1, g.radio), std::tuple(5.0f, 6.0f, 4.0f));
    EXPECT_EQ(g.extension, c.extension);
    EXPECT_EQ(unico(s).relleno, (Color{127, 0, 127, 255})) << "the mean colour stays beside it";
    EXPECT_EQ(s.degradados_aproximados, 0u) << c.attrs;
  }
  EXPECT_TRUE(unico(importar(con_degradado(radial(R"~(fx="5.00005")~"), R"~(<rect width="10" height="10" fill="url(#g)"/>)~"))).gradiente)
      << "a focal point within 0.0001 of the centre is the centre";
  // A focal radius is drawn about the centre with the pad spread; off the centre or with another
  // spread it is not, and the report names it.
  for (const auto& [attrs, nombrado] : {std::pair{R"~(fr="1")~", false}, std::pair{R"~(fr="1" fx="4")~", true},
                                        std::pair{R"~(fr="1" spreadMethod="reflect")~", true},
                                        std::pair{R"~(fr="1" spreadMethod="repeat")~", true},
                                        std::pair{R"~(fx="4")~", false}}) {
    const auto s = importar(con_degradado(radial(attrs), R"~(<rect width="10" height="10" fill="url(#g)"/>)~"));
    ASSERT_TRUE(unico(s).gradiente) << attrs;
    using Nombres = std::map<std::string, std::uint64_t>;
    EXPECT_EQ(s.no_dibujados, (nombrado ? Nombres{{"fr", 1}} : Nombres{})) << attrs;
  }
}

TEST(ImportarSvg, GradientOpacitiesAndStrokeGradients) {
  const std::string g = R"~(<linearGradient id="g" gradientUnits="userSpaceOnUse" x2="10">)~"
                        R"~(<stop offset="0" stop-color="#ff0000" stop-opacity="0.5"/><stop offset="1" stop-color="#0000fe" stop-opacity="0.5"/></linearGradient>)~";
  const auto s = importar(con_degradado(g, R"~(<rect width="10" height="10" fill="url(#g)" fill-opacity="0.5"/>)~"));
  const auto& v = unico(s);
  EXPECT_EQ(v.relleno, (Color{127, 0, 127, 128})) << "0.5 × 255 rounds away from zero";
  ASSERT_TRUE(v.gradiente);
  for (const auto& p : std::get<Gradiente::Lineal>(*v.gradiente).paradas) EXPECT_EQ(p.color[3], 64) << "0.25 × 255";

  // A stroke keeps its gradient beside the mean colour, under any map.
  const auto kept = importar(con_degradado(g, R"~(<path d="M0 0 L9 9" fill="none" stroke="url(#g)"/>)~"));
  EXPECT_EQ(unico(kept).trazo, (Color{127, 0, 127, 255}));
  EXPECT_FALSE(unico(kept).gradiente);
  ASSERT_TRUE(unico(kept).gradiente_trazo);
  EXPECT_EQ(std::get<Gradiente::Lineal>(*unico(kept).gradiente_trazo).paradas[0].color, (Color{255, 0, 0, 128}));
  EXPECT_EQ(kept.degradados_aproximados, 0u);
  // Under a skew the stroke is the outline of its pen, filled with the gradient.
  const auto skew = importar(con_degradado(g, R"~(<path d="M0 0 L9 9" fill="none" stroke="url(#g)" transform="skewY(30)"/>)~"));
  EXPECT_TRUE(unico(skew).gradiente);
  EXPECT_FALSE(unico(skew).trazo);
  EXPECT_EQ(skew.degradados_aproximados, 0u);
}

TEST(PaintARelleno, OpacityAndDegenerateGradients) {
  ContadoresSvg c;
  const platform::geometry::Affine id;
  EXPECT_EQ(paint_a_relleno(platform::svg::Color{1, 2, 3}, std::numeric_limits<float>::quiet_NaN(), id, c).color,
            (Color{1, 2, 3, 0}));
  EXPECT_EQ(paint_a_relleno(platform::svg::Color{1, 2, 3}, 2.0f, id, c).color, (Color{1, 2, 3, 255}));
  platform::svg::LinearGradient sin_paradas;
  const auto r = paint_a_relleno(sin_paradas, 1, id, c);
  EXPECT_FALSE(r.visible);
  EXPECT_FALSE(r.gradiente);
  EXPECT_EQ(c, ContadoresSvg{});
  EXPECT_EQ(paradas({{0.25f, {9, 8, 7}, 0.5f}}, 0.5f), (std::vector<Parada>{{0.25f, {9, 8, 7, 64}}}));
}

namespace {

std::string filtrado(std::string_view filtros, std::string_view uso, std::string_view grupo_attrs = "") {
  return doc(std::string(filtros) + R"~(<g id="grupo" filter=")~" + std::string(uso) + "\" " + std::string(grupo_attrs) +
             R"~(><rect x="1" y="2" width="3" height="4"/></g>)~");
}

}  // namespace

TEST(ImportarSvg, FiltersBecomeLocalChainsNativeFiltersOrRawText) {
  {
    const auto s = importar(filtrado(R"~(<filter id="b" color-interpolation-filters="sRGB" x="-3" y="-3" width="7" height="7">)~"
                                     R"~(<feGaussianBlur stdDeviation="2"/></filter>)~",
                                     "url(#b)", R"~(transform="scale(3)")~"));
    const auto& e = efecto(s);
    EXPECT_EQ(e.efectos, (std::vector<OpLocal>{OpLocal::Blur{12}}));
    EXPECT_FALSE(e.filtro);
    EXPECT_FALSE(e.fuentes_crudas);
    EXPECT_FALSE(e.fuentes_nativas);
    EXPECT_EQ(e.transform, (std::array<float, 6>{3, 0, 0, 3, 0, 0}));
    EXPECT_EQ(como<NodoSvg::Grupo>(*e.hijo).nombre, "grupo");
    EXPECT_EQ(contadores(s), ContadoresSvg{});
    EXPECT_EQ(s.vectores.size(), 1u) << "shapes under an effect are listed too";
  }
  {
    const std::string fuente = R"~(<filter id="d"><feGaussianBlur stdDeviation="2 3"/></filter>)~";
    const auto s = importar(filtrado(fuente, "url(#d)"));
    const auto& e = efecto(s);
    EXPECT_TRUE(e.efectos.empty());
    ASSERT_TRUE(e.filtro);
    ASSERT_EQ(e.filtro->primitivas.size(), 1u);
    EXPECT_EQ(e.fuentes_nativas, fuente);
    EXPECT_EQ(s.filtros_nativos, 1u);
  }
  {
    // Deviations within 0.001 are one; identity colour matrices are nothing.
    const auto s = importar(filtrado(
        R"~(<filter id="c" color-interpolation-filters="sRGB" x="-3" y="-3" width="7" height="7"><feColorMatrix type="saturate" values="1"/>)~"
        R"~(<feColorMatrix type="hueRotate" values="360"/><feGaussianBlur stdDeviation="1 1.0005"/></filter>)~",
        "url(#c)"));
    EXPECT_EQ(efecto(s).efectos, (std::vector<OpLocal>{OpLocal::Blur{2}}));
  }
  {
    // One primitive outside the chain sends the whole filter to the native form.
    const auto s = importar(filtrado(R"~(<filter id="c"><feColorMatrix type="saturate" values="0.5"/><feOffset dx="1"/></filter>)~", "url(#c)"));
    EXPECT_TRUE(efecto(s).efectos.empty());
    ASSERT_TRUE(efecto(s).filtro);
    EXPECT_EQ(efecto(s).filtro->primitivas.size(), 2u);
  }
  {
    // A picture over more pixels than one feImage may draw keeps the filter raw.
    const std::string fuente = R"~(<filter id="i" filterUnits="userSpaceOnUse" width="5000" height="5000"><feImage href="data:image/png;base64,iVBORw0KGgo="/></filter>)~";
    const auto s = importar(filtrado(fuente, "url(#i)"));
    EXPECT_EQ(efecto(s).fuentes_crudas, fuente);
    EXPECT_FALSE(efecto(s).filtro);
    EXPECT_EQ(contadores(s), (ContadoresSvg{0, 0, 1, 0}));
  }
  {
    // A filter of nothing but a flood on a group that converts to nothing: gone, uncounted.
    const auto s = importar(doc(R"~(<filter id="f"><feFlood/></filter><g filter="url(#f)"><image href="a.png"/></g>)~"));
    EXPECT_TRUE(s.nodos.empty());
    EXPECT_EQ(contadores(s), ContadoresSvg{});
  }
}

// The local route only where it draws the filter's picture; the filter engine otherwise.
TEST(ImportarSvg, BlursBecomeAdjustmentsOnlyWhereTheyDrawTheFiltersPicture) {
  // The rectangle is (1, 2, 3, 4); a region of (-3, -3, 7, 7) in its box units holds any blur
  // up to a deviation of about 3.
  const std::string region = R"~(x="-3" y="-3" width="7" height="7")~";
  auto filtro = [&](std::string_view attrs, std::string_view primitivas) {
    return "<filter id=\"f\" " + std::string(attrs) + ">" + std::string(primitivas) + "</filter>";
  };
  const std::string srgb = "color-interpolation-filters=\"sRGB\" " + region;
  struct Caso {
    const char* nombre;
    std::string filtro, grupo_attrs;
    bool local;
  };
  const Caso casos[] = {
      {"a blur in sRGB in a region that holds it", filtro(srgb, R"~(<feGaussianBlur stdDeviation="1"/>)~"), "", true},
      {"the blur of the source alpha", filtro(srgb, R"~(<feGaussianBlur in="SourceAlpha" stdDeviation="1"/>)~"), "", false},
      {"a second blur reading the source again",
       filtro(srgb, R"~(<feGaussianBlur stdDeviation="1"/><feGaussianBlur in="SourceGraphic" stdDeviation="1"/>)~"), "",
       false},
      {"a second blur reading the previous result by name",
       filtro(srgb, R"~(<feGaussianBlur stdDeviation="1" result="a"/><feGaussianBlur in="a" stdDeviation="1"/>)~"), "",
       true},
      {"a subregion", filtro(srgb, R"~(<feGaussianBlur stdDeviation="1" x="0" y="0" width="2" height="2"/>)~"), "",
       false},
      {"the default region, which the blur passes",
       filtro(R"~(color-interpolation-filters="sRGB")~", R"~(<feGaussianBlur stdDeviation="1"/>)~"), "", false},
      {"a region that cuts the shape", filtro(R"~(color-interpolation-filters="sRGB" x="0" y="0" width="0.5" height="1")~",
                                              R"~(<feGaussianBlur stdDeviation="1"/>)~"),
       "", false},
      {"linear RGB", filtro(region, R"~(<feGaussianBlur stdDeviation="1"/>)~"), "", false},
      {"a map that stretches the blur", filtro(srgb, R"~(<feGaussianBlur stdDeviation="1"/>)~"),
       R"~(transform="scale(1 2)")~", false},
      {"a saturation", filtro(srgb, R"~(<feColorMatrix type="saturate" values="0.5"/>)~"), "", false},
      {"a hue rotation", filtro(srgb, R"~(<feColorMatrix type="hueRotate" values="30"/>)~"), "", false},
  };
  for (const Caso& c : casos) {
    const auto s = importar(filtrado(c.filtro, "url(#f)", c.grupo_attrs));
    const auto& e = efecto(s);
    EXPECT_EQ(!e.efectos.empty(), c.local) << c.nombre;
    EXPECT_EQ(e.filtro.has_value(), !c.local) << c.nombre;
    EXPECT_EQ(s.filtros_nativos, c.local ? 0u : 1u) << c.nombre;
  }
  // A deviation of 0 leaves the content as it is: no effect at all, in a region that holds it.
  for (const char* primitivas : {R"~(<feGaussianBlur stdDeviation="0"/>)~",
                                 R"~(<feGaussianBlur stdDeviation="0"/><feColorMatrix type="saturate" values="1"/>)~"}) {
    const auto s = importar(filtrado(filtro(region, primitivas), "url(#f)"));
    ASSERT_EQ(s.nodos.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<NodoSvg::Grupo>(s.nodos[0])) << primitivas;
    EXPECT_EQ(contadores(s), ContadoresSvg{});
  }
  // The same blur with a region that cuts the content is the filter engine's.
  EXPECT_TRUE(efecto(importar(filtrado(filtro(R"~(x="0" y="0" width="0.5" height="1")~",
                                              R"~(<feGaussianBlur stdDeviation="0"/>)~"),
                                       "url(#f)")))
                  .filtro);
}

TEST(ImportarSvg, SeveralFiltersOnOneGroupMergeInOrder) {
  const std::string a = R"~(<filter id="a" color-interpolation-filters="sRGB" x="-3" y="-3" width="7" height="7"><feGaussianBlur stdDeviation="1"/></filter>)~";
  const std::string b = R"~(<filter id="b" filterUnits="userSpaceOnUse" x="-5" y="-6" width="20" height="30"><feOffset dx="1"/></filter>)~";
  const std::string c = R"~(<filter id="c" filterUnits="userSpaceOnUse" x="0" y="0" width="1" height="1"><feFlood/></filter>)~";
  const std::string d = R"~(<filter id="d" filterUnits="userSpaceOnUse" x="0" y="0" width="5000" height="5000"><feImage href="data:image/png;base64,iVBORw0KGgo="/></filter>)~";
  const std::string e2 = R"~(<filter id="e" filterUnits="userSpaceOnUse" x="0" y="0" width="5000" height="5000"><feTile/><feImage href="data:image/png;base64,iVBORw0KGgo="/></filter>)~";
  const auto s = importar(filtrado(a + b + c + d + e2, "url(#a) url(#b) url(#c) url(#d) url(#e)", R"~(transform="translate(5 6)")~"));
  const auto& e = efecto(s);
  EXPECT_EQ(e.efectos, (std::vector<OpLocal>{OpLocal::Blur{2}}));
  ASSERT_TRUE(e.filtro);
  ASSERT_EQ(e.filtro->primitivas.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<filtro::Clase::Correr>(e.filtro->primitivas[0].clase));
  EXPECT_TRUE(std::holds_alternative<filtro::Clase::Inundar>(e.filtro->primitivas[1].clase));
  EXPECT_EQ(e.filtro->region, (filtro::Rectangulo{-5, -6, 20, 30})) << "the first native filter's region";
  EXPECT_EQ(e.fuentes_nativas, b + c);
  EXPECT_EQ(e.fuentes_crudas, d + e2);
  EXPECT_EQ(contadores(s), (ContadoresSvg{0, 0, 2, 2}));
  // The boxes: the object box in the group's space, the layer box (the union of the filter
  // regions) on the canvas.
  EXPECT_EQ(e.caja, (std::array<float, 4>{1, 2, 3, 4}));
  EXPECT_EQ(e.transform, (std::array<float, 6>{1, 0, 0, 1, 5, 6}));
  EXPECT_EQ(e.region[0], -3.0f) << "x of the union (the first filter's -8) mapped by the translation";
  EXPECT_EQ(e.region[1], -4.0f);
}

TEST(ImportarSvg, CompressedFilesHaveNoFilterSources) {
  const auto plano = prueba::leer("filtro_imagen.svg");
  const auto gz = prueba::leer("filtro_imagen.svgz");
  ASSERT_FALSE(plano.empty());
  ASSERT_FALSE(gz.empty());
  const auto a = importar_svg(plano), b = importar_svg(gz);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(contadores(*a), (ContadoresSvg{0, 0, 1, 0}));
  EXPECT_EQ(contadores(*b), (ContadoresSvg{0, 1, 0, 0}));
  EXPECT_EQ(a->vectores, b->vectores);
  // Without a source the group stays a plain group.
  ASSERT_EQ(b->nodos.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<NodoSvg::Grupo>(b->nodos[0]));
}

TEST(IdDeFiltro, Table) {
  struct Caso {
    const char* texto;
    std::optional<std::string_view> id;
  };
  const Caso casos[] = {
      {R"~(<filter id="a"><feFlood/></filter>)~", "a"},
      {R"~(<filter id ="a">)~", std::nullopt},
      {R"~(<filter id= 'b'>)~", "b"},
      {"<filter id=\xC2\xA0\"c\">", "c"},  // no-break space is white space
      {R"~(<filter id="">)~", std::nullopt},
      {R"~(<filter id=a>)~", std::nullopt},
      {R"~(<filter data-id="x" id="y">)~", "x"},
      {R"~(<filter><feFlood id="z"/>)~", std::nullopt},
      {R"~(<filter id="a")~", std::nullopt},
      {R"~(<filter id="a>)~", std::nullopt},
      {R"~(<filter id='q"r'>)~", R"~(q"r)~"},
  };
  for (const auto& c : casos) EXPECT_EQ(id_de_filtro(c.texto), c.id) << c.texto;
}

TEST(FuentesDeFiltros, PlainTextScan) {
  struct Caso {
    const char* nombre;
    std::string texto;
    FuentesFiltros esperadas;
  };
  const Caso casos[] = {
      {"the later of two equal ids wins", R"~(<filter id="a">1</filter><filter id="a">2</filter>)~",
       {{"a", R"~(<filter id="a">2</filter>)~"}}},
      {"another element name is skipped", R"~(<filterX id="q"></filter><filter/>)~", {}},
      {"a self-closing element runs to the next end tag, swallowing what is between",
       R"~(<filter id="s"/><filter id="t"><feFlood/></filter>)~",
       {{"s", R"~(<filter id="s"/><filter id="t"><feFlood/></filter>)~"}}},
      {"no end tag ends the scan", R"~(<filter id="u"></filter><filter id="v">)~", {{"u", R"~(<filter id="u"></filter>)~"}}},
      {"at the very end", "<filter", {}},
      {"any white space after the name", "<filter\tid=\"w\"></filter><filter\xE2\x80\x83id=\"x\"></filter>",
       {{"w", "<filter\tid=\"w\"></filter>"}, {"x", "<filter\xE2\x80\x83id=\"x\"></filter>"}}},
      {"comments are not skipped", R"~(<!-- <filter id="k">x</filter> -->)~", {{"k", R"~(<filter id="k">x</filter>)~"}}},
      {"a fragment without id is not kept", R"~(<filter></filter>)~", {}},
  };
  for (const auto& c : casos) EXPECT_EQ(fuentes_de_filtros(c.texto), c.esperadas) << c.nombre;
}

TEST(Recorrer, FilterSourcesCopiedOnlyWithinTheBudget) {
  // Many groups sharing one large raw filter would copy its text once per group; past the
  // budget the source counts as not found and the filter as discarded.
  const std::string fuente = R"~(<filter id="i" filterUnits="userSpaceOnUse" width="5000" height="5000"><!-- )~" + std::string(1000, 'x') + R"~( --><feImage href="data:image/png;base64,iVBORw0KGgo="/></filter>)~";
  std::string cuerpo = fuente;
  for (int i = 0; i < 5; ++i) cuerpo += R"~(<g filter="url(#i)"><rect width="3" height="3"/></g>)~";
  const std::string texto = doc(cuerpo);
  const auto arbol = platform::svg::parse(prueba::bytes(texto));
  ASSERT_TRUE(arbol);
  const FuentesFiltros fuentes = fuentes_de_filtros(texto);
  ContadoresSvg c;
  Recorrido r{fuentes, c, fuente.size() * 5 / 2};
  const auto nodos = recorrer(arbol->root, r);
  ASSERT_EQ(nodos.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) {
    if (i < 2)
      EXPECT_EQ(como<NodoSvg::Efecto>(nodos[i]).fuentes_crudas, fuente) << i;
    else
      EXPECT_TRUE(std::holds_alternative<NodoSvg::Grupo>(nodos[i])) << i;
  }
  EXPECT_EQ(c, (ContadoresSvg{0, 3, 2, 0}));
  EXPECT_EQ(r.fuentes_restantes, fuente.size() / 2);
}

// A bound on what filters ask of the editor never refuses the drawing: the filters of a group
// past one of them are kept as their source text (for the SVG writer) and not applied, and
// counted; the drawing itself is all there.
TEST(ImportarSvg, FiltersPastTheCapsAreKeptAsSourceAndNotApplied) {
  auto filtro = [](const std::string& id, std::size_t n, const char* primitiva) {
    std::string f = "<filter id=\"" + id + "\" color-interpolation-filters=\"sRGB\" x=\"-10\" y=\"-10\" width=\"21\" height=\"21\">";
    for (std::size_t i = 0; i < n; ++i) f += primitiva;
    return f + "</filter>";
  };
  const char* const kBlur = "<feGaussianBlur stdDeviation=\"1\"/>";
  const char* const kOffset = "<feOffset dx=\"1\"/>";
  auto grupo = [](const std::string& filtros) {
    return "<g filter=\"" + filtros + "\"><rect width=\"10\" height=\"10\" fill=\"red\"/></g>";
  };
  auto grupos = [&](std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += grupo("url(#b)");
    return s;
  };
  using foreign_svg::kMaxCapasCadena;
  using foreign_svg::kMaxCapasDerivadas;
  using foreign_svg::kMaxPrimitivasFiltro;
  struct Caso {
    std::string cuerpo;
    std::uint64_t sin_aplicar;
    std::size_t formas;
  };
  const Caso casos[] = {
      // A thousand blurs in one filter, each a derived layer of its own.
      {filtro("f", 1000, kBlur) + grupo("url(#f)"), 1, 1},
      {filtro("f", kMaxPrimitivasFiltro + 1, kOffset) + grupo("url(#f)"), 1, 1},
      {filtro("f", kMaxPrimitivasFiltro, kOffset) + grupo("url(#f)"), 0, 1},
      {filtro("f", 40, kOffset) + filtro("g", 40, kOffset) + grupo("url(#f) url(#g)"), 2, 1},
      {filtro("f", kMaxCapasCadena + 1, kBlur) + grupo("url(#f)"), 1, 1},
      {filtro("f", kMaxCapasCadena, kBlur) + grupo("url(#f)"), 0, 1},
      {filtro("b", 1, kBlur) + grupos(kMaxCapasDerivadas), 0, kMaxCapasDerivadas},
      // The 65th group's blur would be the 65th derived layer.
      {filtro("b", 1, kBlur) + grupos(kMaxCapasDerivadas + 1), 1, kMaxCapasDerivadas + 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.sin_aplicar);
    auto r = foreign_svg::importar_svg(prueba::bytes(prueba::doc(c.cuerpo)));
    ASSERT_TRUE(r) << r.error().mensaje();
    EXPECT_EQ(r->filtros_sin_aplicar, c.sin_aplicar);
    EXPECT_EQ(r->vectores.size(), c.formas);
    if (c.sin_aplicar == 0) continue;
    // The last group is the one past the bound: drawn as it is, its filters' text kept.
    const auto* e = std::get_if<NodoSvg::Efecto>(&r->nodos.back());
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->efectos.empty());
    EXPECT_FALSE(e->filtro);
    ASSERT_TRUE(e->fuentes_crudas);
    EXPECT_TRUE(e->fuentes_crudas->starts_with("<filter id="));
    // What the group's filters had counted before the bound was met is counted no more.
    EXPECT_EQ(r->filtros_nativos + r->filtros_crudos + r->filtros_descartados, 0u);
  }
}

namespace {

double cpu_hilo() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The heavy files of the fixture script, made once in a directory of this test run's own.
const std::string& pesados() {
  static const std::string dir = [] {
    char plantilla[] = "/tmp/foreign-svg-pesados-XXXXXX";
    const std::string d = mkdtemp(plantilla);
    const std::string orden = "python3 '" + std::string(TEST_DATA_DIR) + "/pesados.py' '" + d + "'";
    EXPECT_EQ(std::system(orden.c_str()), 0);
    return d;
  }();
  return dir;
}

struct Medido {
  std::expected<foreign_svg::SvgImportado, foreign_svg::Error> r;
  double cpu;
};
Medido importar_pesado(const std::string& nombre) {
  std::ifstream f(pesados() + "/" + nombre, std::ios::binary);
  const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
  EXPECT_FALSE(b.empty()) << nombre;
  const double t0 = cpu_hilo();
  auto r = foreign_svg::importar_svg(b);
  return {std::move(r), cpu_hilo() - t0};
}

}  // namespace

// Each shape becomes a layer; what a layer costs apart from its pixels is its place in the
// 256 × 256 tiles its box meets. Shapes whose tiles hold more pixels, or layers whose boxes meet
// more tiles together than the editor can hold and compose at once, are refused as soon as the
// drawing is read, with the figures; the count of shapes alone refuses nothing.
TEST(ImportarSvg, ShapesPastWhatTheEditorCanHoldAreRefusedAtOnce) {
  struct Caso {
    const char* archivo;
    const char* motivo;
  };
  const Caso casos[] = {
      {"rects_grandes.svg", "svg inválido: las formas cubren "},  // 200 over the whole canvas
      {"formas_gz.svg", "svg inválido: el dibujo tiene más de 65536 elementos"},  // 30 MiB of them, gzipped
      {"cubren.svg", "svg inválido: las formas cubren 603807744 píxeles y pasan de 402653184"},
  };
  for (const Caso& c : casos) {
    const Medido m = importar_pesado(c.archivo);
    ASSERT_FALSE(m.r) << c.archivo;
    EXPECT_TRUE(m.r.error().mensaje().starts_with(c.motivo)) << m.r.error().mensaje();
    // A guard against the drawing being made before the refusal (that took 74 s of processor
    // time on the gzipped file), not a speed figure: about 0.4 s here, 2 s under the sanitizers.
    EXPECT_LT(m.cpu, 20.0) << c.archivo;
  }
  // Within the bounds: 2,000 and 20,000 small shapes on 1000², 20,000 on 8192² (each meets a
  // tile or two of the 1,024), and one over the whole of a large canvas.
  for (const char* archivo : {"rects_2000.svg", "rects_1000.svg", "rects_8192.svg", "fondo.svg"}) {
    const Medido m = importar_pesado(archivo);
    ASSERT_TRUE(m.r) << archivo << ": " << m.r.error().mensaje();
    EXPECT_FALSE(m.r->vectores.empty());
  }
}

// An A4 page at 300 dpi (2480 × 3508) of 200 stroked curves of 780² whose boxes each meet 25
// of its 256 × 256 tiles (5,000 in all) and cover 131 million pixels: it opens, as rsvg-convert
// and Inkscape draw it.
TEST(ImportarSvg, AnA4DrawingOfTwoHundredPathsOpens) {
  std::string t = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2480" height="3508">)";
  for (int i = 0; i < 200; ++i) {
    const int x = 254 + 256 * (i % 6), y = 254 + 256 * (i / 6 % 11);
    const auto n = [](int v) { return std::to_string(v); };
    t += "<path d='M" + n(x) + " " + n(y) + " C" + n(x + 780) + " " + n(y) + " " + n(x) + " " + n(y + 780) + " " +
         n(x + 780) + " " + n(y + 780) + "' stroke='#246' stroke-width='6' fill='none'/>";
  }
  t += "</svg>";
  const auto r = foreign_svg::importar_svg(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  ASSERT_TRUE(r) << r.error().mensaje();
  EXPECT_EQ(r->vectores.size(), 200u);
}

// A shape costs the tiles it draws, not its box: 200 polylines from corner to corner of an A4
// page at 300 dpi (each box the whole page, 1.7 billion pixels together) draw some 25 of its 140
// tiles each and open; as many rectangles filling the page draw every tile and are refused with
// the pixels of those tiles.
TEST(ImportarSvg, ShapesCostTheTilesTheyDraw) {
  struct Caso {
    const char* forma;  // %d: the shape's index
    const char* motivo;  // none: it opens
  };
  const Caso casos[] = {
      {"<polyline fill='none' stroke='#246' stroke-width='3' points='10,10 %d,1200 1700,%d 2470,3498'/>", nullptr},
      {"<rect x='%d' y='%d' width='2480' height='3508' fill='#246'/>",
       "svg inválido: las formas cubren 1739968000 píxeles y pasan de 402653184"},
  };
  for (const Caso& c : casos) {
    std::string t = R"(<svg xmlns="http://www.w3.org/2000/svg" width="2480" height="3508">)";
    for (int i = 0; i < 200; ++i) {
      char forma[160];
      std::snprintf(forma, sizeof forma, c.forma, c.motivo ? 0 : 700 + i, c.motivo ? 0 : 2300 + i);
      t += forma;
    }
    t += "</svg>";
    const auto r = foreign_svg::importar_svg(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
    if (!c.motivo) {
      ASSERT_TRUE(r) << r.error().mensaje();
      EXPECT_EQ(r->vectores.size(), 200u);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().mensaje(), c.motivo);
    }
  }
}

// A layer costs the tiles its box meets, whatever the canvas: groups of two dots on 8192², the
// dots in one tile or at opposite corners (the group's box then the whole canvas, 1,024 tiles).
// Only the cost refuses: the same count of layers opens when their boxes are small.
TEST(ImportarSvg, LayersCostTheTilesTheirBoxesMeet) {
  struct Caso {
    int grupos;
    bool esquinas;
    const char* motivo;  // none: it opens
  };
  const Caso casos[] = {
      {5000, false, nullptr},
      {4000, true, nullptr},  // 4,000 × (1,024 + 2) tiles
      {5000, true,
       "svg inválido: las 15000 capas del dibujo ocupan 5130000 baldosas de 256 × 256 píxeles y pasan de 4194304"},
  };
  for (const Caso& c : casos) {
    std::string t = R"(<svg xmlns="http://www.w3.org/2000/svg" width="8192" height="8192">)";
    const char* lejos = c.esquinas ? "8190" : "100";
    for (int i = 0; i < c.grupos; ++i)
      t += std::string("<g opacity='0.5'><rect width='1' height='1'/><rect x='") + lejos + "' y='" + lejos +
           "' width='1' height='1'/></g>";
    t += "</svg>";
    const auto r = foreign_svg::importar_svg(std::span(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
    SCOPED_TRACE(std::to_string(c.grupos) + (c.esquinas ? " at the corners" : " in a tile"));
    if (!c.motivo) {
      ASSERT_TRUE(r) << r.error().mensaje();
      EXPECT_EQ(r->vectores.size(), std::size_t(2 * c.grupos));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().mensaje(), c.motivo);
    }
  }
}

// A rectangle doubled through `use`: each instance is built once (no rescans), 2,048 of them
// open, and 65,536 (with their 131,070 groups and uses) are refused before anything is built.
TEST(ImportarSvg, UseFanOutCostsItsInstances) {
  const Medido abre = importar_pesado("use_11.svg");
  ASSERT_TRUE(abre.r) << abre.r.error().mensaje();
  EXPECT_EQ(abre.r->vectores.size(), 2048u);
  const Medido no = importar_pesado("use_16.svg");
  ASSERT_FALSE(no.r);
  EXPECT_EQ(no.r.error().mensaje(), "svg inválido: los <use> expanden el dibujo a más de 65536 elementos");
  EXPECT_LT(no.cpu, 20.0);  // a hang guard (over 180 s before the cap), as below
}

// 100,000 stops: the gradient is kept, with the 256 that tell most.
TEST(ImportarSvg, AGradientOfAHundredThousandStopsKeepsTheCap) {
  const Medido m = importar_pesado("paradas.svg");
  ASSERT_TRUE(m.r) << m.r.error().mensaje();
  ASSERT_EQ(m.r->vectores.size(), 1u);
  const auto& g = m.r->vectores[0].gradiente;
  ASSERT_TRUE(g);
  EXPECT_EQ(std::get<morvex_core::Gradiente::Lineal>(*g).paradas.size(), 256u);
  EXPECT_LT(m.cpu, 20.0);  // a hang guard (49 s before the cap)
}

// The document filters' work is bounded together, by their passes over each pixel of their
// regions on the canvas: 32 groups each under two blurs are applied; one filter of 64 costly
// primitives over a whole 8192² canvas (minutes of work) is not, and the drawing opens at once.
TEST(ImportarSvg, FilterWorkPastTheBoundIsNotApplied) {
  const Medido grupos = importar_pesado("filtros_grupos.svg");
  ASSERT_TRUE(grupos.r) << grupos.r.error().mensaje();
  EXPECT_EQ(grupos.r->filtros_nativos, 32u);
  const Medido caro = importar_pesado("filtros_64.svg");
  ASSERT_TRUE(caro.r) << caro.r.error().mensaje();
  EXPECT_EQ(caro.r->filtros_sin_aplicar, 1u);
  EXPECT_EQ(caro.r->filtros_nativos, 0u);
  EXPECT_LT(caro.cpu, 20.0);  // a hang guard: the filter's work would take minutes
}

// A filter past the bounds with no source in the file (a CSS filter function) cannot be kept: its
// group says how many of its filters an SVG writer cannot give back.
TEST(ImportarSvg, FiltersPastTheCapsWithoutSourceAreCounted) {
  std::string cuerpo;
  for (std::size_t i = 0; i <= foreign_svg::kMaxCapasDerivadas; ++i)
    cuerpo += R"~(<g filter="blur(2px)"><rect width="10" height="10"/></g>)~";
  const auto r = importar(doc(cuerpo));
  EXPECT_EQ(r.filtros_sin_aplicar, 1u);
  const auto* e = std::get_if<NodoSvg::Efecto>(&r.nodos.back());
  ASSERT_TRUE(e);
  EXPECT_FALSE(e->fuentes_crudas);
  EXPECT_TRUE(e->efectos.empty());
  EXPECT_EQ(e->sin_fuente, 1u);
  const auto* antes = std::get_if<NodoSvg::Efecto>(&r.nodos.front());
  ASSERT_TRUE(antes);
  EXPECT_EQ(antes->sin_fuente, 0u);
}

// A filter that keeps clear windows clear costs its content grown by its reach, not its region:
// forty small shapes under shadows whose regions span the 8192² canvas are all applied (before,
// their regions' work passed the bound after four); noise makes something everywhere in its
// region, and costs all of it.
TEST(ImportarSvg, FilterWorkIsItsContentsWhereTheFilterKeepsClearClear) {
  std::string cuerpo = R"(<filter id="s" filterUnits="userSpaceOnUse" x="0" y="0" width="8192" height="8192">)"
                       R"(<feGaussianBlur in="SourceAlpha" stdDeviation="6"/><feOffset dx="5" dy="5" result="o"/>)"
                       R"(<feMerge><feMergeNode in="o"/><feMergeNode in="SourceGraphic"/></feMerge></filter>)"
                       R"(<filter id="r" filterUnits="userSpaceOnUse" x="0" y="0" width="8192" height="8192">)"
                       R"(<feTurbulence baseFrequency="0.01" numOctaves="4"/></filter>)";
  for (int i = 0; i < 40; ++i)
    cuerpo += "<g filter=\"url(#s)\"><rect x=\"" + std::to_string(100 + i * 190) + "\" y=\"300\" width=\"40\" height=\"30\"/></g>";
  const auto sombras = importar(doc(cuerpo, R"(width="8192" height="8192")"));
  EXPECT_EQ(sombras.filtros_nativos, 40u);
  EXPECT_EQ(sombras.filtros_sin_aplicar, 0u);
  const auto ruido = importar(doc(cuerpo + R"~(<g filter="url(#r)"><rect width="4" height="4"/></g>)~",
                                  R"(width="8192" height="8192")"));
  EXPECT_EQ(ruido.filtros_nativos, 40u);
  EXPECT_EQ(ruido.filtros_sin_aplicar, 1u);
}

// Each use of a pattern copies its tile's shapes and draws its tile: a file that asks for more
// than an import allows gets its further patterns counted and left out, quickly.
TEST(ImportarSvg, PatternsPastTheirBudgetAreCountedNotDrawn) {
  std::string muchos = R"~(<pattern id="p" patternUnits="userSpaceOnUse" width="8" height="8">)~";
  for (int i = 0; i < 1000; ++i) muchos += R"~(<rect width="1" height="1"/>)~";
  muchos += "</pattern>";
  for (int i = 0; i < 150; ++i) muchos += R"~(<rect width="4" height="4" fill="url(#p)"/>)~";
  const auto s = importar(doc(muchos));
  EXPECT_EQ(s.vectores.size(), 100u) << "100,000 tile shapes: a hundred uses";
  EXPECT_EQ(s.motivos_descartados, 50u);

  // A tile drawn at 2^21 pixels, 300 times, passes 2^29 tile pixels.
  std::string grandes = R"~(<pattern id="g" patternUnits="userSpaceOnUse" width="2048" height="1024"><rect width="1" height="1"/></pattern>)~";
  for (int i = 0; i < 300; ++i) grandes += R"~(<rect width="4" height="4" fill="url(#g)"/>)~";
  const auto g = importar(doc(grandes));
  EXPECT_EQ(g.motivos_descartados, 300u - 256u);
}

// A drawing whose shapes sum more segments than the window can draw in a few seconds is
// refused as it is read, with the count; one just within opens.
TEST(ImportarSvg, SegmentsPastTheDocumentsBoundAreRefusedWithTheCount) {
  auto dibujo = [](std::uint64_t segmentos) {
    // Two paths, the count split between them: the bound is on the document, not a path.
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)";
    for (int p = 0; p < 2; ++p) {
      s += R"(<path fill="none" stroke="#000" d="M1 1)";
      const std::uint64_t n = segmentos / 2 - 1 + (p == 0 ? segmentos % 2 : 0);
      // Each within a row or two: the scan cost stays far from its own bound.
      for (std::uint64_t i = 0; i < n; ++i) s += i % 2 ? "L9 9" : "L1 8";
      s += R"("/>)";
    }
    s += "</svg>";
    return std::vector<std::uint8_t>(s.begin(), s.end());
  };
  const std::uint64_t tope = platform::pixmap::kMaxSegmentsPerDocument;
  const auto pasa = foreign_svg::importar_svg(dibujo(tope + 1));
  ASSERT_FALSE(pasa);
  EXPECT_EQ(pasa.error().mensaje(), "svg inválido: los trazados suman " + std::to_string(tope + 1) +
                                        " segmentos y pasan de " + std::to_string(tope));
  const auto cabe = foreign_svg::importar_svg(dibujo(tope));
  ASSERT_TRUE(cabe) << cabe.error().mensaje();
}

// Paths whose scan conversion would cost past the document's bound (the rows their edges pass
// through, a stroke's outline two edges to a segment, and their crossings) are refused as they
// are read, with the figure; a fill of the same path, or one path of two, opens.
TEST(ImportarSvg, PathsPastTheScanCostBoundAreRefusedWithTheFigure) {
  const std::uint64_t tope = platform::pixmap::kMaxScanCostPerDocument;
  // n vertical lines the canvas's 25000 rows high, in `caminos` paths, painted as `pintura`.
  auto verticales = [](int n, int caminos, const char* pintura) {
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="25000">)";
    for (int p = 0; p < caminos; ++p) {
      s += "<path " + std::string(pintura) + " d=\"";
      for (int i = p; i < n; i += caminos) s += "M" + std::to_string(i + 1) + " 0V25000";
      s += R"("/>)";
    }
    return s + "</svg>";
  };
  // n segments over the 8 rows of the canvas, each crossing all the others.
  auto abanico = [](int n) {
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="8"><path fill="none" stroke="#000" d=")";
    for (int i = 0; i < n; ++i)
      s += "M" + std::to_string(i * 0.025) + " 0L" + std::to_string(1000 - i * 0.025) + " 8";
    return s + R"("/></svg>)";
  };
  const char* trazo = R"(fill="none" stroke="#000")";
  struct Caso {
    std::string svg;
    std::string rechazo;  // empty: it opens
  };
  const std::string pasan = " filas de bordes, contados sus cruces, y pasan de " + std::to_string(tope);
  const std::string suman = "los trazados suman al menos ";
  const Caso casos[] = {
      {verticales(335, 1, trazo), ""},
      {verticales(336, 1, trazo), suman + "16800672" + pasan},
      {verticales(336, 2, trazo), suman + "16800672" + pasan},
      {verticales(336, 1, R"(fill="#000")"), ""},
      {verticales(336, 1, R"(fill="none")"), ""},
      {abanico(20000), ""},
      {abanico(40000), suman + std::to_string(tope + 1) + pasan},
  };
  for (const Caso& c : casos) {
    const auto r = foreign_svg::importar_svg(std::vector<std::uint8_t>(c.svg.begin(), c.svg.end()));
    if (c.rechazo.empty()) {
      EXPECT_TRUE(r) << r.error().mensaje();
    } else {
      ASSERT_FALSE(r) << c.rechazo;
      EXPECT_EQ(r.error().mensaje(), "svg inválido: " + c.rechazo);
    }
  }
}

// Arcs are weighed by the lines cairo flattens them into, not by their control polygons: a
// wandering path of 100,000 arcs of radius 8 (1.9 MB), filled and stroked, took 5.5 s to draw
// on four cores (12 s of processor time) while its control polygons weighed under the bound;
// now it is refused at once. A tenth of it opens.
TEST(ImportarSvg, ArcsAreWeighedByTheirFlattenedLines) {
  auto arcos = [](int n) {
    std::string s = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="1000">)"
                    R"(<path fill="#c04020" stroke="#204080" stroke-width="1.5" d="M500 500)";
    std::uint32_t semilla = 2;
    auto paso = [&] {
      semilla = semilla * 1664525u + 1013904223u;
      return int(semilla >> 16) % 17 - 8;
    };
    int x = 500, y = 500;
    for (int i = 0; i < n; ++i) {
      int dx = paso(), dy = paso();
      if (x + dx <= 0 || x + dx >= 1000) dx = -dx;
      if (y + dy <= 0 || y + dy >= 1000) dy = -dy;
      x += dx, y += dy;
      s += "a8 8 0 1 1 " + std::to_string(dx) + " " + std::to_string(dy);
    }
    return s + R"("/></svg>)";
  };
  const std::string grande = arcos(100000), pequeno = arcos(10000);
  const auto r = foreign_svg::importar_svg(std::vector<std::uint8_t>(grande.begin(), grande.end()));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().mensaje().starts_with("svg inválido: los trazados suman al menos ")) << r.error().mensaje();
  EXPECT_TRUE(r.error().mensaje().ends_with(" filas de bordes, contados sus cruces, y pasan de 16777216"));
  EXPECT_TRUE(foreign_svg::importar_svg(std::vector<std::uint8_t>(pequeno.begin(), pequeno.end())));
}

// Clip paths and masks reach the tree as the masks of the groups that hold them (a shape with
// its own is wrapped in a group); what they hide entirely goes, references back into themselves
// are left out instead of looping, and past the bounds a group is drawn unmasked and counted.
TEST(ImportarSvg, ClipPathsAndMasksBecomeTheMasksOfTheirGroups) {
  const std::string rect = R"~(<rect width="10" height="10" fill="red")~";
  struct Caso {
    std::string cuerpo;
    std::size_t nodos;     // top-level nodes
    std::size_t mascaras;  // of the first, a group
    std::uint64_t rotas = 0;
  };
  const Caso casos[] = {
      {R"~(<clipPath id="c"><circle r="5"/></clipPath>)~" + rect + R"~( clip-path="url(#c)"/>)~", 1, 1},
      {R"~(<mask id="m"><rect width="5" height="5" fill="#fff"/></mask>)~" + rect +
           R"~( clip-path="url(#c)" mask="url(#m)"/><clipPath id="c"><circle r="5"/></clipPath>)~",
       1, 2},
      // An empty clip path or mask hides everything; so does one in the box's units of a line.
      {R"~(<clipPath id="c"/>)~" + rect + R"~( clip-path="url(#c)"/>)~", 0, 0},
      {R"~(<mask id="m"/>)~" + rect + R"~( mask="url(#m)"/>)~", 0, 0},
      {R"~(<clipPath id="c" clipPathUnits="objectBoundingBox"><rect width="1" height="1"/></clipPath>)~"
       R"~(<path d="M0 0h10" stroke="red" clip-path="url(#c)"/>)~",
       0, 0},
      // A clip path that clips itself, a mask whose content uses the mask: the reference back
      // is left out, as browsers leave it (and named).
      {R"~(<clipPath id="c" clip-path="url(#c)"><circle r="5"/></clipPath>)~" + rect + R"~( clip-path="url(#c)"/>)~",
       1, 1},
      {R"~(<mask id="m"><rect width="5" height="5" fill="#fff" mask="url(#m)"/></mask>)~" + rect +
           R"~( clip-path="url(#c)" mask="url(#m)"/><clipPath id="c"><circle r="5"/></clipPath>)~",
       1, 2},
      // A reference to nothing is ignored (and counted).
      {rect + R"~( clip-path="url(#nada)"/>)~", 1, 0, 1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.cuerpo);
    const auto r = prueba::importar(prueba::doc(c.cuerpo));
    ASSERT_EQ(r.nodos.size(), c.nodos);
    EXPECT_EQ(r.referencias_rotas, c.rotas);
    if (c.nodos == 0 || c.mascaras == 0) continue;
    const auto& g = como<NodoSvg::Grupo>(r.nodos[0]);
    ASSERT_EQ(g.mascaras.size(), c.mascaras);
    // The clip path first, then the mask.
    EXPECT_EQ(g.mascaras[0].lectura, foreign_svg::MascaraSvg::Lectura::Alfa);
    if (c.mascaras == 2) {
      EXPECT_EQ(g.mascaras[1].lectura, foreign_svg::MascaraSvg::Lectura::Luminancia);
    }
    // The mask's shapes are not the drawing's.
    EXPECT_EQ(r.vectores.size(), 1u);
  }

  // The root element's own clip path holds the whole drawing.
  const auto raiz = prueba::importar(prueba::doc(R"~(<clipPath id="c"><circle r="5"/></clipPath>)~" + rect + "/>",
                                                 R"~(width="10" height="10" clip-path="url(#c)")~"));
  ASSERT_EQ(raiz.nodos.size(), 1u);
  EXPECT_EQ(como<NodoSvg::Grupo>(raiz.nodos[0]).mascaras.size(), 1u);

  // Past the number of masks the editor draws, the rest are drawn unmasked.
  std::string muchos = R"~(<clipPath id="c"><circle r="5"/></clipPath>)~";
  for (std::uint64_t i = 0; i < foreign_svg::kMaxMascaras + 3; ++i) muchos += rect + R"~( clip-path="url(#c)"/>)~";
  const auto r = prueba::importar(prueba::doc(muchos, R"~(width="10" height="10")~"));
  EXPECT_EQ(r.mascaras_sin_aplicar, 3u);
  EXPECT_EQ(r.nodos.size(), foreign_svg::kMaxMascaras + 3);
  EXPECT_TRUE(std::holds_alternative<NodoSvg::Path>(r.nodos.back()) ||
              como<NodoSvg::Grupo>(r.nodos.back()).mascaras.empty());
}

// A viewport's clip costs a mask: it is left out where the drawing lies inside it (strokes at
// their miter), and kept where anything may cross it.
TEST(ImportarSvg, AViewportClipThatHidesNothingIsLeftOut) {
  struct Caso {
    const char* contenido;
    std::size_t mascaras;
  };
  const Caso casos[] = {
      {R"~(<rect x="2" y="2" width="20" height="20" fill="#00f"/>)~", 0},
      {R"~(<path d="M4 4 L20 20" stroke="#000" stroke-width="2"/>)~", 0},
      // Half the stroke at the miter limit of 4 reaches 24 from 20.
      {R"~(<path d="M4 4 L20 20" stroke="#000" stroke-width="2.5"/>)~", 1},
      {R"~(<rect x="-1" y="2" width="20" height="20" fill="#00f"/>)~", 1},
      // A filter draws over its region, here past the viewport.
      {R"~(<g filter="url(#f)"><rect x="8" y="8" width="8" height="8"/></g>)~", 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.contenido);
    const auto r = prueba::importar(prueba::doc(
        std::string(R"~(<filter id="f" filterUnits="userSpaceOnUse" x="-8" y="-8" width="40" height="40"><feGaussianBlur stdDeviation="2"/></filter><symbol id="s" viewBox="0 0 24 24">)~") +
        c.contenido + R"~(</symbol><use href="#s" x="10" y="10" width="48" height="48"/>)~"));
    ASSERT_EQ(r.nodos.size(), 1u);
    std::size_t mascaras = 0;
    auto contar = [&](auto&& yo, const NodoSvg& n) -> void {
      if (const auto* g = std::get_if<NodoSvg::Grupo>(&n)) {
        mascaras += g->mascaras.size();
        for (const auto& h : g->hijos) yo(yo, h);
      } else if (const auto* e = std::get_if<NodoSvg::Efecto>(&n)) {
        yo(yo, *e->hijo);
      }
    };
    contar(contar, r.nodos[0]);
    EXPECT_EQ(mascaras, c.mascaras);
    EXPECT_EQ(r.mascaras_sin_aplicar, 0u);
  }
}

// A mask is weighed by the box its content's boxes span, which is what composing it costs, not
// by the canvas nor by the canvas's rows: 1,500 small masked groups all keep their masks on
// 2000² (weighed as the canvas, 134 did) and on 8192² (weighed by their rows, 240 did); masks
// whose content spans the canvas still take the bound.
TEST(ImportarSvg, MasksAreWeighedByTheirContentsBoxes) {
  auto grupos = [](int lado, const std::string& contenido) {
    std::string s = "<mask id=\"k\" " + contenido + "<circle cx=\".5\" cy=\".5\" r=\".3\"/></mask>";
    for (int i = 0; i < 1500; ++i)
      s += "<g mask=\"url(#k)\"><rect x=\"" + std::to_string(i % 40 * 50 + 5) + "\" y=\"" + std::to_string(i / 40 * 50 + 5) +
           "\" width=\"30\" height=\"30\"/></g>";
    return prueba::importar(prueba::doc(s, "width=\"" + std::to_string(lado) + "\" height=\"" + std::to_string(lado) + "\""));
  };
  const std::string caja = R"~(maskContentUnits="objectBoundingBox"><rect width="1" height="1" fill="#fff"/>)~";
  EXPECT_EQ(grupos(2000, caja).mascaras_sin_aplicar, 0u);
  EXPECT_EQ(grupos(8192, caja).mascaras_sin_aplicar, 0u);
  const auto lienzo = grupos(8192, R"~(><rect width="8192" height="8192" fill="#fff"/>)~");
  EXPECT_GT(lienzo.mascaras_sin_aplicar, 0u);
  EXPECT_LT(lienzo.mascaras_sin_aplicar, 1500u);
}

// A marker is its instances, one group of shapes at each vertex it applies to, inside the
// shape's group, those that are only shapes under their viewport's clip gathered into one
// instance layer; one whose content uses it again is drawn once, not without end.
TEST(ImportarSvg, MarkersAreTheirInstances) {
  const auto r = prueba::importar(prueba::doc(
      R"~(<marker id="m" markerUnits="userSpaceOnUse" refX="1" refY="1"><rect width="4" height="4" fill="#00f"/></marker>)~"
      R"~(<marker id="bucle"><path d="M0 0h2" stroke="red" marker-end="url(#bucle)"/></marker>)~"
      R"~(<polyline points="10,10 20,10 30,20" fill="none" stroke="#000" marker-start="url(#m)" marker-mid="url(#m)")~"
      R"~( marker-end="url(#bucle)"/>)~"));
  ASSERT_EQ(r.nodos.size(), 1u);
  const auto& g = como<NodoSvg::Grupo>(r.nodos[0]);
  // The line, the two squares in one instance layer, the looping marker's own line (its inner
  // marker left out) in a group of its own.
  ASSERT_EQ(g.hijos.size(), 3u);
  const auto& capa = como<NodoSvg::Grupo>(g.hijos[1]);
  EXPECT_TRUE(capa.instancias);
  ASSERT_EQ(capa.hijos.size(), 2u);
  EXPECT_FALSE(como<NodoSvg::Grupo>(g.hijos[2]).instancias);
  const auto& mid = como<NodoSvg::Grupo>(capa.hijos[1]);
  ASSERT_EQ(mid.hijos.size(), 1u);
  const auto& cuadro = como<NodoSvg::Path>(mid.hijos[0]).params;
  EXPECT_EQ(std::get<morvex_core::ComandoPath::MoverA>(cuadro.comandos[0]), (morvex_core::ComandoPath::MoverA{19, 9}));
  // Clipped to its 3 × 3 viewport, which the square overflows (overflow hidden by default).
  EXPECT_EQ(mid.mascaras.size(), 1u);
  EXPECT_EQ(r.vectores.size(), 4u);
}

// A marker at every vertex of a long line is one instance layer of as many instances, not a
// group and a layer each: a dot well inside its viewport drops the viewport's clip (its
// coverage is full wherever the dot paints), one that overflows keeps it; past the bound on
// instances the import is refused with the figure.
TEST(ImportarSvg, MarkersOfALongLineAreOneInstanceLayer) {
  auto linea = [](int n, const char* r) {
    std::string puntos;
    for (int i = 0; i < n; ++i) puntos += std::to_string(i % 200 * 5) + "," + std::to_string(i / 200 * 5 + 3) + " ";
    return std::string(R"~(<marker id="m" markerWidth="10" markerHeight="10" refX="5" refY="5"><circle cx="5" cy="5" r=")~") +
           r + R"~(" fill="#c03020"/></marker><polyline fill="none" stroke="#204080" marker-mid="url(#m)" points=")~" +
           puntos + R"~("/>)~";
  };
  for (const auto& [r, recortadas] : {std::pair{"1", false}, std::pair{"6", true}}) {
    const auto s = prueba::importar(prueba::doc(linea(1002, r), R"~(width="1000" height="1000")~"));
    ASSERT_EQ(s.nodos.size(), 1u);
    const auto& g = como<NodoSvg::Grupo>(s.nodos[0]);
    ASSERT_EQ(g.hijos.size(), 2u) << r;
    const auto& capa = como<NodoSvg::Grupo>(g.hijos[1]);
    EXPECT_TRUE(capa.instancias);
    ASSERT_EQ(capa.hijos.size(), 1000u);
    for (const auto& i : capa.hijos) EXPECT_EQ(como<NodoSvg::Grupo>(i).mascaras.size(), recortadas ? 1u : 0u) << r;
    EXPECT_EQ(s.mascaras_sin_aplicar, 0u);
    EXPECT_EQ(s.vectores.size(), 1001u);
  }
  // kMaxInstanciasMarcadores dots on 2^18 + 2 vertices open, one more is refused.
  const std::uint64_t tope = foreign_svg::kMaxInstanciasMarcadores;
  auto muchas = [&](std::uint64_t n) {
    std::string d = "M0 0";
    for (std::uint64_t i = 0; i + 1 < n; ++i) d += i % 2 ? "h1" : "v1";
    const std::string svg = R"~(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">)~"
                            R"~(<marker id="m" markerUnits="userSpaceOnUse"><rect width="1" height="1"/></marker>)~"
                            R"~(<path fill="none" stroke="#000" marker-mid="url(#m)" d=")~" + d + R"~("/></svg>)~";
    return foreign_svg::importar_svg(std::vector<std::uint8_t>(svg.begin(), svg.end()));
  };
  EXPECT_TRUE(muchas(tope + 2));
  const auto pasa = muchas(tope + 3);
  ASSERT_FALSE(pasa);
  EXPECT_EQ(pasa.error().mensaje(), "svg inválido: los marcadores suman más de " + std::to_string(tope) + " instancias");
}

// A marker's context-fill and context-stroke are the paints of the shape the marker is on.
TEST(ImportarSvg, AMarkersContextPaintsAreItsShapes) {
  const auto r = prueba::importar(prueba::doc(
      R"~(<marker id="m" markerUnits="userSpaceOnUse"><rect width="2" height="2" fill="context-stroke" stroke="context-fill"/></marker>)~"
      R"~(<path d="M10 10h10" fill="#0f0" stroke="#00f" marker-end="url(#m)"/>)~"));
  ASSERT_EQ(r.nodos.size(), 1u);
  const auto& g = como<NodoSvg::Grupo>(r.nodos[0]);
  ASSERT_EQ(g.hijos.size(), 2u);
  const auto& fin = como<NodoSvg::Grupo>(como<NodoSvg::Grupo>(g.hijos[1]).hijos.at(0));
  ASSERT_EQ(fin.hijos.size(), 1u);
  const auto& cuadro = como<NodoSvg::Path>(fin.hijos[0]).params;
  EXPECT_EQ(cuadro.relleno, (morvex_core::Color{0, 0, 255, 255}));
  EXPECT_EQ(cuadro.trazo, (morvex_core::Color{0, 255, 0, 255}));
}

// Embedded images: decoded once for all their uses and placed on the canvas; data that is not a
// picture the codecs read, or a picture past the canvas's limits, is not drawn and is counted,
// and nothing else is ever fetched.
TEST(ImportarSvg, EmbeddedImagesAreDecodedWithinTheLimits) {
  auto base64 = [](const std::vector<std::uint8_t>& b) {
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s;
    std::size_t i = 0;
    for (; i + 2 < b.size(); i += 3) {
      const std::uint32_t v = std::uint32_t(b[i]) << 16 | std::uint32_t(b[i + 1]) << 8 | b[i + 2];
      for (int j = 18; j >= 0; j -= 6) s += k[(v >> j) & 63];
    }
    if (const std::size_t resto = b.size() - i; resto > 0) {
      const std::uint32_t v = std::uint32_t(b[i]) << 16 | (resto == 2 ? std::uint32_t(b[i + 1]) << 8 : 0);
      s += k[(v >> 18) & 63], s += k[(v >> 12) & 63];
      s += resto == 2 ? k[(v >> 6) & 63] : '=';
      s += '=';
    }
    return s;
  };
  const std::vector<std::uint8_t> rojo(4 * 4 * 4, 255);
  const auto png = platform::codecs::encode_png(rojo, 4, 4);
  ASSERT_TRUE(png);
  const std::string uri = "data:image/png;base64," + base64(*png);
  // A PNG header that claims 40000 × 40000 pixels.
  std::vector<std::uint8_t> enorme(png->begin(), png->begin() + 33);
  for (int i = 0; i < 2; ++i) enorme[16 + i * 4] = 0, enorme[17 + i * 4] = 0, enorme[18 + i * 4] = 0x9C, enorme[19 + i * 4] = 0x40;
  const auto r = prueba::importar(prueba::doc(
      "<image id=\"i\" x=\"10\" y=\"20\" width=\"8\" height=\"8\" href=\"" + uri + "\"/><use href=\"#i\" x=\"50\"/>" +
      "<image width=\"5\" height=\"5\" href=\"data:image/png;base64,AAAA\"/>" +
      "<image width=\"5\" height=\"5\" href=\"data:image/png;base64," + base64(enorme) + "\"/>" +
      "<image width=\"5\" height=\"5\" href=\"data:image/svg+xml,%3Csvg/%3E\"/>" +
      "<image width=\"5\" height=\"5\" href=\"http://example.com/a.png\"/><image width=\"5\" height=\"5\" href=\"b.png\"/>"));
  // An embedded SVG document is drawn as one (this one, empty, draws nothing).
  EXPECT_EQ(r.imagenes_invalidas, 2u);
  EXPECT_EQ(r.imagenes_externas, 2u);
  ASSERT_EQ(r.nodos.size(), 2u);
  const auto& a = como<NodoSvg::Imagen>(r.nodos[0]);
  EXPECT_EQ(a.ancho, 4u);
  EXPECT_EQ(a.transform, (std::array<float, 6>{2, 0, 0, 2, 10, 20}));
  const auto& b = como<NodoSvg::Imagen>(como<NodoSvg::Grupo>(r.nodos[1]).hijos[0]);
  EXPECT_EQ(b.transform, (std::array<float, 6>{2, 0, 0, 2, 60, 20}));
  EXPECT_EQ(a.rgba.get(), b.rgba.get());  // one decode for both
  EXPECT_TRUE(r.vectores.empty());
}

// Copies of one picture written out in several elements (no `use`) are decoded once, by the hash
// of their bytes, and share the buffer; another picture has its own.
TEST(ImportarSvg, CopiesOfOneEmbeddedImageShareOneDecode) {
  auto uri = [](std::uint8_t v) {
    const auto png = platform::codecs::encode_png(std::vector<std::uint8_t>(4 * 4 * 4, v), 4, 4);
    static const char* k = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string s = "data:image/png;base64,";
    std::vector<std::uint8_t> b = *png;
    while (b.size() % 3) b.push_back(0);  // trailing zero bytes after IEND are ignored
    for (std::size_t i = 0; i < b.size(); i += 3) {
      const std::uint32_t x = std::uint32_t(b[i]) << 16 | std::uint32_t(b[i + 1]) << 8 | b[i + 2];
      for (int j = 18; j >= 0; j -= 6) s += k[(x >> j) & 63];
    }
    return s;
  };
  std::string cuerpo;
  for (int i = 0; i < 3; ++i) cuerpo += "<image x=\"" + std::to_string(i * 5) + "\" width=\"4\" height=\"4\" href=\"" + uri(200) + "\"/>";
  cuerpo += "<image width=\"4\" height=\"4\" href=\"" + uri(100) + "\"/>";
  const auto r = prueba::importar(prueba::doc(cuerpo));
  ASSERT_EQ(r.nodos.size(), 4u);
  EXPECT_EQ(r.imagenes_invalidas, 0u);
  const auto* una = como<NodoSvg::Imagen>(r.nodos[0]).rgba.get();
  EXPECT_EQ(como<NodoSvg::Imagen>(r.nodos[1]).rgba.get(), una);
  EXPECT_EQ(como<NodoSvg::Imagen>(r.nodos[2]).rgba.get(), una);
  EXPECT_NE(como<NodoSvg::Imagen>(r.nodos[3]).rgba.get(), una);
  EXPECT_EQ((*como<NodoSvg::Imagen>(r.nodos[3]).rgba)[0], 100);
}

// An feImage becomes a picture the document filter carries, drawn at the canvas's resolution
// over the pixels of its subregion; what it cannot draw is named.
TEST(ImportarSvg, FeImageIsAPictureOfItsSubregionsPixels) {
  {
    // Under a scale of 2 the 10 × 5 subregion at (1, 2) covers 20 × 10 canvas pixels.
    const auto s = importar(doc(R"~(<defs><rect id="r" width="4" height="4" fill="#ff0000"/></defs>)~"
                                R"~(<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="30" height="30"><feImage href="#r" x="1" y="2" width="10" height="5"/></filter>)~"
                                R"~(<g transform="scale(2)" filter="url(#f)"><rect width="3" height="3"/></g>)~"));
    ASSERT_TRUE(efecto(s).filtro);
    const auto& p = efecto(s).filtro->primitivas.at(0);
    const auto* im = std::get_if<filtro::Clase::Imagen>(&p.clase);
    ASSERT_TRUE(im);
    const auto png = platform::codecs::decode(im->png);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 20u);
    EXPECT_EQ(png->height, 10u);
    // The red square at the subregion's corner: its first 8 × 8 pixels.
    EXPECT_EQ(png->pixels[(7 * 20 + 7) * 4], 255);
    EXPECT_EQ(png->pixels[(7 * 20 + 7) * 4 + 3], 255);
    EXPECT_EQ(png->pixels[(8 * 20 + 8) * 4 + 3], 0);
    EXPECT_EQ(p.subregion, (filtro::Rectangulo{1, 2, 10, 5}));
    EXPECT_TRUE(s.no_dibujados.empty());
  }
  {
    // A PNG that declares 100000 × 100000 pixels is not decoded, and is named.
    const std::string cabecera = "iVBORw0KGgoAAAANSUhEUgABhqAAAYagCAYAAAA=";
    const auto s = importar(doc(R"~(<defs><image id="i" width="4" height="4" href="data:image/png;base64,)~" + cabecera + R"~("/></defs>)~"
                                R"~(<filter id="f"><feImage href="#i"/></filter><g filter="url(#f)"><rect width="3" height="3"/></g>)~"));
    EXPECT_EQ(s.no_dibujados.count("feImage: imagen ilegible"), 1u);
  }
}

// The pictures of one filter go out in its text, which the parser must read back (32 MiB): past
// kMaxBytesImagenesFiltro of PNG the filter is kept raw, and named.
TEST(ImportarSvg, FeImagePicturesPastTheFiltersBytesAreNotApplied) {
  // Noise does not compress: 1600² pixels make some 9 MB of PNG, twice over 16 MiB.
  std::vector<std::uint8_t> rgba(std::size_t{1600} * 1600 * 4);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    rgba[i] = (i % 4 == 3) ? 255 : std::uint8_t(x >> 24);
  }
  const auto png = platform::codecs::encode_png(rgba, 1600, 1600);
  ASSERT_TRUE(png);
  static constexpr char kAbc[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (std::size_t i = 0; i < png->size(); i += 3) {
    std::uint32_t v = std::uint32_t((*png)[i]) << 16;
    if (i + 1 < png->size()) v |= std::uint32_t((*png)[i + 1]) << 8;
    if (i + 2 < png->size()) v |= (*png)[i + 2];
    b64 += kAbc[v >> 18];
    b64 += kAbc[(v >> 12) & 63];
    b64 += i + 1 < png->size() ? kAbc[(v >> 6) & 63] : '=';
    b64 += i + 2 < png->size() ? kAbc[v & 63] : '=';
  }
  const auto s = importar(doc(R"~(<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="3200" height="1600">)~"
                              R"~(<feImage preserveAspectRatio="none" width="1600" height="1600" href="data:image/png;base64,)~" + b64 +
                                  R"~("/><feImage preserveAspectRatio="none" x="1600" width="1600" height="1600" href="data:image/png;base64,)~" +
                                  b64 + R"~("/><feMerge><feMergeNode in="result1"/><feMergeNode/></feMerge></filter>)~"
                                        R"~(<g filter="url(#f)"><rect width="3" height="3"/></g>)~",
                              R"~(width="3200" height="1600")~"));
  EXPECT_EQ(s.filtros_sin_aplicar, 1u);
  EXPECT_EQ(s.no_dibujados.count("feImage (más de 16777216 bytes en un filtro)"), 1u);
}
