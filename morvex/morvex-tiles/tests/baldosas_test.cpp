#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "imagenes.hpp"
#include "morvex_core/objeto.hpp"
#include "morvex_tiles/baldosas.hpp"

using namespace morvex_tiles;
using test_imagenes::imagen;
using test_imagenes::recorte;

TEST(Mosaico, GridCutsEdgeTilesShortAndListsThemRowMajor) {
  struct Case {
    std::uint32_t w, h;
    std::uint32_t cols, rows;
    CajaPx last;  // rectangle of the last tile
  };
  const Case cases[] = {
      {256, 256, 1, 1, {0, 0, 256, 256}},
      {257, 256, 2, 1, {256, 0, 257, 256}},
      {300, 600, 2, 3, {256, 512, 300, 600}},
      {1, 1, 1, 1, {0, 0, 1, 1}},
  };
  for (const auto& c : cases) {
    for (const std::uint8_t bpp : {std::uint8_t{4}, std::uint8_t{1}}) {
      AlmacenBaldosas store;
      const auto img = imagen(c.w, c.h, bpp);
      auto m = store.guardar_bpp(img, c.w, c.h, bpp);
      ASSERT_TRUE(m);
      EXPECT_EQ(m->hashes().size(), std::size_t{c.cols} * c.rows) << c.w << "x" << c.h;
      EXPECT_EQ(m->rect(c.cols - 1, c.rows - 1), c.last);
      EXPECT_EQ(store.bytes(), img.size());
      // Tile (tx, ty) at index ty · cols + tx holds exactly the rows of its rectangle.
      for (std::uint32_t ty = 0; ty < c.rows; ++ty)
        for (std::uint32_t tx = 0; tx < c.cols; ++tx) {
          const auto v = Ventana::baldosa(*m, tx, ty);
          EXPECT_EQ(v.ancho, c.w);
          const auto tile = recorte(img, c.w, bpp, v.x0, v.y0, v.x1, v.y1);
          const Digest h = m->hashes()[std::size_t{ty} * c.cols + tx];
          EXPECT_EQ(h, morvex_core::cable::hash(tile));
          auto stored = store.baldosa(h);
          ASSERT_TRUE(stored);
          EXPECT_TRUE(std::equal(stored->begin(), stored->end(), tile.begin(), tile.end()));
        }
      auto back = store.recomponer(*m);
      ASSERT_TRUE(back);
      EXPECT_EQ(*back, img);
    }
  }
}

TEST(AlmacenBaldosas, IdenticalTilesAreStoredOnce) {
  AlmacenBaldosas store;
  // 512 × 256 of one repeated 256 × 256 tile: two list entries, one stored tile.
  const auto half = imagen(256, 256, 4);
  std::vector<std::uint8_t> twice;
  for (std::uint32_t y = 0; y < 256; ++y)
    for (int k = 0; k < 2; ++k)
      twice.insert(twice.end(), half.begin() + y * 1024, half.begin() + (y + 1) * 1024);
  auto a = store.guardar(twice, 512, 256);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->hashes()[0], a->hashes()[1]);
  EXPECT_EQ(store.cantidad(), 1u);
  auto b = store.guardar(half, 256, 256);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->hashes()[0], a->hashes()[0]);
  const AlmacenBaldosas before = store;
  ASSERT_TRUE(store.guardar(twice, 512, 256));
  EXPECT_EQ(store, before);
  EXPECT_EQ(store.bytes(), 256u * 256u * 4u);
}

TEST(AlmacenBaldosas, WrongByteCountIsTamanioInvalido) {
  AlmacenBaldosas store;
  const std::vector<std::uint8_t> bytes(99);
  const Mosaico base{{}, 5, 5, 4};
  EXPECT_EQ(store.guardar_bpp(bytes, 5, 5, 4).error(), ErrorBaldosas(TamanioInvalido{100, 99}));
  EXPECT_EQ(store.guardar_bpp_contra(bytes, 10, 10, 1, base).error(),
            ErrorBaldosas(TamanioInvalido{100, 99}));
  // The expected count is a 64-bit product.
  EXPECT_EQ(store.guardar_bpp(bytes, 65536, 65536, 4).error(),
            ErrorBaldosas(TamanioInvalido{std::uint64_t{1} << 34, 99}));
  EXPECT_EQ(store.cantidad(), 0u);
}

TEST(AlmacenBaldosas, DeltaCutReusesUnchangedTilesOnly) {
  const std::uint32_t w = 600, h = 300;  // 3 × 2 tiles, edge tiles short
  const auto base_img = imagen(w, h, 4, 7);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> img;
    std::uint32_t w, h;
    std::uint8_t bpp;
    std::size_t cut;
    std::vector<std::size_t> changed;
  };
  auto one_pixel = base_img;
  one_pixel[(std::size_t{299} * w + 599) * 4] ^= 1;  // the last pixel: only the last tile
  auto corner = base_img;
  test_imagenes::pintar(corner, w, 4, 250, 250, 260, 260);  // where four tiles meet
  const auto mask = imagen(w, h, 1, 7);
  Case cases[] = {
      {"itself", base_img, w, h, 4, 0, {}},
      {"one pixel", one_pixel, w, h, 4, 1, {5}},
      {"four tiles", corner, w, h, 4, 4, {0, 1, 3, 4}},
      {"other bpp", mask, w, h, 1, 6, {}},
      {"other size", imagen(w, h + 1, 4, 7), w, h + 1, 4, 6, {}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    AlmacenBaldosas store;
    const Mosaico base = *store.guardar(base_img, w, h);
    auto r = store.guardar_bpp_contra(c.img, c.w, c.h, c.bpp, base);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->second, c.cut);
    EXPECT_EQ(r->first, *store.guardar_bpp(c.img, c.w, c.h, c.bpp));
    EXPECT_EQ(*store.recomponer(r->first), c.img);
    if (c.bpp == 4 && c.h == h) {
      EXPECT_EQ(r->first.distintas(base), c.changed);
    }
  }
}

TEST(AlmacenBaldosas, DeltaCutRecutsWhatTheBaseNoLongerHas) {
  AlmacenBaldosas store;
  const auto img = imagen(300, 10, 4);
  const Mosaico base = *store.guardar(img, 300, 10);
  store.recolectar({});  // every tile of the base is gone
  auto r = store.guardar_bpp_contra(img, 300, 10, 4, base);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->second, 2u);
  EXPECT_EQ(r->first, base);
  // A base with a tile the store lacks lends what it has.
  Mosaico short_base = base;
  short_base.poner(1, Digest{9});
  EXPECT_EQ(store.guardar_bpp_contra(img, 300, 10, 4, short_base)->second, 1u);
}

TEST(AlmacenBaldosas, WindowsCopyOnlyTheirPixels) {
  const std::uint32_t w = 600, h = 530;
  for (const std::uint8_t bpp : {std::uint8_t{4}, std::uint8_t{1}}) {
    AlmacenBaldosas store;
    const auto img = imagen(w, h, bpp, 3);
    const Mosaico m = *store.guardar_bpp(img, w, h, bpp);
    const std::array<std::uint32_t, 4> windows[] = {
        {0, 0, w, h},       {0, 0, 1, 1},         {255, 255, 257, 257}, {599, 529, 600, 530},
        {10, 300, 590, 301}, {256, 0, 512, 256},  {300, 10, 300, 400},  {0, 529, 600, 529},
    };
    for (const auto& [x0, y0, x1, y1] : windows) {
      auto r = store.recomponer_region(m, x0, y0, x1, y1);
      ASSERT_TRUE(r) << x0 << "," << y0 << "," << x1 << "," << y1;
      EXPECT_EQ(*r, recorte(img, w, bpp, x0, y0, x1, y1));
    }
  }
}

TEST(AlmacenBaldosas, RebuildErrorsNameTheirCause) {
  AlmacenBaldosas store;
  const auto img = imagen(300, 300, 4);
  const Mosaico m = *store.guardar(img, 300, 300);
  struct Case {
    std::uint32_t x0, y0, x1, y1;
  };
  for (const Case c : {Case{0, 0, 301, 10}, Case{0, 0, 10, 301}, Case{5, 6, 4, 10},
                       Case{5, 6, 10, 5}}) {
    EXPECT_EQ(store.recomponer_region(m, c.x0, c.y0, c.x1, c.y1).error(),
              ErrorBaldosas(RegionFuera{300, 300, c.x0, c.y0, c.x1, c.y1}));
  }
  // A tile the store lacks fails the windows that meet it, and only those.
  Mosaico short_list = m;
  short_list.poner(2, Digest{9});
  EXPECT_EQ(store.recomponer_region(short_list, 0, 0, 300, 300).error(), ErrorBaldosas(BaldosaFaltante{Digest{9}}));
  EXPECT_TRUE(store.recomponer_region(short_list, 0, 0, 300, 256));

  // Another image keeps only the tiles it shares; the first one's last tile goes.
  auto other = img;
  other[(std::size_t{299} * 300 + 299) * 4] ^= 0xFF;
  const Mosaico keep = *store.guardar(other, 300, 300);
  const Mosaico* live[] = {&keep};
  EXPECT_EQ(store.recolectar(live), 1u);
  EXPECT_EQ(store.recomponer(m).error(), ErrorBaldosas(BaldosaFaltante{m.hashes()[3]}));
  EXPECT_EQ(store.recomponer_region(m, 290, 290, 300, 300).error(),
            ErrorBaldosas(BaldosaFaltante{m.hashes()[3]}));
  EXPECT_TRUE(store.recomponer_region(m, 0, 0, 256, 300));
  EXPECT_FALSE(store.pixel(m, 299, 299));
}

TEST(AlmacenBaldosas, PixelLookupStaysInsideTheImage) {
  AlmacenBaldosas store;
  const std::uint32_t w = 257, h = 3;
  const auto img = imagen(w, h, 4);
  const Mosaico m = *store.guardar(img, w, h);
  for (const auto& [x, y] : {std::pair{0u, 0u}, {255u, 2u}, {256u, 0u}, {256u, 2u}}) {
    auto p = store.pixel(m, x, y);
    ASSERT_TRUE(p);
    EXPECT_TRUE(std::equal(p->begin(), p->end(), img.begin() + (std::size_t{y} * w + x) * 4));
  }
  EXPECT_FALSE(store.pixel(m, w, 0));
  EXPECT_FALSE(store.pixel(m, 0, h));
  Mosaico short_list = m;
  short_list.poner(1, Digest{9});
  EXPECT_FALSE(store.pixel(short_list, 256, 0));
}

TEST(Mosaico, DistintasComparesOnlyLikeMosaics) {
  const Digest a{1}, b{2};
  const Mosaico m{{a, b, a}, 600, 10, 4};
  EXPECT_FALSE(m.distintas(Mosaico{{a, b, a}, 600, 10, 1}));
  EXPECT_FALSE(m.distintas(Mosaico{{a, b, a}, 601, 10, 4}));
  // A shorter list leaves its last tiles clear.
  EXPECT_EQ(m.distintas(Mosaico{{a, a}, 600, 10, 4}), (std::vector<std::size_t>{1, 2}));
  EXPECT_EQ(m.distintas(m), std::vector<std::size_t>{});
}

TEST(AlmacenBaldosas, EmptyImagesHaveNoTiles) {
  AlmacenBaldosas store;
  for (const auto& [w, h] : {std::pair{0u, 0u}, {0u, 7u}, {7u, 0u}}) {
    auto m = store.guardar(std::vector<std::uint8_t>{}, w, h);
    ASSERT_TRUE(m);
    EXPECT_TRUE(m->hashes().empty());
    EXPECT_TRUE(store.recomponer(*m)->empty());
    auto d = store.guardar_bpp_contra({}, w, h, 4, *m);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->second, 0u);
  }
  EXPECT_EQ(store.cantidad(), 0u);
}

// Tiles of zeros take a shortcut (no copy, a digest kept by length): their digests must still
// be BLAKE3 of their bytes, for full and edge lengths, next to tiles that differ from zero in a
// single byte (first, last, middle of a row); and a zero tile dropped by a collection is stored
// again when a later image needs it.
TEST(AlmacenBaldosas, ZeroTilesKeepTheirDigestAndBytes) {
  const std::uint32_t w = 600, h = 300;
  for (const std::uint8_t bpp : {std::uint8_t{4}, std::uint8_t{1}}) {
    SCOPED_TRACE(int(bpp));
    std::vector<std::uint8_t> img(std::size_t{w} * h * bpp, 0);
    const std::size_t fila = std::size_t{w} * bpp;
    img[256 * bpp] = 1;                              // first byte of tile (1, 0)
    img[255 * fila + 256 * bpp - 1] = 9;             // last byte of tile (0, 0)
    img[280 * fila + 520 * bpp] = 200;               // inside the corner edge tile (2, 1)
    AlmacenBaldosas store;
    const Mosaico m = *store.guardar_bpp(img, w, h, bpp);
    for (std::uint32_t ty = 0; ty < m.filas(); ++ty)
      for (std::uint32_t tx = 0; tx < m.columnas(); ++tx) {
        const auto v = Ventana::baldosa(m, tx, ty);
        const auto tile = recorte(img, w, bpp, v.x0, v.y0, v.x1, v.y1);
        const Digest d = m.hashes()[std::size_t{ty} * m.columnas() + tx];
        EXPECT_EQ(d, morvex_core::cable::hash(tile)) << tx << "," << ty;
        const auto stored = store.baldosa(d);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(std::equal(stored->begin(), stored->end(), tile.begin(), tile.end()));
      }
    EXPECT_EQ(*store.recomponer(m), img);
    // Tiles (2, 0), (0, 1) and (1, 1) are zeros, the last two of one length: stored once each.
    EXPECT_EQ(store.bytes(), std::uint64_t{bpp} * (2 * 256 * 256 + 88 * 256 + 256 * 44 + 88 * 44));

    store.recolectar({});
    const std::vector<std::uint8_t> vacia(img.size(), 0);
    const Mosaico otra = *store.guardar_bpp(vacia, w, h, bpp);
    EXPECT_EQ(*store.recomponer(otra), vacia);
  }
}

// The cut runs on several threads when the image is large: whatever the thread count, with or
// without a base, the mosaic, the stored tiles and the count of cut tiles are those of one
// thread. The images hold repeated tiles (stored once) and zero tiles; the base differs in
// some tiles only.
TEST(AlmacenBaldosas, ACutOnThreadsIsTheCutOfOne) {
  struct Caso {
    std::uint32_t w, h;
    std::uint8_t bpp;
  };
  for (const Caso c : {Caso{1500, 1100, 4}, Caso{4099, 1100, 1}, Caso{300, 200, 4}}) {
    auto img = imagen(c.w, c.h, c.bpp, 7);
    // A band of zeros across the top and a repeated tile (the first one's bytes at tile (1, 1)).
    std::fill(img.begin(), img.begin() + std::size_t{c.w} * 300 * c.bpp / 2, std::uint8_t{0});
    if (c.w > 512 && c.h > 512)
      for (std::uint32_t y = 0; y < 256; ++y)
        std::copy_n(img.begin() + (std::size_t{y + 256} * c.w) * c.bpp, 256 * c.bpp,
                    img.begin() + (std::size_t{y + 512} * c.w + 256) * c.bpp);
    auto base = img;
    test_imagenes::pintar(base, c.w, c.bpp, 10, 400 % c.h, c.w / 2, c.h);
    for (const bool con_base : {false, true}) {
      std::optional<std::pair<Mosaico, std::size_t>> una;
      std::optional<AlmacenBaldosas> almacen_una;
      for (const unsigned hilos : {1u, 3u, 8u}) {
        AlmacenBaldosas store;
        const Mosaico mb = *store.guardar_bpp(base, c.w, c.h, c.bpp);
        auto cortes = store.cortar_bpp_en(img, c.w, c.h, c.bpp, con_base ? &mb : nullptr, hilos);
        ASSERT_TRUE(cortes);
        auto r = store.archivar(std::move(*cortes));
        if (!una) {
          una = r;
          almacen_una = store;
          EXPECT_EQ(*store.recomponer(r.first), img);
          continue;
        }
        EXPECT_EQ(r, *una) << c.w << "x" << c.h << " on " << hilos << " threads, base " << con_base;
        EXPECT_TRUE(store == *almacen_una) << c.w << "x" << c.h << " on " << hilos << " threads";
        EXPECT_EQ(store.bytes(), almacen_una->bytes());
      }
      // Without a store every tile is cut the same way.
      AlmacenBaldosas store;
      (void)store.guardar_bpp(base, c.w, c.h, c.bpp);
      auto fuera = AlmacenBaldosas::cortar_bpp(img, c.w, c.h, c.bpp, 4);
      ASSERT_TRUE(fuera);
      if (!con_base) {
        EXPECT_EQ(store.archivar(std::move(*fuera)), *una);
      }
    }
  }
}

namespace {

// Resident memory of this process, in bytes (0 when it cannot be read).
std::uint64_t residente() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long total = 0, res = 0;
  const int n = std::fscanf(f, "%llu %llu", &total, &res);
  std::fclose(f);
  return n == 2 ? res * 4096ull : 0;
}

}  // namespace

// Tiles mostly clear are kept as the box of their non-zero bytes: every reader gives what the
// whole bytes give (digests, whole and window rebuilds, pixels, the tile's bytes, views, the
// delta cut against such a base), and the store holds the boxes, not the tiles.
TEST(AlmacenBaldosas, TilesKeptAsTheirBoxReadAsTheWholeBytes) {
  struct Caso {
    std::uint32_t w, h;
    std::uint8_t bpp;
    std::uint32_t x0, y0, x1, y1;  // the painted box
  };
  const Caso casos[] = {
      {1000, 1000, 4, 37, 101, 47, 109},     // a 10 × 8 shape inside one tile
      {1000, 1000, 4, 250, 250, 262, 262},   // across four tiles' corners
      {1000, 1000, 4, 990, 995, 1000, 1000}, // the last pixels of narrow, short edge tiles
      {300, 600, 1, 0, 0, 3, 600},           // a mask's left column, down every tile
      {257, 130, 4, 256, 0, 257, 130},       // a one-pixel-wide edge tile, painted whole
      {700, 700, 4, 300, 300, 301, 301},     // one pixel
  };
  for (const Caso& c : casos) {
    std::vector<std::uint8_t> img(std::size_t{c.w} * c.h * c.bpp, 0);
    const auto relleno = imagen(c.x1 - c.x0, c.y1 - c.y0, c.bpp, c.x0 + 3);
    for (std::uint32_t y = c.y0; y < c.y1; ++y)
      std::copy_n(relleno.begin() + std::size_t{y - c.y0} * (c.x1 - c.x0) * c.bpp, std::size_t{c.x1 - c.x0} * c.bpp,
                  img.begin() + (std::size_t{y} * c.w + c.x0) * c.bpp);
    // A pixel with only its second byte set, beside the box: the box's sides stay on pixels.
    if (c.bpp == 4 && c.x1 + 5 < c.w) img[(std::size_t{c.y0} * c.w + c.x1 + 4) * 4 + 1] = 9;
    const auto cuando = [&] { return ::testing::Message() << c.w << "x" << c.h << " bpp " << int(c.bpp) << " box " << c.x0 << "," << c.y0; };
    AlmacenBaldosas store;
    const Mosaico m = *store.guardar_bpp(img, c.w, c.h, c.bpp);
    for (std::uint32_t ty = 0; ty < m.filas(); ++ty)
      for (std::uint32_t tx = 0; tx < m.columnas(); ++tx) {
        const auto v = Ventana::baldosa(m, tx, ty);
        const auto tile = recorte(img, c.w, c.bpp, v.x0, v.y0, v.x1, v.y1);
        const Digest h = m.hashes()[std::size_t{ty} * m.columnas() + tx];
        EXPECT_EQ(h, morvex_core::cable::hash(tile)) << cuando();
        const auto stored = store.baldosa(h);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(std::equal(stored->begin(), stored->end(), tile.begin(), tile.end())) << cuando();
      }
    EXPECT_EQ(*store.recomponer(m), img) << cuando();
    for (const auto& [x0, y0, x1, y1] : {std::array<std::uint32_t, 4>{c.x0, c.y0, c.x1, c.y1},
                                        {c.x0 / 2, c.y0 / 3, std::min(c.w, c.x1 + 7), std::min(c.h, c.y1 + 300)},
                                        {0, 0, c.w, c.h}})
      EXPECT_EQ(*store.recomponer_region(m, x0, y0, x1, y1), recorte(img, c.w, c.bpp, x0, y0, x1, y1)) << cuando();
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const auto p = store.pixel(m, x, y);
        ASSERT_TRUE(p);
        ASSERT_TRUE(std::equal(p->begin(), p->end(), img.begin() + (std::size_t{y} * c.w + x) * c.bpp)) << cuando() << " at " << x << "," << y;
      }
    // The delta cut against the same image takes over every tile; against a changed one it
    // cuts the changed tile only.
    auto otra = img;
    otra[(std::size_t{c.y0} * c.w + c.x0) * c.bpp] ^= 0x5a;
    auto [delta, cortadas] = *store.guardar_bpp_contra(img, c.w, c.h, c.bpp, m);
    EXPECT_EQ(delta, m);
    EXPECT_EQ(cortadas, 0u);
    auto [cambiada, una] = *store.guardar_bpp_contra(otra, c.w, c.h, c.bpp, m);
    EXPECT_EQ(una, 1u) << cuando();
    EXPECT_EQ(*store.recomponer(cambiada), otra);
  }
  // A 10 × 8 shape on 1000²: its tile costs its box, a clear tile nothing.
  AlmacenBaldosas store;
  std::vector<std::uint8_t> img(std::size_t{1000} * 1000 * 4, 0);
  for (std::uint32_t y = 101; y < 109; ++y) std::fill_n(img.begin() + (std::size_t{y} * 1000 + 37) * 4, 40, std::uint8_t{200});
  (void)store.guardar(img, 1000, 1000);
  EXPECT_EQ(store.bytes_en_memoria(), 10u * 8u * 4u);
}

// Two thousand small shapes, each a layer of its own on a 1000² canvas, stay in memory at the
// size of their boxes: the store grows by far less than a tile a shape (500 MiB; it took that
// when every painted tile was kept whole).
TEST(AlmacenBaldosas, SmallShapesCostTheirBoxNotATile) {
  constexpr std::uint32_t W = 1000, N = 2000;
  std::vector<std::uint8_t> lienzo(std::size_t{W} * W * 4, 0);
  AlmacenBaldosas store;
  const Mosaico vacio = *store.guardar(lienzo, W, W);
  std::vector<Mosaico> capas;
  capas.reserve(N);
  const std::uint64_t antes = residente();
  for (std::uint32_t i = 0; i < N; ++i) {
    const std::uint32_t x = (i * 37) % (W - 12), y = (i * 101) % (W - 12);
    for (std::uint32_t f = y; f < y + 8; ++f)
      for (std::uint32_t k = 0; k < 10; ++k) std::memcpy(&lienzo[(std::size_t{f} * W + x + k) * 4], &i, 4), lienzo[(std::size_t{f} * W + x + k) * 4 + 3] = 255;
    // As the editor draws a shape: only the tiles its box meets are cut.
    Mosaico m = vacio;
    std::vector<std::size_t> tiles;
    for (std::uint32_t ty = y / 256; ty <= (y + 7) / 256; ++ty)
      for (std::uint32_t tx = x / 256; tx <= (x + 9) / 256; ++tx) tiles.push_back(std::size_t{ty} * m.columnas() + tx);
    ASSERT_TRUE(store.recortar(lienzo, m, tiles));
    capas.push_back(std::move(m));
    for (std::uint32_t f = y; f < y + 8; ++f) std::fill_n(lienzo.begin() + (std::size_t{f} * W + x) * 4, 40, std::uint8_t{0});
  }
  const std::uint64_t despues = residente();
  ASSERT_GT(antes, 0u);
  EXPECT_LT(despues - std::min(despues, antes), std::uint64_t{64} << 20) << "resident bytes the store added";
  EXPECT_GE(store.cantidad(), N);  // a tile or more a shape, each of its own
  EXPECT_EQ(*store.recomponer_region(capas[5], 0, 0, W, W), [&] {
    std::vector<std::uint8_t> uno(lienzo.size(), 0);
    for (std::uint32_t f = 505; f < 513; ++f)
      for (std::uint32_t k = 0; k < 10; ++k) {
        const std::uint32_t i = 5;
        std::memcpy(&uno[(std::size_t{f} * W + 185 + k) * 4], &i, 4);
        uno[(std::size_t{f} * W + 185 + k) * 4 + 3] = 255;
      }
    return uno;
  }());
}

