#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <thread>
#include <tuple>

#include "imagenes.hpp"
#include "morvex_core/objeto.hpp"
#include "morvex_tiles/almacen.hpp"
#include "platform/hash_tree.hpp"

using namespace morvex_tiles;
using morvex_core::Lienzo;
using test_imagenes::imagen;
using test_imagenes::recorte;

namespace {

constexpr std::uint32_t W = 300, H = 270;  // 2 × 2 tiles, the edge ones short

Lienzo lienzo(std::uint32_t w = W, std::uint32_t h = H) { return Lienzo{w, h, {}}; }

std::vector<std::uint8_t> as_vector(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// Buffers whose rows are no whole number of the tree's leaves, no whole number of tiles.
struct CasoArbol {
  const char* what;
  std::uint32_t w, h;
  std::uint8_t bpp;
};
constexpr CasoArbol kArboles[] = {{"pixels", 1283, 611, 4}, {"a mask", 1601, 1000, 1}};

}  // namespace

TEST(AlmacenEnMemoria, SameBytesTwiceAreOneEntryAndTiledOnce) {
  AlmacenEnMemoria store;
  store.preparar(lienzo(), {});
  const auto img = imagen(W, H, 4);
  const Digest a = store.insertar(img);
  EXPECT_EQ(a, morvex_core::hash_bytes(img));
  const Mosaico first = *store.mosaico(a);
  // The second insertion offers a base that would give the same tiles anyway; what matters
  // is that nothing is cut or replaced.
  const Digest b = store.insertar(img, a);
  EXPECT_EQ(a, b);
  EXPECT_EQ(store.materializados().size(), 1u);
  EXPECT_EQ(store.mosaicos().size(), 1u);
  EXPECT_EQ(*store.mosaico(a), first);
  EXPECT_EQ(store.bytes_baldosas(), img.size());
}

TEST(AlmacenEnMemoria, OnlyCanvasSizedBuffersAreTiled) {
  struct Case {
    const char* what;
    std::size_t bytes;
    std::optional<std::uint8_t> bpp;  // none: not tiled
  };
  const Case cases[] = {
      {"rgba", std::size_t{W} * H * 4, 4},
      {"mask", std::size_t{W} * H, 1},
      {"pasted image of another size", std::size_t{W} * H * 4 - 4, std::nullopt},
      {"empty", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlmacenEnMemoria store;
    const auto img = imagen(static_cast<std::uint32_t>(c.bytes), 1, 1);
    // Before the first preparation nothing is tiled.
    const Digest h = store.insertar(img);
    EXPECT_EQ(store.mosaico(h), nullptr);
    EXPECT_FALSE(store.vista(h));
    store.preparar(lienzo(), {});
    const Mosaico* m = store.mosaico(h);
    ASSERT_EQ(m != nullptr, c.bpp.has_value());
    if (m) {
      EXPECT_EQ(m->bpp, *c.bpp);
      // A tiled buffer not asked for loses its materialised copy and comes back on demand.
      EXPECT_FALSE(store.obtener(h));
      auto back = store.traer(h);
      ASSERT_TRUE(back);
      EXPECT_EQ(as_vector(*back), img);
      EXPECT_TRUE(store.obtener(h));
    } else {
      // An untiled buffer is never dropped by the preparation.
      ASSERT_TRUE(store.obtener(h));
      EXPECT_EQ(as_vector(*store.obtener(h)), img);
    }
  }
}

TEST(AlmacenEnMemoria, PrepararKeepsTheNeededMaterialisedAndCountsTheRest) {
  AlmacenEnMemoria store;
  const Digest early = store.insertar(imagen(W, H, 4, 1));  // arrives before tiling is on
  const Digest other_size = store.insertar(imagen(W + 1, H, 4, 2));
  EXPECT_EQ(store.preparar(lienzo(), {}), 1u);
  ASSERT_NE(store.mosaico(early), nullptr);
  const Digest needed = store.insertar(imagen(W, H, 4, 3));
  const Digest mask = store.insertar(imagen(W, H, 1, 4));
  EXPECT_EQ(store.preparar(lienzo(), std::vector{early, needed}), 1u);  // the mask
  EXPECT_TRUE(store.obtener(early));  // rebuilt from its tiles because it is needed
  EXPECT_TRUE(store.obtener(needed));
  EXPECT_FALSE(store.obtener(mask));
  EXPECT_TRUE(store.obtener(other_size));
  EXPECT_EQ(store.bytes_materializados(), std::uint64_t{W} * H * 4 * 2 + std::uint64_t{W + 1} * H * 4);

  // After a resize, buffers of the new size get tiles and the old mosaics stay valid.
  EXPECT_EQ(store.preparar(lienzo(W + 1, H), {}), 3u);
  ASSERT_NE(store.mosaico(other_size), nullptr);
  EXPECT_EQ(store.mosaico(other_size)->ancho, W + 1);
  EXPECT_EQ(as_vector(*store.traer(early)), imagen(W, H, 4, 1));
  EXPECT_EQ(as_vector(*store.traer(mask)), imagen(W, H, 1, 4));
}

TEST(AlmacenEnMemoria, RegionAnswersOnlyMatchingTiledWindows) {
  AlmacenEnMemoria store;
  store.preparar(lienzo(), {});
  const auto img = imagen(W, H, 4, 9);
  const Digest h = store.insertar(img);
  const Digest untiled = store.insertar(imagen(5, 5, 4));
  store.preparar(lienzo(), {});
  ASSERT_FALSE(store.obtener(h));  // windows come from the tiles alone
  struct Case {
    const char* what;
    Digest hash;
    Ventana v;
    std::uint8_t bpp;
    bool answers;
  };
  const Case cases[] = {
      {"band across tiles", h, {0, 250, W, 260, W, H}, 4, true},
      {"one pixel", h, {299, 269, 300, 270, W, H}, 4, true},
      {"empty", h, {7, 7, 7, 9, W, H}, 4, true},
      {"other image size", h, {0, 0, 10, 10, W + 1, H}, 4, false},
      {"other bpp", h, {0, 0, 10, 10, W, H}, 1, false},
      {"outside", h, {0, 0, W + 1, 10, W, H}, 4, false},
      {"untiled", untiled, {0, 0, 5, 5, 5, 5}, 4, false},
      {"unknown", Digest{}, {0, 0, 1, 1, W, H}, 4, false},
  };
  // Written into storage that held other bytes, longer and shorter, as a compositor reuses it.
  std::vector<std::uint8_t> reusado(std::size_t{W} * 4 * 12, 0xAB);
  for (const auto& c : cases) {
    auto r = store.region(c.hash, c.v, c.bpp);
    ASSERT_EQ(r.has_value(), c.answers) << c.what;
    ASSERT_EQ(store.region_en(c.hash, c.v, c.bpp, reusado), c.answers) << c.what;
    if (r) {
      EXPECT_EQ(*r, recorte(img, W, 4, c.v.x0, c.v.y0, c.v.x1, c.v.y1)) << c.what;
      EXPECT_EQ(reusado, *r) << c.what;
      std::fill(reusado.begin(), reusado.end(), std::uint8_t{0xCD});
    }
  }
  // The interface's default: a source without windows answers none.
  struct OnlyWhole final : FuenteBuffers {
    std::optional<std::span<const std::uint8_t>> obtener(const Digest&) const override {
      return std::nullopt;
    }
  } whole;
  EXPECT_FALSE(whole.region(h, {0, 0, 1, 1, W, H}, 4));
  EXPECT_FALSE(whole.region_en(h, {0, 0, 1, 1, W, H}, 4, reusado));
}

TEST(AlmacenEnMemoria, InsertarDesdeSharesTheTilesOfItsBase) {
  AlmacenEnMemoria store;
  const auto before = imagen(W, H, 4, 11);
  store.insertar(before);
  const Digest never_tiled = store.insertar(imagen(5, 5, 4));
  store.preparar(lienzo(), {});
  auto stroke = before;
  test_imagenes::pintar(stroke, W, 4, 10, 10, 20, 20);
  // A base without tiles (a buffer of another size, or an unknown hash) gives what insertar
  // gives.
  for (const Digest& base : {never_tiled, Digest{}}) {
    AlmacenEnMemoria plain = store, delta = store;
    const Digest p = plain.insertar(stroke);
    EXPECT_EQ(delta.insertar(stroke, base), p);
    EXPECT_EQ(*delta.mosaico(p), *plain.mosaico(p));
    EXPECT_EQ(delta.bytes_baldosas(), plain.bytes_baldosas());
  }
  const Digest d = store.insertar(stroke);

  auto second = stroke;
  test_imagenes::pintar(second, W, 4, 280, 260, 290, 270);
  const std::uint64_t tiles_before = store.bytes_baldosas();
  const Digest s = store.insertar(second, d);
  EXPECT_EQ(store.mosaico(s)->distintas(*store.mosaico(d)), std::vector<std::size_t>{3});
  // Only the changed tile (44 × 14 pixels) was added.
  EXPECT_EQ(store.bytes_baldosas() - tiles_before, 44u * 14u * 4u);
  EXPECT_EQ(as_vector(*store.obtener(s)), second);
}

TEST(AlmacenEnMemoria, RecolectarDropsUnreachableBuffersAndTheirTiles) {
  AlmacenEnMemoria store;
  store.preparar(lienzo(), {});
  const Digest keep = store.insertar(imagen(W, H, 4, 1));
  const Digest drop = store.insertar(imagen(W, H, 4, 2));
  const Digest loose = store.insertar(imagen(3, 3, 4, 3));
  EXPECT_EQ(store.recolectar(std::vector{keep}), (std::pair<std::size_t, std::size_t>{1, 4}));
  EXPECT_TRUE(store.obtener(keep));
  EXPECT_FALSE(store.obtener(drop));
  EXPECT_FALSE(store.obtener(loose));
  EXPECT_EQ(store.bytes_baldosas(), std::uint64_t{W} * H * 4);

  EXPECT_EQ(store.recolectar({}), (std::pair<std::size_t, std::size_t>{1, 4}));
  EXPECT_TRUE(store.materializados().empty());
  EXPECT_TRUE(store.mosaicos().empty());
  EXPECT_EQ(store.bytes_baldosas(), 0u);
  EXPECT_FALSE(store.traer(keep));
}

TEST(AlmacenEnMemoria, ACopyIsDeep) {
  AlmacenEnMemoria store;
  store.preparar(lienzo(), {});
  const auto img = imagen(W, H, 4);
  const Digest h = store.insertar(img);
  store.preparar(lienzo(), {});
  const AlmacenEnMemoria copy = store;
  store.recolectar({});
  EXPECT_FALSE(store.traer(h));
  auto again = copy;
  ASSERT_TRUE(again.traer(h));
  EXPECT_EQ(as_vector(*again.traer(h)), img);
  EXPECT_TRUE(copy.region(h, {0, 0, W, H, W, H}, 4));
}

TEST(AlmacenEnMemoria, ViewsReadTiledBuffersOfTheirKind) {
  AlmacenEnMemoria store;
  store.preparar(lienzo(), {});
  const auto rgba = imagen(W, H, 4, 1);
  const auto mask = imagen(W, H, 1, 2);
  const Digest r = store.insertar(rgba);
  const Digest m = store.insertar(mask);
  EXPECT_FALSE(store.vista_mascara(r));
  EXPECT_FALSE(store.vista(m));
  EXPECT_FALSE(store.vista(Digest{}));
  auto vr = store.vista(r);
  auto vm = store.vista_mascara(m);
  ASSERT_TRUE(vr && vm);
  EXPECT_EQ(vr->width(), W);
  EXPECT_EQ(vm->height(), H);
  EXPECT_TRUE(vm->es_mascara());
  for (const auto& [x, y] : {std::pair{0u, 0u}, {255u, 255u}, {256u, 256u}, {299u, 269u}, {256u, 3u}}) {
    const std::size_t i = std::size_t{y} * W + x;
    EXPECT_EQ(vr->pixel(x, y), (platform::codecs::Rgba8{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2],
                                                       rgba[4 * i + 3]}));
    EXPECT_EQ(vm->pixel(x, y), (platform::codecs::Rgba8{mask[i], mask[i], mask[i], 255}));
  }
  // A thumbnail through the tiles is the thumbnail of the bytes.
  EXPECT_EQ(platform::codecs::thumbnail(*vr, 22, 22),
            platform::codecs::thumbnail(*platform::codecs::BufferView::over(rgba, W, H, 4), 22, 22));
  EXPECT_EQ(platform::codecs::thumbnail(*vm, 22, 22),
            platform::codecs::thumbnail(*platform::codecs::BufferView::over(mask, W, H, 1), 22, 22));
}

TEST(AlmacenEnMemoria, AnEmptyCanvasTilesEmptyBuffersAsNoTiles) {
  AlmacenEnMemoria store;
  store.preparar(lienzo(0, 0), {});
  const Digest h = store.insertar({});
  ASSERT_NE(store.mosaico(h), nullptr);
  EXPECT_EQ(store.mosaico(h)->bpp, 4);
  EXPECT_TRUE(store.mosaico(h)->hashes().empty());
  store.preparar(lienzo(0, 0), {});
  auto back = store.traer(h);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->empty());
}

