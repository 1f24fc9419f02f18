// Morphology, convolution and displacement.
#include <gtest/gtest.h>

#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

// Morphology by its definition: the whole window of every pixel, outside pixels ignored.
Pixmap morfologia_directa(const Pixmap& p, bool erode, float rx, float ry) {
  const std::int64_t w = p.width(), h = p.height();
  // A radius rounds up to whole pixels and the window is twice that, cut to the image: radius 0.3
  // gives 2 columns, 3.5 gives 8 rows, and radius 10 on a 5-pixel width gives 5 columns, not 20.
  const std::int64_t cols = std::min<std::int64_t>(w, 2 * static_cast<std::int64_t>(std::ceil(rx)));
  const std::int64_t rows = std::min<std::int64_t>(h, 2 * static_cast<std::int64_t>(std::ceil(ry)));
  Pixmap out = p;
  for (std::int64_t y = 0; y < h; ++y)
    for (std::int64_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c) {
        // The start value is neutral for its operator. With a positive radius the pixel itself
        // lies in its window, so a real sample always replaces or matches it.
        int v = erode ? 255 : 0;
        for (std::int64_t oy = 0; oy < rows; ++oy)
          for (std::int64_t ox = 0; ox < cols; ++ox) {
            // The window opens half its size before the pixel. Two columns cover x − 1 and x, so
            // it is lopsided, while a window cut to 5 columns covers x − 2 to x + 2.
            const std::int64_t tx = x - cols / 2 + ox, ty = y - rows / 2 + oy;
            if (tx < 0 || ty < 0 || tx >= w || ty >= h) continue;
            // Samples come from the untouched input, never from `out`, so pixels already written
            // cannot feed later windows.
            const int s = p.data()[(ty * w + tx) * 4 + c];
            v = erode ? std::min(v, s) : std::max(v, s);
          }
        out.data()[(y * w + x) * 4 + c] = static_cast<std::uint8_t>(v);
      }
  return out;
}

TEST(Morphology, RunningExtremesEqualTheWholeWindow) {
  struct Caso {
    std::uint32_t w, h;
    float rx, ry;
  };
  // The list mixes fractional radii with windows larger than the image: radius 40 on 7 rows asks
  // for 80 and is cut to 7, and the 1 × 1 image cuts 2 to 1.
  for (const Caso& c : {Caso{17, 13, 0.3f, 1}, Caso{17, 13, 2, 3.5f}, Caso{5, 9, 10, 1}, Caso{31, 7, 4, 40},
                        Caso{1, 1, 1, 1}, Caso{12, 12, 3, 3}, Caso{40, 3, 7.2f, 0.9f}})
    for (bool erode : {true, false}) {
      // The seed depends on the size alone, so erode and dilate see the same noise.
      Pixmap p = prueba::ruido(c.w, c.h, c.w * 7 + c.h);
      // `apply` works in place, so the expected image has to be computed before it runs.
      const Pixmap esperado = morfologia_directa(p, erode, c.rx, c.ry);
      morphology::apply(erode ? fl::MorphologyOperator::Erode : fl::MorphologyOperator::Dilate, c.rx, c.ry,
                        RgbaViewMut::of(p));
      EXPECT_EQ(p, esperado) << c.w << "x" << c.h << " r " << c.rx << "," << c.ry << (erode ? " erode" : " dilate");
    }
}

TEST(Morphology, SinglePixel) {
  Pixmap p = lleno(9, 9);
  poner(p, 4, 4, {255, 255, 255, 255});
  Pixmap erosion = p;
  // Even the window at 4,4 takes in the clear pixel 3,3, so every minimum is 0.
  morphology::apply(fl::MorphologyOperator::Erode, 1, 1, RgbaViewMut::of(erosion));
  EXPECT_TRUE(prueba::transparente(erosion));
  // The window is x − 1 … x: the pixel reaches right, down and down-right.
  morphology::apply(fl::MorphologyOperator::Dilate, 1, 1, RgbaViewMut::of(p));
  for (std::uint32_t y = 0; y < 9; ++y)
    for (std::uint32_t x = 0; x < 9; ++x)
      EXPECT_EQ(p.pixel(x, y)[3], (x == 4 || x == 5) && (y == 4 || y == 5) ? 255 : 0) << x << "," << y;
}

TEST(Morphology, ErodingAnOpaqueImageKeepsItsEdges) {
  // With one colour throughout, a changed border could only come from counting pixels outside the
  // image as transparent.
  Pixmap p = lleno(6, 5, {10, 20, 30, 255});
  const Pixmap antes = p;
  morphology::apply(fl::MorphologyOperator::Erode, 2, 2, RgbaViewMut::of(p));
  EXPECT_EQ(p, antes);
}

// Only the kernel and edge mode are set; everything else keeps the struct's defaults, and tests
// change `bias` or `preserve_alpha` on the returned value.
fl::ConvolveMatrix convolucion(std::vector<float> kernel, fl::EdgeMode borde) {
  fl::ConvolveMatrix m;
  m.kernel = std::move(kernel);
  m.edge_mode = borde;
  return m;
}

TEST(ConvolveMatrix, IdentityKernelForEveryEdgeMode) {
  for (auto borde : {fl::EdgeMode::None, fl::EdgeMode::Duplicate, fl::EdgeMode::Wrap}) {
    Pixmap p = prueba::ruido(7, 6, 11);
    const Pixmap antes = p;
    // The only weight sits on the middle cell, so neighbours beyond the border count for nothing
    // and the edge mode must not matter.
    convolve_matrix::apply(convolucion({0, 0, 0, 0, 1, 0, 0, 0, 0}, borde), RgbaViewMut::of(p));
    EXPECT_EQ(p, antes) << static_cast<int>(borde);
  }
}

TEST(ConvolveMatrix, TopLeftCellShiftsTheImageByEdgeMode) {
  const Pixmap antes = prueba::ruido(6, 5, 12);
  const std::int64_t w = 6, h = 5;
  for (auto borde : {fl::EdgeMode::None, fl::EdgeMode::Duplicate, fl::EdgeMode::Wrap}) {
    Pixmap p = antes;
    convolve_matrix::apply(convolucion({1, 0, 0, 0, 0, 0, 0, 0, 0}, borde), RgbaViewMut::of(p));
    for (std::int64_t y = 0; y < h; ++y)
      for (std::int64_t x = 0; x < w; ++x) {
        // The kernel is applied rotated by half a turn, so its first cell weighs the neighbour one
        // right and one down. At 5,4 that is 6,5: transparent for None, 5,4 for Duplicate and 0,0
        // for Wrap.
        std::int64_t sx = x + 1, sy = y + 1;
        Px esperado{};
        // This must be settled before the next two lines bring the coordinates back inside.
        const bool fuera = sx >= w || sy >= h;
        if (borde == fl::EdgeMode::Duplicate) sx = std::min(sx, w - 1), sy = std::min(sy, h - 1);
        if (borde == fl::EdgeMode::Wrap) sx %= w, sy %= h;
        if (!fuera || borde != fl::EdgeMode::None)
          esperado = antes.pixel(static_cast<std::uint32_t>(sx), static_cast<std::uint32_t>(sy));
        EXPECT_EQ(p.pixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y)), esperado)
            << static_cast<int>(borde) << " " << x << "," << y;
      }
  }
}

TEST(ConvolveMatrix, BiasOnATransparentWindow) {
  Pixmap p = lleno(3, 3);
  auto m = convolucion({1, 1, 1, 1, 1, 1, 1, 1, 1}, fl::EdgeMode::None);
  // The window sums to zero, so the bias alone makes the result: 0.25 × 255 = 63.75, stored as 64.
  m.bias = 0.5f;
  convolve_matrix::apply(m, RgbaViewMut::of(p));
  // Alpha 0.5 × 255 + 0.5; each colour 0.5 × 0.5, which the alpha allows.
  EXPECT_EQ(p.pixel(1, 1), (Px{64, 64, 64, 128}));
}

