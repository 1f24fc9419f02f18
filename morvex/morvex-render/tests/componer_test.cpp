// The layer walk: groups, clipping, masks, visibility, errors, window reads, and the split
// into windows and threads.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "doc.hpp"
#include "morvex_render/componer.hpp"

using namespace morvex_render;
using namespace prueba;
using M = morvex_core::ModoFusion;
using morvex_core::OpLocal;

namespace {

constexpr morvex_core::Color kNegro{0, 0, 0, 255};
constexpr morvex_core::Color kBlanco{255, 255, 255, 255};
constexpr morvex_core::Color kRojo{255, 0, 0, 255};
constexpr morvex_core::Color kVacio{0, 0, 0, 0};

}  // namespace

TEST(Componer, NothingVisibleIsTransparentBlack) {
  Doc doc(3, 2);
  doc.solido(kRojo).visible = false;
  doc.grupo();
  EXPECT_EQ(doc.componer().pixels, std::vector<std::uint8_t>(3 * 2 * 4, 0));
}

TEST(Componer, EmptyCanvasStillChecksItsBuffers) {
  Doc doc(0, 5);
  doc.solido(kRojo);  // zero bytes: matches the canvas
  const auto img = doc.componer();
  EXPECT_EQ(img.width, 0u);
  EXPECT_EQ(img.height, 5u);
  EXPECT_TRUE(img.pixels.empty());

  // Once tiled, the empty buffers (tiled as RGBA) still serve as masks.
  doc.lienzo.capas[0].mascara = doc.mascara({});
  doc.solo_baldosas();
  EXPECT_TRUE(componer(doc.lienzo, doc.store)) << "empty mask read from tiles";

  doc.lienzo.capas[0].hash[0] ^= 1;
  const auto r = componer(doc.lienzo, doc.store);
  ASSERT_FALSE(r);
  EXPECT_TRUE(std::holds_alternative<Error::BufferFaltante>(r.error()));
}

TEST(Componer, CanvasOverTheSizeCapsIsRefusedBeforeAllocating) {
  for (const auto& [w, h] : {std::pair{40000u, 1u}, std::pair{30000u, 30000u},
                             std::pair{std::numeric_limits<std::uint32_t>::max(),
                                       std::numeric_limits<std::uint32_t>::max()}}) {
    const morvex_core::Lienzo lienzo{w, h, {}};
    const auto r = componer(lienzo, morvex_tiles::AlmacenEnMemoria{});
    ASSERT_FALSE(r);
    const auto* e = std::get_if<Error::Imagen>(&r.error());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->error.kind, platform::codecs::Error::Kind::TooLarge);
  }
}

TEST(Componer, ErrorsNameTheBufferAndSizes) {
  struct Caso {
    const char* que;
    bool tiled;
  };
  for (const Caso& c : {Caso{"materialised", false}, Caso{"tiled", true}}) {
    SCOPED_TRACE(c.que);
    // Missing layer buffer.
    {
      Doc d(4, 3);
      d.solido(kRojo);
      d.lienzo.capas[0].hash = Digest{7};
      if (c.tiled) d.solo_baldosas();
      const auto r = componer(d.lienzo, d.store);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), Error(Error::BufferFaltante{Digest{7}}));
    }
    // A mask of the wrong length, on a layer whose buffer is fine.
    {
      Doc d(4, 3);
      const Digest mala = d.mascara(std::vector<std::uint8_t>(11, 255));
      d.solido(kRojo).mascara = mala;
      if (c.tiled) d.solo_baldosas();
      const auto r = componer(d.lienzo, d.store);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), Error(Error::TamanioMascara{mala, 12, 11}));
    }
    // A colour buffer of the wrong length (a pasted image of another size).
    {
      Doc d(4, 3);
      const Digest h = d.raster(std::vector<std::uint8_t>(40, 1)).hash;
      if (c.tiled) d.solo_baldosas();
      const auto r = componer(d.lienzo, d.store);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), Error(Error::TamanioRgba{h, 48, 40}));
    }
    // A missing mask on an adjustment layer stops the composition too.
    {
      Doc d(4, 3);
      d.ajuste(OpLocal::Invertir{}).mascara = Digest{9};
      const auto r = componer(d.lienzo, d.store);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), Error(Error::BufferFaltante{Digest{9}}));
    }
  }
}

// With many windows and threads the error answered is the one the bottom-most bad layer gives,
// the same as one walk over the whole canvas.
TEST(Componer, FirstErrorInWalkOrderWhateverTheSplit) {
  Doc doc(64, 64);
  doc.solido(kRojo);
  Capa& g = doc.grupo();
  const Id gid = g.id;
  Capa& dentro = doc.solido(kBlanco);
  dentro.padre = gid;
  dentro.hash = Digest{1};
  doc.solido(kNegro).hash = Digest{2};
  for (const Reparto r : {Reparto{1, 0}, Reparto{8, 5}, Reparto{3, 64}}) {
    const auto res = componer(doc.lienzo, doc.store, r);
    ASSERT_FALSE(res);
    EXPECT_EQ(res.error(), Error(Error::BufferFaltante{Digest{1}}));
  }
}

TEST(Grupos, OpacityAppliesToTheFlattenedGroup) {
  Doc grupo(2, 1);
  const Id g = grupo.grupo(0.5f).id;
  grupo.solido(kRojo).padre = g;
  grupo.raster(px({kBlanco, {0, 0, 255, 255}})).padre = g;

  Doc plano(2, 1);
  plano.raster(px({kBlanco, {0, 0, 255, 255}}), M::Normal, 0.5f);
  const auto a = grupo.componer(), b = plano.componer();
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.pixels, px({{255, 255, 255, 128}, {0, 0, 255, 128}}));
}

// Children never see what lies under their group: a multiply child over the group's empty
// backdrop keeps its colour, and the group then goes over the canvas as one Normal layer.
TEST(Grupos, AreIsolatedAndBlendAsOneLayer) {
  Doc doc(1, 1);
  doc.solido({100, 100, 100, 255});
  Capa& g = doc.grupo();
  const Id gid = g.id;
  doc.solido({200, 100, 50, 255}, M::Multiplicar).padre = gid;
  EXPECT_EQ(doc.componer().pixels, px({{200, 100, 50, 255}}));

  doc.lienzo.capas[1].modo = M::Multiplicar;  // the group itself multiplies
  EXPECT_EQ(doc.componer().pixels, px({{78, 39, 20, 255}}));
}

TEST(Grupos, InvisibleGroupHidesItsDescendants) {
  Doc doc(1, 1);
  Capa& exterior = doc.grupo();
  exterior.visible = false;
  const Id e = exterior.id;
  Capa& interior = doc.grupo();
  interior.padre = e;
  const Id i = interior.id;
  doc.solido(kRojo).padre = i;
  EXPECT_EQ(doc.componer().pixels, px({kVacio}));
}

// A group reachable from itself (through a repeated id) is composed once, not forever.
TEST(Grupos, CycleOfParentsIsComposedOnce) {
  Doc doc(2, 2);
  Capa& g = doc.grupo();
  const Id gid = g.id;
  doc.solido({255, 0, 0, 128}).padre = gid;
  Capa& eco = doc.grupo();  // the same id, inside itself
  eco.id = gid;
  eco.padre = gid;
  Capa& propio = doc.solido(kBlanco);  // its own parent: never reached from the top
  propio.padre = propio.id;
  const auto img = doc.componer();
  for (std::size_t i = 0; i < img.pixels.size(); i += 4)
    EXPECT_EQ(morvex_core::Color({img.pixels[i], img.pixels[i + 1], img.pixels[i + 2],
                                  img.pixels[i + 3]}),
              (morvex_core::Color{255, 0, 0, 128}));
}

