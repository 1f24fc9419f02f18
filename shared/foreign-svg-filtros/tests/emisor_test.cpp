#include "foreign_svg_filtros/emisor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foreign_svg_filtros/aplicar.hpp"
#include "descripcion.hpp"

using namespace foreign_svg_filtros;
using namespace morvex_core::filtro;
namespace fl = platform::svg::filter;

namespace {

const Entrada kAlfa = Entrada::FuenteAlfa{};

constexpr std::string_view kSrgb = R"( color-interpolation-filters="sRGB")";

std::string con_srgb(std::string_view antes, std::string_view despues) {
  return std::string(antes) + std::string(kSrgb) + std::string(despues);
}

struct CasoPrimitiva {
  const char* nombre;
  Primitiva p;
  std::string esperado;
};

std::vector<CasoPrimitiva> casos_primitiva() {
  using T = Transferencia;
  Primitiva con_todo = prim(Clase::Correr{res("a"), -1.5f, 2});
  con_todo.subregion = Rectangulo{1, 2.25f, 30, 0.125f};
  con_todo.resultado = "b";
  con_todo.lineal = true;
  return {
      {"blur", prim(Clase::Desenfoque{kFuente, 2.5f, 2.5f}),
       con_srgb(R"(<feGaussianBlur in="SourceGraphic")", R"( stdDeviation="2.5 2.5"/>)")},
      {"common attributes in order, after the input", con_todo,
       R"(<feOffset in="a" x="1" y="2.25" width="30" height="0.125" result="b" color-interpolation-filters="linearRGB" dx="-1.5" dy="2"/>)"},
      {"flood", prim(Clase::Inundar{{255, 0, 16, 128}}),
       con_srgb("<feFlood", R"( flood-color="#ff0010" flood-opacity="0.501961"/>)")},
      {"tile", prim(Clase::Embaldosar{kAlfa}), con_srgb(R"(<feTile in="SourceAlpha")", "/>")},
      {"merge", prim(Clase::Apilar{{kFuente, res("x"), kAlfa}}),
       con_srgb("<feMerge",
                R"(><feMergeNode in="SourceGraphic"/><feMergeNode in="x"/><feMergeNode in="SourceAlpha"/></feMerge>)")},
      {"empty merge", prim(Clase::Apilar{}), con_srgb("<feMerge", "></feMerge>")},
      {"blend", prim(Clase::Mezclar{kFuente, res("b"), Mezcla::SubExposicion}),
       con_srgb(R"(<feBlend in="SourceGraphic" in2="b")", R"( mode="color-burn"/>)")},
      {"blend darken", prim(Clase::Mezclar{kFuente, kAlfa, Mezcla::Oscurecer}),
       con_srgb(R"(<feBlend in="SourceGraphic" in2="SourceAlpha")", R"( mode="darken"/>)")},
      {"composite", prim(Clase::Componer{kFuente, kAlfa, Composicion::Encima{}}),
       con_srgb(R"(<feComposite in="SourceGraphic" in2="SourceAlpha")", R"( operator="atop"/>)")},
      {"arithmetic", prim(Clase::Componer{kFuente, kAlfa, Composicion::Aritmetica{0, 1, -1, 0.5f}}),
       con_srgb(R"(<feComposite in="SourceGraphic" in2="SourceAlpha")",
                R"( operator="arithmetic" k1="0" k2="1" k3="-1" k4="0.5"/>)")},
      {"matrix", prim(Clase::Matriz{kFuente, MatrizColor::Valores{{1, 0, 0.5f}}}),
       con_srgb(R"(<feColorMatrix in="SourceGraphic")", R"( type="matrix" values="1 0 0.5"/>)")},
      {"empty matrix", prim(Clase::Matriz{kFuente, MatrizColor::Valores{}}),
       con_srgb(R"(<feColorMatrix in="SourceGraphic")", R"( type="matrix" values=""/>)")},
      {"saturate", prim(Clase::Matriz{kFuente, MatrizColor::Saturar{0.25f}}),
       con_srgb(R"(<feColorMatrix in="SourceGraphic")", R"( type="saturate" values="0.25"/>)")},
      {"hue rotate", prim(Clase::Matriz{kFuente, MatrizColor::RotarTono{-90}}),
       con_srgb(R"(<feColorMatrix in="SourceGraphic")", R"( type="hueRotate" values="-90"/>)")},
      {"luminance to alpha", prim(Clase::Matriz{kFuente, MatrizColor::LuminanciaAAlfa{}}),
       con_srgb(R"(<feColorMatrix in="SourceGraphic")", R"( type="luminanceToAlpha"/>)")},
      {"transfer, every channel written",
       prim(Clase::Transferir{kFuente, T::Identidad{}, T::Tabla{{0, 1}}, T::Lineal{2, -0.5f}, T::Gamma{1, 2.2f, 0}}),
       con_srgb(R"(<feComponentTransfer in="SourceGraphic")",
                R"(><feFuncR type="identity"/><feFuncG type="table" tableValues="0 1"/><feFuncB type="linear" slope="2" intercept="-0.5"/><feFuncA type="gamma" amplitude="1" exponent="2.2" offset="0"/></feComponentTransfer>)")},
      {"discrete", prim(Clase::Transferir{kFuente, T::Discreta{{0.5f}}, T::Identidad{}, T::Identidad{}, T::Discreta{}}),
       con_srgb(R"(<feComponentTransfer in="SourceGraphic")",
                R"(><feFuncR type="discrete" tableValues="0.5"/><feFuncG type="identity"/><feFuncB type="identity"/><feFuncA type="discrete" tableValues=""/></feComponentTransfer>)")},
      {"erode", prim(Clase::Morfologia{kFuente, false, 1, 2}),
       con_srgb(R"(<feMorphology in="SourceGraphic")", R"( operator="erode" radius="1 2"/>)")},
      {"dilate", prim(Clase::Morfologia{kFuente, true, 3, 3}),
       con_srgb(R"(<feMorphology in="SourceGraphic")", R"( operator="dilate" radius="3 3"/>)")},
      {"convolve", prim(Clase::Convolucion{kFuente, 3, 1, {1, 2, 1}, 4, 0.5f, 1, 0, Borde::Envolver, true}),
       con_srgb(R"(<feConvolveMatrix in="SourceGraphic")",
                R"( order="3 1" kernelMatrix="1 2 1" divisor="4" bias="0.5" targetX="1" targetY="0" edgeMode="wrap" preserveAlpha="true"/>)")},
      {"displace", prim(Clase::Desplazar{kFuente, res("m"), 10, Canal::R, Canal::A}),
       con_srgb(R"(<feDisplacementMap in="SourceGraphic" in2="m")",
                R"( scale="10" xChannelSelector="R" yChannelSelector="A"/>)")},
      {"turbulence without input, signed seed", prim(Clase::Ruido{0.05f, 0.1f, 3, -3, true, false}),
       con_srgb("<feTurbulence",
                R"( baseFrequency="0.05 0.1" numOctaves="3" seed="-3" stitchTiles="stitch" type="turbulence"/>)")},
      {"fractal noise", prim(Clase::Ruido{1, 1, 1, 0, false, true}),
       con_srgb("<feTurbulence",
                R"( baseFrequency="1 1" numOctaves="1" seed="0" stitchTiles="noStitch" type="fractalNoise"/>)")},
      {"diffuse, colour without alpha", prim(Clase::LuzDifusa{kFuente, 2, 0.5f, {10, 20, 30, 0}, Luz::Lejana{45, 30}}),
       con_srgb(R"(<feDiffuseLighting in="SourceGraphic")",
                R"( surfaceScale="2" diffuseConstant="0.5" lighting-color="#0a141e"><feDistantLight azimuth="45" elevation="30"/></feDiffuseLighting>)")},
      {"specular", prim(Clase::LuzEspecular{kAlfa, 1, 2, 20, {255, 255, 255, 255}, Luz::Punto{1, 2, 3}}),
       con_srgb(R"(<feSpecularLighting in="SourceAlpha")",
                R"( surfaceScale="1" specularConstant="2" specularExponent="20" lighting-color="#ffffff"><fePointLight x="1" y="2" z="3"/></feSpecularLighting>)")},
      {"drop shadow", prim(Clase::Sombra{kFuente, 8, 8, 4, 2, {0, 0, 0, 160}}),
       con_srgb(R"(<feDropShadow in="SourceGraphic")",
                R"( dx="8" dy="8" stdDeviation="4 2" flood-color="#000000" flood-opacity="0.627451"/>)")},
  };
}

}  // namespace

TEST(Emisor, NumbersHaveSixDecimalsOfTheExactValue) {
  struct Caso {
    float v;
    const char* esperado;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (Caso c : {Caso{1.0f, "1"}, {0.5f, "0.5"}, {1.0f / 3.0f, "0.333333"}, {1234567.0f, "1234567"},
                 {0.0000001f, "0"}, {-0.0000001f, "-0"}, {-0.0f, "-0"}, {0.0f, "0"}, {10.0f, "10"}, {-250.0f, "-250"},
                 // 0.0000005 is stored just below the tie; 1/128 is exactly a tie and goes to even.
                 {0.0000005f, "0"}, {0.0078125f, "0.007812"}, {0.0234375f, "0.023438"}, {0.1f, "0.1"},
                 {1e20f, "100000002004087734272"}, {inf, "inf"}, {-inf, "-inf"}, {NAN, "NaN"}}) {
    EXPECT_EQ(emisor::n(c.v), c.esperado) << c.v;
  }
}

TEST(Emisor, InputsNameTheSourcesOrTheResultUnescaped) {
  EXPECT_EQ(emisor::entrada(kFuente), "SourceGraphic");
  EXPECT_EQ(emisor::entrada(kAlfa), "SourceAlpha");
  EXPECT_EQ(emisor::entrada(res("a\"<&")), "a\"<&");
}

TEST(Emisor, EachPrimitiveKindIsWrittenByItsTemplate) {
  for (const auto& c : casos_primitiva()) EXPECT_EQ(emisor::emitir_primitiva(c.p), c.esperado) << c.nombre;
}

TEST(Emisor, LightSources) {
  EXPECT_EQ(emisor::emitir_luz(Luz::Foco{1, 2, 3, 4, 5, 6, 7, std::nullopt}),
            R"(<feSpotLight x="1" y="2" z="3" pointsAtX="4" pointsAtY="5" pointsAtZ="6" specularExponent="7"/>)");
  EXPECT_EQ(emisor::emitir_luz(Luz::Foco{0, 0, 10, 0, 0, 0, 1, 30.5f}),
            R"(<feSpotLight x="0" y="0" z="10" pointsAtX="0" pointsAtY="0" pointsAtZ="0" specularExponent="1" limitingConeAngle="30.5"/>)");
}

TEST(Emisor, FilterElement) {
  Filtro f{{0, 0, 100, 50}, {prim(Clase::Desenfoque{kFuente, 2.5f, 2.5f})}};
  EXPECT_EQ(emisor::emitir_filtro(f, "f"),
            R"(<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="100" height="50"><feGaussianBlur in="SourceGraphic" color-interpolation-filters="sRGB" stdDeviation="2.5 2.5"/></filter>)");
  f.primitivas.push_back(prim(Clase::Inundar{{1, 2, 3, 255}}));
  f.region = {-10.5f, 0.25f, 1, 2};
  EXPECT_EQ(emisor::emitir_filtro(f, "f12"),
            R"(<filter id="f12" filterUnits="userSpaceOnUse" x="-10.5" y="0.25" width="1" height="2"><feGaussianBlur in="SourceGraphic" color-interpolation-filters="sRGB" stdDeviation="2.5 2.5"/><feFlood color-interpolation-filters="sRGB" flood-color="#010203" flood-opacity="1"/></filter>)");
  EXPECT_EQ(emisor::emitir_filtro(Filtro{{0, 0, 1, 1}, {}}, "vacio"),
            R"(<filter id="vacio" filterUnits="userSpaceOnUse" x="0" y="0" width="1" height="1"></filter>)");
}

// The text is only useful if the parser reads it back: each template must name the element,
// its attributes and its keywords as the parser knows them.
TEST(Emisor, EveryPrimitiveParsesBackAsItsKind) {
  struct Esperado {
    const char* nombre;
    std::size_t indice;  // in the parser's kind variant
  };
  const std::vector<Esperado> tipos = {
      {"blur", 9},       {"common attributes in order, after the input", 13},
      {"flood", 8},      {"tile", 15},
      {"merge", 11},     {"empty merge", 11},
      {"blend", 0},      {"blend darken", 0},
      {"composite", 3},  {"arithmetic", 3},
      {"matrix", 1},     {"empty matrix", 1},
      {"saturate", 1},   {"hue rotate", 1},
      {"luminance to alpha", 1}, {"transfer, every channel written", 2},
      {"discrete", 2},   {"erode", 12},
      {"dilate", 12},    {"convolve", 4},
      {"displace", 6},   {"turbulence without input, signed seed", 16},
      {"fractal noise", 16}, {"diffuse, colour without alpha", 5},
      {"specular", 14},  {"drop shadow", 7},
  };
  const auto casos = casos_primitiva();
  ASSERT_EQ(casos.size(), tipos.size());
  for (std::size_t i = 0; i < casos.size(); ++i) {
    SCOPED_TRACE(casos[i].nombre);
    // Inputs that name results need a producer first.
    Filtro f{{0, 0, 20, 20},
             {Primitiva{std::nullopt, "a", false, Clase::Inundar{}}, Primitiva{std::nullopt, "b", false, Clase::Inundar{}},
              Primitiva{std::nullopt, "x", false, Clase::Inundar{}}, Primitiva{std::nullopt, "m", false, Clase::Inundar{}},
              casos[i].p}};
    const FiltroParseado p = parsear_fragmento(emisor::emitir_filtro(f, "f"), {0, 0, 20, 20}, 20, 20);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->primitives.size(), 5u);
    const fl::Primitive& ultimo = p->primitives.back();
    EXPECT_EQ(ultimo.kind.index(), tipos[i].indice);
    EXPECT_EQ(ultimo.color_space, casos[i].p.lineal ? fl::ColorSpace::LinearRGB : fl::ColorSpace::SRGB);
  }
}

TEST(Emisor, ParsedValuesAreTheModelsValues) {
  Primitiva sombra = prim(Clase::Sombra{kFuente, 8, -3, 4, 2, {10, 20, 30, 128}});
  Primitiva conv = prim(Clase::Convolucion{kFuente, 3, 1, {1, 2, 1}, 4, 0.5f, 2, 0, Borde::Ninguno, true});
  Primitiva ruido = prim(Clase::Ruido{0.05f, 0.125f, 3, -3, true, true});
  const FiltroParseado p =
      parsear_fragmento(emisor::emitir_filtro(Filtro{{0, 0, 20, 20}, {sombra, conv, ruido}}, "f"), {0, 0, 20, 20}, 20, 20);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->primitives.size(), 3u);
  const auto& s = std::get<fl::DropShadow>(p->primitives[0].kind);
  EXPECT_EQ(s.dx, 8);
  EXPECT_EQ(s.dy, -3);
  EXPECT_EQ(s.std_dev_x, 4);
  EXPECT_EQ(s.std_dev_y, 2);
  EXPECT_EQ(s.color, (platform::svg::Color{10, 20, 30}));
  EXPECT_NEAR(s.opacity, 128.0f / 255.0f, 1e-6);
  const auto& c = std::get<fl::ConvolveMatrix>(p->primitives[1].kind);
  EXPECT_EQ(c.columns, 3u);
  EXPECT_EQ(c.rows, 1u);
  EXPECT_EQ(c.kernel, (std::vector<float>{1, 2, 1}));
  EXPECT_EQ(c.divisor, 4);
  EXPECT_EQ(c.bias, 0.5f);
  EXPECT_EQ(c.target_x, 2u);
  EXPECT_EQ(c.edge_mode, fl::EdgeMode::None);
  EXPECT_TRUE(c.preserve_alpha);
  const auto& t = std::get<fl::Turbulence>(p->primitives[2].kind);
  EXPECT_EQ(t.base_frequency_x, 0.05f);
  EXPECT_EQ(t.base_frequency_y, 0.125f);
  EXPECT_EQ(t.num_octaves, 3u);
  EXPECT_EQ(t.seed, -3);
  EXPECT_TRUE(t.stitch_tiles);
  EXPECT_EQ(t.kind, fl::TurbulenceKind::FractalNoise);
}
