// Every colour mode and depth against another program's picture of the same file (made by
// tests/data/modos.sh): ImageMagick's and Little CMS's for CMYK and Adobe RGB, psd-tools' for
// indexed colour, Little CMS's through PIL for Lab, the sRGB picture a 32-bit file's linear light
// was made from, GIMP's for the rest.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "data_file.hpp"
#include "platform/codecs.hpp"
#include "platform/psd.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Diferencia {
  double media = 0;  // levels, over the colour channels of every pixel
  int maxima = 0;
  double lejos = 0;  // share of pixels with a colour channel more than 8 levels off
};

// Colour only where the reference is opaque enough to show it; alpha is compared on its own.
Diferencia comparar(const Bytes& nuestro, const platform::codecs::RgbaImage& suyo, int* alfa_maxima) {
  Diferencia d;
  double suma = 0;
  std::size_t n = 0, lejos = 0, pixeles = 0;
  *alfa_maxima = 0;
  for (std::size_t i = 0; i + 3 < nuestro.size() && i + 3 < suyo.pixels.size(); i += 4) {
    *alfa_maxima = std::max(*alfa_maxima, std::abs(int{nuestro[i + 3]} - int{suyo.pixels[i + 3]}));
    if (suyo.pixels[i + 3] < 32) continue;
    int peor = 0;
    for (int c = 0; c < 3; ++c) {
      const int v = std::abs(int{nuestro[i + c]} - int{suyo.pixels[i + c]});
      suma += v, peor = std::max(peor, v), ++n;
    }
    d.maxima = std::max(d.maxima, peor);
    lejos += peor > 8;
    ++pixeles;
  }
  d.media = n ? suma / static_cast<double>(n) : 0;
  d.lejos = pixeles ? static_cast<double>(lejos) / static_cast<double>(pixeles) : 0;
  return d;
}

struct Caso {
  const char* archivo;
  int capa;  // -1: the merged image
  const char* referencia;
  double media;  // at most
  int maxima;    // at most
};

TEST(Modos, EveryModeAndDepthAsAnotherProgramDrawsIt) {
  const Caso casos[] = {
      // CMYK without a profile: the ink formula, as ImageMagick (and psd-tools) draw it.
      {"im_cmyk.psd", -1, "ref_im_cmyk.png", 0.6, 1},
      {"im_cmyk.psd", 0, "ref_im_cmyk_capa.png", 0.6, 1},
      {"im_cmyk16.psd", -1, "ref_im_cmyk16.png", 0.6, 1},
      // Through the embedded CMYK profile, and an Adobe RGB one converted to sRGB.
      {"im_cmyk_icc.psd", -1, "ref_im_cmyk_icc.png", 0.6, 2},
      {"im_cmyk_icc.psd", 0, "ref_im_cmyk_icc_capa.png", 0.6, 2},
      {"im_adobe.psd", -1, "ref_im_adobe.png", 0.6, 2},
      {"im_adobe.psd", 0, "ref_im_adobe_capa.png", 0.6, 2},
      {"im_indexed.psd", -1, "ref_im_indexed.png", 0.0, 0},
      {"im_indexed.psd", 0, "ref_im_indexed.png", 0.0, 0},
      {"pt_lab.psd", -1, "ref_pt_lab.png", 0.6, 2},
      {"pt_lab.psd", 0, "ref_pt_lab_capa.png", 0.6, 2},
      {"pt_bitmap.psd", -1, "gimp_pt_bitmap.png", 0.0, 0},
      // 32-bit linear light to sRGB, against the sRGB picture the linear light was made from.
      {"pt_float.psd", -1, "pt_float_origen.png", 0.6, 1},
      {"pt_float.psd", 0, "pt_float_capa.png", 0.6, 1},
      {"pt_float_plano.psd", -1, "pt_float_origen.png", 0.6, 1},
      // Inks without an RGB meaning: the first channel as grey.
      {"pt_duotone.psd", -1, "gimp_pt_duotone.png", 0.0, 0},
      {"pt_multicanal.psd", -1, "gimp_pt_multicanal.png", 0.0, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.archivo) + " " + std::to_string(c.capa) + " vs " + c.referencia);
    const auto doc = platform::psd::read(load(c.archivo));
    ASSERT_TRUE(doc) << doc.error().message();
    const auto suyo = platform::codecs::decode(load(c.referencia));
    ASSERT_TRUE(suyo);
    ASSERT_EQ(suyo->width, doc->width);
    ASSERT_EQ(suyo->height, doc->height);
    Bytes nuestro;
    if (c.capa < 0) {
      nuestro = doc->merged;
    } else {
      ASSERT_LT(static_cast<std::size_t>(c.capa), doc->layers.size());
      auto lienzo = platform::psd::canvas_rgba(*doc, doc->layers[static_cast<std::size_t>(c.capa)]);
      ASSERT_TRUE(lienzo);
      nuestro = std::move(*lienzo);
    }
    ASSERT_EQ(nuestro.size(), suyo->pixels.size());
    if (const char* dir = std::getenv("MORVEX_MODOS_PNG")) {
      const auto png = platform::codecs::encode_png(nuestro, doc->width, doc->height);
      std::ofstream(std::string(dir) + "/" + c.archivo + "." + std::to_string(c.capa) + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    }
    int alfa = 0;
    const Diferencia d = comparar(nuestro, *suyo, &alfa);
    std::cout << c.archivo << " " << c.capa << " vs " << c.referencia << ": mean " << d.media << ", max " << d.maxima
              << ", over 8 levels " << 100.0 * d.lejos << " %, alpha max " << alfa << "\n";
    EXPECT_LE(d.media, c.media);
    EXPECT_LE(d.maxima, c.maxima);
    EXPECT_LE(alfa, 1);
  }
}

}  // namespace
