#pragma once
// What the SVG picture tests share: a composed document or a PNG as RGBA bytes, rsvg-convert's
// picture of a file, and the comparison of two pictures over white.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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

namespace morvex::prueba_svg {

struct Rgba {
  std::uint32_t ancho = 0, alto = 0;
  std::vector<std::uint8_t> px;
};

// A file of the data folder the rsvg-convert comparisons share.
inline std::string dato_rsvg(const std::string& nombre) {
  return (std::filesystem::path(TEST_DATA_DIR) / "svg_rsvg" / nombre).string();
}

inline Rgba leer_png(const std::filesystem::path& png) {
  auto img = platform::codecs::decode_file(png);
  if (!img) {
    ADD_FAILURE() << "no image in " << png;
    return {};
  }
  return {img->width, img->height, std::move(img->pixels)};
}

// rsvg-convert's picture of `svg`, written into `carpeta`; with the fontconfig configuration
// that folder holds (`fonts.conf`) when `con_fuentes`, so that both sides see the same fonts.
inline Rgba por_rsvg(const std::filesystem::path& svg, const std::filesystem::path& carpeta, bool con_fuentes) {
  const std::filesystem::path png = carpeta / (svg.stem().string() + ".rsvg.png");
  std::vector<std::string> orden = {"rsvg-convert", "-o", png.string(), svg.string()};
  if (con_fuentes) orden.insert(orden.begin(), {"env", "FONTCONFIG_FILE=" + (carpeta / "fonts.conf").string()});
  EXPECT_EQ(platform::testkit::run(orden), 0) << svg;
  return leer_png(png);
}

// Per pixel the largest channel difference over white.
struct Diferencia {
  double media = 0;  // levels
  double lejos = 0;  // share of pixels off by more than the bound
};
inline Diferencia diferencia(const Rgba& a, const Rgba& b, int cota) {
  EXPECT_EQ(a.ancho, b.ancho);
  EXPECT_EQ(a.alto, b.alto);
  if (a.px.size() != b.px.size() || a.px.empty()) return {255, 1};
  auto sobre_blanco = [](const std::vector<std::uint8_t>& p, std::size_t i, int k) {
    return double(p[i + k]) * p[i + 3] / 255.0 + 255.0 * (1 - p[i + 3] / 255.0);
  };
  double suma = 0;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.px.size(); i += 4) {
    double d = 0;
    for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(sobre_blanco(a.px, i, k) - sobre_blanco(b.px, i, k)));
    suma += d;
    n += d > cota;
  }
  const double pixeles = double(a.px.size() / 4);
  return {suma / pixeles, double(n) / pixeles};
}

// The document as the canvas shows it: its stale layers made, then composed.
inline Rgba mostrado(carga::Cargado& c) {
  const auto r = morvex_ops::regenerar_stale(c.lienzo, c.almacen);
  EXPECT_TRUE(r) << r.error().mensaje();
  auto img = morvex_render::componer(c.lienzo, c.almacen);
  EXPECT_TRUE(img) << img.error().mensaje();
  if (!img) return {};
  return {c.lienzo.ancho, c.lienzo.alto, img->pixels};
}

// What a test drew, kept for a look when MORVEX_PRUEBA_PNG names a directory.
inline void guardar(const Rgba& im, const std::string& nombre) {
  const char* dir = std::getenv("MORVEX_PRUEBA_PNG");
  if (!dir) return;
  if (auto png = platform::codecs::encode_png(im.px, im.ancho, im.alto))
    std::ofstream(std::filesystem::path(dir) / (nombre + ".png"), std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
}

}  // namespace morvex::prueba_svg