namespace {

// The address of a stored tile's bytes, or null for a tile that keeps none (a clear one).
const std::uint8_t* donde(const AlmacenBaldosas& s, const Digest& h) {
  const auto c = s.caja(h);
  return c && !c->bytes.empty() ? c->bytes.data() : nullptr;
}

// Three kinds of stored tile on a 600 × 300 canvas (3 × 2 tiles, the edge ones short): kept
// whole (noise), kept as a small box (a shape on clear), and a mask's.
struct Clase {
  const char* que;
  std::uint8_t bpp;
  std::vector<std::uint8_t> img;
};
constexpr std::uint32_t kW = 600, kH = 300;
std::vector<Clase> clases() {
  std::vector<std::uint8_t> forma(std::size_t{kW} * kH * 4, 0);
  for (std::uint32_t y = 0; y < kH; y += 40) test_imagenes::pintar(forma, kW, 4, (y * 7) % 580, y, (y * 7) % 580 + 9, y + 6);
  return {{"whole tiles", 4, imagen(kW, kH, 4, 11)}, {"boxes", 4, forma}, {"a mask", 1, imagen(kW, kH, 1, 12)}};
}

}  // namespace

// A copy of the store holds the very bytes of the original's tiles, not a second set; a tile
// stored later in one of them is that store's alone, and each still reads what it held.
TEST(AlmacenBaldosas, CopiesShareTileBytesAndKeepTheirOwnWrites) {
  for (const Clase& c : clases()) {
    SCOPED_TRACE(c.que);
    AlmacenBaldosas a;
    const Mosaico m = *a.guardar_bpp(c.img, kW, kH, c.bpp);
    const std::uint64_t en_memoria = a.bytes_en_memoria();
    AlmacenBaldosas b = a;
    std::size_t compartidas = 0;
    for (const Digest& h : m.hashes())
      if (donde(a, h)) {
        EXPECT_EQ(donde(a, h), donde(b, h));
        ++compartidas;
      }
    EXPECT_GT(compartidas, 0u);
    EXPECT_EQ(b.bytes_en_memoria(), en_memoria);
    EXPECT_EQ(a.bytes_en_memoria(), en_memoria);
    // A write on each side: the first tile in a, the last in b.
    auto img_a = c.img, img_b = c.img;
    test_imagenes::pintar(img_a, kW, c.bpp, 3, 5, 40, 9);
    test_imagenes::pintar(img_b, kW, c.bpp, 590, 290, 600, 300);
    const Mosaico ma = a.guardar_bpp_contra(img_a, kW, kH, c.bpp, m)->first;
    const Mosaico mb = b.guardar_bpp_contra(img_b, kW, kH, c.bpp, m)->first;
    ASSERT_NE(ma.hashes().front(), m.hashes().front());
    ASSERT_NE(mb.hashes().back(), m.hashes().back());
    EXPECT_EQ(*a.recomponer(ma), img_a);
    EXPECT_EQ(*a.recomponer(m), c.img);
    EXPECT_EQ(*b.recomponer(mb), img_b);
    EXPECT_EQ(*b.recomponer(m), c.img);
    EXPECT_EQ(a.recomponer(mb).error(), ErrorBaldosas(BaldosaFaltante{mb.hashes().back()}));
    EXPECT_EQ(b.recomponer(ma).error(), ErrorBaldosas(BaldosaFaltante{ma.hashes().front()}));
    // Each counts its own new tile, not the other's.
    EXPECT_EQ(a.bytes_en_memoria(), en_memoria + a.caja(ma.hashes().front())->bytes.size());
    EXPECT_EQ(b.bytes_en_memoria(), en_memoria + b.caja(mb.hashes().back())->bytes.size());
    // A whole copy laid out for a reader in one store is not the other's either.
    for (const Digest& h : m.hashes()) (void)b.baldosa(h);
    EXPECT_EQ(a.bytes_en_memoria(), en_memoria + a.caja(ma.hashes().front())->bytes.size());
  }
}

