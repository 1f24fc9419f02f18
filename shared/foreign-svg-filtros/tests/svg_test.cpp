// Filters as the SVG parser delivers them, from text to pixels.
#include <gtest/gtest.h>

#include <cstring>

#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

// Searches depth first in document order; a group's own filters come before those of its children,
// and nullptr means no group has one.
const fl::Filter* primer_filtro(const platform::svg::Group& g) {
  if (!g.filters.empty()) return g.filters.front().get();
  for (const auto& n : g.children)
    if (const auto* h = std::get_if<platform::svg::Group>(&n))
      if (const fl::Filter* f = primer_filtro(*h)) return f;
  return nullptr;
}

// The first filter of a 20 × 20 document whose rectangle (2, 2, 16, 16) uses filter "f".
struct Documento {
  platform::svg::Tree arbol;
  // Borrowed from a smart pointer inside arbol, so it must not be used after the tree is gone.
  const fl::Filter* filtro = nullptr;
};

Documento parsear(const std::string& defs) {
  // The second literal needs the ~ delimiter: the text url(#f)" contains )" and would end a plain
  // raw string.
  const std::string texto = R"(<svg xmlns="http://www.w3.org/2000/svg" width="20" height="20"><defs>)" + defs +
                            R"~(</defs><rect x="2" y="2" width="16" height="16" fill="black" filter="url(#f)"/></svg>)~";
  auto t = platform::svg::parse(std::span(reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()));
  Documento d{std::move(t).value()};
  d.filtro = primer_filtro(d.arbol.root);
  return d;
}

// The document's rectangle painted by hand, because apply filters a pixmap and does not render the
// tree: x = 2 and width 16 give pixels 2 to 17.
Pixmap cuadro() {
  Pixmap p = lleno(20, 20);
  for (std::uint32_t y = 2; y < 18; ++y)
    for (std::uint32_t x = 2; x < 18; ++x) prueba::poner(p, x, y, {0, 0, 0, 255});
  return p;
}

TEST(DesdeSvg, BlurInLinearRgbByDefault) {
  const Documento d = parsear(R"(<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="20" height="20">)"
                              R"(<feGaussianBlur stdDeviation="2.5"/></filter>)");
  ASSERT_NE(d.filtro, nullptr);
  Pixmap p = cuadro();
  Pixmap esperado = p;
  into_linear_rgb(esperado);
  // A deviation of 2.5 takes the box kernel; 1.9 on both axes would take iir_blur.
  box_blur::apply(2.5, 2.5, RgbaViewMut::of(esperado));
  into_srgb(esperado);
  apply(*d.filtro, {}, p);
  EXPECT_EQ(p, esperado);
  EXPECT_EQ(p.pixel(10, 10), (Px{0, 0, 0, 255}));
  // The square starts at x = 2, so alpha at x = 1 can only come from the blur.
  EXPECT_GT(p.pixel(1, 10)[3], 0);
}

TEST(DesdeSvg, DropShadowChain) {
  // The classic chain: blur of the alpha, offset, flood, composite in, merge with the source.
  const Documento d = parsear(
      R"(<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="20" height="20" )"
      R"(color-interpolation-filters="sRGB">)"
      R"(<feGaussianBlur in="SourceAlpha" stdDeviation="1"/><feOffset dx="3" dy="3" result="o"/>)"
      R"(<feFlood flood-color="red" flood-opacity="0.5"/><feComposite in2="o" operator="in"/>)"
      R"(<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>)");
  ASSERT_NE(d.filtro, nullptr);
  Pixmap p = cuadro();
  apply(*d.filtro, {}, p);
  EXPECT_EQ(p.pixel(10, 10), (Px{0, 0, 0, 255}));
  // Shifted by 3, the square covers 5 to 20, so (19, 19) lies outside the source but under the
  // shadow. The flood's opacity of 0.5 caps its alpha at 128.
  const Px sombra = p.pixel(19, 19);
  EXPECT_GT(sombra[3], 0);
  EXPECT_LE(sombra[3], 128);
  EXPECT_EQ(sombra[0], sombra[3]);  // pure red, premultiplied
  EXPECT_EQ(sombra[1], 0);
  EXPECT_EQ(p.pixel(0, 0), (Px{}));
}

TEST(DesdeSvg, LargeConvolveOrderIsTransparent) {
  std::string kernel;
  // Cell 210 is row 10, column 10 (10 × 20 + 10), so a kernel that ran would leave a visible
  // picture. Its 400 cells exceed the 256 that still run, hence the transparent result.
  for (int i = 0; i < 20 * 20; ++i) kernel += i == 210 ? "1 " : "0 ";
  const Documento d = parsear(R"(<filter id="f" filterUnits="userSpaceOnUse" x="0" y="0" width="20" height="20">)"
                              R"(<feConvolveMatrix order="20" kernelMatrix=")" + kernel + R"("/></filter>)");
  ASSERT_NE(d.filtro, nullptr);
  Pixmap p = cuadro();
  apply(*d.filtro, {}, p);
  EXPECT_TRUE(prueba::transparente(p));
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro
