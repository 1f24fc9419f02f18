// SVG files whose pens, clips and units the editor must draw as a peer does: each file opened
// through the editor's loading path and composed, against rsvg-convert drawing it at the same
// size (or Chromium's committed picture where rsvg-convert is wrong), over white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "banco.hpp"
#include "carga.hpp"
#include "compose.hpp"
#include "msg.hpp"
#include "ops/exportar/exportar.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "morvex_render/componer.hpp"
#include "platform/codecs.hpp"
#include "platform/testkit/fuentes.hpp"
#include "platform/testkit/proceso.hpp"
#include "sobre_blanco.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex;
using Bytes = std::vector<std::uint8_t>;
using namespace morvex::prueba_svg;

// A private scratch directory (and a fontconfig that lists one font, so that no file here
// depends on the machine's fonts).
const fs::path& carpeta_con_dejavu() {
  static const fs::path dir = platform::testkit::crear_fontconfig_privado(
      "morvex-svg-trazo", {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}, {{"sans-serif", "DejaVu Sans"}});
  return dir;
}

Rgba png(const fs::path& archivo) { return leer_png(archivo); }
Rgba por_rsvg_con_dejavu(const fs::path& svg) { return morvex::prueba_svg::por_rsvg(svg, carpeta_con_dejavu(), true); }
Diferencia diferencia_48(const Rgba& a, const Rgba& b) { return morvex::prueba_svg::diferencia(a, b, 48); }

Rgba abierto(const std::string& archivo) {
  std::string motivo;
  auto c = morvex::carga::cargar_arg(dato_rsvg(archivo), &motivo);
  EXPECT_TRUE(c) << motivo;
  if (!c) return {};
  const auto r = morvex_ops::regenerar_stale(c->lienzo, c->almacen);
  EXPECT_TRUE(r) << r.error().mensaje();
  auto img = morvex_render::componer(c->lienzo, c->almacen);
  EXPECT_TRUE(img) << img.error().mensaje();
  if (!img) return {};
  return {c->lienzo.ancho, c->lienzo.alto, img->pixels};
}

struct CasoTrazo {
  const char* archivo;
  bool chromium = false;  // against the committed Chromium picture `<name>.chromium.png`
};

void como_el_par(const CasoTrazo& caso) {
  SCOPED_TRACE(caso.archivo);
  carpeta_con_dejavu();
  const Rgba nuestra = abierto(caso.archivo);
  guardar(nuestra, caso.archivo);
  const Rgba ref = caso.chromium ? png(dato_rsvg(fs::path(caso.archivo).stem().string() + ".chromium.png"))
                                 : por_rsvg_con_dejavu(dato_rsvg(caso.archivo));
  const Diferencia d = diferencia_48(nuestra, ref);
  std::printf("%s: media %.3f, %.4f %% a más de 48\n", caso.archivo, d.media, 100 * d.lejos);
  EXPECT_LE(d.lejos, 0.003);
  EXPECT_LT(d.media, 1.5);
}

// Strokes under unequal scales, a skew, a squashed rotation: the pen is round in the shape's own
// space, so the drawn stroke is thicker along the stretched axis; caps, joins, dashes and a
// gradient paint follow the map too.
TEST(SvgTrazo, LaPlumaSigueLaTransformacion) { como_el_par({"pluma_deformada.svg"}); }

}  // namespace

namespace {

// Symbols clip to their viewports (rsvg-convert 2.54 does not): the clip of a symbol drawn
// inside its viewport is left out, and those that overflow (a circle past it, a sliced view box,
// a rotated use) keep it.
TEST(SvgTrazo, LosSimbolosRecortanSoloLoQueDesborda) { como_el_par({"simbolos.svg", true}); }

}  // namespace

