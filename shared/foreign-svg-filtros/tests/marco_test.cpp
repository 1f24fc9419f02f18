// The frame: regions, named results, inputs, subregion clipping, write-back and failures.
#include <gtest/gtest.h>

#include "util.hpp"

namespace foreign_svg_filtros::filtro {
namespace {

constexpr auto kInvalida = "Filter has an invalid region.";

fl::Flood inundar(Px c) { return fl::Flood{{c[0], c[1], c[2]}, c[3] / 255.0f}; }

TEST(IntRectDe, RoundsOriginDownAndSizeUp) {
  struct Caso {
    fl::Region r;
    Transform ts;
    IntRect esperado;
  };
  const Caso casos[] = {
      {region(0.5f, 0, 1, 1), {}, {0, 0, 1, 1}},      // ends one pixel short of 1.5
      {region(0, 0, 10.2f, 3), {}, {0, 0, 11, 3}},
      {region(0, 0, 0.3f, 3), {}, {0, 0, 1, 3}},
      {region(-2.5f, -0.5f, 4, 4), {}, {-3, -1, 4, 4}},
      {region(1, 2, 3, 4), Transform::scale(2, 3), {2, 6, 6, 12}},
      {region(1, 2, 3, 4), Transform::translate(0.5f, -10), {1, -8, 3, 4}},
      // A quarter turn: the box of the mapped corners.
      {region(0, 0, 4, 2), Transform{0, 1, -1, 0, 0, 0}, {-2, 0, 2, 4}},
  };
  for (const Caso& c : casos) EXPECT_EQ(int_rect(c.r, c.ts).value(), c.esperado) << c.r.left << " " << c.r.right;
}

TEST(IntRectDe, UnusableRegions) {
  const fl::Region r = region(0, 0, 10, 10);
  for (Transform ts : {Transform::scale(0, 1), Transform::scale(1, 0), Transform::scale(NAN, 1),
                       Transform::translate(INFINITY, 0), Transform::scale(1e38f, 1e38f),
                       Transform::translate(2.2e9f, 0)})
    EXPECT_EQ(int_rect(r, ts).error(), FilterFailure::BadRegion) << ts.a << " " << ts.e;
  EXPECT_EQ(int_rect(region(2.1e9f, 0, 1e9f, 1), {}).error(), FilterFailure::BadRegion);
}

TEST(Apply, NoPrimitivesClearsSilently) {
  prueba::Avisos avisos;
  Pixmap p = prueba::ruido(4, 4, 1);
  apply(filtro(region(0, 0, 4, 4), {}), {}, p);
  EXPECT_TRUE(prueba::transparente(p));
  EXPECT_TRUE(avisos.textos.empty());
}

TEST(Apply, InvalidRegionClearsAndWarns) {
  prueba::Avisos avisos;
  Pixmap p = prueba::ruido(4, 4, 1);
  apply(filtro(region(0, 0, 4, 4), {primitiva(inundar({255, 0, 0, 255}), region(0, 0, 4, 4))}),
        Transform::scale(0, 1), p);
  EXPECT_TRUE(prueba::transparente(p));
  ASSERT_EQ(avisos.textos.size(), 1u);
  EXPECT_EQ(avisos.textos[0], kInvalida);
  EXPECT_EQ(avisos.fuentes[0], kFuente);
}

TEST(Apply, LastPrimitiveFailingClearsEverything) {
  prueba::Avisos avisos;
  Pixmap p = prueba::ruido(4, 4, 1);
  auto f = filtro(region(0, 0, 4, 4), {primitiva(inundar({255, 0, 0, 255}), region(0, 0, 4, 4), "a"),
                                       primitiva(fl::Offset{ref("a"), 1, 1}, region(0, 0, 4, 4)),
                                       primitiva(fl::Flood{}, region(0, 0, INFINITY, 4))});
  apply(f, {}, p);
  EXPECT_TRUE(prueba::transparente(p));
  EXPECT_EQ(avisos.textos, std::vector<std::string>{kInvalida});
}

TEST(Apply, NothingIsWrittenWithoutAReceiver) {
  ASSERT_FALSE(registro::acepta(registro::Nivel::Aviso));
  Pixmap p = prueba::ruido(4, 4, 1);
  apply(filtro(region(0, 0, 4, 4), {primitiva(fl::Offset{ref("nadie"), 0, 0}, region(0, 0, 4, 4))}), {}, p);
  EXPECT_EQ(p, prueba::ruido(4, 4, 1));
}

TEST(Results, NewestOfTheSameNameAndUnknownReferences) {
  prueba::Avisos avisos;
  const Pixmap fuente = lleno(2, 2, {9, 9, 9, 9});
  const auto r = region(0, 0, 2, 2);
  // "x" is red, then a blend of it over the left column, then "x" again in green and a blend
  // of that over the right column; "y" is referenced before it exists.
  auto f = filtro(r, {primitiva(inundar({255, 0, 0, 255}), r, "x"),
                      primitiva(fl::Blend{ref("x"), ref("x")}, region(0, 0, 1, 2), "antes"),
                      primitiva(fl::Offset{ref("y"), 0, 0}, r, "sin_y"),
                      primitiva(inundar({0, 255, 0, 255}), r, "x"),
                      primitiva(fl::Blend{ref("x"), ref("x")}, region(1, 0, 1, 2), "despues"),
                      primitiva(fl::Offset{ref("despues"), 0, 0}, r, "y"),
                      primitiva(fl::Merge{{ref("antes"), ref("despues")}}, r, "ultimo")});
  auto img = apply_inner(f, {}, fuente);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->pix().pixel(0, 1), (Px{255, 0, 0, 255}));
  EXPECT_EQ(img->pix().pixel(1, 1), (Px{0, 255, 0, 255}));
  EXPECT_EQ(avisos.textos, (std::vector<std::string>{"Unknown filter primitive reference 'y'."}));

