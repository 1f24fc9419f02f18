// SVG files as the editor opens, adds and exports them, against rsvg-convert drawing the same
// file (or the editor's export) at the same size with the same fonts: a private fontconfig
// configuration lists only the Debian font files named here, for this process and for
// rsvg-convert alike. Pictures are compared over white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "carga.hpp"
#include "compose.hpp"
#include "msg.hpp"
#include "ops/exportar/exportar.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "morvex_render/componer.hpp"
#include "platform/codecs.hpp"
#include "platform/sys.hpp"
#include "platform/testkit/fuentes.hpp"
#include "platform/testkit/proceso.hpp"
#include "sobre_blanco.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex;
using Bytes = std::vector<std::uint8_t>;
using namespace morvex::prueba_svg;

constexpr const char* kFuentes[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf",
};

// The private configuration and a scratch directory, made once per process before anything
// asks fontconfig.
const fs::path& carpeta_con_fuentes() {
  static const fs::path dir = platform::testkit::crear_fontconfig_privado(
      "morvex-svg-rsvg", {std::begin(kFuentes), std::end(kFuentes)}, {{"sans-serif", "DejaVu Sans"}});
  return dir;
}

Rgba por_rsvg_con_fuentes(const fs::path& svg) { return prueba_svg::por_rsvg(svg, carpeta_con_fuentes(), true); }

std::size_t capas_de_texto(const std::vector<morvex_core::Capa>& capas) {
  return std::size_t(std::count_if(capas.begin(), capas.end(), [](const morvex_core::Capa& c) {
    return std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase) && c.nombre == "texto";
  }));
}

// Labels of a diagram and a file of text alone: the editor opens them with their text as
// "texto" groups of outline shapes and shows what rsvg-convert shows.
TEST(SvgComoRsvg, TextoAlAbrirYAlAnadir) {
  carpeta_con_fuentes();
  struct Caso {
    const char* archivo;
    std::size_t textos;
  };
  for (const auto& [archivo, textos] : {Caso{"diagrama.svg", 4}, Caso{"solo_texto.svg", 3}}) {
    SCOPED_TRACE(archivo);
    std::string motivo;
    auto c = morvex::carga::cargar_arg(dato_rsvg(archivo), &motivo);
    ASSERT_TRUE(c) << motivo;
    EXPECT_EQ(capas_de_texto(c->lienzo.capas), textos);
    const Rgba nuestra = mostrado(*c);
    const Diferencia d = diferencia(nuestra, por_rsvg_con_fuentes(dato_rsvg(archivo)), 48);
    std::printf("%s: media %.3f, %.4f %% a más de 48\n", archivo, d.media, 100 * d.lejos);
    guardar(nuestra, archivo);
    EXPECT_LE(d.lejos, 0.002) << "mean " << d.media;
    EXPECT_LT(d.media, 1.0);

    morvex_tiles::AlmacenEnMemoria almacen;
    std::uint32_t w = 0, h = 0;
    const auto capas = morvex::carga::capas_de_svg(dato_rsvg(archivo), almacen, 400, 300, w, h);
    ASSERT_TRUE(capas);
    EXPECT_EQ(capas_de_texto(*capas), textos);
    EXPECT_EQ(w, c->lienzo.ancho);
    EXPECT_EQ(h, c->lienzo.alto);
  }
}

}  // namespace

namespace {

// The vector layers exported as SVG: what a peer draws of the file is what the editor shows of
// those layers (a group at partial opacity over overlapping shapes, a blurred group, strokes).
TEST(SvgComoRsvg, LaExportacionMuestraLoQueMuestraElEditor) {
  carpeta_con_fuentes();
  exportar::fijar_reloj([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000)); });
  struct Caso {
    const char* archivo;
    const char* estado;
  };
  for (const auto& [archivo, estado] : {Caso{"grupo_opaco_desenfoque.svg", "(5 vectores)"}, Caso{"mezcla.svg", "(6 vectores)"}}) {
    SCOPED_TRACE(archivo);
    banco::Banco b({"morvex", dato_rsvg(archivo)});
    const model::Imagen img = compose::recomponer_en_cpu(b.m.lienzo, b.m.almacen);
    ASSERT_TRUE(img);
    const Rgba editor{b.m.lienzo.ancho, b.m.lienzo.alto, {img->pixels().begin(), img->pixels().end()}};
    b.enviar(model::msg::ExportarSvg{});
    ASSERT_EQ(b.esperar_y_drenar(1), 1u);
    EXPECT_EQ(b.m.estado, std::string("💾 SVG → morvex-export-1700000000.svg ") + estado);
    const fs::path exportado = b.trabajo() / "morvex-export-1700000000.svg";
    const Rgba par = por_rsvg_con_fuentes(exportado);
    guardar(editor, std::string("exportar_editor_") + archivo);
    guardar(par, std::string("exportar_rsvg_") + archivo);
    const Diferencia d = diferencia(editor, par, 8);
    std::printf("%s exportado: media %.3f, %.4f %% a más de 8\n", archivo, d.media, 100 * d.lejos);
    // Anti-aliasing, 8-bit rounding of the translucent group and the blur's sampling apart.
    EXPECT_LT(d.media, 1.5);
    EXPECT_LE(d.lejos, 0.001);
  }
  exportar::fijar_reloj({});
}

}  // namespace

namespace {

// Strokes and transforms as the file says, each drawing against rsvg-convert.
TEST(SvgComoRsvg, TrazosYTransformacionesComoDiceElArchivo) {
  carpeta_con_fuentes();
  struct Caso {
    const char* archivo;
    bool chromium;  // the committed Chromium rendering (rsvg-convert reads neither origins nor viewport units)
    // rsvg-convert's rendering of this file instead (the references of filters, which neither
    // rsvg-convert nor Chromium follows, written out as SVG 1.1 says they read).
    const char* como = nullptr;
  };
  const Caso casos[] = {
      {"guiones_desfase.svg", false},
      {"mezcla.svg", false},
      {"contexto_use.svg", false},
      {"transformaciones.svg", true},
      {"unidades.svg", true},
      {"filtro_href.svg", false, "filtro_href_escrito.svg"},
  };
  for (const auto& [archivo, chromium, como] : casos) {
    SCOPED_TRACE(archivo);
    std::string motivo;
    auto c = carga::cargar_arg(dato_rsvg(archivo), &motivo);
    ASSERT_TRUE(c) << motivo;
    const Rgba nuestra = mostrado(*c);
    guardar(nuestra, archivo);
    Rgba referencia;
    if (chromium) {
      const std::string png = dato_rsvg(fs::path(archivo).stem().string() + ".chromium.png");
      auto img = platform::codecs::decode_file(png);
      ASSERT_TRUE(img) << png;
      referencia = {img->width, img->height, std::move(img->pixels)};
    } else {
      referencia = por_rsvg_con_fuentes(dato_rsvg(como ? como : archivo));
    }
    const Diferencia d = diferencia(nuestra, referencia, 48);
    std::printf("%s: media %.3f, %.4f %% a más de 48\n", archivo, d.media, 100 * d.lejos);
    EXPECT_LE(d.lejos, 0.005);
    EXPECT_LT(d.media, 2.0);
  }
}

}  // namespace
