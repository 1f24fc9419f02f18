// SVG files whose filter functions, embedded documents, neighbouring files and references back
// into themselves the editor draws as the file asks, opened through the editor's own loading path
// and compared over white with rsvg-convert where it draws them right, else with the committed
// Chromium pictures (data/svg_filtros/generar_chromium.sh); and what it cannot draw so, named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "carga.hpp"
#include "foreign_svg/exportar.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "ops/exportar/arbol_svg.hpp"
#include "morvex_render/componer.hpp"
#include "platform/codecs.hpp"
#include "platform/testkit/proceso.hpp"
#include "sobre_blanco.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex;
using Bytes = std::vector<std::uint8_t>;
using namespace morvex::prueba_svg;

std::string dato_filtros(const std::string& nombre) { return (fs::path(TEST_DATA_DIR) / "svg_filtros" / nombre).string(); }

// A private scratch folder, removed at exit.
const fs::path& carpeta_temporal() {
  static const fs::path dir = [] {
    std::string plantilla = (fs::temp_directory_path() / "morvex-svg-filtros-XXXXXX").string();
    const char* d = ::mkdtemp(plantilla.data());
    EXPECT_NE(d, nullptr);
    static const fs::path hecho = d ? fs::path(d) : fs::path();
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(hecho, ec);
    });
    return hecho;
  }();
  return dir;
}

Rgba por_rsvg_sin_fuentes(const fs::path& svg) { return prueba_svg::por_rsvg(svg, carpeta_temporal(), false); }

std::string unidos(const std::vector<std::string>& avisos) {
  std::string s;
  for (const auto& a : avisos) s += a + " | ";
  return s;
}

struct CasoFiltro {
  const char* archivo;
  bool chromium;  // the committed Chromium picture; otherwise rsvg-convert's
  // A notice the opening must give (the recursion Chromium breaks, what is not drawn); none
  // means the file opens without a notice.
  const char* aviso = nullptr;
  // rsvg-convert's rendering of this file instead: the same drawing written otherwise.
  const char* como = nullptr;
};

void comprobar(const CasoFiltro& caso) {
  SCOPED_TRACE(caso.archivo);
  std::string motivo;
  auto c = carga::cargar_arg(dato_filtros(caso.archivo), &motivo);
  ASSERT_TRUE(c) << motivo;
  const Rgba nuestra = mostrado(*c);
  guardar(nuestra, caso.archivo);
  const Rgba referencia = caso.chromium ? leer_png(dato_filtros(fs::path(caso.archivo).stem().string() + ".chromium.png"))
                                        : por_rsvg_sin_fuentes(dato_filtros(caso.como ? caso.como : caso.archivo));
  const Diferencia d = diferencia(nuestra, referencia, 48);
  std::printf("%s: media %.3f, %.4f %% a más de 48\n", caso.archivo, d.media, 100 * d.lejos);
  EXPECT_LE(d.lejos, 0.005);
  EXPECT_LT(d.media, 2.0);
  if (caso.aviso) {
    EXPECT_NE(unidos(c->avisos).find(caso.aviso), std::string::npos) << unidos(c->avisos);
  } else {
    EXPECT_TRUE(c->avisos.empty()) << unidos(c->avisos);
  }
}

// blur(), drop-shadow() and the colour functions, alone and in lists, on shapes and groups, as
// the filter primitives they stand for.
TEST(SvgFiltros, FuncionesDeFiltroComoSusPrimitivas) {
  const CasoFiltro casos[] = {
      // rsvg-convert 2.54 reads neither the turn nor an inversion's amount, and its blurs
      // spread less than Chromium's and ours.
      {"funciones_desenfoque.svg", true},
      {"funciones_color.svg", true},
  };
  for (const auto& caso : casos) comprobar(caso);
}

// A clip path or mask that names itself, a child of its own, or one that names it back: the
// reference that closes the loop is left out, as Chromium leaves it, and named.
TEST(SvgFiltros, RecortesYMascarasQueSeNombranASiMismos) {
  const CasoFiltro casos[] = {
      {"recursion_recorte.svg", true, "sin dibujar como lo pide el archivo: clip-path=\"url(#a)\", clip-path=\"url(#hijo)\", clip-path=\"url(#propio)\""},
      {"recursion_mascara.svg", true, "sin dibujar como lo pide el archivo: marker=\"url(#k)\", mask=\"url(#a)\", mask=\"url(#hija)\", mask=\"url(#propia)\""},
  };
  for (const auto& caso : casos) comprobar(caso);
}

// A marker whose content draws the shape that carries it is refused in the marker's name.
TEST(SvgFiltros, UnMarcadorQueSeContieneSeNombra) {
  std::string motivo;
  auto c = carga::cargar_arg(dato_filtros("recursion_marcador.svg"), &motivo);
  EXPECT_FALSE(c);
  EXPECT_EQ(motivo, "svg inválido: el <marker> «punta» se contiene a sí mismo");
}

// SVG documents embedded as data: URIs (base64 and percent-encoded, one inside another) drawn
// as the viewports they are, against rsvg-convert drawing them written in place (it draws an
// embedded document as a blurred raster).
TEST(SvgFiltros, DocumentosSvgIncrustados) {
  comprobar({"svg_incrustado.svg", false, nullptr, "svg_incrustado_escrito.svg"});
}