TEST(ConvolveMatrix, PreserveAlphaKeepsAlphaAndPremultiplies) {
  // Straight colour in (the frame demultiplies first), premultiplied out.
  Pixmap p = lleno(3, 3, {200, 100, 50, 128});
  auto m = convolucion({0, 0, 0, 0, 1, 0, 0, 0, 0}, fl::EdgeMode::Duplicate);
  m.preserve_alpha = true;
  convolve_matrix::apply(m, RgbaViewMut::of(p));
  // Each colour is scaled by 128 / 255: 200 gives 100.4, 100 gives 50.2 and 50 gives 25.1, all
  // rounded down here.
  EXPECT_EQ(p.pixel(1, 1), (Px{100, 50, 25, 128}));
}

TEST(DisplacementMap, Cases) {
  const Pixmap fuente = prueba::ruido(5, 4, 13);
  struct Caso {
    const char* nombre;
    float escala, factor;
    Px mapa;
    int dx, dy;  // the source pixel offset every pixel takes
  };
  for (const Caso& c : {Caso{"escala cero", 0, 1, {0, 0, 0, 0}, 0, 0},
                        // (0 − 0.5) × 1 × 2 = −1 on both axes.
                        Caso{"mapa transparente", 2, 1, {0, 0, 0, 0}, -1, -1},
                        Caso{"factor de la transformación", 2, 2, {0, 0, 0, 0}, -2, -2},
                        Caso{"mapa opaco", 2, 1, {0, 0, 0, 255}, 1, 1}}) {
    // The channels stay at their defaults. The opaque map has zero colours and still expects +1 on
    // both axes, (1 − 0.5) × 2, so both defaults must read alpha.
    fl::DisplacementMap fe;
    fe.scale = c.escala;
    const Pixmap mapa = lleno(5, 4, c.mapa);
    Pixmap out = lleno(5, 4);
    displacement_map::apply(fe, c.factor, c.factor, RgbaView::of(fuente), RgbaView::of(mapa), RgbaViewMut::of(out));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 5; ++x) {
        // The offset says where a pixel reads from, so −1 moves the picture right and down, and
        // reads outside the source give a transparent pixel.
        const int sx = x + c.dx, sy = y + c.dy;
        const Px esperado = sx < 0 || sy < 0 || sx >= 5 || sy >= 4 ? Px{} : fuente.pixel(sx, sy);
        EXPECT_EQ(out.pixel(x, y), esperado) << c.nombre << " " << x << "," << y;
      }
  }
}

TEST(DisplacementMap, ChannelsAreReadAsStored) {
  const Pixmap fuente = prueba::ruido(8, 1, 14);
  // Red above alpha is deliberate: demultiplied, 191 at alpha 128 would saturate at 255 and shift
  // by 4 instead of 2. The image is one row high, so a vertical offset that did not round to 0
  // would leave it.
  fl::DisplacementMap fe;
  fe.scale = 8;
  fe.x_channel = fl::ColorChannel::R;
  fe.y_channel = fl::ColorChannel::A;
  // R 191 of a premultiplied pixel: (191 / 255 − 0.5) × 8 = 1.99 → 2; alpha 128 → 0.0157 → 0.
  const Pixmap mapa = lleno(8, 1, {191, 0, 0, 128});
  Pixmap out = lleno(8, 1);
  displacement_map::apply(fe, 1, 1, RgbaView::of(fuente), RgbaView::of(mapa), RgbaViewMut::of(out));
  EXPECT_EQ(out.pixel(0, 0), fuente.pixel(2, 0));
  // Pixel 5 reads the last column, 7; pixel 6 would read column 8 and stays clear.
  EXPECT_EQ(out.pixel(5, 0), fuente.pixel(7, 0));
  EXPECT_EQ(out.pixel(6, 0), (Px{}));
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro
