// SVG files opened as the editor opens them (loaded, regenerated, composed) against rsvg-convert's
// rendering of the same file at the same size, both over white: clip paths and masks as layer
// masks, nested viewports, markers, embedded images; and what opening a file says about what
// it did not draw.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "carga.hpp"
#include "foreign_svg/capas.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "morvex_render/componer.hpp"
#include "platform/codecs.hpp"
#include "platform/testkit/proceso.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::string dato(const std::string& nombre) { return std::string(TEST_DATA_DIR) + "/svg_import/" + nombre; }

fs::path carpeta() {
  static const fs::path p = [] {
    std::string plantilla = (fs::path(testing::TempDir()) / "morvex-svg-XXXXXX").string();
    return fs::path(::mkdtemp(plantilla.data()) ? plantilla : testing::TempDir());
  }();
  return p;
}

// Regenerated and composed as the editor does before it shows a document.
Bytes mostrar(morvex::carga::Cargado& c) {
  const auto r = morvex_ops::regenerar_stale(c.lienzo, c.almacen);
  EXPECT_TRUE(r) << r.error().mensaje();
  auto img = morvex_render::componer(c.lienzo, c.almacen);
  EXPECT_TRUE(img) << img.error().mensaje();
  return img ? img->pixels : Bytes{};
}

Bytes por_rsvg(const std::string& svg, std::uint32_t w, std::uint32_t h) {
  const fs::path salida = carpeta() / (fs::path(svg).stem().string() + ".rsvg.png");
  const int rc = platform::testkit::run(
      {"rsvg-convert", "-w", std::to_string(w), "-h", std::to_string(h), "-o", salida.string(), svg});
  EXPECT_EQ(rc, 0) << svg;
  auto png = platform::codecs::decode_file(salida);
  if (!png || png->width != w || png->height != h) {
    ADD_FAILURE() << "rsvg-convert gave no image of " << w << "×" << h << " for " << svg;
    return {};
  }
  return png->pixels;
}

struct Diferencia {
  double lejos = 1;  // share of pixels off by more than 48 levels in some channel
  double media = 255;
};

// Both pictures over white, the largest channel difference of each pixel.
Diferencia comparar(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size() || a.empty()) return {};
  auto sobre_blanco = [](const Bytes& p, std::size_t i, int k) {
    return p[i + k] * (p[i + 3] / 255.0) + 255.0 * (1 - p[i + 3] / 255.0);
  };
  double suma = 0;
  std::size_t lejos = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    double d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(sobre_blanco(a, i, k) - sobre_blanco(b, i, k)));
    suma += d;
    if (d > 48) ++lejos;
  }
  const double n = double(a.size() / 4);
  return {double(lejos) / n, suma / n};
}

struct Abierto {
  morvex::carga::Cargado c;
  Bytes nuestra, suya;
  Diferencia d;
};

// Chromium's picture, committed (tests/data/svg_import/generar.sh).
Bytes por_chromium(const std::string& svg, std::uint32_t w, std::uint32_t h) {
  const std::string png = dato(fs::path(svg).stem().string() + ".chromium.png");
  auto img = platform::codecs::decode_file(png);
  if (!img || img->width != w || img->height != h) {
    ADD_FAILURE() << "no Chromium picture of " << w << "×" << h << " in " << png;
    return {};
  }
  return img->pixels;
}

enum class Referencia { Rsvg, Chromium };