// Thousands of nested groups: windows shrink to keep every level's buffers within budget,
// and the picture is still the innermost layer's.
TEST(Grupos, DeepNestingComposes) {
  Doc doc(40, 30);
  std::optional<Id> padre;
  for (int k = 0; k < 2000; ++k) {
    Capa& g = doc.grupo();
    g.padre = padre;
    padre = g.id;
  }
  doc.solido({10, 200, 30, 255}).padre = padre;
  const auto img = doc.componer();
  EXPECT_EQ(img.pixels, buffer_solido(40, 30, {10, 200, 30, 255}));
}

TEST(Recorte, ClipBaseRules) {
  // Every case: a red base covering the left pixel only, then what the case adds, then a
  // white clipped layer covering both pixels.
  struct Caso {
    const char* que;
    void (*entre)(Doc&);
    std::vector<std::uint8_t> esperado;
  };
  const Caso casos[] = {
      {"clipped directly above its base", [](Doc&) {},
       px({kBlanco, kVacio})},
      {"above an invisible layer: clips to the last visible one",
       [](Doc& d) { d.solido(kNegro).visible = false; }, px({kBlanco, kVacio})},
      {"above an adjustment: clips to the layer below it",
       [](Doc& d) { d.ajuste(OpLocal::Invertir{}); }, px({kBlanco, kVacio})},
      {"above another clipped layer: the base stays",
       [](Doc& d) { d.solido(kNegro).clipping = true; }, px({kBlanco, kVacio})},
      {"above a new unclipped layer: that one is the base",
       [](Doc& d) { d.raster(px({kVacio, kNegro})); }, px({kRojo, kBlanco})},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.que);
    Doc doc(2, 1);
    doc.raster(px({kRojo, kVacio}));
    c.entre(doc);
    doc.solido(kBlanco).clipping = true;
    EXPECT_EQ(doc.componer().pixels, c.esperado);
  }
}

TEST(Recorte, ClippedFirstLayerIsDrawnUnclipped) {
  Doc doc(2, 1);
  doc.solido(kBlanco).clipping = true;
  EXPECT_EQ(doc.componer().pixels, px({kBlanco, kBlanco}));
}

TEST(Recorte, GroupsClipAndAreClipBases) {
  Doc doc(2, 1);
  doc.raster(px({kRojo, kVacio}));
  Capa& g = doc.grupo();
  g.clipping = true;
  const Id gid = g.id;
  doc.solido(kBlanco).padre = gid;
  doc.raster(px({kVacio, kNegro}));  // not clipped: the new base
  doc.solido({0, 0, 255, 255}).clipping = true;
  EXPECT_EQ(doc.componer().pixels, px({kBlanco, {0, 0, 255, 255}}));
}

TEST(Mascaras, ScaleTheLayersAlpha) {
  Doc doc(3, 1);
  doc.solido(kNegro);
  doc.solido(kBlanco).mascara = doc.mascara({0, 255, 128});
  EXPECT_EQ(doc.componer().pixels, px({kNegro, kBlanco, {128, 128, 128, 255}}));
}

TEST(RegionDe, ReadsTilesOrCutsTheWholeBuffer) {
  constexpr std::uint32_t W = 300, H = 270;  // four tiles, two of them short
  const auto img = ruido(std::size_t{W} * H * 4, 5);
  const auto mask = ruido(std::size_t{W} * H, 6);
  struct Caso {
    const char* que;
    Ventana v;
  };
  const Caso casos[] = {
      {"whole", {0, 0, W, H, W, H}},
      {"across the tile corner", {250, 200, 290, 262, W, H}},
      {"one row", {0, 17, W, 18, W, H}},
      {"empty", {40, 40, 40, 90, W, H}},
  };
  for (bool tiled : {false, true}) {
    morvex_tiles::AlmacenEnMemoria store;
    const Digest hi = store.insertar(img), hm = store.insertar(mask);
    if (tiled) store.preparar(morvex_core::Lienzo{W, H, {}}, {});
    ASSERT_EQ(store.obtener(hi).has_value(), !tiled);
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.que) + (tiled ? " (tiles)" : " (whole buffer)"));
      for (std::uint8_t bpp : {std::uint8_t{4}, std::uint8_t{1}}) {
        const auto& src = bpp == 4 ? img : mask;
        std::vector<std::uint8_t> esperado;
        for (std::uint32_t y = c.v.y0; y < c.v.y1; ++y)
          esperado.insert(esperado.end(), src.begin() + (std::size_t{y} * W + c.v.x0) * bpp,
                          src.begin() + (std::size_t{y} * W + c.v.x1) * bpp);
        const auto r = region_de(store, bpp == 4 ? hi : hm, c.v, bpp);
        ASSERT_TRUE(r) << r.error().mensaje();
        EXPECT_EQ(*r, esperado);
      }
    }
  }
}