// A worker's copy goes on reading after the store it was taken from has dropped every tile and
// is gone, also while that store is changed on another thread.
TEST(AlmacenBaldosas, ACopyOutlivesTheStoreItWasTakenFrom) {
  for (const Clase& c : clases()) {
    SCOPED_TRACE(c.que);
    auto a = std::make_unique<AlmacenBaldosas>();
    const Mosaico m = *a->guardar_bpp(c.img, kW, kH, c.bpp);
    const AlmacenBaldosas b = *a;
    std::vector<std::uint8_t> leido;
    std::thread lector([&] {
      for (int i = 0; i < 20; ++i) {
        auto r = b.recomponer(m);
        if (!r || *r != c.img) return;
        // The bytes a tile kept as a box reads as, laid out whole in the copy's own store.
        for (const Digest& h : m.hashes()) (void)b.baldosa(h);
      }
      leido = *b.recomponer(m);
    });
    for (std::uint64_t s = 20; s < 30; ++s) {
      const Mosaico otro = *a->guardar_bpp(imagen(kW, kH, c.bpp, s), kW, kH, c.bpp);
      const Mosaico* vivos[] = {&otro};
      a->recolectar(vivos);
    }
    a->recolectar({});
    a.reset();
    lector.join();
    EXPECT_EQ(leido, c.img);
    EXPECT_EQ(*b.recomponer(m), c.img);
    EXPECT_EQ(*b.recomponer_region(m, 250, 10, 300, 290), recorte(c.img, kW, c.bpp, 250, 10, 300, 290));
  }
}

// `adoptar` takes the other store's bytes as they are, shared, and counts each tile once: a
// tile it holds already is not taken again.
TEST(AlmacenBaldosas, AdoptarSharesTheOthersBytesAndCountsThemOnce) {
  for (const Clase& c : clases()) {
    SCOPED_TRACE(c.que);
    AlmacenBaldosas a;
    const Mosaico m = *a.guardar_bpp(c.img, kW, kH, c.bpp);
    AlmacenBaldosas b = a;
    auto img_b = c.img;
    test_imagenes::pintar(img_b, kW, c.bpp, 300, 100, 310, 110);
    const Mosaico mb = b.guardar_bpp_contra(img_b, kW, kH, c.bpp, m)->first;
    const Digest nueva = mb.hashes()[1];
    ASSERT_NE(nueva, m.hashes()[1]);
    const std::uint64_t antes = a.bytes_en_memoria(), largo_antes = a.bytes();
    const std::size_t cantidad = a.cantidad();
    ASSERT_TRUE(a.adoptar(b, mb));
    EXPECT_EQ(a.cantidad(), cantidad + 1);
    EXPECT_EQ(donde(a, nueva), donde(b, nueva));
    EXPECT_EQ(a.bytes_en_memoria(), antes + a.caja(nueva)->bytes.size());
    EXPECT_EQ(a.bytes(), largo_antes + a.caja(nueva)->largo);
    ASSERT_TRUE(a.adoptar(b, mb));  // nothing left to take
    EXPECT_EQ(a.cantidad(), cantidad + 1);
    EXPECT_EQ(a.bytes_en_memoria(), antes + a.caja(nueva)->bytes.size());
    // The adopted tile outlives the store it came from.
    b.recolectar({});
    b = AlmacenBaldosas{};
    EXPECT_EQ(*a.recomponer(mb), img_b);
    EXPECT_EQ(*a.recomponer(m), c.img);
    // A store that lacks a tile of the mosaic gives nothing.
    AlmacenBaldosas vacio, otro;
    EXPECT_FALSE(otro.adoptar(vacio, mb));
    EXPECT_EQ(otro.cantidad(), 0u);
  }
}