// A buffer made from a large one is hashed only where the two differ: the hash must still be
// BLAKE3 of the whole buffer, whether the differences come from the tile comparison (a tiled
// base kept whole) or from the bytes of a base that is not tiled, and when a base kept only as
// tiles (its tree dropped with its whole copy) is hashed again in full.
TEST(AlmacenEnMemoria, InsertarDesdeALargeBaseHashesTheWholeBuffer) {
  constexpr std::uint32_t w = 1200, h = 900;  // large enough for RGBA and masks; short edge tiles
  struct Case {
    const char* what;
    std::uint8_t bpp;
    bool tiling;          // canvas prepared, so canvas-sized buffers are tiled
    bool drop_copies;     // prepared before each edit, the base kept whole or not
    bool keep_base;
    std::size_t extra;    // bytes past the canvas size: never tiled
  };
  const Case cases[] = {
      {"rgba, tiled base kept whole", 4, true, true, true, 0},
      {"rgba, tiled and materialised base", 4, true, false, false, 0},
      {"rgba, base kept only as tiles", 4, true, true, false, 0},
      {"rgba, no tiling", 4, false, false, false, 0},
      {"mask, tiled base kept whole", 1, true, true, true, 0},
      {"rgba-sized plus a row, never tiled", 4, true, false, false, 4 * w},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlmacenEnMemoria store;
    if (c.tiling) store.preparar(lienzo(w, h), {});
    auto bytes = imagen(w * c.bpp, h, 1);
    bytes.resize(bytes.size() + c.extra, 9);
    ASSERT_GE(bytes.size(), AlmacenEnMemoria::kBytesArbol);
    Digest prev = store.insertar(bytes);
    std::mt19937 rng(c.bpp + c.extra);
    for (int step = 0; step < 12; ++step) {
      if (c.drop_copies) {
        store.preparar(lienzo(w, h), c.keep_base ? std::vector{prev} : std::vector<Digest>{});
        EXPECT_EQ(store.obtener(prev).has_value(), c.keep_base);
      }
      switch (step % 4) {
        case 0: {  // a rectangle
          const std::size_t row = std::size_t{w} * c.bpp, x0 = rng() % row, y0 = rng() % h;
          for (std::size_t y = y0; y < std::min<std::size_t>(h, y0 + 1 + rng() % 300); ++y)
            for (std::size_t x = x0; x < std::min(row, x0 + 1 + rng() % 900); ++x) bytes[y * row + x] ^= 0x5a;
          break;
        }
        case 1:  // the first byte of a tile past the first
          bytes[std::size_t{256} * c.bpp * (1 + rng() % 3)] += 1;
          break;
        case 2:  // the last byte, and one in the middle of a tile's last row
          bytes.back() += 1;
          bytes[(std::size_t{255} * w + 600) * c.bpp] += 1;
          break;
        default:  // nothing at all
          break;
      }
      const Digest next = store.insertar(bytes, prev);
      ASSERT_EQ(next, morvex_core::hash_bytes(bytes)) << "step " << step;
      const auto stored = store.traer(next);
      ASSERT_TRUE(stored);
      EXPECT_TRUE(std::ranges::equal(*stored, bytes));
      if (step % 4 == 3) {
        EXPECT_EQ(next, prev);
      }
      prev = next;
    }
  }
}

TEST(AlmacenEnMemoria, EditarEnSitioGivesWhatACopyAndInsertarDesdeGive) {
  constexpr std::uint32_t w = 1200, h = 900;  // five by four tiles, the edge ones short
  struct Zona {
    Ventana caja;                        // ancho and alto filled in below
    std::array<std::uint32_t, 4> pinta;  // the pixels changed: x0, y0, x1, y1 (inside caja)
  };
  struct Case {
    const char* what;
    std::uint8_t bpp;
    std::vector<Zona> zonas;
  };
  const Case cases[] = {
      {"inside one tile", 4, {{{10, 20, 40, 60}, {12, 22, 38, 58}}}},
      {"across four tiles' corner", 4, {{{240, 250, 270, 262}, {240, 250, 270, 262}}}},
      {"the short edge tiles, box past the canvas", 4, {{{1190, 890, 5000, 5000}, {1190, 890, 1200, 900}}}},
      {"a mask", 1, {{{500, 500, 530, 515}, {501, 501, 529, 514}}}},
      {"box larger than the change", 4, {{{0, 0, 1200, 900}, {700, 300, 701, 301}}}},
      {"every tile changed, cut on several threads", 4, {{{0, 0, 1200, 900}, {0, 0, 1200, 900}}}},
      {"two mirrored boxes in opposite corners", 4,
       {{{3, 4, 20, 30}, {3, 4, 20, 30}}, {{1180, 870, 1197, 896}, {1180, 870, 1197, 896}}}},
      {"overlapping boxes in one tile", 1, {{{30, 30, 60, 60}, {30, 30, 60, 60}}, {{40, 40, 70, 70}, {40, 40, 70, 70}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto original = imagen(w, h, c.bpp, 3);
    AlmacenEnMemoria store, copia;
    store.preparar(lienzo(w, h), {});
    copia.preparar(lienzo(w, h), {});
    const Digest base = store.insertar(original);
    ASSERT_EQ(copia.insertar(original), base);
    auto esperado = original;
    auto pintar = [&](std::span<std::uint8_t> b) {
      for (const auto& z : c.zonas)
        for (std::uint32_t y = z.pinta[1]; y < z.pinta[3]; ++y)
          for (std::uint32_t x = z.pinta[0]; x < z.pinta[2]; ++x)
            for (std::uint32_t k = 0; k < c.bpp; ++k) b[(std::size_t{y} * w + x) * c.bpp + k] += 0x35;
    };
    pintar(esperado);
    std::vector<Ventana> cajas;
    for (const auto& z : c.zonas) cajas.push_back(Ventana{z.caja.x0, z.caja.y0, z.caja.x1, z.caja.y1, w, h});
    const auto nuevo = store.editar_en_sitio(base, cajas, pintar);
    ASSERT_TRUE(nuevo);
    const Digest por_copia = copia.insertar(esperado, base);
    EXPECT_EQ(*nuevo, por_copia);
    EXPECT_EQ(*nuevo, morvex_core::hash_bytes(esperado));
    ASSERT_TRUE(store.mosaico(*nuevo));
    EXPECT_EQ(*store.mosaico(*nuevo), *copia.mosaico(por_copia));
    // The new buffer stays whole; the old one is rebuilt from its tiles, unchanged.
    ASSERT_TRUE(store.obtener(*nuevo));
    EXPECT_TRUE(std::ranges::equal(*store.obtener(*nuevo), esperado));
    EXPECT_FALSE(store.obtener(base));
    const auto viejo = store.traer(base);
    ASSERT_TRUE(viejo);
    EXPECT_TRUE(std::ranges::equal(*viejo, original));
    // The tree went with the bytes: a second edit is incremental again and still exact.
    auto segundo = esperado;
    segundo[0] ^= 1;
    const Ventana esquina{0, 0, 1, 1, w, h};
    const auto otro = store.editar_en_sitio(*nuevo, std::span(&esquina, 1), [](std::span<std::uint8_t> b) { b[0] ^= 1; });
    ASSERT_TRUE(otro);
    EXPECT_EQ(*otro, morvex_core::hash_bytes(segundo));
  }
}

// A layer kept whole only while it is edited: however the store left it (whole and untiled as
// a load leaves it, tiles only with its tree kept, tiles only without a tree), after
// `preparar_edicion` an edit in place gives the hash and tiles a copy and `insertar` give, and
// no whole copy but the edited one is left once the store is prepared again without it.
TEST(AlmacenEnMemoria, UnaCapaSoltadaEntreEdicionesSeEditaEnSitioComoUnaCopia) {
  constexpr std::uint32_t w = 1200, h = 900;
  struct Case {
    const char* what;
    bool tiling_before;  // the canvas prepared before the insertion
    bool let_go;         // the whole copy dropped before the edit
    bool keep_tree;      // ... keeping its tree
    std::uint8_t bpp;
  };
  const Case cases[] = {
      {"whole and untiled, as loaded", false, false, false, 4},
      {"tiles only, its tree kept", true, true, true, 4},
      {"tiles only, no tree", true, true, false, 4},
      {"a mask, tiles only, its tree kept", true, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto original = imagen(w, h, c.bpp, 9);
    AlmacenEnMemoria store, copia;
    if (c.tiling_before) store.preparar(lienzo(w, h), {});
    copia.preparar(lienzo(w, h), {});
    const Digest base = store.insertar(original);
    ASSERT_EQ(copia.insertar(original), base);
    if (c.let_go) {
      const Digest arbol[] = {base};
      store.preparar(lienzo(w, h), {}, c.keep_tree ? std::span<const Digest>(arbol) : std::span<const Digest>{});
      ASSERT_FALSE(store.obtener(base));
      ASSERT_FALSE(store.editable_en_sitio(base));
    }
    ASSERT_TRUE(store.preparar_edicion(base, w, h));
    EXPECT_TRUE(store.editable_en_sitio(base));
    const Ventana caja{250, 250, 300, 270, w, h};
    auto pintar = [&](std::span<std::uint8_t> b) {
      for (std::uint32_t y = 255; y < 265; ++y)
        for (std::uint32_t x = 255; x < 290; ++x)
          for (std::uint32_t k = 0; k < c.bpp; ++k) b[(std::size_t{y} * w + x) * c.bpp + k] ^= 0x5A;
    };
    const auto nuevo = store.editar_en_sitio(base, std::span(&caja, 1), pintar);
    ASSERT_TRUE(nuevo);
    auto esperado = original;
    pintar(esperado);
    const Digest por_copia = copia.insertar(esperado, base);
    EXPECT_EQ(*nuevo, por_copia);
    EXPECT_EQ(*nuevo, morvex_core::hash_bytes(esperado));
    ASSERT_TRUE(store.mosaico(*nuevo));
    EXPECT_EQ(*store.mosaico(*nuevo), *copia.mosaico(por_copia));
    // The old buffer is still its tiles, and nothing but the edited one is whole.
    const Digest arbol[] = {*nuevo};
    store.preparar(lienzo(w, h), std::span(arbol), std::span(arbol));
    EXPECT_EQ(store.bytes_materializados(), esperado.size());
    const auto viejo = store.traer(base);
    ASSERT_TRUE(viejo);
    EXPECT_TRUE(std::ranges::equal(*viejo, original));
  }
  // What is not a buffer of the canvas's size, or not in the store, cannot be made ready.
  AlmacenEnMemoria store;
  store.preparar(lienzo(w, h), {});
  const Digest pequeno = store.insertar(std::vector<std::uint8_t>(64, 7));
  EXPECT_FALSE(store.preparar_edicion(pequeno, w, h));
  EXPECT_FALSE(store.preparar_edicion(morvex_core::hash_bytes(std::vector<std::uint8_t>{1, 2, 3}), w, h));
}

TEST(AlmacenEnMemoria, EditsByBandsGiveTheBytesAndTilesOfAWholeCopy) {
  // Sides whose rows are no whole number of the tree's leaves (a leaf reaches into the next row,
  // and at a band's last row into the next band) and no whole number of tiles.
  struct Case {
    const char* what;
    std::uint32_t w, h;
    std::uint8_t bpp;
    bool keep_tree;  // the tree kept with the tiles (a stroke before); else made from every band
    std::uint64_t primero;  // bytes the first step lays out
  };
  // Bands of rows that end inside a leaf of the tree (4096 bytes), so that the leaf under a
  // band's last bytes reaches into the next band; buffers whose last bytes are no whole leaf,
  // which every update of the tree reads, and one that ends on a leaf's end.
  const Case cases[] = {
      {"pixels, its tree kept", 1282, 1024, 4, true, 2 * 256 * 1282 * 4},
      {"pixels, no tree yet", 1283, 611, 4, false, 1283 * 611 * 4},
      {"a mask, its tree kept", 1601, 1000, 1, true, 2 * 256 * 1601 + 232 * 1601},
      // The tree made band by band: the bands it needs no more are let go as it goes.
      {"pixels, no tree yet, more bands than it paints", 1283, 1400, 4, false, 2 * 256 * 1283 * 4 + 120 * 1283 * 4},
      {"a mask, no tree yet, more bands than it paints", 1601, 1300, 1, false, 2 * 256 * 1601 + 20 * 1601},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t w = c.w, h = c.h;
    auto esperado = imagen(w, h, c.bpp, 21);
    AlmacenEnMemoria store, copia;
    store.preparar(lienzo(w, h), {});
    copia.preparar(lienzo(w, h), {});
    Digest actual = store.insertar(esperado);
    const Digest arbol[] = {actual};
    store.preparar(lienzo(w, h), {}, c.keep_tree ? std::span<const Digest>(arbol) : std::span<const Digest>{});
    ASSERT_FALSE(store.obtener(actual));
    // Each step's windows (none: nothing to do); a release of the bands between some.
    struct Paso {
      std::vector<CajaPx> cajas;
      bool soltar_antes = false;
    };
    const std::vector<Paso> pasos = {
        {{{w - 40, 250, w, 256}}},                    // a band's last rows at the right edge
        {{{3, 250, 90, 262}, {700, 300, 760, 330}}},  // across two bands, and a second window
        {{}},
        {{{0, h - 5, 17, h}}, true},                  // the short last band, after a release
        {{{500, 0, 501, h}}},                         // one column through every band
    };
    std::uint8_t v = 0x11;
    for (std::size_t i = 0; i < pasos.size(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      const Paso& p = pasos[i];
      if (p.soltar_antes) {
        store.soltar_bandas();
        EXPECT_EQ(store.bytes_bandas(), 0u);
      }
      std::vector<Ventana> ventanas;
      for (const CajaPx& b : p.cajas) ventanas.push_back({b, w, h});
      v = static_cast<std::uint8_t>(v + 0x27);
      const auto pintar = [&](std::span<std::uint8_t> b) {
        for (const CajaPx& r : p.cajas)
          for (std::uint32_t y = r.y0; y < r.y1; ++y)
            for (std::uint32_t x = r.x0; x < r.x1; ++x)
              for (std::uint32_t k = 0; k < c.bpp; ++k) b[(std::size_t{y} * w + x) * c.bpp + k] ^= v;
      };
      const std::uint64_t antes = store.bytes_bandas();
      const auto nuevo = store.editar_por_bandas(actual, ventanas, pintar);
      ASSERT_TRUE(nuevo);
      pintar(esperado);
      const Digest por_copia = copia.insertar(esperado, actual);
      EXPECT_EQ(*nuevo, por_copia);
      EXPECT_EQ(*nuevo, morvex_core::hash_bytes(esperado));
      ASSERT_TRUE(store.mosaico(*nuevo));
      EXPECT_EQ(*store.mosaico(*nuevo), *copia.mosaico(por_copia));
      EXPECT_FALSE(store.obtener(*nuevo)) << "never held whole";
      if (i == 0) { EXPECT_EQ(store.bytes_bandas(), c.primero) << "only the bands the tree's leaves there reach"; }
      if (p.cajas.empty()) { EXPECT_EQ(store.bytes_bandas(), antes); }
      actual = *nuevo;
    }
    // The tiles give the last buffer back, and the first one is still readable.
    const auto final = store.traer(actual);
    ASSERT_TRUE(final);
    EXPECT_TRUE(std::ranges::equal(*final, esperado));
  }
  // What is not a tiled buffer of the canvas's size is left to the caller.
  AlmacenEnMemoria store;
  store.preparar(lienzo(1283, 611), {});
  const Digest pequeno = store.insertar(std::vector<std::uint8_t>(64, 7));
  const Ventana caja{0, 0, 4, 4, 1283, 611};
  EXPECT_FALSE(store.editar_por_bandas(pequeno, std::span(&caja, 1), [](std::span<std::uint8_t>) {}));
  EXPECT_FALSE(store.editar_por_bandas(morvex_core::hash_bytes(std::vector<std::uint8_t>{1}), std::span(&caja, 1),
                                       [](std::span<std::uint8_t>) {}));
}

TEST(AlmacenEnMemoria, EditarEnSitioRefusesBuffersItCannotEditInPlace) {
  constexpr std::uint32_t w = 1200, h = 900;
  const auto grande = imagen(w, h, 4, 5);
  const Ventana caja{0, 0, 10, 10, w, h};
  struct Case {
    const char* what;
    bool tiling;
    bool solo_baldosas;  // prepared without keeping it whole
    std::size_t sobra;   // bytes past the canvas size
    Ventana caja;
  };
  const Case cases[] = {
      {"tiling off", false, false, 0, caja},
      {"kept only as tiles", true, true, 0, caja},
      {"not canvas-sized", true, false, 4, caja},
      {"a window of another image size", true, false, 0, Ventana{0, 0, 10, 10, w, h + 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlmacenEnMemoria store;
    if (c.tiling) store.preparar(lienzo(w, h), {});
    auto bytes = grande;
    bytes.insert(bytes.end(), c.sobra, std::uint8_t{0});
    const Digest base = store.insertar(bytes);
    if (c.solo_baldosas) store.preparar(lienzo(w, h), {});
    bool llamado = false;
    EXPECT_FALSE(store.editar_en_sitio(base, std::span(&c.caja, 1), [&](std::span<std::uint8_t>) { llamado = true; }));
    EXPECT_FALSE(llamado);
  }
  // A small buffer has no tree; an unknown hash has nothing.
  AlmacenEnMemoria store;
  store.preparar(lienzo(W, H), {});
  const Digest chico = store.insertar(imagen(W, H, 4, 1));
  const Ventana uno{0, 0, 1, 1, W, H};
  EXPECT_FALSE(store.editar_en_sitio(chico, std::span(&uno, 1), [](std::span<std::uint8_t>) {}));
  EXPECT_FALSE(store.editar_en_sitio(Digest{}, std::span(&uno, 1), [](std::span<std::uint8_t>) {}));
  // A box wholly off the canvas changes nothing and leaves the buffer where it was.
  AlmacenEnMemoria entero;
  entero.preparar(lienzo(w, h), {});
  const Digest base = entero.insertar(grande);
  bool llamado = false;
  const Ventana fuera{1300, 0, 1400, 10, w, h};
  EXPECT_EQ(entero.editar_en_sitio(base, std::span(&fuera, 1), [&](std::span<std::uint8_t>) { llamado = true; }), base);
  EXPECT_FALSE(llamado);
  EXPECT_TRUE(entero.obtener(base));
}

// A quarter turn keeps the byte count and swaps the sides: the turned buffers are tiled for the
// new sides, and a buffer whose bytes come out the same (a uniform layer) is cut again for them
// when the turned canvas is readied, so windows of the turned canvas read from tiles either way.
TEST(AlmacenEnMemoria, BuffersOfATurnedCanvasAreTiledForItsSides) {
  AlmacenEnMemoria store;
  store.preparar(lienzo(), {});
  const auto vieja = imagen(W, H, 4, 3), uniforme = std::vector<std::uint8_t>(std::size_t{W} * H * 4, 9);
  const auto mascara = imagen(W, H, 1, 5);
  const Digest igual = store.insertar(uniforme);
  (void)store.insertar(vieja);
  // The turned buffers, prepared on another thread for H × W before the canvas is resized.
  AlmacenEnMemoria::Preparado p, pm;
  std::thread([&] {
    p = AlmacenEnMemoria::preparar_insercion(imagen(H, W, 4, 4), H, W, 4);
    pm = AlmacenEnMemoria::preparar_insercion(mascara, H, W, 1, 2);
  }).join();
  const Digest girada = store.insertar(std::move(p));
  const Digest girada_m = store.insertar(std::move(pm));
  EXPECT_EQ(girada, morvex_core::hash_bytes(imagen(H, W, 4, 4)));
  EXPECT_EQ(girada_m, morvex_core::hash_bytes(mascara));
  EXPECT_EQ(store.mosaico(girada)->ancho, H);
  EXPECT_EQ(store.mosaico(girada_m)->bpp, 1);
  EXPECT_EQ(store.mosaico(igual)->ancho, W);
  Lienzo girado = lienzo(H, W);
  girado.capas.push_back(morvex_core::Capa::raster("a", girada));
  girado.capas.push_back(morvex_core::Capa::raster("b", igual));
  girado.capas.back().mascara = girada_m;
  store.preparar(girado, {});
  for (const auto& [hash, bpp, bytes] : {std::tuple{girada, std::uint8_t{4}, imagen(H, W, 4, 4)},
                                         std::tuple{igual, std::uint8_t{4}, uniforme},
                                         std::tuple{girada_m, std::uint8_t{1}, mascara}}) {
    ASSERT_FALSE(store.obtener(hash));
    EXPECT_EQ(store.mosaico(hash)->ancho, H);
    const Ventana v{5, 250, H - 3, 270, H, W};
    const auto r = store.region(hash, v, bpp);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, recorte(bytes, H, bpp, v.x0, v.y0, v.x1, v.y1));
  }
}

// A crop's buffer inserted before the canvas is resized can be as long as the old canvas's
// mask, and is then tiled as one; readied for the cropped canvas it is cut again as pixels.
TEST(AlmacenEnMemoria, ACropAsLongAsTheOldMaskIsTiledAsPixelsOnceReadied) {
  AlmacenEnMemoria store;
  store.preparar(lienzo(), {});
  const auto recortada = imagen(W / 2, H / 2, 4, 8);
  ASSERT_EQ(recortada.size(), std::size_t{W} * H);
  const Digest h = store.insertar(recortada);
  EXPECT_EQ(store.mosaico(h)->bpp, 1);
  Lienzo chico = lienzo(W / 2, H / 2);
  chico.capas.push_back(morvex_core::Capa::raster("a", h));
  store.preparar(chico, {});
  ASSERT_FALSE(store.obtener(h));
  EXPECT_EQ(store.mosaico(h)->bpp, 4);
  const Ventana v{3, 4, W / 2, H / 2 - 1, W / 2, H / 2};
  const auto r = store.region(h, v, 4);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, recorte(recortada, W / 2, 4, v.x0, v.y0, v.x1, v.y1));
}

// An edit that reports its own boxes gives what the same edit with the boxes named beforehand
// gives (hash, mosaic, bytes), and one that reports no box leaves the buffer where it was.
TEST(AlmacenEnMemoria, EditarEnSitioMedidoGivesWhatTheBoxesNamedBeforehandGive) {
  constexpr std::uint32_t w = 1200, h = 900;
  const std::vector<std::vector<Ventana>> casos = {
      {},
      {{10, 20, 40, 60, w, h}},
      {{240, 250, 270, 262, w, h}, {1190, 890, 1200, 900, w, h}},
      {{0, 0, w, h, w, h}},
  };
  for (const auto& cajas : casos) {
    SCOPED_TRACE(cajas.size());
    const auto original = imagen(w, h, 4, 7);
    AlmacenEnMemoria medido, nombrado;
    medido.preparar(lienzo(w, h), {});
    nombrado.preparar(lienzo(w, h), {});
    const Digest base = medido.insertar(original);
    ASSERT_EQ(nombrado.insertar(original), base);
    auto pintar = [&](std::span<std::uint8_t> b) {
      for (const auto& c : cajas)
        for (std::uint32_t y = c.y0; y < c.y1; ++y)
          for (std::uint32_t x = c.x0; x < c.x1; ++x) b[(std::size_t{y} * w + x) * 4 + 1] ^= 0x5a;
    };
    const auto a = medido.editar_en_sitio(base, std::nullopt, [&](std::span<std::uint8_t> b) {
      pintar(b);
      return cajas;
    });
    const auto b = nombrado.editar_en_sitio(base, cajas, pintar);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
    auto esperado = original;
    pintar(esperado);
    EXPECT_EQ(*a, morvex_core::hash_bytes(esperado));
    ASSERT_TRUE(medido.mosaico(*a) && nombrado.mosaico(*b));
    EXPECT_EQ(*medido.mosaico(*a), *nombrado.mosaico(*b));
    EXPECT_EQ(as_vector(*medido.traer(*a)), esperado);
    EXPECT_EQ(as_vector(*medido.traer(base)), original);
  }
}

// A whole copy about to be let go lends its storage to the one made again from tiles (an undo
// and a redo of the active layer): the bytes are the tiles', whatever the lent storage held,
// and the count of copies let go is the same.
TEST(AlmacenEnMemoria, PrepararMakesTheNeededCopyInTheStorageOfOneLetGo) {
  for (const std::uint8_t bpp : {std::uint8_t{4}, std::uint8_t{1}}) {
    SCOPED_TRACE(int(bpp));
    AlmacenEnMemoria store;
    store.preparar(lienzo(), {});
    const auto uno = imagen(W, H, bpp, 11), dos = imagen(W, H, bpp, 12);
    const Digest a = store.insertar(uno);
    const Digest b = store.insertar(dos);
    // Only `a` kept whole, then only `b`: `a`'s copy goes, `b`'s is made from its tiles.
    EXPECT_EQ(store.preparar(lienzo(), std::vector{a}), 1u);
    ASSERT_TRUE(store.obtener(a));
    ASSERT_FALSE(store.obtener(b));
    EXPECT_EQ(store.preparar(lienzo(), std::vector{b}), 1u);
    ASSERT_TRUE(store.obtener(b));
    EXPECT_FALSE(store.obtener(a));
    EXPECT_EQ(as_vector(*store.obtener(b)), dos);
    EXPECT_EQ(store.bytes_materializados(), std::uint64_t{W} * H * bpp);
    // And back.
    EXPECT_EQ(store.preparar(lienzo(), std::vector{a}), 1u);
    EXPECT_EQ(as_vector(*store.obtener(a)), uno);
    EXPECT_EQ(as_vector(*store.traer(b)), dos);
  }
}

// A buffer stored from its rows, band by band, is the buffer `insertar` stores: the same hash,
// mosaic and tiles, and the same bytes rebuilt; only it is never held whole. Sizes that do and
// do not divide into tiles, masks, a buffer of repeated and of clear tiles, a canvas one tile
// high and one a single pixel wide, and a buffer already in the store.
TEST(AlmacenEnMemoria, InsertarFilasGivesWhatInsertarGives) {
  struct Caso {
    const char* nombre;
    std::uint32_t w, h;
    std::uint8_t bpp;
    int contenido;  // 0 noise, 1 one colour (every tile the same), 2 clear but for one pixel
  };
  const Caso casos[] = {
      {"ruido 300×270", 300, 270, 4, 0},   {"ruido 512×512", 512, 512, 4, 0}, {"máscara 300×700", 300, 700, 1, 0},
      {"un color 600×900", 600, 900, 4, 1}, {"casi vacía 777×513", 777, 513, 4, 2}, {"una fila 1000×1", 1000, 1, 4, 0},
      {"una columna 1×1000", 1, 1000, 4, 0}, {"un píxel", 1, 1, 1, 0},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<std::uint8_t> bytes = imagen(c.w, c.h, c.bpp, c.w + c.h);
    if (c.contenido == 1)
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0x40 + i % c.bpp);
    if (c.contenido == 2) {
      std::fill(bytes.begin(), bytes.end(), 0);
      bytes[bytes.size() / 2] = 7;
    }
    AlmacenEnMemoria entero, filas;
    entero.preparar(lienzo(c.w, c.h), {});
    filas.preparar(lienzo(c.w, c.h), {});
    const Digest h = entero.insertar(bytes);
    entero.preparar(lienzo(c.w, c.h), {});  // only tiles kept, as the rows leave it

    auto ins = filas.insertar_filas(c.bpp);
    ASSERT_TRUE(ins);
    std::size_t hecho = 0;
    while (ins->filas() > 0) {
      ASSERT_EQ(std::size_t{ins->fila()} * c.w * c.bpp, hecho);
      const auto banda = ins->banda();
      ASSERT_EQ(banda.size(), std::size_t{ins->filas()} * c.w * c.bpp);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(hecho), banda.size(), banda.begin());
      hecho += banda.size();
      ins->entregar();
    }
    EXPECT_EQ(hecho, bytes.size());
    EXPECT_EQ(ins->terminar(), h);
    ASSERT_NE(filas.mosaico(h), nullptr);
    EXPECT_EQ(*filas.mosaico(h), *entero.mosaico(h));
    EXPECT_TRUE(filas.baldosas() == entero.baldosas());
    EXPECT_EQ(filas.bytes_baldosas(), entero.bytes_baldosas());
    EXPECT_TRUE(filas.materializados().empty());
    EXPECT_EQ(filas.traer(h).transform(as_vector), bytes);

    // The same rows again: the same hash, nothing new stored.
    auto otra = filas.insertar_filas(c.bpp);
    ASSERT_TRUE(otra);
    for (std::size_t at = 0; otra->filas() > 0; otra->entregar()) {
      const auto banda = otra->banda();
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), banda.size(), banda.begin());
      at += banda.size();
    }
    EXPECT_EQ(otra->terminar(), h);
    EXPECT_EQ(filas.mosaicos().size(), 1u);
  }
}

// No canvas, a bpp that is neither, or bands missing: nothing is stored under a hash.
TEST(AlmacenEnMemoria, InsertarFilasNeedsACanvasAndEveryBand) {
  AlmacenEnMemoria sin_lienzo;
  EXPECT_FALSE(sin_lienzo.insertar_filas(4));
  AlmacenEnMemoria store;
  store.preparar(lienzo(300, 600), {});
  EXPECT_FALSE(store.insertar_filas(3));
  {
    auto ins = store.insertar_filas(4);
    ASSERT_TRUE(ins);
    std::fill(ins->banda().begin(), ins->banda().end(), 9);
    ins->entregar();
    EXPECT_EQ(ins->fila(), 256u);
    EXPECT_EQ(ins->terminar(), std::nullopt);
  }
  {
    auto dejada = store.insertar_filas(4);  // dropped mid-way: its tiles are unlisted
    ASSERT_TRUE(dejada);
    dejada->entregar();
  }
  EXPECT_TRUE(store.mosaicos().empty());
  EXPECT_TRUE(store.materializados().empty());
  store.recolectar({});
  EXPECT_EQ(store.baldosas().cantidad(), 0u);
}

// A buffer stored from its pieces against the same buffer laid out whole and stored: the same
// hash, the same mosaic and the same tiles kept (boxes and all), without a whole copy; on a
// small canvas of short edge tiles and on one past the size whose hash takes the zero tree.
// Pieces within one tile, across tile edges, at the canvas's edges, several in one tile, with
// zero bytes or all zero; refused when they overlap, leave the canvas or have the wrong length,
// and when tiling is off.
TEST(AlmacenEnMemoria, InsertarTrozosGivesWhatInsertarOfTheWholeBufferGives) {
  struct Caja {
    std::uint32_t x0, y0, x1, y1;
  };
  struct Caso {
    const char* nombre;
    std::vector<Caja> cajas;
    int ceros = 0;  // 1: a run of zeros inside each piece; 2: every piece all zero; 3: each row's ends
  };
  const std::vector<Caso> casos = {
      {"sin trozos", {}},
      {"dentro de una baldosa", {{37, 50, 47, 58}}},
      {"cruza bordes de baldosas", {{250, 240, 262, 270}}},
      {"bordes del lienzo", {{0, 0, 5, 3}, {290, 260, 300, 270}}},
      {"varios en una baldosa", {{10, 10, 20, 20}, {30, 10, 40, 12}, {10, 30, 12, 31}}},
      {"con ceros dentro", {{3, 4, 200, 90}}, 1},
      {"todo ceros", {{100, 100, 140, 130}}, 2},
      {"una baldosa entera", {{0, 0, 256, 256}}},
      // A thin stroke's boxes: ink in the middle of each row, its ends clear.
      {"filas con ceros en sus extremos", {{3, 4, 200, 90}, {256, 0, 300, 256}, {0, 90, 256, 100}}, 3},
  };
  for (const auto& [w, h] : {std::pair{W, H}, std::pair{1100u, 1000u}}) {
    for (const Caso& c : casos) {
      SCOPED_TRACE(std::string(c.nombre) + " " + std::to_string(w));
      std::vector<std::uint8_t> entero(std::size_t{w} * h * 4, 0);
      std::vector<std::vector<std::uint8_t>> bytes;
      std::vector<Trozo> trozos;
      std::uint32_t semilla = 11;
      for (const Caja& k : c.cajas) {
        const std::uint32_t cw = k.x1 - k.x0, ch = k.y1 - k.y0;
        auto b = imagen(cw, ch, 4, semilla++);
        if (c.ceros == 1) std::fill_n(b.begin() + b.size() / 3, b.size() / 3, std::uint8_t{0});
        if (c.ceros == 2) std::fill(b.begin(), b.end(), std::uint8_t{0});
        if (c.ceros == 3)
          for (std::uint32_t y = 0; y < ch; ++y) {
            const std::uint32_t x0 = (y * 7) % cw, x1 = std::min(cw, x0 + 1 + y % 5);
            std::fill(b.begin() + std::ptrdiff_t{y} * cw * 4, b.begin() + (std::ptrdiff_t{y} * cw + x0) * 4, std::uint8_t{0});
            std::fill(b.begin() + (std::ptrdiff_t{y} * cw + x1) * 4, b.begin() + std::ptrdiff_t{y + 1} * cw * 4, std::uint8_t{0});
          }
        for (std::uint32_t y = 0; y < ch; ++y)
          std::copy_n(b.begin() + std::ptrdiff_t{y} * cw * 4, cw * 4,
                      entero.begin() + (std::ptrdiff_t{k.y0 + y} * w + k.x0) * 4);
        bytes.push_back(std::move(b));
      }
      for (std::size_t i = 0; i < c.cajas.size(); ++i)
        trozos.push_back({{c.cajas[i].x0, c.cajas[i].y0, c.cajas[i].x1, c.cajas[i].y1, w, h}, bytes[i]});
      AlmacenEnMemoria por_trozos, por_entero;
      por_trozos.preparar(lienzo(w, h), {});
      por_entero.preparar(lienzo(w, h), {});
      const auto hecho = por_trozos.insertar_trozos(trozos);
      const Digest esperado = por_entero.insertar(entero);
      por_entero.preparar(lienzo(w, h), {});  // its whole copy dropped, as the pieces' never had one
      ASSERT_TRUE(hecho);
      EXPECT_EQ(*hecho, esperado);
      EXPECT_EQ(*hecho, morvex_core::hash_bytes(entero));
      ASSERT_TRUE(por_trozos.mosaico(*hecho));
      EXPECT_EQ(*por_trozos.mosaico(*hecho), *por_entero.mosaico(esperado));
      EXPECT_TRUE(por_trozos.baldosas() == por_entero.baldosas());
      EXPECT_EQ(por_trozos.bytes_materializados(), 0u);
      EXPECT_EQ(por_trozos.region(*hecho, {0, 0, w, h, w, h}, 4), entero);
    }
  }
  // Refusals: nothing stored.
  const auto b = imagen(10, 10, 4, 5);
  // Ink in each row's middle alone: two such pieces overlap where both are clear.
  auto b_medio = b;
  for (std::size_t y = 0; y < 10; ++y) {
    std::fill_n(b_medio.begin() + std::ptrdiff_t(y * 40), 12, std::uint8_t{0});
    std::fill_n(b_medio.begin() + std::ptrdiff_t(y * 40 + 28), 12, std::uint8_t{0});
  }
  const std::vector<std::vector<Trozo>> malos = {
      {{{0, 0, 10, 10, W, H}, b}, {{5, 5, 15, 15, W, H}, b}},  // overlapping
      {{{295, 0, 305, 10, W, H}, b}},                           // past the canvas
      {{{0, 0, 10, 9, W, H}, b}},                               // bytes of another window
      {{{0, 0, 10, 10, W, H}, b_medio}, {{7, 0, 17, 10, W, H}, b_medio}},  // overlapping where clear
  };
  for (const auto& t : malos) {
    AlmacenEnMemoria store;
    store.preparar(lienzo(), {});
    EXPECT_FALSE(store.insertar_trozos(t));
    EXPECT_TRUE(store.mosaicos().empty());
  }
  AlmacenEnMemoria sin_baldosas;
  EXPECT_FALSE(sin_baldosas.insertar_trozos(malos[1]));
}

// Undoing an edit in place: the copy needed again is made over the edited one's bytes, and the
// layer can be edited in place once more (its tree came along, giving the right hash).
TEST(AlmacenEnMemoria, PrepararOverAnEditedCopyGivesTheWholeRebuildAndATree) {
  constexpr std::uint32_t w = 1200, h = 900;  // large enough to keep a tree, both kinds
  struct Case {
    const char* what;
    std::uint8_t bpp;
    bool otra_imagen;  // the copy let go is another picture, not an edit of the needed one
  };
  const Case cases[] = {{"pixels, an edit undone", 4, false},
                        {"mask, an edit undone", 1, false},
                        {"pixels, another picture let go", 4, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlmacenEnMemoria store;
    store.preparar(lienzo(w, h), {});
    const auto original = imagen(w, h, c.bpp, 21);
    const Digest a = store.insertar(original);
    Digest b;
    std::vector<std::uint8_t> editado;
    if (c.otra_imagen) {
      editado = imagen(w, h, c.bpp, 22);
      b = store.insertar(editado);
      store.preparar(lienzo(w, h), std::vector{b});
    } else {
      // A line across the tiles of one row, as a stroke.
      const Ventana caja{0, 300, w, 340, w, h};
      const auto r = store.editar_en_sitio(a, std::span(&caja, 1), [&](std::span<std::uint8_t> px) {
        for (std::uint32_t y = 310; y < 330; ++y)
          for (std::uint32_t x = 0; x < w; ++x) px[(std::size_t{y} * w + x) * c.bpp] ^= 0x5a;
      });
      ASSERT_TRUE(r);
      b = *r;
      editado = as_vector(*store.obtener(b));
    }
    ASSERT_FALSE(store.obtener(a));
    EXPECT_EQ(store.preparar(lienzo(w, h), std::vector{a}), 1u);
    ASSERT_TRUE(store.obtener(a));
    EXPECT_EQ(as_vector(*store.obtener(a)), original);
    EXPECT_EQ(as_vector(*store.traer(b)), editado);
    auto segundo = original;
    segundo[5] ^= 1;
    const Ventana esquina{0, 0, 2, 1, w, h};
    const auto otro = store.editar_en_sitio(a, std::span(&esquina, 1), [](std::span<std::uint8_t> px) { px[5] ^= 1; });
    ASSERT_TRUE(otro);
    EXPECT_EQ(*otro, morvex_core::hash_bytes(segundo));
  }
}

TEST(AlmacenEnMemoria, AnUndoneStrokeTakesTheTreeOfTheLayerItLeftAndIsEditedByBandsAfter) {
  for (const auto& c : kArboles) {
    SCOPED_TRACE(c.what);
    const std::uint32_t w = c.w, h = c.h;
    const std::size_t largo = std::size_t{w} * h * c.bpp;
    auto bytes0 = imagen(w, h, c.bpp, 5);
    AlmacenEnMemoria store, copia;
    store.preparar(lienzo(w, h), {});
    copia.preparar(lienzo(w, h), {});
    const Digest h0 = store.insertar(bytes0);
    copia.insertar(bytes0);
    const Digest arbol0[] = {h0};
    store.preparar(lienzo(w, h), {}, arbol0);
    std::uint8_t v = 0x31;
    // One step of a stroke over `cajas`, from `base`; the copy gets the same bytes whole.
    const auto paso = [&](const Digest& base, std::vector<std::uint8_t>& esperado, std::vector<CajaPx> cajas) {
      std::vector<Ventana> ventanas;
      for (const CajaPx& b : cajas) ventanas.push_back({b, w, h});
      v = static_cast<std::uint8_t>(v + 0x1d);
      const auto pintar = [&](std::span<std::uint8_t> b) {
        for (const CajaPx& r : cajas)
          for (std::uint32_t y = r.y0; y < r.y1; ++y)
            for (std::uint32_t x = r.x0; x < r.x1; ++x)
              for (std::uint32_t k = 0; k < c.bpp; ++k) b[(std::size_t{y} * w + x) * c.bpp + k] ^= v;
      };
      const auto nuevo = store.editar_por_bandas(base, ventanas, pintar);
      pintar(esperado);
      EXPECT_TRUE(nuevo);
      return nuevo.value_or(Digest{});
    };
    // A stroke of two steps (one across a band's edge), then its end: the bands go, the tree stays.
    auto bytes2 = bytes0;
    const Digest h1 = paso(h0, bytes2, {{10, 250, 300, 262}});
    const Digest h2 = paso(h1, bytes2, {{600, 500, 640, 540}, {w - 3, h - 2, w, h}});
    EXPECT_EQ(h2, morvex_core::hash_bytes(bytes2));
    store.soltar_bandas();
    const Digest arbol2[] = {h2};
    store.preparar(lienzo(w, h), {}, arbol2);

    // Both ways, the windows of the two steps; outside them the two buffers are alike.
    const auto iguales_fuera = [&](const char* por_que) {
      for (const auto& [a, b] : {std::pair{h0, h2}, std::pair{h2, h0}}) {
        const auto cambios = store.cambios_entre(a, b);
        ASSERT_TRUE(cambios) << por_que;
        std::vector<std::uint8_t> marcadas(std::size_t{w} * h, 0);
        for (const Ventana& x : *cambios)
          for (std::uint32_t y = x.y0; y < x.y1; ++y)
            for (std::uint32_t xx = x.x0; xx < x.x1; ++xx) marcadas[std::size_t{y} * w + xx] = 1;
        for (std::size_t i = 0; i < largo; ++i)
          if (!marcadas[i / c.bpp]) {
            ASSERT_EQ(bytes0[i], bytes2[i]) << "byte " << i << " outside the windows";
          }
      }
    };
    iguales_fuera("no chain between the stroke's ends");
    EXPECT_TRUE(store.cambios_entre(h1, h1)->empty());
    EXPECT_FALSE(store.cambios_entre(h0, copia.insertar(imagen(w, h, c.bpp, 9)))) << "no chain of edits";

    // The undo: the restored layer wants its tree and gets the left one's, so the next stroke on
    // it lays out only the bands it reaches, and gives what a whole copy gives.
    store.preparar(lienzo(w, h), {}, arbol0);
    ASSERT_FALSE(store.obtener(h0));
    auto bytes3 = bytes0;
    std::uint64_t dispuestos = store.bytes_dispuestos();
    const Digest h3 = paso(h0, bytes3, {{40, 300, 90, 310}});
    EXPECT_LT(store.bytes_bandas(), largo) << "the layer was laid out whole";
    // Bands freed as the tree is made from every one of them count as laid out.
    EXPECT_LT(store.bytes_dispuestos() - dispuestos, largo * 3 / 4) << "the layer was laid out whole";
    EXPECT_EQ(h3, morvex_core::hash_bytes(bytes3));
    ASSERT_TRUE(store.mosaico(h3));
    EXPECT_EQ(*store.mosaico(h3), *copia.mosaico(copia.insertar(bytes3)));
    store.soltar_bandas();

    // Back to the first stroke's end (a redo after the second stroke was undone): the two
    // strokes' windows through the buffer both started from, and again only bands laid out.
    const Digest arbol3[] = {h3};
    store.preparar(lienzo(w, h), {}, arbol3);
    ASSERT_TRUE(store.cambios_entre(h2, h3));
    store.preparar(lienzo(w, h), {}, arbol2);
    auto bytes4 = bytes2;
    dispuestos = store.bytes_dispuestos();
    const Digest h4 = paso(h2, bytes4, {{w - 50, 0, w, 4}});
    EXPECT_LT(store.bytes_bandas(), largo);
    EXPECT_LT(store.bytes_dispuestos() - dispuestos, largo * 3 / 4);
    EXPECT_EQ(h4, morvex_core::hash_bytes(bytes4));
    store.soltar_bandas();

    // A collection that keeps the strokes' ends but not the first stroke's middle step: the
    // chain between that stroke's ends is carried past it, windows and all.
    const Digest extremos[] = {h0, h2, h3, h4};
    store.recolectar(extremos);
    iguales_fuera("the chain was cut at the step collected");
    EXPECT_TRUE(store.cambios_entre(h2, h4));

    // A collection that keeps only the last buffer drops the links to the others.
    const Digest vivos[] = {h4};
    store.recolectar(vivos);
    EXPECT_FALSE(store.cambios_entre(h4, h2));
  }
}


TEST(AlmacenEnMemoria, ATreeMadeApartIsTakenOnlyForItsBufferAndServesAsOneMadeHere) {
  for (const auto& c : kArboles) {
    SCOPED_TRACE(c.what);
    const std::uint32_t w = c.w, h = c.h;
    const std::size_t largo = std::size_t{w} * h * c.bpp;
    const auto bytes0 = imagen(w, h, c.bpp, 5);
    // `store` takes trees made apart; `aqui` makes its own, as a stroke finds none.
    AlmacenEnMemoria store, aqui;
    for (AlmacenEnMemoria* s : {&store, &aqui}) {
      s->preparar(lienzo(w, h), {});
      s->insertar(bytes0);
      s->preparar(lienzo(w, h), {});
    }
    const Digest h0 = morvex_core::hash_bytes(bytes0);
    ASSERT_FALSE(store.tiene_arbol(h0));
    ASSERT_FALSE(store.obtener(h0)) << "kept whole";
    // As the worker makes it: from a copy that shares the buffer's tiles.
    const auto apartado = [&](const Digest& hash) {
      AlmacenEnMemoria copia;
      copia.preparar(lienzo(w, h), {});
      EXPECT_TRUE(copia.adoptar(store, hash));
      const auto b = copia.traer(hash);
      EXPECT_TRUE(b);
      return platform::hash::TreeHash::of(b ? *b : std::span<const std::uint8_t>{}, 2);
    };
    auto otros = bytes0;
    otros[largo / 2] ^= 1;
    const std::vector<std::uint8_t> corto(bytes0.begin(), bytes0.end() - 1);
    EXPECT_FALSE(store.tomar_arbol(h0, platform::hash::TreeHash::of(otros))) << "another buffer's tree";
    EXPECT_FALSE(store.tomar_arbol(h0, platform::hash::TreeHash::of(corto))) << "a tree of another length";
    EXPECT_FALSE(store.tomar_arbol(morvex_core::hash_bytes(otros), platform::hash::TreeHash::of(otros)))
        << "a buffer the store does not hold";
    EXPECT_FALSE(store.tiene_arbol(h0));
    ASSERT_TRUE(store.tomar_arbol(h0, apartado(h0)));
    EXPECT_TRUE(store.tiene_arbol(h0));
    EXPECT_FALSE(store.tomar_arbol(h0, apartado(h0))) << "taken over the one it has";

    std::uint8_t v = 0x31;
    // The same step of a stroke in both stores: the same buffer, hash and tiles; with the tree
    // taken only the bands the windows meet are laid out.
    const auto paso = [&](const Digest& base, std::vector<std::uint8_t>& esperado, const CajaPx& caja) {
      const Ventana ventana{caja, w, h};
      v = static_cast<std::uint8_t>(v + 0x1d);
      const auto pintar = [&](std::span<std::uint8_t> b) {
        for (std::uint32_t y = caja.y0; y < caja.y1; ++y)
          for (std::uint32_t x = caja.x0; x < caja.x1; ++x)
            for (std::uint32_t k = 0; k < c.bpp; ++k) b[(std::size_t{y} * w + x) * c.bpp + k] ^= v;
      };
      const std::uint64_t antes = store.bytes_dispuestos();
      const auto nuevo = store.editar_por_bandas(base, std::span(&ventana, 1), pintar);
      const auto suyo = aqui.editar_por_bandas(base, std::span(&ventana, 1), pintar);
      EXPECT_LT(store.bytes_dispuestos() - antes, largo * 3 / 4) << "laid out whole: the tree taken did not serve";
      pintar(esperado);
      EXPECT_TRUE(nuevo && suyo);
      if (!nuevo || !suyo) return Digest{};
      EXPECT_EQ(*nuevo, *suyo);
      EXPECT_EQ(*nuevo, morvex_core::hash_bytes(esperado));
      EXPECT_TRUE(store.mosaico(*nuevo) && aqui.mosaico(*suyo) && *store.mosaico(*nuevo) == *aqui.mosaico(*suyo));
      store.soltar_bandas();
      aqui.soltar_bandas();
      return *nuevo;
    };
    auto bytes1 = bytes0;
    const Digest h1 = paso(h0, bytes1, {10, 300, 300, 310});
    const Digest arbol1[] = {h1};
    store.preparar(lienzo(w, h), {}, arbol1);
    aqui.preparar(lienzo(w, h), {}, arbol1);

    // The undo hands the stroke's tree to the buffer it brings back; a tree made apart for that
    // buffer is taken instead, and the handed one goes back to the stroke's end (a redo's).
    const Digest arbol0[] = {h0};
    store.preparar(lienzo(w, h), {}, arbol0);
    aqui.preparar(lienzo(w, h), {}, arbol0);
    ASSERT_FALSE(store.tiene_arbol(h0));
    ASSERT_TRUE(store.tomar_arbol(h0, apartado(h0)));
    EXPECT_TRUE(store.tiene_arbol(h1)) << "the handed tree was lost";
    auto bytes2 = bytes0;
    paso(h0, bytes2, {40, 300, 90, 310});
  }
}

TEST(AlmacenEnMemoria, ATreeHandedOverByAnUndoServesTheFirstEditAfterAnyRunOfUndosAndRedos) {
  // Three strokes' ends h0 → h1 → h2 on a buffer whose rows are no whole number of leaves. Each
  // run of steps ends on a buffer that wants its tree; the edit after it must be by bands (the
  // tree handed over was the right one, hashed under the right windows) and give the bytes' hash.
  struct Case {
    const char* what;
    std::vector<int> pasos;  // the buffers the history steps to, in order (0, 1, 2)
    bool entero;             // the edit after it is made on the whole copy (a fill), not by bands
  };
  const Case cases[] = {
      {"one undo", {1}, false},
      {"an undo and its redo", {1, 2}, false},
      {"two undos", {1, 0}, false},
      {"two undos and a redo", {1, 0, 1}, false},
      {"a jump back", {0}, false},
      {"an undo, then a fill of the whole copy", {1}, true},
  };
  const std::uint32_t w = 1283, h = 611;
  const std::size_t largo = std::size_t{w} * h * 4;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlmacenEnMemoria store;
    store.preparar(lienzo(w, h), {});
    std::vector<std::vector<std::uint8_t>> bytes{imagen(w, h, 4, 5)};
    std::vector<Digest> hs{store.insertar(bytes[0])};
    std::uint8_t v = 0x41;
    const auto pintar_en = [&](std::vector<CajaPx> cajas) {
      v = static_cast<std::uint8_t>(v + 0x1d);
      return [cajas, v = v](std::span<std::uint8_t> b) {
        for (const CajaPx& r : cajas)
          for (std::uint32_t y = r.y0; y < r.y1; ++y)
            for (std::uint32_t x = r.x0; x < r.x1; ++x)
              for (std::uint32_t k = 0; k < 4; ++k) b[(std::size_t{y} * w + x) * 4 + k] ^= v;
      };
    };
    const auto trazo = [&](const Digest& base, std::vector<std::uint8_t> esperado, std::vector<CajaPx> cajas) {
      std::vector<Ventana> ventanas;
      for (const CajaPx& b : cajas) ventanas.push_back({b, w, h});
      const auto pintar = pintar_en(cajas);
      const auto nuevo = store.editar_por_bandas(base, ventanas, pintar);
      pintar(esperado);
      store.soltar_bandas();
      EXPECT_TRUE(nuevo);
      EXPECT_EQ(nuevo.value_or(Digest{}), morvex_core::hash_bytes(esperado));
      return std::pair{nuevo.value_or(Digest{}), esperado};
    };
    const Digest a0[] = {hs[0]};
    store.preparar(lienzo(w, h), {}, a0);
    for (const auto& cajas : {std::vector<CajaPx>{{10, 250, 300, 262}}, std::vector<CajaPx>{{600, 500, 640, 540}, {w - 3, h - 2, w, h}}}) {
      auto [nuevo, b] = trazo(hs.back(), bytes.back(), cajas);
      hs.push_back(nuevo);
      bytes.push_back(std::move(b));
      const Digest a[] = {hs.back()};
      store.preparar(lienzo(w, h), {}, a);
    }
    for (const int i : c.pasos) {
      const Digest a[] = {hs[static_cast<std::size_t>(i)]};
      store.preparar(lienzo(w, h), {}, a);
    }
    const std::size_t fin = static_cast<std::size_t>(c.pasos.back());
    if (c.entero) {
      ASSERT_TRUE(store.preparar_edicion(hs[fin], w, h));
      EXPECT_TRUE(store.editable_en_sitio(hs[fin]));
      auto esperado = bytes[fin];
      const auto pintar = pintar_en({{5, 5, 50, 9}});
      const auto nuevo = store.editar_en_sitio(hs[fin], std::nullopt, [&](std::span<std::uint8_t> b) {
        pintar(b);
        return std::vector<Ventana>{{{5, 5, 50, 9}, w, h}};
      });
      pintar(esperado);
      ASSERT_TRUE(nuevo);
      EXPECT_EQ(*nuevo, morvex_core::hash_bytes(esperado));
      continue;
    }
    const std::vector<CajaPx> cajas{{40, 300, 90, 310}};
    std::vector<Ventana> ventanas{{cajas[0], w, h}};
    auto esperado = bytes[fin];
    const auto pintar = pintar_en(cajas);
    const std::uint64_t antes = store.bytes_dispuestos();
    const auto nuevo = store.editar_por_bandas(hs[fin], ventanas, pintar);
    pintar(esperado);
    EXPECT_LT(store.bytes_dispuestos() - antes, largo * 3 / 4) << "the layer was laid out whole: no tree served";
    ASSERT_TRUE(nuevo);
    EXPECT_EQ(*nuevo, morvex_core::hash_bytes(esperado));
  }
}

// A copy of the store (a worker's whole copy, or an export's for reading) holds the tiles'
// very bytes; what either side then stores, edits in place or adopts from the other reads back
// in each as it was stored there, also once the copy is gone.
TEST(AlmacenEnMemoria, CopiesShareTilesAndKeepTheirOwnBuffers) {
  constexpr std::uint32_t w = 700, h = 600;  // over a mebibyte: kept with its tree, editable in place
  const auto img = imagen(w, h, 4, 5);
  const Ventana todo{{0, 0, w, h}, w, h};
  const auto leer = [&](const AlmacenEnMemoria& s, const Digest& d) { return s.region(d, todo, 4); };
  for (const bool de_lectura : {false, true}) {
    SCOPED_TRACE(de_lectura ? "copia_de_lectura" : "copy");
    AlmacenEnMemoria store;
    store.preparar(lienzo(w, h), {});
    const Digest base = store.insertar(img);
    ASSERT_TRUE(store.preparar_edicion(base, w, h));
    auto copia = std::make_unique<AlmacenEnMemoria>(de_lectura ? store.copia_de_lectura() : store);
    const Mosaico mb = *store.mosaico(base);
    for (const Digest& t : mb.hashes())
      EXPECT_EQ(store.baldosas().caja(t)->bytes.data(), copia->baldosas().caja(t)->bytes.data());
    EXPECT_EQ(copia->baldosas().bytes_en_memoria(), store.baldosas().bytes_en_memoria());
    // The document paints its layer in place (the first tile)...
    auto en_sitio = img;
    test_imagenes::pintar(en_sitio, w, 4, 10, 10, 20, 20);
    const Ventana caja{{10, 10, 20, 20}, w, h};
    const auto editado = store.editar_en_sitio(base, std::span(&caja, 1), [&](std::span<std::uint8_t> b) {
      std::copy(en_sitio.begin(), en_sitio.end(), b.begin());
    });
    ASSERT_TRUE(editado);
    // ...and the copy stores an edit of its own against the same layer (the last tile).
    auto propia = img;
    test_imagenes::pintar(propia, w, 4, 690, 590, 700, 600);
    const Digest de_copia = copia->insertar(propia, base);
    EXPECT_EQ(leer(store, *editado), en_sitio);
    EXPECT_EQ(leer(store, base), img);
    EXPECT_FALSE(leer(store, de_copia));
    EXPECT_EQ(leer(*copia, de_copia), propia);
    EXPECT_EQ(leer(*copia, base), img);
    EXPECT_FALSE(leer(*copia, *editado));
    if (!de_lectura) {
      EXPECT_EQ(as_vector(*copia->obtener(base)), img);
    }
    // The unchanged tiles of the copy's edit are the document's own bytes.
    const Mosaico mc = *copia->mosaico(de_copia);
    for (std::size_t k = 0; k + 1 < mc.hashes().size(); ++k)
      EXPECT_EQ(store.baldosas().caja(mc.hashes()[k])->bytes.data(), copia->baldosas().caja(mc.hashes()[k])->bytes.data());
    // The document takes the copy's edit over, then the copy goes.
    const std::uint64_t antes = store.baldosas().bytes_en_memoria();
    ASSERT_TRUE(store.adoptar(*copia, de_copia));
    EXPECT_EQ(store.baldosas().bytes_en_memoria(), antes + std::uint64_t{w % 256} * (h % 256) * 4);
    copia.reset();
    EXPECT_EQ(leer(store, de_copia), propia);
    EXPECT_EQ(as_vector(*store.traer(de_copia)), propia);
    EXPECT_EQ(leer(store, base), img);
  }
}

// A shape's layer made in place from the one before (a small box cleared, another painted, as
// an SVG's shapes are drawn one after another): its tiles' boxes are found reading only the old
// boxes and the edited ones, and are those a fresh cut of the same bytes gives, tile by tile.
TEST(AlmacenEnMemoria, UnaEdicionEnSitioDeUnaCapaCasiVaciaDaLasCajasDeUnCorteNuevo) {
  constexpr std::uint32_t w = 700, h = 600;
  const auto pintar = [&](std::vector<std::uint8_t>& b, const CajaPx& c, std::uint8_t v) {
    for (std::uint32_t y = c.y0; y < c.y1; ++y)
      for (std::uint32_t x = c.x0; x < c.x1; ++x)
        for (std::uint32_t k = 0; k < 4; ++k) b[(std::size_t{y} * w + x) * 4 + k] = v ? std::uint8_t(v + x + k) : 0;
  };
  // Each step clears the last box and paints the next: in one tile, across tiles, past a tile's
  // old box, at the short edge tiles, a box larger than what it paints.
  const CajaPx pasos[][2] = {{{10, 10, 20, 18}, {10, 10, 20, 18}},     {{30, 200, 45, 210}, {30, 200, 45, 210}},
                             {{250, 250, 262, 263}, {250, 250, 262, 263}}, {{690, 590, 700, 600}, {690, 590, 700, 600}},
                             {{100, 100, 300, 300}, {150, 150, 151, 152}}};
  AlmacenEnMemoria store, copia;
  store.preparar(lienzo(w, h), {});
  copia.preparar(lienzo(w, h), {});
  std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4, 0);
  pintar(bytes, {400, 400, 405, 404}, 9);  // a dot that stays
  Digest hash = store.insertar(bytes);
  ASSERT_EQ(copia.insertar(bytes), hash);
  std::optional<CajaPx> previa;
  for (const auto& [caja, pinta] : pasos) {
    auto esperado = bytes;
    std::vector<Ventana> cajas{{caja, w, h}};
    if (previa) pintar(esperado, *previa, 0), cajas.push_back({*previa, w, h});
    pintar(esperado, pinta, 77);
    const auto nuevo = store.editar_en_sitio(hash, cajas, [&](std::span<std::uint8_t> b) {
      std::ranges::copy(esperado, b.begin());
    });
    ASSERT_TRUE(nuevo);
    const Digest fresco = copia.insertar(esperado);
    ASSERT_EQ(*nuevo, fresco);
    const Mosaico* a = store.mosaico(*nuevo);
    const Mosaico* b = copia.mosaico(fresco);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(*a, *b);
    for (const Digest& t : a->hashes()) {
      const auto ca = store.baldosas().caja(t), cb = copia.baldosas().caja(t);
      ASSERT_TRUE(ca && cb);
      EXPECT_EQ(std::tie(ca->largo, ca->fila, ca->f0, ca->f1, ca->c0, ca->c1),
                std::tie(cb->largo, cb->fila, cb->f0, cb->f1, cb->c0, cb->c1));
    }
    bytes = std::move(esperado);
    hash = *nuevo;
    previa = caja;
  }
}

