// Burn, dodge, divide and vivid light over black, white and a ramp, imported and composed by
// us, against psd-tools' composite of the same file (both made by data/pt_bordes_fusion.py);
// vivid light again over red on blue and grey ramps (data/pt_luz_viva.py).
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>

#include "ayuda.hpp"
#include "morvex_render/componer.hpp"

namespace {

using namespace prueba;

TEST(BordesFusion, BurnDodgeDivideAndVividLightAsPsdTools) {
  const auto doc = foreign_psd::importar_psd(fixture("pt_bordes_fusion.psd"));
  ASSERT_TRUE(doc) << doc.error().mensaje();
  ASSERT_EQ(doc->lienzo.capas.size(), 5u);
  const foreign_psd::VistaBuffers fuente(doc->buffers);
  const auto nuestro = morvex_render::componer(doc->lienzo, fuente);
  ASSERT_TRUE(nuestro) << nuestro.error().mensaje();
  const auto suyo = platform::codecs::decode(fixture("pt_bordes_fusion.png"));
  ASSERT_TRUE(suyo);
  ASSERT_EQ(suyo->width, nuestro->width);
  ASSERT_EQ(suyo->height, nuestro->height);

  // One band of 16 rows per layer, bottom to top as the file stacks them.
  const char* bandas[] = {"burn", "dodge", "divide", "vivid light"};
  const std::uint32_t w = nuestro->width;
  for (std::uint32_t k = 0; k < 4; ++k) {
    double suma = 0;
    int maxima = 0;
    std::size_t n = 0;
    for (std::uint32_t y = 16 * k; y < 16 * k + 16; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        for (std::size_t c = 0; c < 3; ++c) {
          const std::size_t i = (std::size_t{y} * w + x) * 4 + c;
          const int d = std::abs(int{nuestro->pixels[i]} - int{suyo->pixels[i]});
          suma += d, maxima = std::max(maxima, d), ++n;
        }
    const double media = suma / static_cast<double>(n);
    std::cout << bandas[k] << ": mean " << media << ", max " << maxima << " levels from psd-tools\n";
    // psd-tools truncates to bytes where we round: one level at most, a quarter on average.
    EXPECT_LE(maxima, 1) << bandas[k];
    EXPECT_LE(media, 0.3) << bandas[k];
  }
}

// Red over blue gives red (each channel takes its top's black or white); the ramps give every
// pairing of top and backdrop, the edges included.
TEST(BordesFusion, VividLightTestsItsTopFirst) {
  const auto doc = foreign_psd::importar_psd(fixture("pt_luz_viva.psd"));
  ASSERT_TRUE(doc) << doc.error().mensaje();
  const foreign_psd::VistaBuffers fuente(doc->buffers);
  const auto nuestro = morvex_render::componer(doc->lienzo, fuente);
  ASSERT_TRUE(nuestro) << nuestro.error().mensaje();
  const auto suyo = platform::codecs::decode(fixture("pt_luz_viva.png"));
  ASSERT_TRUE(suyo);
  ASSERT_EQ(suyo->width, nuestro->width);
  ASSERT_EQ(suyo->height, nuestro->height);
  EXPECT_EQ(nuestro->pixels[0], 255);
  EXPECT_EQ(nuestro->pixels[1], 0);
  EXPECT_EQ(nuestro->pixels[2], 0);
  double suma = 0;
  int maxima = 0;
  std::size_t n = 0, lejos = 0;
  for (std::size_t i = 0; i < nuestro->pixels.size(); i += 4) {
    int peor = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      const int d = std::abs(int{nuestro->pixels[i + c]} - int{suyo->pixels[i + c]});
      suma += d, peor = std::max(peor, d), ++n;
    }
    maxima = std::max(maxima, peor);
    lejos += peor > 8;
  }
  const double media = suma / static_cast<double>(n);
  std::cout << "vivid light: mean " << media << ", max " << maxima << ", " << lejos
            << " pixels over 8 levels from psd-tools\n";
  EXPECT_LE(maxima, 1);
  EXPECT_LE(media, 0.3);
  EXPECT_EQ(lejos, 0u);
}

}  // namespace