// A mosaic holds the hashes of the box of its tiles that are not clear; the clear ones outside
// are implied. Whatever the box (none, one tile, an edge or corner tile, two far apart, all of
// them), every tile's hash is BLAKE3 of its bytes, the mosaic equals the one built from the
// whole list, and the bytes rebuilt whole, by window, by pixel, by pieces and through another
// store are the image's.
TEST(Mosaico, ClearTilesOutsideTheBoxAreImpliedAndReadAsZeros) {
  const std::uint32_t w = 700, h = 600;  // 3 × 3 tiles, the last column and row short
  struct Case {
    const char* nombre;
    std::vector<CajaPx> pintados;  // pixels painted
    CajaPx caja;                   // the box expected, in tiles
  };
  const Case cases[] = {
      {"clear", {}, {}},
      {"one inner pixel", {{300, 300, 301, 301}}, {1, 1, 2, 2}},
      {"the last column's edge", {{650, 10, 700, 20}}, {2, 0, 3, 1}},
      {"the corner tile", {{699, 599, 700, 600}}, {2, 2, 3, 3}},
      {"two far tiles", {{0, 0, 3, 3}, {600, 520, 610, 530}}, {0, 0, 3, 3}},
      {"a row across", {{0, 260, 700, 261}}, {0, 1, 3, 2}},
      {"all of it", {{0, 0, 700, 600}}, {0, 0, 3, 3}},
  };
  for (const Case& c : cases) {
    for (const std::uint8_t bpp : {std::uint8_t{4}, std::uint8_t{1}}) {
      SCOPED_TRACE(std::string(c.nombre) + ", bpp " + std::to_string(bpp));
      std::vector<std::uint8_t> img(std::size_t{w} * h * bpp, 0);
      for (const CajaPx& p : c.pintados) test_imagenes::pintar(img, w, bpp, p.x0, p.y0, p.x1, p.y1);
      AlmacenBaldosas store;
      const Mosaico m = *store.guardar_bpp(img, w, h, bpp);
      EXPECT_EQ(m.caja(), c.caja);
      ASSERT_EQ(m.cuantas(), 9u);
      for (std::size_t k = 0; k < m.cuantas(); ++k) {
        const auto v = Ventana::baldosa(m, static_cast<std::uint32_t>(k % 3), static_cast<std::uint32_t>(k / 3));
        EXPECT_EQ(m.hash(k), morvex_core::cable::hash(recorte(img, w, bpp, v.x0, v.y0, v.x1, v.y1))) << k;
        EXPECT_EQ(m.fuera(k), !c.caja.contiene(k % 3, k / 3)) << k;
      }
      const Mosaico denso(m.hashes(), w, h, bpp);
      EXPECT_EQ(denso, m);
      EXPECT_EQ(denso.caja(), c.caja);
      EXPECT_EQ(m.distintas(denso), std::vector<std::size_t>{});
      EXPECT_EQ(*store.recomponer(m), img);
      // A buffer of the right length is written over, clear tiles too.
      std::vector<std::uint8_t> sucio(img.size(), 0xAB);
      ASSERT_TRUE(store.recomponer_en(m, sucio));
      EXPECT_EQ(sucio, img);
      EXPECT_EQ(*store.recomponer_region(m, 250, 250, 700, 600), recorte(img, w, bpp, 250, 250, 700, 600));
      for (const auto& [x, y] : {std::pair{0u, 0u}, {300u, 300u}, {699u, 599u}, {655u, 15u}})
        EXPECT_TRUE(std::equal(store.pixel(m, x, y)->begin(), store.pixel(m, x, y)->end(),
                               img.begin() + (std::size_t{y} * w + x) * bpp));
      // The pieces' cut leaves the tiles they miss out, and is the same mosaic.
      std::vector<std::vector<std::uint8_t>> bytes;
      std::vector<Trozo> trozos;
      for (const CajaPx& p : c.pintados) bytes.push_back(recorte(img, w, bpp, p.x0, p.y0, p.x1, p.y1));
      for (std::size_t i = 0; i < c.pintados.size(); ++i) trozos.push_back({{c.pintados[i], w, h}, bytes[i]});
      const Mosaico por_trozos = store.archivar(*store.cortar_trozos(w, h, bpp, trozos)).first;
      EXPECT_EQ(por_trozos, m);
      EXPECT_EQ(por_trozos.caja(), c.caja);
      // Another store takes the tiles, the clear ones with them.
      AlmacenBaldosas otro;
      ASSERT_TRUE(otro.adoptar(store, m));
      EXPECT_EQ(*otro.recomponer(m), img);
      const Mosaico* vivos[] = {&m};
      store.recolectar(vivos);
      EXPECT_EQ(*store.recomponer(m), img);
      for (std::size_t k = 0; k < m.cuantas(); ++k) EXPECT_TRUE(store.baldosa(m.hash(k))) << k;
    }
  }
}

// Equality is the image's, however the hashes are held: a box with clear tiles at its edge, a
// box grown by a set, the whole list. A tile cleared at the box's edge by a cut shrinks the box,
// so that a run of edits over one buffer (a shape's layer made from the one before) keeps each
// layer's box its own.
TEST(Mosaico, EqualityIsTheImageAndCutsKeepTheBoxTight) {
  const std::uint32_t w = 600, h = 600;
  AlmacenBaldosas store;
  std::vector<std::uint8_t> img(std::size_t{w} * h * 4, 0);
  test_imagenes::pintar(img, w, 4, 0, 0, 10, 10);
  Mosaico m = *store.guardar(img, w, h);
  ASSERT_EQ(m.caja(), (CajaPx{0, 0, 1, 1}));
  const Mosaico ancho(CajaPx{0, 0, 3, 2}, {m.hash(0)}, w, h, 4);  // the rest of the box clear
  EXPECT_EQ(ancho, m);
  EXPECT_EQ(ancho.caja(), m.caja());
  Mosaico crecido = m;
  crecido.poner(8, crecido.hash(8));  // clear: the box stays
  EXPECT_EQ(crecido.caja(), m.caja());
  crecido.poner(8, Digest{7});
  EXPECT_EQ(crecido.caja(), (CajaPx{0, 0, 3, 3}));
  EXPECT_NE(crecido, m);
  EXPECT_EQ(m.distintas(crecido), std::vector<std::size_t>{8});
  EXPECT_EQ(crecido.hash(4), m.hash(4));  // a clear tile the box took in
  // The painted tile moves to the corner: both tiles cut again, the box follows.
  std::fill(img.begin(), img.end(), 0);
  test_imagenes::pintar(img, w, 4, 590, 590, 600, 600);
  const std::size_t indices[] = {0, 8};
  ASSERT_TRUE(store.recortar(img, m, indices));
  EXPECT_EQ(m.caja(), (CajaPx{2, 2, 3, 3}));
  EXPECT_EQ(m, *store.guardar(img, w, h));
  EXPECT_EQ(*store.recomponer(m), img);
}