// The files an SVG names beside itself (an image, `use` targets in another SVG, a sheet of
// `<?xml-stylesheet?>` and one of `@import`) are read from its folder, as rsvg-convert reads
// them; a path that leaves the folder (`..`, absolute, a link that leads out) is not, and is
// named.
TEST(SvgFiltros, ArchivosVecinosDentroDeSuCarpeta) {
  const fs::path raiz = carpeta_temporal() / "vecinos";
  const fs::path dentro = raiz / "carpeta";
  fs::create_directories(raiz);
  fs::copy(dato_filtros("vecinos"), dentro, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy_file(dato_filtros("fuera.png"), raiz / "fuera.png", fs::copy_options::overwrite_existing);
  std::error_code ec;
  fs::remove(dentro / "enlace.png", ec);
  fs::create_symlink("../fuera.png", dentro / "enlace.png");
  const fs::path svg = dentro / "vecinos.svg";
  std::string motivo;
  auto c = carga::cargar_arg(svg, &motivo);
  ASSERT_TRUE(c) << motivo;
  const Rgba nuestra = mostrado(*c);
  guardar(nuestra, "vecinos.svg");
  const Diferencia d = diferencia(nuestra, por_rsvg_sin_fuentes(svg), 48);
  std::printf("vecinos.svg: media %.3f, %.4f %% a más de 48\n", d.media, 100 * d.lejos);
  EXPECT_LE(d.lejos, 0.005);
  EXPECT_LT(d.media, 2.0);
  const std::string avisos = unidos(c->avisos);
  for (const char* rechazo : {"href=\"../fuera.png\" (sale de la carpeta del archivo)",
                              "href=\"/etc/passwd\" (ruta absoluta)",
                              "href=\"enlace.png\" (sale de la carpeta del archivo)"})
    EXPECT_NE(avisos.find(rechazo), std::string::npos) << rechazo << " in " << avisos;
}

// The editor's own SVG export of a document, drawn by rsvg-convert, against what the canvas
// shows: the pictures of feImage primitives go out as embedded PNGs.
void comprobar_exportado(carga::Cargado& c, const Rgba& nuestra, const std::string& nombre) {
  const std::string svg = foreign_svg::exportar_svg_arbol(exportar::arbol_svg(c.lienzo, c.almacen), c.lienzo.ancho,
                                                          c.lienzo.alto);
  EXPECT_NE(svg.find("<feImage"), std::string::npos);
  const fs::path ruta = carpeta_temporal() / (nombre + ".exportado.svg");
  std::ofstream(ruta, std::ios::binary) << svg;
  const Diferencia d = diferencia(nuestra, por_rsvg_sin_fuentes(ruta), 48);
  std::printf("%s exportado: media %.3f, %.4f %% a más de 48\n", nombre.c_str(), d.media, 100 * d.lejos);
  EXPECT_LE(d.lejos, 0.005);
  EXPECT_LT(d.media, 2.0);
}

// feImage: an element it names drawn at the subregion's corner in the filtered element's user
// space (gradients, strokes, a group's opacity, an element with feImages of its own, under the
// filtered element's scale, turn and skew), and embedded
// pictures (PNG, JPEG, an SVG document) placed as preserveAspectRatio says; each file's export
// draws the same.
TEST(SvgFiltros, ImagenesDeFiltro) {
  for (const char* archivo : {"feimage_elemento.svg", "feimage_datos.svg", "feimage_girado.svg"}) {
    comprobar({archivo, true});
    std::string motivo;
    auto c = carga::cargar_arg(dato_filtros(archivo), &motivo);
    ASSERT_TRUE(c) << motivo;
    comprobar_exportado(*c, mostrado(*c), archivo);
  }
}

// An feImage that names the filtered element or one of its ancestors draws it with that
// element left unfiltered, as Chromium does, and says so.
TEST(SvgFiltros, ImagenDeFiltroQueSeContiene) {
  comprobar({"feimage_recursion.svg", true,
             "feImage href=\"#ancestro\" (el elemento filtrado, sin su filtro), feImage href=\"#yo\" (el elemento "
             "filtrado, sin su filtro)"});
}

// A picture beside the file is read for an feImage as for an image; one outside its folder is
// not, and is named.
TEST(SvgFiltros, ImagenDeFiltroVecina) {
  const fs::path raiz = carpeta_temporal() / "feimage";
  const fs::path dentro = raiz / "carpeta";
  fs::create_directories(raiz);
  fs::copy(dato_filtros("feimage_vecinos"), dentro, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  fs::copy_file(dato_filtros("fuera.png"), raiz / "fuera.png", fs::copy_options::overwrite_existing);
  const fs::path svg = dentro / "vecinos.svg";
  std::string motivo;
  auto c = carga::cargar_arg(svg, &motivo);
  ASSERT_TRUE(c) << motivo;
  const Rgba nuestra = mostrado(*c);
  guardar(nuestra, "feimage_vecinos.svg");
  const Diferencia d = diferencia(nuestra, por_rsvg_sin_fuentes(svg), 48);
  std::printf("feimage_vecinos.svg: media %.3f, %.4f %% a más de 48\n", d.media, 100 * d.lejos);
  EXPECT_LE(d.lejos, 0.005);
  EXPECT_LT(d.media, 2.0);
  const std::string avisos = unidos(c->avisos);
  EXPECT_NE(avisos.find("feImage href=\"../fuera.png\" (sale de la carpeta del archivo)"), std::string::npos) << avisos;
}

}  // namespace