std::optional<Abierto> abrir_y_comparar(const std::string& nombre, Referencia ref = Referencia::Rsvg) {
  auto c = morvex::carga::cargar_arg(dato(nombre));
  if (!c) {
    ADD_FAILURE() << nombre << " did not open";
    return std::nullopt;
  }
  Abierto a{std::move(*c), {}, {}, {}};
  a.nuestra = mostrar(a.c);
  a.suya = ref == Referencia::Rsvg ? por_rsvg(dato(nombre), a.c.lienzo.ancho, a.c.lienzo.alto)
                                   : por_chromium(nombre, a.c.lienzo.ancho, a.c.lienzo.alto);
  a.d = comparar(a.nuestra, a.suya);
  // Kept beside rsvg-convert's, to be looked at when a figure moves.
  if (auto png = platform::codecs::encode_png(a.nuestra, a.c.lienzo.ancho, a.c.lienzo.alto))
    std::ofstream(carpeta() / (fs::path(nombre).stem().string() + ".morvex.png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  std::cout << nombre << ": " << a.d.lejos * 100 << " % of pixels off by more than 48, mean " << a.d.media
            << " (pictures in " << carpeta().string() << ")\n";
  return a;
}

}  // namespace

// What the file hides stays hidden: clip paths (in user space, in the box's units, with their
// own transform and clip path, with the even-odd rule) and masks (luminance, alpha, the region
// in user space, content in the box's units, a region cut by its default margins) become the
// masks of the groups that hold them, and nested viewports clip what overflows them. rsvg-convert
// leaves out a clip path's own clip path and lets a symbol overflow: those two files are held
// to Chromium's picture.
TEST(CargaSvg, ClipPathsMasksAndViewportsHideWhatTheFileHides) {
  for (const auto& [nombre, ref] : {std::pair{"recortes.svg", Referencia::Chromium},
                                    std::pair{"mascaras.svg", Referencia::Rsvg},
                                    std::pair{"ventanas.svg", Referencia::Chromium},
                                    // Filters first, then the clip path or mask, on what they made.
                                    std::pair{"filtro_recorte.svg", Referencia::Rsvg}}) {
    SCOPED_TRACE(nombre);
    auto a = abrir_y_comparar(nombre, ref);
    ASSERT_TRUE(a);
    EXPECT_LT(a->d.lejos, 0.01);
    EXPECT_LT(a->d.media, 2.0);
    std::size_t con_mascara = 0;
    for (const auto& capa : a->c.lienzo.capas) con_mascara += capa.mascara.has_value();
    EXPECT_GE(con_mascara, std::string_view(nombre) == "filtro_recorte.svg" ? 2u : 3u);
  }
}

// A sound drawing with nothing the import draws (a document template, text without fonts, an
// image it does not fetch) opens as a canvas of its size with one empty layer, and says what it
// held that was not drawn; a file with neither size nor view box is as large as its drawing.
TEST(CargaSvg, DrawingsWithNothingDrawnOpenAndSaySo) {
  auto plantilla = morvex::carga::cargar_arg(dato("vacio_plantilla.svg"));
  ASSERT_TRUE(plantilla);
  EXPECT_EQ(plantilla->lienzo.ancho, 794u);  // 210 mm at 96 px to the inch
  EXPECT_EQ(plantilla->lienzo.alto, 1123u);
  ASSERT_EQ(plantilla->lienzo.capas.size(), 1u);
  EXPECT_EQ(plantilla->activa, plantilla->lienzo.capas[0].id);
  EXPECT_EQ(plantilla->avisos, std::vector<std::string>{"nada que dibujar"});
  EXPECT_EQ(morvex::carga::estado_de(*plantilla), "svg · 0 paths · 794×1123 · nada que dibujar");
  const Bytes px = mostrar(*plantilla);
  EXPECT_TRUE(std::all_of(px.begin(), px.end(), [](std::uint8_t b) { return b == 0; }));

  // The rectangle's stroke from (28, 18) to the circle's edge at (170, 110): rsvg-convert gives
  // the same size but leaves the drawing where it was, cut at the right and the bottom; the
  // editor moves the box to the canvas's corner, as the same file with that view box draws.
  auto sin = morvex::carga::cargar_arg(dato("sin_tamano.svg"));
  ASSERT_TRUE(sin);
  EXPECT_EQ(sin->lienzo.ancho, 142u);
  EXPECT_EQ(sin->lienzo.alto, 92u);
  auto caja = abrir_y_comparar("sin_tamano_caja.svg");
  ASSERT_TRUE(caja);
  const Diferencia d = comparar(mostrar(*sin), caja->suya);
  EXPECT_LT(d.lejos, 0.005);
  EXPECT_LT(d.media, 1.0);
}

// What the import did not draw is named, a sentence each, in the status line and by `info`
// (its texts are drawn, with the system's fonts).
TEST(CargaSvg, TheReportNamesWhatWasNotDrawn) {
  auto c = morvex::carga::cargar_arg(dato("no_dibujado.svg"));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->avisos, (std::vector<std::string>{
                           "1 imagen de otro archivo o dirección, no leída",
                           "1 fuente SVG sin dibujar",
                           "1 foreignObject sin dibujar",
                           "1 referencia a un recorte, máscara o marcador que no existe",
                           // The feImage draws nothing: its file is missing.
                           "sin dibujar como lo pide el archivo: feImage href=\"otra.png\" (no existe)",
                       }));
  EXPECT_TRUE(morvex::carga::estado_de(*c).starts_with("svg · "));
  EXPECT_NE(morvex::carga::estado_de(*c).find("100×80 · 1 imagen de otro archivo"), std::string::npos)
      << morvex::carga::estado_de(*c);
  // Added to a document as layers, the file says the same.
  morvex_tiles::AlmacenEnMemoria almacen;
  std::uint32_t sw = 0, sh = 0;
  std::vector<std::string> avisos;
  ASSERT_TRUE(morvex::carga::capas_de_svg(dato("no_dibujado.svg"), almacen, 100, 80, sw, sh, &avisos));
  EXPECT_EQ(avisos, c->avisos);
}