// A shape's buffer keeps hashes only for its box of tiles: views, windows and the box a window
// reads stay the bytes', inside the box, beside it and far from it.
TEST(AlmacenEnMemoria, ReadersOfAShapesBufferSeeZerosOutsideItsBox) {
  constexpr std::uint32_t w = 1100, h = 900;  // 5 × 4 tiles
  struct Case {
    std::uint32_t x0, y0, x1, y1;  // the shape's pixels
  };
  for (const Case c : {Case{300, 300, 310, 520}, Case{1090, 890, 1100, 900}, Case{0, 0, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.x0) + "," + std::to_string(c.y0));
    const auto b = imagen(c.x1 - c.x0, c.y1 - c.y0, 4, 7);
    std::vector<std::uint8_t> entero(std::size_t{w} * h * 4, 0);
    for (std::uint32_t y = c.y0; y < c.y1; ++y)
      std::copy_n(b.begin() + std::ptrdiff_t{y - c.y0} * (c.x1 - c.x0) * 4, (c.x1 - c.x0) * 4,
                  entero.begin() + (std::ptrdiff_t{y} * w + c.x0) * 4);
    AlmacenEnMemoria store;
    store.preparar(lienzo(w, h), {});
    const Trozo t{{c.x0, c.y0, c.x1, c.y1, w, h}, b};
    const auto hash = store.insertar_trozos(std::span(&t, 1));
    ASSERT_TRUE(hash);
    const Mosaico& m = *store.mosaico(*hash);
    EXPECT_LE(std::size_t{m.caja().ancho()} * m.caja().alto(), 2u);
    const auto v = store.vista(*hash);
    ASSERT_TRUE(v);
    for (const auto& [x, y] : {std::pair{0u, 0u}, {305u, 400u}, {305u, 519u}, {1099u, 899u}, {700u, 100u}}) {
      const std::size_t i = (std::size_t{y} * w + x) * 4;
      EXPECT_EQ(v->pixel(x, y), (platform::codecs::Rgba8{entero[i], entero[i + 1], entero[i + 2], entero[i + 3]}));
    }
    for (const Ventana& ventana : {Ventana{0, 0, w, h, w, h}, Ventana{600, 0, 1100, 300, w, h},
                                   Ventana{250, 250, 800, 800, w, h}}) {
      const auto r = store.region(*hash, ventana, 4);
      ASSERT_TRUE(r);
      std::vector<std::uint8_t> esperado;
      for (std::uint32_t y = ventana.y0; y < ventana.y1; ++y)
        esperado.insert(esperado.end(), entero.begin() + (std::ptrdiff_t{y} * w + ventana.x0) * 4,
                        entero.begin() + (std::ptrdiff_t{y} * w + ventana.x1) * 4);
      EXPECT_EQ(*r, esperado);
      // The box it reads: the shape's part in the window, or an empty one.
      const CajaPx en = CajaPx{c.x0, c.y0, c.x1, c.y1}.interseccion(ventana);
      const auto caja = store.caja_en(*hash, ventana, 4);
      ASSERT_TRUE(caja);
      if (en.vacia())
        EXPECT_TRUE(caja->vacia());
      else
        EXPECT_EQ(static_cast<const CajaPx&>(*caja), en);
    }
  }
}
