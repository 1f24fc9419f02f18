// Imported SVG files rasterised layer by layer and composed, against librsvg's rendering of
// the same files (tests/data/rsvg/generar.sh writes the reference PNGs).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include "foreign_svg/importar.hpp"
#include "morvex_ops/raster_vectorial.hpp"
#include "platform/codecs.hpp"

using foreign_svg::NodoSvg;

namespace {

// Premultiplied RGBA in [0, 1].
using Imagen = std::vector<float>;

Imagen premultiplicada(const std::vector<std::uint8_t>& rgba) {
  Imagen out(rgba.size());
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    const float a = rgba[i + 3] / 255.0f;
    for (std::size_t c = 0; c < 3; ++c) out[i + c] = rgba[i + c] / 255.0f * a;
    out[i + 3] = a;
  }
  return out;
}

void sobre(Imagen& destino, const Imagen& fuente, float opacidad) {
  for (std::size_t i = 0; i < destino.size(); i += 4) {
    const float k = 1 - fuente[i + 3] * opacidad;
    for (std::size_t c = 0; c < 4; ++c) destino[i + c] = fuente[i + c] * opacidad + destino[i + c] * k;
  }
}

// Each shape rasterised as its own layer and drawn source-over in order; a group is drawn
// into a layer of its own first, then over what is below with its opacity.
void componer(std::span<const NodoSvg> nodos, std::uint32_t w, std::uint32_t h, Imagen& destino) {
  for (const auto& n : nodos) {
    if (const auto* p = std::get_if<NodoSvg::Path>(&n)) {
      sobre(destino, premultiplicada(morvex_ops::rasterizar_vector(p->params, w, h)), 1);
    } else if (const auto* g = std::get_if<NodoSvg::Grupo>(&n)) {
      Imagen capa(destino.size());
      componer(g->hijos, w, h, capa);
      sobre(destino, capa, std::clamp(g->opacidad, 0.0f, 1.0f));
    } else {
      componer(std::span(&*std::get<NodoSvg::Efecto>(n).hijo, 1), w, h, destino);
    }
  }
}

std::vector<std::uint8_t> leer(const std::string& ruta) {
  std::ifstream f(ruta, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

}  // namespace

TEST(RasterizarVector, MatchesAnIndependentRenderer) {
  for (const char* nombre : {"formas", "arcos", "degradados", "transformaciones", "opacidad", "trazos"}) {
    SCOPED_TRACE(nombre);
    const std::string base = std::string(TEST_DATA_DIR) + "/rsvg/" + nombre;
    const auto svg = leer(base + ".svg");
    auto importado = foreign_svg::importar_svg(svg);
    ASSERT_TRUE(importado) << importado.error().mensaje();
    EXPECT_EQ(importado->degradados_aproximados, 0u);
    auto ref = platform::codecs::decode_file(base + ".png");
    ASSERT_TRUE(ref) << ref.error().mensaje();
    ASSERT_EQ(ref->width, importado->ancho);
    ASSERT_EQ(ref->height, importado->alto);

    Imagen nuestra(std::size_t(ref->width) * ref->height * 4);
    componer(importado->nodos, ref->width, ref->height, nuestra);
    const Imagen suya = premultiplicada(ref->pixels);

    // Anti-aliasing and gradient interpolation may differ a little at any pixel; a shape
    // in the wrong place, size, colour or order differs a lot at many.
    double suma = 0;
    std::size_t lejos = 0;
    std::string donde;
    for (std::size_t i = 0; i < suya.size(); i += 4) {
      double d = 0;
      for (std::size_t c = 0; c < 4; ++c) d = std::max(d, std::abs(double(nuestra[i + c]) - suya[i + c]) * 255);
      suma += d;
      if (d > 24 && ++lejos <= 8)
        donde += " (" + std::to_string(i / 4 % ref->width) + "," + std::to_string(i / 4 / ref->width) + ")";
    }
    const double pixeles = double(suya.size() / 4);
    EXPECT_LT(suma / pixeles, 1.0);
    EXPECT_LE(double(lejos), pixeles * 0.002) << "far off at" << donde;
  }
}
