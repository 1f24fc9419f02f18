// Files of other programs opened by the import and composed by the CPU compositor, against
// psd-tools' composite of the same layers (tests/data/compuesto_psd_tools.py): groups,
// masks and clipping must draw the picture the file holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "ayuda.hpp"
#include "morvex_render/componer.hpp"
#include "platform/codecs.hpp"

namespace {

using namespace prueba;

struct DiferenciaConReferencia {
  double media = 0;
  int maxima = 0;
  double sobre_8 = 0;  // share of pixels with a channel more than 8 levels off
};

struct CasoComposicion {
  const char* archivo;
  const char* que;
  bool del_lector = false;  // one of the reader's fixtures; its reference lives here
  const char* png = nullptr;  // a reference other than psd-tools': a flatten of another program
  double media_maxima = 1.0;
  double sobre_8_maximo = 1.0;  // percent
};

class ComoPsdTools : public ::testing::TestWithParam<CasoComposicion> {};

TEST_P(ComoPsdTools, ComponeComoElArchivo) {
  const CasoComposicion& c = GetParam();
  const std::string nombre = c.archivo;
  const Bytes bytes = c.del_lector ? fixture_lector(nombre + ".psd") : fixture(nombre + ".psd");
  Bytes referencia;  // RGB, row by row
  if (c.png) {
    const auto png = platform::codecs::decode(fixture(c.png));
    ASSERT_TRUE(png);
    for (std::size_t i = 0; i + 3 < png->pixels.size(); i += 4)
      referencia.insert(referencia.end(), png->pixels.begin() + static_cast<std::ptrdiff_t>(i),
                        png->pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
  } else {
    referencia = fixture(nombre + ".psd-tools");
  }
  ASSERT_FALSE(bytes.empty());
  const auto doc = foreign_psd::importar_psd(bytes);
  ASSERT_TRUE(doc) << doc.error().mensaje();
  // Layers computed from others (layer effects) arrive fresh: the canvas composes as it is.
  for (const auto& capa : doc->lienzo.capas) {
    if (const auto* d = std::get_if<morvex_core::OrigenCapa::Derivada>(&capa.origen)) {
      EXPECT_EQ(d->frescura, morvex_core::Frescura::Fresca) << capa.nombre;
    }
  }
  const auto img = morvex_render::componer(doc->lienzo, foreign_psd::VistaBuffers(doc->buffers));
  ASSERT_TRUE(img) << img.error().mensaje();
  const std::size_t pixeles = std::size_t{img->width} * img->height;
  // For a look at the picture: MORVEX_VOLCAR=dir writes our composite there as raw RGBA.
  if (const char* dir = std::getenv("MORVEX_VOLCAR")) {
    std::ofstream f(fs::path(dir) / (nombre + ".rgba"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(img->pixels.data()), static_cast<std::streamsize>(img->pixels.size()));
  }
  ASSERT_EQ(referencia.size(), pixeles * 3);
  DiferenciaConReferencia d;
  std::uint64_t suma = 0, lejos = 0;
  for (std::size_t i = 0; i < pixeles; ++i) {
    int peor = 0;
    // The files' backgrounds are opaque, so the composite is too.
    ASSERT_EQ(img->pixels[i * 4 + 3], 255) << i;
    for (std::size_t k = 0; k < 3; ++k) {
      const int v = std::abs(int{img->pixels[i * 4 + k]} - int{referencia[i * 3 + k]});
      suma += static_cast<std::uint64_t>(v);
      d.maxima = std::max(d.maxima, v);
      peor = std::max(peor, v);
    }
    lejos += peor > 8;
  }
  d.sobre_8 = static_cast<double>(lejos) / static_cast<double>(pixeles);
  d.media = static_cast<double>(suma) / static_cast<double>(pixeles * 3);
  RecordProperty("media", std::to_string(d.media));
  RecordProperty("maxima", std::to_string(d.maxima));
  std::printf("%s: media %.3f, máxima %d, %.1f %% sobre 8\n", nombre.c_str(), d.media, d.maxima, 100 * d.sobre_8);
  EXPECT_LE(d.media, c.media_maxima) << c.que << " (máxima " << d.maxima << ")";
  EXPECT_LE(100 * d.sobre_8, c.sobre_8_maximo) << c.que;
}

INSTANTIATE_TEST_SUITE_P(
    OtrosProgramas, ComoPsdTools,
    ::testing::Values(
        CasoComposicion{"gimp_normal", "grupos normales aislados o disueltos"},
        CasoComposicion{"gimp_grupos", "grupos de GIMP"},
        CasoComposicion{"gimp_mascaras", "máscaras de capa y de grupo, una apagada"},
        CasoComposicion{"krita_mascaras", "máscaras escritas por Krita"},
        CasoComposicion{"krita_recorte", "máscara más grande que el lienzo"},
        CasoComposicion{"pt_recorte", "capas recortadas a una capa y a un grupo"},
        CasoComposicion{"pt_features", "capa recortada", true},
        CasoComposicion{"pt_relleno", "opacidad de relleno sin efectos"},
        CasoComposicion{"pt_paso_base", "grupo de paso al que se recortan capas"},
        CasoComposicion{"pt_vectorial", "máscaras vectoriales y capas de relleno sin píxeles"},
        CasoComposicion{"pt_densidad", "densidad y desvanecimiento de las máscaras"},
        CasoComposicion{"pt_formas", "formas con trazo, o sin relleno, guardadas sin píxeles"},
        CasoComposicion{"pt_sombras", "sombras paralelas, contra el aplanado de Krita", false, "pt_sombras.krita.png"},
        CasoComposicion{"pt_superposiciones", "superposiciones de color y de degradado"},
        CasoComposicion{"pt_motivos", "superposiciones de motivo"},
        // The filters' blur and square spread against the formula's Gaussian and round one: up
        // to 21 levels at the spread glow's corners and 13 along the glows' edges.
        CasoComposicion{"pt_resplandores", "resplandores y sombra interior, contra su fórmula", false,
                        "pt_resplandores.png", 1.5, 5.0}),
    [](const auto& info) { return std::string(info.param.archivo); });

}  // namespace