namespace {

// The editor's export of a file with a clip path, a mask, a group whose child multiplies and an
// embedded image: rsvg-convert drawing the exported file shows what the editor shows of the
// vector layers (the masks written as SVG masks, the group isolated as the editor's groups
// are), and the status line names the image's raster layer, which the file leaves out.
TEST(SvgTrazo, LaExportacionGuardaRecortesYMascarasYNombraLoQueDeja) {
  carpeta_con_dejavu();
  using namespace morvex;
  exportar::fijar_reloj([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
  banco::Banco b({"morvex", dato_rsvg("exportar_mascaras.svg")});
  // The picture of the vector layers alone: the image's raster layer hidden, as the file leaves it out.
  morvex_core::Lienzo solo_vectores = b.m.lienzo;
  for (auto& c : solo_vectores.capas)
    if (std::holds_alternative<morvex_core::ClaseCapa::Raster>(c.clase)) c.visible = false;
  const model::Imagen img = compose::recomponer_en_cpu(solo_vectores, b.m.almacen);
  ASSERT_TRUE(img);
  const Rgba editor{b.m.lienzo.ancho, b.m.lienzo.alto, {img->pixels().begin(), img->pixels().end()}};
  b.enviar(model::msg::ExportarSvg{});
  ASSERT_EQ(b.esperar_y_drenar(1), 1u);
  EXPECT_EQ(b.m.estado, std::string("💾 SVG → morvex-export-1700000000.svg (6 vectores) · sin exportar: 1 capa raster"));
  const Rgba par = por_rsvg_con_dejavu(b.trabajo() / "morvex-export-1700000000.svg");
  guardar(editor, "exportar_mascaras_editor");
  guardar(par, "exportar_mascaras_rsvg");
  const Diferencia d = diferencia_48(editor, par);
  std::printf("exportar_mascaras.svg exportado: media %.3f, %.4f %% a más de 48\n", d.media, 100 * d.lejos);
  EXPECT_LE(d.lejos, 0.003);
  EXPECT_LT(d.media, 1.0);
  exportar::fijar_reloj({});
}

}  // namespace

namespace {

// A filter past the import's bounds (here more primitives than a filter may have) is kept as its
// source and not applied; the export writes it back around its group, in the group's own user
// space (the group is scaled) and inside its opacity: rsvg-convert drawing the exported file
// shows what the editor shows of the same file whose filter is within the bounds and applied.
// Before, the export wrote the group unfiltered.
TEST(SvgTrazo, LaExportacionDevuelveLosFiltrosQueNoSeAplicaron) {
  carpeta_con_dejavu();
  using namespace morvex;
  exportar::fijar_reloj([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
  const Rgba editor = abierto("exportar_filtro_dentro.svg");
  banco::Banco b({"morvex", dato_rsvg("exportar_filtro_fuera.svg")});
  ASSERT_EQ(b.m.filtros_svg.size(), 1u);
  b.enviar(model::msg::ExportarSvg{});
  ASSERT_EQ(b.esperar_y_drenar(1), 1u);
  EXPECT_EQ(b.m.estado, std::string("💾 SVG → morvex-export-1700000000.svg (3 vectores)"));
  const Rgba par = por_rsvg_con_dejavu(b.trabajo() / "morvex-export-1700000000.svg");
  guardar(editor, "exportar_filtro_editor");
  guardar(par, "exportar_filtro_rsvg");
  const Diferencia d = diferencia_48(editor, par);
  std::printf("exportar_filtro_fuera.svg exportado: media %.3f, %.4f %% a más de 48\n", d.media, 100 * d.lejos);
  EXPECT_LE(d.lejos, 0.003);
  EXPECT_LT(d.media, 1.0);
  // The same file drawn by rsvg-convert is the reference for the exported one as well.
  const Diferencia o = diferencia_48(por_rsvg_con_dejavu(dato_rsvg("exportar_filtro_fuera.svg")), par);
  EXPECT_LE(o.lejos, 0.003);
  exportar::fijar_reloj({});
}

// A filter past the bounds that the file gives no element for (a CSS filter function, here the
// one past the editor's derived layers) cannot be written back: the status line names it.
TEST(SvgTrazo, LaExportacionNombraLosFiltrosSinDefinicion) {
  using namespace morvex;
  exportar::fijar_reloj([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
  std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)";
  for (std::size_t i = 0; i <= foreign_svg::kMaxCapasDerivadas; ++i)
    svg += R"~(<g filter="blur(1px)"><rect x=")~" + std::to_string(i * 3 % 190) + R"~(" width="8" height="8"/></g>)~";
  svg += "</svg>";
  const fs::path ruta = carpeta_con_dejavu() / "filtros_css.svg";
  std::ofstream(ruta) << svg;
  banco::Banco b({"morvex", ruta.string()});
  b.enviar(model::msg::ExportarSvg{});
  ASSERT_EQ(b.esperar_y_drenar(1), 1u);
  EXPECT_EQ(b.m.estado, std::string("💾 SVG → morvex-export-1700000000.svg (65 vectores) · sin exportar: 1 filtro sin su "
                                    "definición"));
  exportar::fijar_reloj({});
}

}  // namespace

namespace {

// Smaller faults, each against Chromium's picture: transform-origin on a clip path, a gradient
// and a pattern; markers' context paints that are a gradient or a pattern; paint-order with
// markers; mix-blend-mode given in CSS; an objectBoundingBox clip on a group with a hidden child;
// the ch unit (the advance of "0" in the element's font) beside the viewport units; a radial
// gradient's focal radius about its centre.
class Detalles : public testing::TestWithParam<const char*> {};
TEST_P(Detalles, ComoChromium) { como_el_par({GetParam(), true}); }
INSTANTIATE_TEST_SUITE_P(SvgTrazo, Detalles,
                         testing::Values("origen_defs.svg", "contexto_degradado.svg", "orden_marcadores.svg",
                                         "mezcla_css.svg", "recorte_oculto.svg", "unidades_ch.svg",
                                         "radial_fr.svg"));

}  // namespace
