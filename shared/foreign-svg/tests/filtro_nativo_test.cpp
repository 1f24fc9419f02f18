/*
 * Checks how filtro_nativo turns the SVG parser's filter into the model under morvex_core::filtro.
 * Fragments of filter markup go through filtro_de, which wraps them in a whole document and parses
 * it, and the converted primitives are compared with model values written out by hand. Some tests
 * edit or build the parser's Filter directly, to reach states that do not depend on what the
 * parser produces. Pictures take a further path, through a painter callback passed by pointer. The
 * parser's rectangles hold edges while the model's hold origin and size, so one region has
 * different numbers on each side.
 */
#include "foreign_svg/filtro_nativo.hpp"

#include <gtest/gtest.h>

#include "comun.hpp"

using namespace foreign_svg;
namespace mf = morvex_core::filtro;
using mf::Clase;
using mf::Entrada;

namespace {

// The first filter of the one filtered group of a document whose filter element holds `cuerpo`.
platform::svg::filter::Filter filtro_de(std::string_view cuerpo, std::string_view attrs = "") {
  // The region is fixed at (1, 2) with size 50 × 40 in user space, and the tests below rely on
  // those numbers. The last raw string needs the ~ delimiter because its text holds `url(#f)"`,
  // whose `)"` would end a plain R"( literal early.
  const std::string texto = prueba::doc(std::string(R"(<filter id="f" filterUnits="userSpaceOnUse" x="1" y="2" width="50" height="40" )") +
                                        std::string(attrs) + ">" + std::string(cuerpo) +
                                        R"~(</filter><g filter="url(#f)"><rect width="10" height="10"/></g>)~");
  auto t = platform::svg::parse(prueba::bytes(texto));
  // ADD_FAILURE records the failure and lets the function go on to return a value; the ASSERT
  // macros return without one, so they only fit functions returning void.
  if (!t || t->root.children.empty()) {
    ADD_FAILURE() << "no filtered group in " << texto;
    return {};
  }
  // std::get throws if the first child is something other than a group. The filter is returned by
  // value because the parsed tree is local to this function.
  const auto& g = std::get<platform::svg::Group>(t->root.children[0]);
  return g.filters.empty() ? platform::svg::filter::Filter{} : *g.filters[0];
}

// Also the input expected of a first primitive that names none, for both inputs where it takes
// two.
const Entrada kFuente = Entrada::FuenteGrafica{};
const Entrada kAlfa = Entrada::FuenteAlfa{};
// A reference to an earlier primitive by the name in its `result` attribute.
Entrada res(const char* n) { return Entrada::Resultado{n}; }

}  // namespace

// Only the last primitive of a fragment is compared, so the ones before it can be there just to
// supply a named result, such as the flood "a" that the first blend reads.
TEST(FiltroNativo, EachPrimitiveKind) {
  struct Caso {
    // Printed when a check fails, to tell which row of the table it was.
    const char* nombre;
    std::string cuerpo;
    Clase esperada;  // of the last primitive
  };
  using MC = mf::MatrizColor;
  using T = mf::Transferencia;
  // Rows that leave attributes out pin the defaults: no operator on feMorphology means erode, a
  // lone radius or frequency serves both axes, a spot light's exponent is 1, and noise has one
  // octave and seed 0. Opacities end up in the alpha byte: 0.25 × 255 = 63.75 gives 64 for the
  // shadow, and 0.5 × 255 = 127.5 gives 128 for the flood.
  const Caso casos[] = {
      {"blend keeps the SVG order of its modes (darken before lighten)",
       R"(<feFlood result="a"/><feBlend in="SourceAlpha" in2="a" mode="darken"/>)",
       Clase::Mezclar{kAlfa, res("a"), mf::Mezcla::Oscurecer}},
      {"blend lighten", R"(<feBlend in2="SourceGraphic" mode="lighten"/>)",
       Clase::Mezclar{kFuente, kFuente, mf::Mezcla::Aclarar}},
      {"blend color-dodge", R"(<feBlend mode="color-dodge"/>)", Clase::Mezclar{kFuente, kFuente, mf::Mezcla::SobreExposicion}},
      {"blend luminosity", R"(<feBlend mode="luminosity"/>)", Clase::Mezclar{kFuente, kFuente, mf::Mezcla::Luminosidad}},
      {"colour matrix values",
       R"(<feColorMatrix values="1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0 0 0 0.5 0.25"/>)",
       Clase::Matriz{kFuente, MC::Valores{{1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0.5f, 0.25f}}}},
      {"saturate", R"(<feColorMatrix type="saturate" values="0.3"/>)", Clase::Matriz{kFuente, MC::Saturar{0.3f}}},
      {"hue rotate", R"(<feColorMatrix type="hueRotate" values="90"/>)", Clase::Matriz{kFuente, MC::RotarTono{90}}},
      {"luminance to alpha", R"(<feColorMatrix type="luminanceToAlpha"/>)", Clase::Matriz{kFuente, MC::LuminanciaAAlfa{}}},
      {"component transfer, each function",
       R"(<feComponentTransfer><feFuncR type="table" tableValues="0 0.5 1"/><feFuncG type="discrete" tableValues="0 1"/>)"
       R"(<feFuncB type="linear" slope="2" intercept="-0.5"/><feFuncA type="gamma" amplitude="2" exponent="3" offset="0.1"/></feComponentTransfer>)",
       Clase::Transferir{kFuente, T::Tabla{{0, 0.5f, 1}}, T::Discreta{{0, 1}}, T::Lineal{2, -0.5f},
                         T::Gamma{2, 3, 0.1f}}},
      {"component transfer without functions", R"(<feComponentTransfer/>)",
       Clase::Transferir{kFuente, T::Identidad{}, T::Identidad{}, T::Identidad{}, T::Identidad{}}},
      {"composite xor", R"(<feComposite in2="SourceAlpha" operator="xor"/>)",
       Clase::Componer{kFuente, kAlfa, mf::Composicion::Xor{}}},
      {"composite arithmetic", R"(<feComposite operator="arithmetic" k1="1" k2="-2" k3="0.5" k4="3"/>)",
       Clase::Componer{kFuente, kFuente, mf::Composicion::Aritmetica{1, -2, 0.5f, 3}}},
      {"convolve matrix", R"(<feConvolveMatrix order="3 2" kernelMatrix="1 2 3 4 5 6" divisor="7" bias="0.25" targetX="2" targetY="0" edgeMode="wrap" preserveAlpha="true"/>)",
       [] {
         // A lambda called on the spot lets the fields be set by name and still yields the single
         // expression a table row needs.
         Clase::Convolucion c;
         c.entrada = kFuente;
         // order="3 2" is columns, then rows, so the kernel has 3 × 2 = 6 values, kept in the
         // order the file lists them. The target (2, 0) is the last column of the first row,
         // counting from 0.
         c.orden_x = 3;
         c.orden_y = 2;
         c.nucleo = {1, 2, 3, 4, 5, 6};
         c.divisor = 7;
         c.sesgo = 0.25f;
         c.objetivo_x = 2;
         c.objetivo_y = 0;
         c.borde = mf::Borde::Envolver;
         c.preservar_alfa = true;
         return Clase(c);
       }()},
      {"diffuse lighting is opaque whatever the colour",
       R"~(<feDiffuseLighting surfaceScale="2" diffuseConstant="0.5" lighting-color="rgba(10,20,30,0.2)"><feDistantLight azimuth="45" elevation="30"/></feDiffuseLighting>)~",
       Clase::LuzDifusa{kFuente, 2, 0.5f, {10, 20, 30, 255}, mf::Luz::Lejana{45, 30}}},
      {"specular lighting with a point light",
       R"(<feSpecularLighting surfaceScale="3" specularConstant="0.75" specularExponent="20" lighting-color="#0080ff"><fePointLight x="5" y="6" z="7"/></feSpecularLighting>)",
       Clase::LuzEspecular{kFuente, 3, 0.75f, 20, {0, 128, 255, 255}, mf::Luz::Punto{5, 6, 7}}},
      {"spot light without a cone angle",
       R"(<feDiffuseLighting><feSpotLight x="1" y="2" z="3" pointsAtX="4" pointsAtY="5" pointsAtZ="6" specularExponent="8"/></feDiffuseLighting>)",
       Clase::LuzDifusa{kFuente, 1, 1, {255, 255, 255, 255}, mf::Luz::Foco{1, 2, 3, 4, 5, 6, 8, std::nullopt}}},
      {"spot light with a cone angle",
       R"(<feDiffuseLighting><feSpotLight x="1" y="2" z="3" limitingConeAngle="30"/></feDiffuseLighting>)",
       Clase::LuzDifusa{kFuente, 1, 1, {255, 255, 255, 255}, mf::Luz::Foco{1, 2, 3, 0, 0, 0, 1, 30.0f}}},
      {"displacement map", R"(<feDisplacementMap in2="SourceAlpha" scale="12" xChannelSelector="R" yChannelSelector="B"/>)",
       Clase::Desplazar{kFuente, kAlfa, 12, mf::Canal::R, mf::Canal::B}},
      {"drop shadow keeps its numbers, its alpha follows the flood opacity",
       R"(<feDropShadow dx="-3" dy="4.5" stdDeviation="1.5 2.5" flood-color="#102030" flood-opacity="0.25"/>)",
       Clase::Sombra{kFuente, -3, 4.5f, 1.5f, 2.5f, {16, 32, 48, 64}}},
      {"flood at half opacity", R"~(<feFlood flood-color="rgb(255,0,16)" flood-opacity="0.5"/>)~",
       Clase::Inundar{{255, 0, 16, 128}}},
      {"flood at opacity 0", R"~(<feFlood flood-color="rgb(255,0,16)" flood-opacity="0"/>)~", Clase::Inundar{{255, 0, 16, 0}}},
      {"gaussian blur", R"(<feGaussianBlur in="SourceAlpha" stdDeviation="2 3"/>)", Clase::Desenfoque{kAlfa, 2, 3}},
      {"merge of three nodes in order",
       R"(<feFlood result="x"/><feMerge><feMergeNode in="SourceAlpha"/><feMergeNode in="x"/><feMergeNode in="SourceGraphic"/></feMerge>)",
       Clase::Apilar{{kAlfa, res("x"), kFuente}}},
      {"morphology dilate", R"(<feMorphology operator="dilate" radius="2 1"/>)", Clase::Morfologia{kFuente, true, 2, 1}},
      {"morphology erode", R"(<feMorphology radius="3"/>)", Clase::Morfologia{kFuente, false, 3, 3}},
      {"offset", R"(<feOffset dx="4" dy="-5"/>)", Clase::Correr{kFuente, 4, -5}},
      {"tile", R"(<feTile in="SourceAlpha"/>)", Clase::Embaldosar{kAlfa}},
      {"fractal noise with stitching",
       R"(<feTurbulence type="fractalNoise" baseFrequency="0.05 0.1" numOctaves="3" seed="-7" stitchTiles="stitch"/>)",
       Clase::Ruido{0.05f, 0.1f, 3, -7, true, true}},
      {"turbulence without stitching", R"(<feTurbulence baseFrequency="0.2"/>)", Clase::Ruido{0.2f, 0.2f, 1, 0, false, false}},
  };
  for (const auto& c : casos) {
    const auto f = filtro_de(c.cuerpo);
    auto n = filtro_nativo(f);
    // Fatal, because the lines after it dereference n; a failure here also ends the test before
    // the remaining rows.
    ASSERT_TRUE(n) << c.nombre;
    // One model primitive for each parsed one: the conversion neither drops nor merges any.
    // Comparing only the last would not show that.
    ASSERT_EQ(n->primitivas.size(), f.primitives.size()) << c.nombre;
    EXPECT_EQ(n->primitivas.back().clase, c.esperada) << c.nombre;
  }
}

TEST(FiltroNativo, RegionSubregionsNamesAndColourSpaces) {
  // The first primitive sets its own subregion and colour space; the second sets neither, so it
  // shows what is filled in.
  const auto f = filtro_de(
      R"(<feFlood result="a" x="5" y="6" width="7" height="8" color-interpolation-filters="sRGB"/>)"
      R"(<feOffset in="a" dx="1"/>)");
  const auto n = filtro_nativo(f);
  ASSERT_TRUE(n);
  // The model's rectangle is x, y, width and height, the same four numbers as in the markup.
  EXPECT_EQ(n->region, (mf::Rectangulo{1, 2, 50, 40}));
  ASSERT_EQ(n->primitivas.size(), 2u);
  EXPECT_EQ(n->primitivas[0].resultado, "a");
  EXPECT_EQ(n->primitivas[0].subregion, (mf::Rectangulo{5, 6, 7, 8}));
  EXPECT_FALSE(n->primitivas[0].lineal);
  // The subregion is always carried, the filter region's when the primitive has none.
  EXPECT_EQ(n->primitivas[1].subregion, (mf::Rectangulo{1, 2, 50, 40}));
  EXPECT_TRUE(n->primitivas[1].lineal) << "linearRGB is the default";
  // Compared with the parser's own field and not with a literal, so the test does not depend on
  // how the parser makes up names.
  EXPECT_EQ(n->primitivas[1].resultado, f.primitives[1].result) << "the parser's name, copied";
  // The link between primitives stays a name; it is not resolved to an index.
  EXPECT_EQ(std::get<Clase::Correr>(n->primitivas[1].clase).entrada, res("a"));

  // A primitive with an empty name keeps it empty (the parser names its unnamed results;
  // a filter built by hand may not).
  platform::svg::filter::Filter manual = f;
  manual.primitives[0].result.clear();
  EXPECT_EQ(filtro_nativo(manual)->primitivas[0].resultado, "");
}

TEST(FiltroNativo, ImagesAreThePicturesTheCallerDraws) {
  // The image sits between two other primitives, so it has to come out at index 1. The callers
  // append the rectangle it refers to, which lands inside the filter element, where `#r` still
  // finds it.
  const std::string rect = R"(<feFlood/><feImage href="#r" x="5" y="6" width="20" height="10"/><feOffset/>)";
  // Without a painter a picture has no form in the model.
  EXPECT_FALSE(filtro_nativo(filtro_de(rect + R"(<rect id="r" width="3" height="3"/>)")));
  // With one, its bytes over the subregion it answers; a painter that cannot draw it gives
  // nothing.
  std::vector<platform::svg::filter::Region> pedidas;
  // Stands in for the caller's drawing code. Its three bytes are no real picture, so they come out
  // intact only if the conversion does not decode them. The rectangle it answers, 7 × 8, differs
  // from the 20 × 10 asked for, which shows that the answer replaces the primitive's subregion.
  const PintarImagen pintar = [&](const platform::svg::filter::Image& im, const platform::svg::filter::Region& sub,
                                  const platform::svg::filter::Region& reg)
      -> std::optional<std::pair<std::vector<std::uint8_t>, mf::Rectangulo>> {
    EXPECT_TRUE(im.content);
    pedidas.push_back(sub);
    pedidas.push_back(reg);
    return std::pair{std::vector<std::uint8_t>{1, 2, 3}, mf::Rectangulo{5, 6, 7, 8}};
  };
  const auto n = filtro_nativo(filtro_de(rect + R"(<rect id="r" width="3" height="3"/>)"), &pintar);
  ASSERT_TRUE(n);
  ASSERT_EQ(n->primitivas.size(), 3u);
  EXPECT_EQ(n->primitivas[1].clase, Clase(Clase::Imagen{{1, 2, 3}}));
  EXPECT_EQ(n->primitivas[1].subregion, (mf::Rectangulo{5, 6, 7, 8}));
  // Two entries mean the painter ran exactly once. Both are edges, not sizes: 5 + 20 = 25 and 6 +
  // 10 = 16 for the subregion, 1 + 50 = 51 and 2 + 40 = 42 for the filter's region.
  EXPECT_EQ(pedidas, (std::vector<platform::svg::filter::Region>{{5, 6, 25, 16}, {1, 2, 51, 42}}));
  const PintarImagen nada = [](const auto&, const auto&, const auto&)
      -> std::optional<std::pair<std::vector<std::uint8_t>, mf::Rectangulo>> { return std::nullopt; };
  // One picture that cannot be drawn refuses the whole filter, flood and offset included.
  EXPECT_FALSE(filtro_nativo(filtro_de(rect + R"(<rect id="r" width="3" height="3"/>)"), &nada));
  // Nothing to draw (a file never read, no href): a transparent flood, painter or not.
  for (const char* cuerpo : {R"(<feImage href="x.png"/>)", R"(<feImage/>)"}) {
    const auto t = filtro_nativo(filtro_de(cuerpo));
    ASSERT_TRUE(t) << cuerpo;
    EXPECT_EQ(t->primitivas[0].clase, Clase(Clase::Inundar{{0, 0, 0, 0}})) << cuerpo;
  }
  // No primitives at all: an empty list with the region.
  platform::svg::filter::Filter vacio;
  // Left, top, right and bottom: the width expected below is 4 - 1 = 3 and the height 8 - 2 = 6.
  vacio.rect = {1, 2, 4, 8};
  const auto v = filtro_nativo(vacio);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->primitivas.empty());
  EXPECT_EQ(v->region, (mf::Rectangulo{1, 2, 3, 6}));
}

TEST(FiltroNativo, OpacityToAlphaRounding) {
  struct Caso {
    float opacidad;
    std::uint8_t alfa;
  };
  // The alpha is opacity × 255 rounded to nearest: 0.002 gives 0.51 and so 1, while 0.0019 gives
  // 0.4845 and so 0. Values outside 0 to 1 are clamped. NaN must become 0 explicitly, since it
  // compares false with both bounds and converting it to an integer is undefined.
  for (Caso c : {Caso{0.5f, 128}, {1, 255}, {0, 0}, {0.002f, 1}, {0.0019f, 0}, {7, 255}, {-1, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0}}) {
    // Built by hand so that 7, -1 and NaN reach the conversion exactly as written, with no parser
    // in between.
    platform::svg::filter::Filter f;
    f.rect = {0, 0, 1, 1};
    platform::svg::filter::Primitive p;
    p.rect = f.rect;
    // Three different channel values, so that a swapped channel would show in the comparison.
    p.kind = platform::svg::filter::Flood{{1, 2, 3}, c.opacidad};
    f.primitives.push_back(p);
    EXPECT_EQ(std::get<Clase::Inundar>(filtro_nativo(f)->primitivas[0].clase).color,
              (morvex_core::Color{1, 2, 3, c.alfa}))
        << c.opacidad;
  }
}