// A group's mask is composed only over the box its layers paint, its columns as well as its rows
// (a mask costs its box, not the canvas): the same masks, digest for digest, as composing each
// over the whole canvas, for every kind of mask of the fixtures (clip paths and masks nested, in
// user space and the box's units, luminance and alpha, a viewport's clip, a filtered group's),
// and for masks whose boxes are narrower than the canvas, at its edges and past them.
TEST(CargaSvg, MasksComposedOverTheirBoxesAreThoseOfTheWholeCanvas) {
  const fs::path estrechas = carpeta() / "mascaras_estrechas.svg";
  std::ofstream(estrechas)
      << R"~(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="300"><defs>)~"
         R"~(<linearGradient id="g"><stop offset="0" stop-color="#fff"/><stop offset="1" stop-color="#000"/></linearGradient>)~"
         R"~(<mask id="lum"><rect x="30" y="20" width="90" height="70" fill="url(#g)"/></mask>)~"
         R"~(<mask id="alfa" mask-type="alpha" maskContentUnits="objectBoundingBox"><circle cx=".5" cy=".5" r=".45" fill-opacity=".6"/></mask>)~"
         R"~(<clipPath id="c"><path d="M420 40l60 90h-120z"/></clipPath>)~"
         R"~(<mask id="anidada"><g mask="url(#alfa)"><rect x="200" y="150" width="70" height="60" fill="#fff"/></g></mask>)~"
         R"~(<mask id="borde"><rect x="-40" y="180" width="100" height="90" fill="#fff"/><rect x="550" y="180" width="100" height="90" fill="#ccc"/></mask>)~"
         R"~(</defs>)~"
         R"~(<g mask="url(#lum)"><rect x="10" y="10" width="130" height="100" fill="#2060c0"/></g>)~"
         R"~(<g mask="url(#alfa)"><rect x="170.5" y="30.25" width="97" height="61" fill="#c04020"/></g>)~"
         R"~(<g clip-path="url(#c)" opacity=".8"><circle cx="420" cy="90" r="60" fill="#20a040"/></g>)~"
         R"~(<g mask="url(#anidada)" clip-path="url(#c)"><rect x="180" y="130" width="300" height="100" fill="#806020"/></g>)~"
         R"~(<g mask="url(#borde)"><rect x="-20" y="170" width="640" height="110" fill="#404040"/></g>)~"
         R"~(</svg>)~";
  for (const std::string& ruta : {dato("mascaras.svg"), dato("recortes.svg"), dato("ventanas.svg"), dato("filtro_recorte.svg"),
                                  dato("imagenes.svg"), estrechas.string()}) {
    const std::string nombre = fs::path(ruta).filename().string();
    auto cajas = morvex::carga::cargar_arg(ruta);
    foreign_svg::componer_mascaras_enteras(true);
    auto enteras = morvex::carga::cargar_arg(ruta);
    foreign_svg::componer_mascaras_enteras(false);
    ASSERT_TRUE(cajas && enteras) << nombre;
    ASSERT_EQ(cajas->lienzo.capas.size(), enteras->lienzo.capas.size()) << nombre;
    std::size_t mascaras = 0;
    for (std::size_t i = 0; i < cajas->lienzo.capas.size(); ++i) {
      EXPECT_EQ(cajas->lienzo.capas[i].mascara, enteras->lienzo.capas[i].mascara) << nombre << " layer " << i;
      mascaras += cajas->lienzo.capas[i].mascara.has_value();
    }
    EXPECT_GT(mascaras, 0u) << nombre << " has no mask";
    EXPECT_EQ(mostrar(*cajas), mostrar(*enteras)) << nombre;
  }
  // Twelve small masked squares on a 4000² canvas compose their boxes, neither twelve canvases
  // nor the canvas's rows their boxes span.
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="4000"><defs>)"
                    R"(<mask id="k"><circle cx="50" cy="50" r="30" fill="#fff"/></mask></defs>)";
  for (int i = 0; i < 12; ++i)
    svg += "<g mask=\"url(#k)\" transform=\"translate(" + std::to_string(i * 300) + " " + std::to_string(i * 250) +
           ")\"><rect width=\"100\" height=\"100\" fill=\"#2060c0\"/></g>";
  svg += "</svg>";
  const fs::path ruta = carpeta() / "doce_mascaras.svg";
  std::ofstream(ruta) << svg;
  const std::uint64_t antes = foreign_svg::pixeles_compuestos_en_mascaras();
  auto doce = morvex::carga::cargar_arg(ruta);
  ASSERT_TRUE(doce);
  std::size_t con_mascara = 0;
  for (const auto& capa : doce->lienzo.capas) con_mascara += capa.mascara.has_value();
  EXPECT_EQ(con_mascara, 12u);
  EXPECT_LE(foreign_svg::pixeles_compuestos_en_mascaras() - antes, 12u * 256 * 256);
}

// The markers of a shape are one layer of their instances beside the shape's own: a polyline
// of 600 vertices with a dot at each (well inside its viewport), arrowheads that overflow theirs
// (clipped) along a curve, and overlapping translucent squares, as rsvg-convert draws them;
// three layers each, where each instance was once a group and a layer of its own.
TEST(CargaSvg, AShapesMarkersAreOneLayerOfInstances) {
  std::string puntos, curva = "M20 380";
  for (int i = 0; i < 600; ++i)
    puntos += std::to_string(20 + i % 60 * 6) + "," + std::to_string(20 + i / 60 * 30 + (i % 2) * 9) + " ";
  for (int i = 0; i < 40; ++i) curva += " q5 -30 10 0";
  const std::string svg =
      R"~(<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400"><defs>)~"
      R"~(<marker id="p" markerWidth="8" markerHeight="8" refX="4" refY="4"><circle cx="4" cy="4" r="1.6" fill="#c03020"/></marker>)~"
      R"~(<marker id="f" markerWidth="4" markerHeight="4" refX="1" refY="2" orient="auto"><path d="M0 0L5 2L0 4z" fill="#208040"/></marker>)~"
      R"~(<marker id="c" markerUnits="userSpaceOnUse" markerWidth="12" markerHeight="12" refX="6" refY="6"><rect width="12" height="12" fill="#2040c0" fill-opacity=".4"/></marker>)~"
      R"~(</defs><polyline fill="none" stroke="#204080" stroke-width="1.5" marker-mid="url(#p)" points=")~" + puntos +
      R"~("/><path fill="none" stroke="#000" stroke-width="2" marker-start="url(#f)" marker-mid="url(#f)" marker-end="url(#f)" d=")~" +
      curva + R"~("/><polyline fill="none" stroke="#000" marker-mid="url(#c)" points="200,250 205,255 210,260 215,265 220,270 300,300"/></svg>)~";
  const fs::path ruta = carpeta() / "instancias.svg";
  std::ofstream(ruta) << svg;
  auto c = morvex::carga::cargar_arg(ruta);
  ASSERT_TRUE(c);
  std::size_t marcadores = 0;
  for (const auto& capa : c->lienzo.capas) marcadores += capa.nombre == "marcadores";
  EXPECT_EQ(marcadores, 3u);
  EXPECT_EQ(c->lienzo.capas.size(), 9u);
  const Bytes nuestra = mostrar(*c);
  const Diferencia d = comparar(nuestra, por_rsvg(ruta.string(), 400, 400));
  if (auto png = platform::codecs::encode_png(nuestra, 400, 400))
    std::ofstream(carpeta() / "instancias.morvex.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  std::cout << "instancias.svg: " << d.lejos * 100 << " % of pixels off by more than 48, mean " << d.media << "\n";
  EXPECT_LT(d.lejos, 0.01);
  EXPECT_LT(d.media, 2.0);
}

// Markers are their instances as shapes: arrowheads oriented along the line (and reversed at
// the start), dots in user-space units, fixed angles, the shorthand from a style, clipped to
// their viewports, on polylines, curves, closed polygons and lines.
TEST(CargaSvg, MarkersAreDrawnWhereTheLinesSayAsTheirShapes) {
  auto a = abrir_y_comparar("marcadores.svg");
  ASSERT_TRUE(a);
  EXPECT_LT(a->d.lejos, 0.01);
  EXPECT_LT(a->d.media, 2.0);
}

// Embedded PNG, JPEG, WebP and GIF pictures are raster layers at their places (transform,
// preserveAspectRatio, opacity, clip). (One that names another file: TheReportNamesWhatWasNotDrawn.)
TEST(CargaSvg, EmbeddedImagesAreRasterLayersAtTheirPlaces) {
  // rsvg-convert draws no WebP: held to Chromium's picture.
  auto a = abrir_y_comparar("imagenes.svg", Referencia::Chromium);
  ASSERT_TRUE(a);
  EXPECT_LT(a->d.lejos, 0.01);
  EXPECT_LT(a->d.media, 2.0);
  std::size_t imagenes = 0;
  for (const auto& capa : a->c.lienzo.capas) imagenes += capa.nombre == "imagen";
  EXPECT_EQ(imagenes, 5u);
  EXPECT_TRUE(a->c.avisos.empty());
}