TEST(RegionDe, AWindowOfTheWrongLengthFallsBackToTheWholeBuffer) {
  FuenteFija f;
  const Digest h{3};
  f.buffers[h] = px({kRojo, kBlanco, kNegro, kVacio});
  f.region_fija = std::vector<std::uint8_t>(3, 0);
  const auto r = region_de(f, h, Ventana{1, 0, 3, 1, 4, 1}, 4);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, px({kBlanco, kNegro}));

  f.region_fija.reset();
  EXPECT_EQ(region_de(f, h, Ventana{0, 0, 2, 2, 2, 2}, 1).error(),
            Error(Error::TamanioMascara{h, 4, 16}));
  EXPECT_EQ(region_de(f, Digest{4}, Ventana{0, 0, 1, 1, 1, 1}, 4).error(),
            Error(Error::BufferFaltante{Digest{4}}));
}

// Every pixel depends on itself alone, so neither the split into windows nor the number of
// threads nor where the bytes come from may change a single byte.
TEST(Reparto, SameBytesForAnySplitAndSource) {
  Doc doc = documento_mixto(97, 61);
  const auto referencia = doc.componer({1, 0});
  ASSERT_EQ(referencia.pixels.size(), 97u * 61 * 4);
  const auto acc = componer_lista(doc.lienzo, std::nullopt, doc.store, {0, 0, 97, 61, 97, 61});
  ASSERT_TRUE(acc);
  EXPECT_EQ(cuantizar(*acc), referencia.pixels);
  for (const Reparto r : {Reparto{8, 0}, Reparto{8, 1}, Reparto{3, 50}, Reparto{5, 97},
                          Reparto{16, 97 * 7}, Reparto{2, 97 * 61}}) {
    SCOPED_TRACE(std::to_string(r.hilos) + " threads, " + std::to_string(r.pixeles_ventana));
    EXPECT_EQ(doc.componer(r).pixels, referencia.pixels);
  }
  doc.solo_baldosas();
  EXPECT_EQ(doc.componer({4, 300}).pixels, referencia.pixels);
}

// Canvases over one tile read their windows from the tiles; the result matches the bytes.
TEST(Reparto, TiledCanvasLargerThanATile) {
  Doc doc = documento_mixto(300, 260);
  const auto antes = doc.componer({1, 0});
  doc.solo_baldosas();
  ASSERT_FALSE(doc.store.obtener(doc.lienzo.capas[0].hash));
  EXPECT_EQ(doc.componer().pixels, antes.pixels);
}

// The bytes of a mixed document, recorded from the scalar compositor: the vectorised loops
// must reproduce every float operation in the same order.
TEST(Reparto, MixedDocumentKeepsItsRecordedBytes) {
  const Doc doc = documento_mixto(97, 61);
  const auto img = doc.componer({3, 0});
  EXPECT_EQ(texto_hash(morvex_core::hash_bytes(img.pixels)),
            "[d1, b0, 3e, 59, 8e, a4, 6f, 56, f1, 91, 71, 1a, 19, 8c, 84, 1c, "
            "0c, 5f, 20, b3, ff, 87, 4a, da, 9a, ed, 0c, c0, c2, 62, bd, d3]");
}

