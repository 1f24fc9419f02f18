#include "foreign_svg/exportar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "comun.hpp"
#include "exportar_interno.hpp"
#include "foreign_svg_filtros/aplicar.hpp"
#include "foreign_svg_filtros/emisor.hpp"
#include "platform/numeric.hpp"

using namespace foreign_svg;
using namespace morvex_core;
using prueba::importar;
namespace fm = morvex_core::filtro;

namespace {

constexpr std::string_view kCabecera =
    R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="100" height="50" viewBox="0 0 100 50">)~"
    "\n";

std::vector<ComandoPath> triangulo() {
  return {ComandoPath::MoverA{0, 0}, ComandoPath::LineaA{10, 0}, ComandoPath::LineaA{10, 10}, ComandoPath::Cerrar{}};
}

ParamsVector relleno(Color c) {
  ParamsVector v;
  v.comandos = triangulo();
  v.relleno = c;
  return v;
}

constexpr std::string_view kD = R"~(d="M 0 0 L 10 0 L 10 10 Z")~";

// The body lines between the svg line and the closing tag.
std::string cuerpo(const std::string& doc) {
  const std::size_t i = doc.find('\n') + 1;
  return doc.substr(i, doc.size() - i - std::string_view("</svg>\n").size());
}

NodoSvg grupo(std::vector<NodoSvg> hijos, std::optional<std::string> nombre = std::nullopt, float opacidad = 1) {
  return NodoSvg::Grupo{std::move(hijos), std::move(nombre), opacidad, {}, {}};
}

NodoSvg efecto(std::vector<OpLocal> efectos, std::optional<fm::Filtro> filtro, std::optional<std::string> crudas,
               NodoSvg hijo, std::array<float, 6> t = {1, 0, 0, 1, 0, 0}) {
  NodoSvg::Efecto e;
  e.efectos = std::move(efectos);
  e.filtro = std::move(filtro);
  e.fuentes_crudas = std::move(crudas);
  e.hijo = std::move(hijo);
  e.transform = t;
  return e;
}

}  // namespace