  std::vector<FilterResult> results;
  results.push_back({"x", Image::from_image(lleno(1, 1, {1, 0, 0, 1}), ColorSpace::SRGB)});
  results.push_back({"x", Image::from_image(lleno(1, 1, {2, 0, 0, 2}), ColorSpace::LinearRGB)});
  const auto got = get_input(ref("x"), {0, 0, 1, 1}, fuente, results).value();
  EXPECT_EQ(got.pixmap, results[1].image.pixmap);  // shared, not copied
  EXPECT_EQ(got.color_space, ColorSpace::LinearRGB);
}

TEST(GetInput, SourceGraphicAndSourceAlpha) {
  Pixmap fuente = lleno(3, 2, {128, 0, 0, 128});
  const IntRect region_entera{0, 0, 5, 7};
  const auto g = get_input(fl::SourceGraphic{}, region_entera, fuente, {}).value();
  EXPECT_EQ(g.pix(), fuente);
  EXPECT_EQ(g.region, region_entera);
  EXPECT_EQ(g.color_space, ColorSpace::SRGB);
  const auto a = get_input(fl::SourceAlpha{}, region_entera, fuente, {}).value();
  EXPECT_EQ(a.pix().pixel(2, 1), (Px{0, 0, 0, 128}));
  EXPECT_EQ(a.region, region_entera);
  EXPECT_EQ(fuente.pixel(2, 1), (Px{128, 0, 0, 128}));
}

TEST(Subregion, ClipsAndTheTileRepeatsTheClippedPart) {
  const Pixmap fuente = lleno(30, 30);
  const auto r = region(0, 0, 30, 30);
  auto f = filtro(r, {primitiva(inundar({0, 0, 255, 255}), region(5, 5, 10, 10), "bloque"),
                      primitiva(fl::Tile{ref("bloque")}, r)});
  const auto bloque = apply_inner(filtro(r, {f.primitives[0]}), {}, fuente).value();
  EXPECT_EQ(bloque.region, (IntRect{5, 5, 10, 10}));
  EXPECT_EQ(bloque.pix().pixel(4, 5), (Px{}));
  EXPECT_EQ(bloque.pix().pixel(5, 5), (Px{0, 0, 255, 255}));
  EXPECT_EQ(bloque.pix().pixel(14, 14), (Px{0, 0, 255, 255}));
  EXPECT_EQ(bloque.pix().pixel(15, 14), (Px{}));

  // The tile: the block everywhere, aligned to its own position.
  Pixmap ruido = prueba::ruido(30, 30, 5);
  auto patron = filtro(r, {primitiva(fl::Offset{fl::SourceGraphic{}, 0, 0}, region(5, 5, 10, 10), "bloque"),
                           primitiva(fl::Tile{ref("bloque")}, r)});
  const Pixmap original = ruido;
  apply(patron, {}, ruido);
  for (std::uint32_t y = 0; y < 30; ++y)
    for (std::uint32_t x = 0; x < 30; ++x)
      ASSERT_EQ(ruido.pixel(x, y), original.pixel(5 + (x + 5) % 10, 5 + (y + 5) % 10)) << x << "," << y;
}

TEST(Subregion, EqualToTheRegionKeepsTheImageAsProduced) {
  const Pixmap fuente = prueba::ruido(6, 6, 2);
  const auto r = region(0, 0, 4, 4);
  // The offset's image has the source's size; with the region as subregion it is not clipped.
  const auto img = apply_inner(filtro(r, {primitiva(fl::Offset{fl::SourceGraphic{}, 1, 0}, r)}), {}, fuente).value();
  EXPECT_EQ(img.region, (IntRect{0, 0, 6, 6}));
  EXPECT_EQ(img.pix().pixel(5, 5), fuente.pixel(4, 5));
}

TEST(Subregion, OffsetTakesOverItsInputsSubregionUncut) {
  const Pixmap fuente = lleno(20, 20, {0, 0, 0, 255});
  const auto r = region(0, 0, 20, 20);
  auto f = filtro(r, {primitiva(inundar({255, 255, 255, 255}), region(2, 2, 4, 4), "a"),
                      primitiva(fl::Offset{ref("a"), 10, 0}, region(0, 0, 3, 3))});
  const auto img = apply_inner(f, {}, fuente).value();
  EXPECT_EQ(img.region, (IntRect{2, 2, 4, 4}));
  // Moved by 10 and not cut to (2, 2, 4, 4): pixels 12 … 15 are white.
  EXPECT_EQ(img.pix().pixel(13, 3), (Px{255, 255, 255, 255}));
  EXPECT_EQ(img.pix().pixel(3, 3), (Px{}));
}

TEST(Subregion, OffsetIsCutToTheRegionsSize) {
  // A source larger than the region: an offset whose subregion differs from the region keeps
  // only the region's width and height.
  const Pixmap fuente = lleno(8, 8, {0, 0, 0, 255});
  const auto r = region(0, 0, 4, 4);
  const auto img = apply_inner(filtro(r, {primitiva(fl::Offset{fl::SourceGraphic{}, 1, 1}, region(0, 0, 2, 2))}), {},
                               fuente)
                       .value();
  EXPECT_EQ(img.pix().pixel(3, 3), (Px{0, 0, 0, 255}));
  EXPECT_EQ(img.pix().pixel(4, 3), (Px{}));
  EXPECT_EQ(img.pix().pixel(3, 4), (Px{}));
}

TEST(WriteBack, ConvertsToSrgbAndClearsBeyondTheResult) {
  // A linear-RGB flood is labelled sRGB; a linear-RGB blend of it is converted back.
  Pixmap p = lleno(6, 6, {7, 7, 7, 7});
  const auto r = region(0, 0, 4, 4);
  apply(filtro(r, {primitiva(inundar({128, 64, 10, 255}), r, "a"),
                   primitiva(fl::Blend{ref("a"), ref("a"), fl::BlendMode::Normal}, r, "b", ColorSpace::LinearRGB)}),
        {}, p);
  EXPECT_EQ(p.pixel(0, 0), (Px{128, 64, 13, 255}));
  EXPECT_EQ(p.pixel(3, 3), (Px{128, 64, 13, 255}));
  EXPECT_EQ(p.pixel(4, 0), (Px{}));
  EXPECT_EQ(p.pixel(0, 5), (Px{}));
}

TEST(Memoria, UnreferencedResultsAreLetGo) {
  // Six hundred region-sized floods nobody references: each is dropped once made, so the
  // filter runs within a budget that could never hold them all.
  const Pixmap fuente = lleno(512, 512);  // 1 MiB: the budget is its 128 MiB floor
  const auto r = region(0, 0, 512, 512);
  std::vector<fl::Primitive> ps;
  for (int i = 0; i < 600; ++i) ps.push_back(primitiva(inundar({1, 2, 3, 255}), r));
  ps.push_back(primitiva(inundar({9, 8, 7, 255}), r));
  Pixmap p = fuente;
  apply(filtro(r, ps), {}, p);
  EXPECT_EQ(p.pixel(511, 511), (Px{9, 8, 7, 255}));
}

TEST(Memoria, ImagesBeyondTheBudgetFail) {
  prueba::Avisos avisos;
  // One flood of 16384 × 16384 (1 GiB) is refused before it is made; 40 floods of 4 MiB all
  // merged at the end must be alive together (160 MiB).
  const auto enorme = region(0, 0, 16384, 16384);
  const auto r = region(0, 0, 1024, 1024);
  std::vector<fl::Primitive> ps;
  fl::Merge todo;
  for (int i = 0; i < 40; ++i) {
    ps.push_back(primitiva(inundar({1, 2, 3, 255}), r, "f" + std::to_string(i)));
    todo.inputs.push_back(ref("f" + std::to_string(i)));
  }
  ps.push_back(primitiva(todo, r));
  for (const fl::Filter& f : {filtro(enorme, {primitiva(inundar({1, 2, 3, 255}), enorme)}), filtro(r, ps)}) {
    Pixmap p = lleno(4, 4, {1, 1, 1, 1});
    apply(f, {}, p);
    EXPECT_TRUE(prueba::transparente(p));
  }
  EXPECT_EQ(avisos.textos, (std::vector<std::string>{kInvalida, kInvalida}));
  // A source large enough raises the budget with it.
  EXPECT_EQ(limite_de_memoria(std::uint64_t{100} << 20), std::uint64_t{800} << 20);
}

}  // namespace
}  // namespace foreign_svg_filtros::filtro