namespace {

// The store's reads without its boxes: every layer is blended, as before clear layers were left out.
class SinCajas final : public morvex_tiles::FuenteBuffers {
 public:
  explicit SinCajas(const morvex_tiles::AlmacenEnMemoria& a) : a_(a) {}
  std::optional<std::span<const std::uint8_t>> obtener(const Digest& h) const override { return a_.obtener(h); }
  std::optional<std::vector<std::uint8_t>> region(const Digest& h, const Ventana& v, std::uint8_t bpp) const override {
    return a_.region(h, v, bpp);
  }
  bool region_en(const Digest& h, const Ventana& v, std::uint8_t bpp, std::vector<std::uint8_t>& out) const override {
    return a_.region_en(h, v, bpp, out);
  }

 private:
  const morvex_tiles::AlmacenEnMemoria& a_;
};

// A shape of `color` over [x0, x1) × [y0, y1), clear elsewhere.
std::vector<std::uint8_t> forma(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                std::uint32_t y1, morvex_core::Color color) {
  std::vector<std::uint8_t> b(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) std::copy(color.begin(), color.end(), b.begin() + (std::size_t{y} * w + x) * 4);
  return b;
}

}  // namespace

// Many small shapes, each a layer: where a layer is clear over a window whose accumulator keeps
// its bits, its blend is left out. The composite is the one every layer's blend gives, byte for
// byte: opaque and translucent shapes, a clear layer first and last, clipped layers over clear
// and painted bases, masks, a group, an adjustment, another mode, on one thread and several,
// small windows and whole ones.
TEST(Componer, ClearLayersLeftOutGiveTheSameBytes) {
  constexpr std::uint32_t W = 700, H = 530;
  Doc doc(W, H);
  doc.raster(std::vector<std::uint8_t>(std::size_t{W} * H * 4, 0));  // clear, over nothing
  for (std::uint32_t i = 0; i < 120; ++i) {
    const std::uint32_t x = (i * 53) % (W - 30), y = (i * 97) % (H - 20);
    const std::uint8_t a = i % 3 == 0 ? 255 : static_cast<std::uint8_t>(40 + i);
    Capa& c = doc.raster(forma(W, H, x, y, x + 12 + i % 17, y + 6 + i % 11,
                               {static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(200 - i), 90, a}),
                         i % 29 == 5 ? ModoFusion::Multiplicar : ModoFusion::Normal, i % 7 == 0 ? 0.6f : 1.0f);
    c.clipping = i % 11 == 4;
    if (i % 13 == 6) c.mascara = doc.mascara(ruido(doc.pixeles(), i));
    if (i == 60) {
      Capa& g = doc.grupo(0.9f);
      const Id gid = g.id;
      doc.raster(forma(W, H, 100, 100, 180, 150, {10, 20, 30, 255})).padre = gid;
      doc.raster(std::vector<std::uint8_t>(std::size_t{W} * H * 4, 0)).padre = gid;
    }
    if (i == 90) doc.ajuste(morvex_core::OpLocal::Brillo{0.1f}, 0.5f);
  }
  doc.raster(std::vector<std::uint8_t>(std::size_t{W} * H * 4, 0)).clipping = true;
  doc.raster(std::vector<std::uint8_t>(std::size_t{W} * H * 4, 0));
  doc.solo_baldosas();
  for (const morvex_render::Reparto r : {morvex_render::Reparto{1, 0}, morvex_render::Reparto{4, 4096},
                                         morvex_render::Reparto{3, std::uint64_t{W} * H}}) {
    const auto rapido = morvex_render::componer(doc.lienzo, doc.store, r);
    const auto todo = morvex_render::componer(doc.lienzo, SinCajas(doc.store), r);
    ASSERT_TRUE(rapido && todo);
    EXPECT_EQ(rapido->pixels, todo->pixels) << r.hilos << " threads, windows of " << r.pixeles_ventana;
  }
}