TEST(ExportarSvg, NumberFormat) {
  struct Caso {
    float v;
    const char* esperado;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (Caso c : {Caso{3, "3"}, {-2, "-2"}, {0.5f, "0.5"}, {1.23456f, "1.2346"}, {0.00001f, "0"}, {-0.00001f, "-0"},
                 {-0.0f, "0"}, {12.5f, "12.5"}, {1e20f, "9223372036854775807"}, {-1e20f, "-9223372036854775808"},
                 {inf, "inf"}, {-inf, "-inf"}, {NAN, "NaN"}})
    EXPECT_EQ(fmt_f(c.v), c.esperado) << c.v;
}

TEST(ExportarSvg, OneFilledShape) {
  const std::vector<ParamsVector> formas = {relleno({255, 0, 0, 255})};
  EXPECT_EQ(exportar_svg(formas, 100, 50),
            std::string(kCabecera) + "  <path " + std::string(kD) + R"~( fill="#ff0000"/>)~" + "\n</svg>\n");
  EXPECT_EQ(exportar_svg({}, 100, 50), std::string(kCabecera) + "</svg>\n");
}

TEST(ExportarSvg, PathData) {
  ParamsVector v;
  v.comandos = {ComandoPath::MoverA{0.5f, -1}, ComandoPath::CurvaA{1, 2, 3.25f, 4, 5, 6}, ComandoPath::Cerrar{},
                ComandoPath::LineaA{1.00001f, 2}};
  v.trazo = Color{0, 0, 0, 255};
  v.ancho_trazo = 1;
  EXPECT_EQ(cuerpo(exportar_svg(std::vector{v}, 100, 50)),
            R"~(  <path d="M 0.5 -1 C 1 2 3.25 4 5 6 Z L 1 2" fill="none" stroke="#000000" stroke-width="1"/>)~" "\n");
  v.comandos.clear();
  EXPECT_EQ(cuerpo(exportar_svg(std::vector{v}, 100, 50)),
            R"~(  <path d="" fill="none" stroke="#000000" stroke-width="1"/>)~" "\n");
}

TEST(ExportarSvg, FillAndStrokeAttributes) {
  struct Caso {
    const char* nombre;
    ParamsVector v;
    std::string atributos;
  };
  ParamsVector sin_relleno;
  sin_relleno.comandos = triangulo();
  sin_relleno.regla = ReglaRelleno::ParImpar;
  ParamsVector par_impar = relleno({1, 2, 3, 128});
  par_impar.regla = ReglaRelleno::ParImpar;
  ParamsVector trazo_sin_ancho = relleno({1, 2, 3, 255});
  trazo_sin_ancho.trazo = Color{9, 9, 9, 255};
  ParamsVector ancho_sin_trazo = relleno({1, 2, 3, 255});
  ancho_sin_trazo.ancho_trazo = 2;
  ParamsVector trazo = sin_relleno;
  trazo.trazo = Color{0xab, 0xcd, 0xef, 0};
  trazo.ancho_trazo = 2.5f;
  ParamsVector estilo = trazo;
  estilo.trazo = Color{0, 0, 0, 255};
  estilo.estilo = EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {4, 2.5f}};
  ParamsVector desfase = estilo;
  desfase.estilo->desfase = -1.25f;
  ParamsVector estilo_por_defecto = estilo;
  estilo_por_defecto.estilo = EstiloTrazo{};
  const std::vector<Caso> casos = {
      {"no fill, even-odd rule unwritten", sin_relleno, R"~( fill="none")~"},
      {"alpha and rule", par_impar, R"~( fill="#010203" fill-opacity="0.5020" fill-rule="evenodd")~"},
      {"stroke colour, width 0", trazo_sin_ancho, R"~( fill="#010203")~"},
      {"width, no stroke colour", ancho_sin_trazo, R"~( fill="#010203")~"},
      {"stroke with alpha", trazo, R"~( fill="none" stroke="#abcdef" stroke-opacity="0.0000" stroke-width="2.5")~"},
      {"stroke style", estilo,
       R"~( fill="none" stroke="#000000" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="bevel" stroke-dasharray="4 2.5")~"},
      {"dash offset", desfase,
       R"~( fill="none" stroke="#000000" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="bevel" stroke-dasharray="4 2.5" stroke-dashoffset="-1.25")~"},
      {"default stroke style", estilo_por_defecto, R"~( fill="none" stroke="#000000" stroke-width="2.5")~"},
  };
  for (const auto& c : casos)
    EXPECT_EQ(cuerpo(exportar_svg(std::vector{c.v}, 100, 50)), "  <path " + std::string(kD) + c.atributos + "/>\n")
        << c.nombre;
}

TEST(ExportarSvg, GradientsAreNumberedByTheirPath) {
  ParamsVector lineal = relleno({1, 1, 1, 255});
  lineal.gradiente = Gradiente::Lineal{0, 0.5f, 10, 20, {{0, {255, 0, 0, 255}}, {1, {0, 0, 255, 128}}}};
  lineal.regla = ReglaRelleno::ParImpar;
  ParamsVector radial = relleno({1, 1, 1, 255});
  radial.gradiente = Gradiente::Radial{5, 6, 7, {{0.25f, {0, 0, 0, 255}}}};
  ParamsVector afin = relleno({1, 1, 1, 255});
  afin.gradiente = Gradiente::RadialAfin{0, 0, 10, {2, 0.5f, -0.5f, 1, 30, 65}, {}};
  const std::vector<ParamsVector> formas = {relleno({0, 0, 0, 255}), lineal, radial, afin};
  const std::string esperado = std::string(kCabecera) +
                               "  <defs>\n"
                               R"~(    <linearGradient id="g1" gradientUnits="userSpaceOnUse" x1="0" y1="0.5" x2="10" y2="20">)~" "\n"
                               R"~(      <stop offset="0" stop-color="#ff0000"/>)~" "\n"
                               R"~(      <stop offset="1" stop-color="#0000ff" stop-opacity="0.5020"/>)~" "\n"
                               "    </linearGradient>\n"
                               R"~(    <radialGradient id="g2" gradientUnits="userSpaceOnUse" cx="5" cy="6" r="7">)~" "\n"
                               R"~(      <stop offset="0.25" stop-color="#000000"/>)~" "\n"
                               "    </radialGradient>\n"
                               R"~(    <radialGradient id="g3" gradientUnits="userSpaceOnUse" cx="0" cy="0" r="10" gradientTransform="matrix(2 0.5 -0.5 1 30 65)">)~" "\n"
                               "    </radialGradient>\n"
                               "  </defs>\n"
                               "  <path " + std::string(kD) + R"~( fill="#000000"/>)~" "\n"
                               "  <path " + std::string(kD) + R"~( fill="url(#g1)" fill-rule="evenodd"/>)~" "\n"
                               "  <path " + std::string(kD) + R"~( fill="url(#g2)"/>)~" "\n"
                               "  <path " + std::string(kD) + R"~( fill="url(#g3)"/>)~" "\n"
                               "</svg>\n";
  EXPECT_EQ(exportar_svg(formas, 100, 50), esperado);
}

TEST(ExportarSvg, GroupsWithNamesAndOpacities) {
  const std::vector<NodoSvg> nodos = {
      grupo({grupo({NodoSvg::Path{relleno({0, 0, 0, 255})}}, std::nullopt, 0.99995f)}, "a<b&\"c\">", 0.5f)};
  EXPECT_EQ(cuerpo(exportar_svg_arbol(nodos, 100, 50)),
            "  <g id=\"a&lt;b&amp;&quot;c&quot;&gt;\" opacity=\"0.5000\">\n"
            "    <g>\n"
            "      <path " + std::string(kD) + " fill=\"#000000\"/>\n"
            "    </g>\n"
            "  </g>\n");
}

// A group's blend mode as SVG's mix-blend-mode; the editor's modes SVG has no form for, and
// Normal, write nothing.
TEST(ExportarSvg, GroupBlendModes) {
  using morvex_core::ModoFusion;
  auto con_modo = [](ModoFusion m) {
    NodoSvg::Grupo g;
    g.hijos = {NodoSvg::Path{relleno({0, 0, 0, 255})}};
    g.modo = m;
    return cuerpo(exportar_svg_arbol(std::vector<NodoSvg>{g}, 100, 50));
  };
  const std::string dentro = "    <path " + std::string(kD) + " fill=\"#000000\"/>\n  </g>\n";
  EXPECT_EQ(con_modo(ModoFusion::Multiplicar), "  <g style=\"mix-blend-mode:multiply\">\n" + dentro);
  EXPECT_EQ(con_modo(ModoFusion::SobreExpAclarado), "  <g style=\"mix-blend-mode:color-dodge\">\n" + dentro);
  EXPECT_EQ(con_modo(ModoFusion::HslLuminosidad), "  <g style=\"mix-blend-mode:luminosity\">\n" + dentro);
  EXPECT_EQ(con_modo(ModoFusion::Normal), "  <g>\n" + dentro);
  EXPECT_EQ(con_modo(ModoFusion::LuzViva), "  <g>\n" + dentro);
}

// A group's masks as mask elements over the canvas, one wrapper group each inside the group;
// a group whose children blend is isolated, as the editor's groups are; an image is a PNG.
TEST(ExportarSvg, MasksIsolationAndImages) {
  NodoSvg::Imagen im;
  im.ancho = 1, im.alto = 1;
  im.rgba = std::make_shared<std::vector<std::uint8_t>>(std::vector<std::uint8_t>{255, 255, 255, 255});
  im.transform = {2, 0, 0, 2, 3, 4};
  MascaraSvg luz{MascaraSvg::Lectura::Luminancia, {im}};
  MascaraSvg alfa{MascaraSvg::Lectura::Alfa, {NodoSvg::Path{relleno({0, 0, 0, 255})}}};
  NodoSvg::Grupo hijo;
  hijo.hijos = {NodoSvg::Path{relleno({0, 0, 0, 255})}};
  hijo.modo = ModoFusion::Multiplicar;
  NodoSvg::Grupo g;
  g.hijos = {hijo};
  g.mascaras = {luz, alfa};
  const std::string s = exportar_svg_arbol(std::vector<NodoSvg>{g}, 100, 50);
  EXPECT_NE(s.find("    <mask id=\"m0\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"100\" height=\"50\">\n"
                   "      <image width=\"1\" height=\"1\" transform=\"matrix(2 0 0 2 3 4)\" preserveAspectRatio=\"none\" "
                   "xlink:href=\"data:image/png;base64,iVBORw0KGgo"),
            std::string::npos)
      << s;
  EXPECT_NE(s.find("    <mask id=\"m1\" maskUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"100\" height=\"50\" "
                   "mask-type=\"alpha\">\n"
                   "      <path " + std::string(kD) + " fill=\"#000000\"/>\n    </mask>\n"),
            std::string::npos)
      << s;
  EXPECT_EQ(s.substr(s.find("  </defs>\n") + 10, s.size() - s.find("  </defs>\n") - 10 - 7),
            "  <g style=\"isolation:isolate\">\n"
            "    <g mask=\"url(#m0)\">\n"
            "      <g mask=\"url(#m1)\">\n"
            "        <g style=\"mix-blend-mode:multiply\">\n"
            "          <path " + std::string(kD) + " fill=\"#000000\"/>\n"
            "        </g>\n"
            "      </g>\n"
            "    </g>\n"
            "  </g>\n");
  // Read back, the masks are the group's again.
  const SvgImportado b = importar(s);
  ASSERT_EQ(b.nodos.size(), 1u);
  std::size_t mascaras = 0;
  for (const NodoSvg* n = &b.nodos[0]; const auto* h = std::get_if<NodoSvg::Grupo>(n);
       n = h->hijos.empty() ? nullptr : &h->hijos[0])
    mascaras += h->mascaras.size();
  EXPECT_EQ(mascaras, 2u) << s;
}

TEST(ExportarSvg, FilteredGroupsNestOneGroupPerFilter) {
  fm::Filtro f{{0, 0, 10, 10}, {fm::Primitiva{std::nullopt, "", false, fm::Clase::Correr{fm::Entrada::FuenteGrafica{}, 1, 2}}}};
  const std::vector<NodoSvg> nodos = {
      NodoSvg::Path{relleno({0, 0, 0, 255})},
      efecto({OpLocal::Blur{3}}, f, std::nullopt, grupo({NodoSvg::Path{relleno({255, 255, 255, 255})}}, "x"),
             {2, 0, 0, 2, 5, 0}),
  };
  const std::string esperado =
      std::string(kCabecera) +
      "  <defs>\n"
      R"~(    <filter id="f1" filterUnits="userSpaceOnUse" x="0" y="0" width="100" height="50">)~" "\n"
      R"~(      <feGaussianBlur stdDeviation="1.5" color-interpolation-filters="sRGB"/>)~" "\n"
      "    </filter>\n"
      // The document filter in canvas units: the group's scale of 2 and shift of 5 applied.
      R"~(    <filter id="f2" filterUnits="userSpaceOnUse" x="5" y="0" width="20" height="20"><feOffset in="SourceGraphic" color-interpolation-filters="sRGB" dx="2" dy="4"/></filter>)~" "\n"
      "  </defs>\n"
      "  <path " + std::string(kD) + " fill=\"#000000\"/>\n"
      "  <g filter=\"url(#f1)\">\n"
      "    <g filter=\"url(#f2)\">\n"
      "      <g id=\"x\">\n"
      "        <path " + std::string(kD) + " fill=\"#ffffff\"/>\n"
      "      </g>\n"
      "    </g>\n"
      "  </g>\n"
      "</svg>\n";
  EXPECT_EQ(exportar_svg_arbol(nodos, 100, 50), esperado);
}

TEST(ExportarSvg, AdjustmentsWithoutSvgFormGetNoWrapper) {
  // A reference to a filter that is not there would hide the group; its number is still used.
  const std::vector<NodoSvg> nodos = {efecto({OpLocal::Niveles{0, 1, 2}, OpLocal::EspejarH{}, OpLocal::Blur{2}},
                                             std::nullopt, std::nullopt, NodoSvg::Path{relleno({0, 0, 0, 255})})};
  const std::string doc = exportar_svg_arbol(nodos, 100, 50);
  EXPECT_EQ(cuerpo(doc).substr(cuerpo(doc).find("  <g")),
            "  <g filter=\"url(#f2)\">\n    <path " + std::string(kD) + " fill=\"#000000\"/>\n  </g>\n");
  EXPECT_EQ(doc.find("url(#f0)"), std::string::npos);
  const std::vector<NodoSvg> solo = {efecto({OpLocal::Curvas{}}, std::nullopt, std::nullopt, grupo({NodoSvg::Path{relleno({0, 0, 0, 255})}}))};
  EXPECT_EQ(exportar_svg_arbol(solo, 100, 50),
            std::string(kCabecera) + "  <g>\n    <path " + std::string(kD) + " fill=\"#000000\"/>\n  </g>\n</svg>\n");
}

TEST(ExportarSvg, RawSourcesAreRenumbered) {
  const std::string crudas =
      R"~(<filter id='viejo' x="0"><feImage href="a.png"/></filter>)~"
      R"~(<filter id="otro"><feImage/></filter>)~"
      R"~(<filter><feFlood/></filter>)~"
      R"~(<filter id="sin-cierre"><feImage/>)~";
  const std::vector<NodoSvg> nodos = {efecto({}, std::nullopt, crudas, NodoSvg::Path{relleno({0, 0, 0, 255})})};
  const std::string doc = exportar_svg_arbol(nodos, 100, 50);
  EXPECT_EQ(doc, std::string(kCabecera) +
                     "  <defs>\n"
                     R"~(    <filter id="f0" x="0"><feImage href="a.png"/></filter>)~" "\n"
                     R"~(    <filter id="f1"><feImage/></filter>)~" "\n"
                     R"~(    <filter><feFlood/></filter>)~" "\n"
                     "  </defs>\n"
                     "  <g filter=\"url(#f0)\">\n"
                     "    <g filter=\"url(#f1)\">\n"
                     "      <g filter=\"url(#f2)\">\n"
                     "        <path " + std::string(kD) + " fill=\"#000000\"/>\n"
                     "      </g>\n"
                     "    </g>\n"
                     "  </g>\n"
                     "</svg>\n");
}

TEST(FiltroSvg, LocalAdjustmentsWithAStandardForm) {
  auto filtro = [](std::string_view primitiva) {
    return "    <filter id=\"f7\" filterUnits=\"userSpaceOnUse\" x=\"0\" y=\"0\" width=\"30\" height=\"20\">\n      " +
           std::string(primitiva) + "\n    </filter>\n";
  };
  auto rgb = [](std::string_view slope, std::string_view intercept) {
    std::string s = R"~(<feComponentTransfer color-interpolation-filters="sRGB">)~";
    for (const char* c : {"R", "G", "B"})
      s += "<feFunc" + std::string(c) + R"( type="linear" slope=")" + std::string(slope) + R"(" intercept=")" +
           std::string(intercept) + R"~("/>)~";
    return s + "</feComponentTransfer>";
  };
  struct Caso {
    OpLocal op;
    std::string texto;
  };
  const std::vector<Caso> casos = {
      {OpLocal::Blur{3}, filtro(R"~(<feGaussianBlur stdDeviation="1.5" color-interpolation-filters="sRGB"/>)~")},
      {OpLocal::Saturacion{0.5f}, filtro(R"~(<feColorMatrix type="saturate" values="0.5" color-interpolation-filters="sRGB"/>)~")},
      {OpLocal::Tonalidad{-30}, filtro(R"~(<feColorMatrix type="hueRotate" values="-30" color-interpolation-filters="sRGB"/>)~")},
      {OpLocal::Invertir{}, filtro(rgb("-1", "1"))},
      {OpLocal::Brillo{0.25f}, filtro(rgb("1", "0.25"))},
      {OpLocal::Contraste{1.5f}, filtro(rgb("1.5", "-0.25"))},
      {OpLocal::Opacidad{0.5f},
       filtro(R"~(<feComponentTransfer color-interpolation-filters="sRGB"><feFuncA type="linear" slope="0.5" intercept="0"/></feComponentTransfer>)~")},
      {OpLocal::Niveles{0, 1, 1}, ""},
      {OpLocal::EspejarH{}, ""},
      {OpLocal::EspejarV{}, ""},
      {OpLocal::Curvas{}, ""},
  };
  for (const auto& c : casos) EXPECT_EQ(filtro_svg(c.op, 7, 30, 20), c.texto) << c.op.index();
}

// The standard forms must do to opaque pixels what the adjustments do.
TEST(FiltroSvg, StandardFormsActLikeTheAdjustments) {
  struct Caso {
    OpLocal op;
    std::array<std::uint8_t, 4> entrada, salida;
  };
  const std::vector<Caso> casos = {
      {OpLocal::Invertir{}, {10, 200, 30, 255}, {245, 55, 225, 255}},
      {OpLocal::Brillo{0.2f}, {0, 100, 250, 255}, {51, 151, 255, 255}},
      {OpLocal::Contraste{0}, {3, 100, 254, 255}, {128, 128, 128, 255}},
      {OpLocal::Opacidad{0.5f}, {10, 20, 30, 255}, {10, 20, 30, 128}},
      {OpLocal::Tonalidad{360}, {200, 40, 90, 255}, {200, 40, 90, 255}},
  };
  for (const auto& c : casos) {
    auto p = platform::pixmap::Pixmap::try_create(2, 2).value();
    p.fill(platform::pixmap::Color::from_rgba8(c.entrada[0], c.entrada[1], c.entrada[2], c.entrada[3]));
    const std::string texto = filtro_svg(c.op, 0, 2, 2);
    ASSERT_TRUE(foreign_svg_filtros::aplicar_fragmento_en_capa(texto, {0, 0, 2, 2}, {0, 0, 2, 2}, {}, p)) << texto;
    auto px = p.pixel(1, 1);
    // Back to straight colour for the comparison.
    if (px[3] != 255)
      for (int k = 0; k < 3; ++k) px[k] = std::uint8_t(std::lround(px[k] * 255.0 / px[3]));
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(px[k], c.salida[k], 1) << c.op.index() << " channel " << k;
  }
}

// ---------------------------------------------------------------------------------------------
// Import, export, import again.

namespace {

void cerca(float a, float b, const std::string& que) {
  EXPECT_NEAR(a, b, 1e-3 * std::max(1.0f, std::fabs(a))) << que;
}

void comparar_forma(const ParamsVector& a, const ParamsVector& b, const std::string& que) {
  ASSERT_EQ(a.comandos.size(), b.comandos.size()) << que;
  for (std::size_t i = 0; i < a.comandos.size(); ++i) {
    ASSERT_EQ(a.comandos[i].index(), b.comandos[i].index()) << que << " command " << i;
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          const T& y = std::get<T>(b.comandos[i]);
          if constexpr (std::is_same_v<T, ComandoPath::CurvaA>) {
            for (auto [p, q] : {std::pair{x.x1, y.x1}, {x.y1, y.y1}, {x.x2, y.x2}, {x.y2, y.y2}, {x.x, y.x}, {x.y, y.y}})
              cerca(p, q, que);
          } else if constexpr (!std::is_same_v<T, ComandoPath::Cerrar>) {
            cerca(x.x, y.x, que);
            cerca(x.y, y.y, que);
          }
        },
        a.comandos[i]);
  }
  EXPECT_EQ(a.regla, b.regla) << que;
  EXPECT_EQ(a.trazo, b.trazo) << que;
  cerca(a.ancho_trazo, b.ancho_trazo, que);
  EXPECT_EQ(a.estilo, b.estilo) << que;
  ASSERT_EQ(a.gradiente.has_value(), b.gradiente.has_value()) << que;
  if (!a.gradiente) {
    EXPECT_EQ(a.relleno, b.relleno) << que;
    return;
  }
  // With a gradient the fill colour is only its stops' mean; the paint's opacity lives in the stops.
  ASSERT_TRUE(a.relleno && b.relleno);
  for (int k = 0; k < 3; ++k) EXPECT_EQ((*a.relleno)[k], (*b.relleno)[k]) << que;
  ASSERT_EQ(a.gradiente->index(), b.gradiente->index()) << que;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(*b.gradiente);
        ASSERT_EQ(x.paradas.size(), y.paradas.size()) << que;
        for (std::size_t i = 0; i < x.paradas.size(); ++i) {
          cerca(x.paradas[i].offset, y.paradas[i].offset, que);
          EXPECT_EQ(x.paradas[i].color, y.paradas[i].color) << que;
        }
        if constexpr (std::is_same_v<T, Gradiente::Lineal>) {
          for (auto [p, q] : {std::pair{x.x0, y.x0}, {x.y0, y.y0}, {x.x1, y.x1}, {x.y1, y.y1}}) cerca(p, q, que);
        } else if constexpr (std::is_same_v<T, Gradiente::General>) {
          EXPECT_EQ(x.radial, y.radial) << que;
          EXPECT_EQ(x.extension, y.extension) << que;
          for (auto [p, q] : {std::pair{x.x0, y.x0}, {x.y0, y.y0}, {x.x1, y.x1}, {x.y1, y.y1}, {x.radio, y.radio}})
            cerca(p, q, que);
          for (int k = 0; k < 6; ++k) cerca(x.matriz[k], y.matriz[k], que);
        } else {
          cerca(x.cx, y.cx, que);
          cerca(x.cy, y.cy, que);
          cerca(x.radio, y.radio, que);
          if constexpr (std::is_same_v<T, Gradiente::RadialAfin>)
            for (int k = 0; k < 6; ++k) cerca(x.matriz[k], y.matriz[k], que);
        }
      },
      *a.gradiente);
}

// What the tree says besides its shapes, one line per item: named or translucent groups, and
// every filter of every filtered group in canvas units. A group only wraps its filters when
// written, so wrapper groups without name or opacity are left out and nested filtered groups
// read as one.
void resumir(std::span<const NodoSvg> nodos, std::vector<std::string>& out) {
  for (const auto& n : nodos) {
    if (const auto* g = std::get_if<NodoSvg::Grupo>(&n)) {
      if (g->nombre || g->opacidad != 1.0f)
        out.push_back("grupo " + g->nombre.value_or("-") + " " + platform::numeric::fijo(g->opacidad, 4));
      resumir(g->hijos, out);
    } else if (const auto* e = std::get_if<NodoSvg::Efecto>(&n)) {
      for (const auto& op : e->efectos) {
        const auto* b = std::get_if<OpLocal::Blur>(&op);
        out.push_back("efecto " + std::to_string(op.index()) + (b ? " " + platform::numeric::fijo(b->valor, 3) : ""));
      }
      if (e->filtro)
        out.push_back(foreign_svg_filtros::emisor::emitir_filtro(e->filtro->transformado(e->transform), "id"));
      if (e->fuentes_crudas) {
        std::string s = *e->fuentes_crudas;
        const auto id = id_de_filtro(s);
        out.push_back("crudo " + s.erase(s.find(*id), id->size()));
      }
      resumir(std::span(&*e->hijo, 1), out);
    } else {
      out.push_back("path");
    }
  }
}

}  // namespace

TEST(ExportarSvg, ImportExportImportKeepsShapesStylesAndFilters) {
  const std::string original = prueba::doc(R"~(
  <defs>
    <linearGradient id="lin" x1="10" y1="0" x2="40" y2="0" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#ff0000"/><stop offset="0.5" stop-color="#ffff00" stop-opacity="0.6"/>
      <stop offset="1" stop-color="#0000ff"/>
    </linearGradient>
    <radialGradient id="elipse" cx="0" cy="0" r="10" gradientUnits="userSpaceOnUse"
                    gradientTransform="translate(30 65) scale(2 1) rotate(20)">
      <stop offset="0" stop-color="#ffe000"/><stop offset="1" stop-color="#2040a0"/>
    </radialGradient>
    <radialGradient id="rad" cx="75" cy="20" r="16" gradientUnits="userSpaceOnUse">
      <stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#800000"/>
    </radialGradient>
    <filter id="suave" color-interpolation-filters="sRGB" x="-1" y="-1" width="3" height="3"><feGaussianBlur stdDeviation="1.5"/></filter>
    <filter id="sombra" x="-5" y="-5" width="60" height="60" filterUnits="userSpaceOnUse">
      <feOffset in="SourceAlpha" dx="2" dy="3" result="o"/><feGaussianBlur in="o" stdDeviation="2 1"/>
      <feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>
    </filter>
    <filter id="foto" filterUnits="userSpaceOnUse" width="5000" height="5000"><feImage href="data:image/png;base64,iVBORw0KGgo="/><feBlend in2="SourceGraphic" mode="multiply"/></filter>
  </defs>
  <path d="M10 40 A20 20 0 0 1 50 40 A10 15 30 1 0 80 50 Z" fill="#3070b0" stroke="#000000" stroke-width="1.5"/>
  <path d="M10 70 q10 -20 20 0 t20 0" fill="none" stroke="#b03030" stroke-width="2" stroke-linecap="round" stroke-dasharray="3 1"/>
  <polygon points="44,36 70,40 60,60 40,56" fill="#e0a010" fill-opacity="0.5" fill-rule="evenodd"/>
  <rect x="5" y="5" width="45" height="30" fill="url(#lin)" fill-opacity="0.5"/>
  <rect x="5" y="45" width="50" height="40" fill="url(#elipse)"/>
  <g transform="rotate(15 75 20)"><rect x="58" y="4" width="34" height="32" fill="url(#rad)"/></g>
  <g id="capa &amp; media" opacity="0.5" transform="translate(3 4) scale(1.5)">
    <circle cx="20" cy="20" r="8" fill="#008000"/>
    <g id="borroso" filter="url(#suave)"><rect x="2" y="2" width="10" height="10" fill="#123456"/></g>
  </g>
  <g id="sombreado" filter="url(#sombra)" transform="matrix(0.8 0.3 -0.2 0.9 35 5)">
    <path d="M0 0 L16 0 L8 12 Z" fill="#40a020" stroke="#104000" stroke-width="0.8" stroke-linejoin="round"/>
  </g>
  <g id="con-imagen" filter="url(#foto)"><rect x="60" y="60" width="20" height="20" fill="#ff00ff"/></g>
)~", R"~(width="100" height="90")~");
  const SvgImportado a = importar(original);
  ASSERT_EQ(a.filtros_nativos, 1u);
  ASSERT_EQ(a.filtros_crudos, 1u);
  const std::string exportado = exportar_svg_arbol(a.nodos, a.ancho, a.alto);
  const SvgImportado b = importar(exportado);

  EXPECT_EQ(b.ancho, a.ancho);
  EXPECT_EQ(b.alto, a.alto);
  EXPECT_EQ(b.degradados_aproximados, 0u);
  EXPECT_EQ(b.filtros_nativos, a.filtros_nativos);
  EXPECT_EQ(b.filtros_crudos, a.filtros_crudos);
  EXPECT_EQ(b.filtros_descartados, 0u);
  // The skewed triangle's stroke is the outline of its deformed pen, a shape of its own.
  ASSERT_EQ(a.vectores.size(), 11u);
  ASSERT_EQ(b.vectores.size(), a.vectores.size()) << exportado;
  for (std::size_t i = 0; i < a.vectores.size(); ++i)
    comparar_forma(a.vectores[i], b.vectores[i], "shape " + std::to_string(i) + "\n" + exportado);

  std::vector<std::string> ra, rb;
  resumir(a.nodos, ra);
  resumir(b.nodos, rb);
  EXPECT_EQ(rb, ra) << exportado;
}

// Names are written unescaped and raw sources are cut from the plain text (comments too): a
// filter text that is not well-formed would make the whole file unreadable, so it is left out
// and nothing refers to it.
TEST(ExportarSvg, FiltersThatWouldBreakTheFileAreLeftOut) {
  const std::vector<std::string> cuerpos = {
      R"~(<filter id="a" filterUnits="userSpaceOnUse" width="5000" height="5000"><feImage href="data:image/png;base64,iVBORw0KGgo="/></filter>)~"
      R"~(<g filter="url(#a)"><rect width="5" height="5"/></g>)~"
      R"~(<!-- <filter id="a"></g></filter> -->)~",
      R"~(<filter id="a"><feFlood result="x&amp;y"/><feOffset in="x&amp;y"/></filter>)~"
      R"~(<g filter="url(#a)"><rect width="5" height="5"/></g>)~",
      R"~(<filter id="a"><feFlood result="&quot;"/></filter><g filter="url(#a)"><rect width="5" height="5"/></g>)~",
  };
  for (const auto& c : cuerpos) {
    const SvgImportado a = importar(prueba::doc(c, R"~(width="10" height="10")~"));
    ASSERT_EQ(a.vectores.size(), 1u) << c;
    const std::string exportado = exportar_svg_arbol(a.nodos, a.ancho, a.alto);
    EXPECT_EQ(exportado.find("<g filter"), std::string::npos) << exportado;
    const SvgImportado b = importar(exportado);
    ASSERT_EQ(b.vectores.size(), 1u) << exportado;
    comparar_forma(a.vectores[0], b.vectores[0], exportado);
  }
}

// What the paint model holds beyond colours is written so that reading it back gives it again.
TEST(ExportarSvg, GeneralGradientsStrokeGradientsAndPatternsComeBack) {
  const std::string original = prueba::doc(R"~(
  <radialGradient id="r" cx="0.5" cy="0.5" r="0.4" fx="0.3" fy="0.4" spreadMethod="reflect">
    <stop offset="0" stop-color="#ffffff"/><stop offset="1" stop-color="#204080"/>
  </radialGradient>
  <linearGradient id="l" gradientUnits="userSpaceOnUse" x2="10" spreadMethod="repeat">
    <stop offset="0" stop-color="#ff0000"/><stop offset="1" stop-color="#0000ff" stop-opacity="0.5"/>
  </linearGradient>
  <pattern id="p" patternUnits="userSpaceOnUse" width="6" height="4" patternTransform="rotate(20)">
    <rect width="3" height="2" fill="url(#l)"/><circle cx="4" cy="3" r="1" fill="#00a000" fill-opacity="0.5"/>
  </pattern>
  <rect x="5" y="5" width="40" height="20" fill="url(#r)" stroke="url(#l)" stroke-width="3"/>
  <ellipse cx="60" cy="50" rx="25" ry="15" fill="url(#p)" stroke="url(#p)" stroke-width="4" transform="rotate(10)"/>
)~", R"~(width="100" height="90")~");
  const SvgImportado a = importar(original);
  const std::string exportado = exportar_svg_arbol(a.nodos, a.ancho, a.alto);
  const SvgImportado b = importar(exportado);
  ASSERT_EQ(a.vectores.size(), 2u);
  ASSERT_EQ(b.vectores.size(), 2u) << exportado;
  auto cerca_matriz = [](const std::array<float, 6>& x, const std::array<float, 6>& y) {
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(x[k], y[k], 2e-3) << k;
  };
  const auto& ga = std::get<Gradiente::General>(*a.vectores[0].gradiente);
  const auto& gb = std::get<Gradiente::General>(*b.vectores[0].gradiente);
  EXPECT_EQ(std::tuple(ga.radial, ga.extension), std::tuple(gb.radial, gb.extension));
  cerca_matriz(ga.matriz, gb.matriz);
  ASSERT_TRUE(b.vectores[0].gradiente_trazo) << exportado;
  EXPECT_EQ(std::get<Gradiente::General>(*b.vectores[0].gradiente_trazo).extension,
            morvex_core::ExtensionGradiente::Repetir);
  for (auto campo : {&ParamsVector::motivo, &ParamsVector::motivo_trazo}) {
    const auto& ma = a.vectores[1].*campo;
    const auto& mb = b.vectores[1].*campo;
    ASSERT_TRUE(ma && mb) << exportado;
    EXPECT_NEAR(ma->ancho, mb->ancho, 1e-4);
    EXPECT_NEAR(ma->alto, mb->alto, 1e-4);
    cerca_matriz(ma->matriz, mb->matriz);
    ASSERT_EQ(ma->contenido.size(), mb->contenido.size());
    EXPECT_TRUE(mb->contenido[0].gradiente) << "a gradient inside the tile";
    EXPECT_EQ(ma->contenido[1].relleno, mb->contenido[1].relleno);
  }
  EXPECT_EQ(b.motivos_descartados, 0u);
  EXPECT_EQ(b.degradados_aproximados, 0u);
}
