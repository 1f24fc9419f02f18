// SVG paints and the filters of the local route, opened as the editor opens a file (loaded,
// regenerated, composed) and compared over white with rsvg-convert's rendering of the same file
// at the same size: gradients under any map, focal points, spread methods, gradient strokes,
// patterns and blurs with their inputs, regions and deviations.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "carga.hpp"
#include "morvex_ops/regeneracion.hpp"
#include "morvex_render/componer.hpp"
#include "platform/codecs.hpp"
#include "platform/testkit/proceso.hpp"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

fs::path pintura(const std::string& nombre) { return fs::path(TEST_DATA_DIR) / "pintura" / nombre; }

struct Imagen {
  std::uint32_t ancho = 0, alto = 0;
  Bytes rgba;
};

// Straight RGBA over white, as RGB.
std::vector<int> sobre_blanco(const Bytes& rgba) {
  std::vector<int> out(rgba.size() / 4 * 3);
  for (std::size_t i = 0, o = 0; i + 3 < rgba.size(); i += 4, o += 3)
    for (std::size_t k = 0; k < 3; ++k)
      out[o + k] = int(std::lround((rgba[i + k] * rgba[i + 3] + 255.0 * (255 - rgba[i + 3])) / 255.0));
  return out;
}

Imagen abrir(const fs::path& ruta) {
  auto c = morvex::carga::cargar_arg(ruta);
  if (!c) {
    ADD_FAILURE() << "not opened: " << ruta;
    return {};
  }
  const auto r = morvex_ops::regenerar_stale(c->lienzo, c->almacen);
  EXPECT_TRUE(r) << r.error().mensaje();
  auto img = morvex_render::componer(c->lienzo, c->almacen);
  if (!img) {
    ADD_FAILURE() << img.error().mensaje();
    return {};
  }
  return {c->lienzo.ancho, c->lienzo.alto, std::move(img->pixels)};
}

Imagen por_rsvg(const fs::path& ruta, std::uint32_t ancho, std::uint32_t alto) {
  const fs::path salida = fs::path(testing::TempDir()) / ("morvex-pintura-" + ruta.stem().string() + ".png");
  const int rc = platform::testkit::run({"rsvg-convert", "-w", std::to_string(ancho), "-h", std::to_string(alto),
                                         "-o", salida.string(), ruta.string()});
  EXPECT_EQ(rc, 0) << "rsvg-convert " << ruta;
  auto png = platform::codecs::decode_file(salida);
  std::error_code ec;
  fs::remove(salida, ec);
  if (!png) {
    ADD_FAILURE() << "rsvg-convert wrote no image for " << ruta;
    return {};
  }
  return {png->width, png->height, std::move(png->pixels)};
}

struct Diferencia {
  double lejos = 1;  // share of pixels with a channel off by more than 48 levels
  double media = 255;  // mean of each pixel's largest channel difference
};

Diferencia comparar(const Imagen& a, const Imagen& b) {
  if (a.ancho != b.ancho || a.alto != b.alto || a.rgba.size() != b.rgba.size() || a.rgba.empty()) return {};
  const auto x = sobre_blanco(a.rgba), y = sobre_blanco(b.rgba);
  std::size_t lejos = 0;
  double suma = 0;
  for (std::size_t i = 0; i < x.size(); i += 3) {
    int d = 0;
    for (std::size_t k = 0; k < 3; ++k) d = std::max(d, std::abs(x[i + k] - y[i + k]));
    suma += d;
    lejos += d > 48;
  }
  const double n = double(x.size() / 3);
  return {double(lejos) / n, suma / n};
}

// Our composite beside the file for a look, when asked for.
void guardar_si_pide(const std::string& nombre, const Imagen& im) {
  const char* dir = std::getenv("MORVEX_PINTURA_PNG");
  if (!dir || im.rgba.empty()) return;
  if (auto png = platform::codecs::encode_png(im.rgba, im.ancho, im.alto)) {
    std::ofstream(fs::path(dir) / (nombre + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
  }
}

struct Caso {
  const char* archivo;
  // Anti-aliasing, cairo's and librsvg's gradient sampling and the blur's kernel aside.
  double lejos_max, media_max;
};

void como_rsvg(const Caso& c) {
  SCOPED_TRACE(c.archivo);
  const Imagen nuestra = abrir(pintura(c.archivo));
  ASSERT_FALSE(nuestra.rgba.empty());
  guardar_si_pide(fs::path(c.archivo).stem().string(), nuestra);
  const Imagen suya = por_rsvg(pintura(c.archivo), nuestra.ancho, nuestra.alto);
  const Diferencia d = comparar(nuestra, suya);
  std::printf("%-24s off by more than 48: %.3f %%   mean %.2f levels\n", c.archivo, d.lejos * 100, d.media);
  EXPECT_LE(d.lejos, c.lejos_max);
  EXPECT_LE(d.media, c.media_max);
}

}  // namespace

TEST(PinturaSvg, GradientsUnderAnyMapDrawnAsRsvgDraws) {
  for (const Caso& c : {Caso{"lineal_afin.svg", 0.005, 1.5}, Caso{"radial_foco.svg", 0.005, 1.5},
                        Caso{"extension.svg", 0.01, 2.0}, Caso{"trazo_degradado.svg", 0.005, 1.5}})
    como_rsvg(c);
}

// Blurs, saturations and hue rotations become local adjustments only where those give the
// filter's picture; the rest go to the filter engine. The blur kernels differ (a sampled
// Gaussian against librsvg's three box passes), hence the looser means.
TEST(PinturaSvg, FiltersTakeTheLocalRouteOnlyWhereItDrawsTheirPicture) {
  for (const Caso& c : {Caso{"filtro_alfa.svg", 0.01, 3.0}, Caso{"filtro_region.svg", 0.01, 3.0},
                        Caso{"filtro_cero.svg", 0.002, 0.5}, Caso{"filtro_lineal.svg", 0.002, 1.0},
                        Caso{"filtro_local.svg", 0.01, 3.0}})
    como_rsvg(c);
}

// Pattern fills and strokes: the tile drawn once and repeated under its transform, with
// patternUnits, patternContentUnits, viewBox, href inheritance and nesting. The tile is
// resampled where the map is not a translation, hence the looser figures there.
TEST(PinturaSvg, PatternsDrawnAsRsvgDraws) {
  for (const Caso& c : {Caso{"motivo_unidades.svg", 0.01, 1.5}, Caso{"motivo_transformado.svg", 0.03, 4.0},
                        Caso{"motivo_anidado.svg", 0.01, 1.5}})
    como_rsvg(c);
}
