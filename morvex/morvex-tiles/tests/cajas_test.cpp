// The boxes of a tiled buffer's painted tiles: what a compositor blends a thin stroke over.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "morvex_core/lienzo.hpp"
#include "morvex_tiles/almacen.hpp"

using namespace morvex_tiles;

// A thin diagonal stroke and a dot store tiles of many shapes (clear, kept by their box, kept
// whole): inside each window the boxes lie in it, none overlaps another, every painted byte lies
// in one, they come in the order of their tiles, and their union is the window's box.
TEST(CajasEn, TheBoxesOfPaintedTilesHoldEveryPaintedByte) {
  constexpr std::uint32_t w = 1100, h = 900;
  std::vector<std::uint8_t> b(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = y * w / h; x < std::min(w, y * w / h + 3); ++x) b[(std::size_t{y} * w + x) * 4 + 3] = 200;
  for (std::uint32_t y = 100; y < 300; ++y)  // a block across a tile corner, painted whole
    for (std::uint32_t x = 700; x < 1000; ++x) b[(std::size_t{y} * w + x) * 4 + 1] = 9;
  const morvex_core::Lienzo lienzo{w, h, {}};
  AlmacenEnMemoria store;
  store.preparar(lienzo, {});
  const Digest hash = store.insertar(b);
  store.preparar(lienzo, {});
  ASSERT_FALSE(store.obtener(hash)) << "read from the tiles alone";
  for (const Ventana& v : {Ventana{0, 0, w, h, w, h}, Ventana{300, 250, 800, 700, w, h}, Ventana{0, 511, w, 517, w, h},
                           Ventana{1000, 0, 1100, 60, w, h}, Ventana{5, 5, 5, 5, w, h}}) {
    SCOPED_TRACE(std::to_string(v.x0) + "," + std::to_string(v.y0) + " " + std::to_string(v.x1) + "," +
                 std::to_string(v.y1));
    const auto cajas = store.cajas_en(hash, v, 4);
    const auto caja = store.caja_en(hash, v, 4);
    ASSERT_TRUE(cajas && caja);
    CajaPx u{};
    std::vector<std::uint8_t> dentro(std::size_t{w} * h, 0);
    std::uint64_t anterior = 0;
    for (const Ventana& c : *cajas) {
      ASSERT_FALSE(c.vacia());
      EXPECT_TRUE(c.x0 >= v.x0 && c.x1 <= v.x1 && c.y0 >= v.y0 && c.y1 <= v.y1);
      const std::uint64_t baldosa = std::uint64_t{c.y0 / kLadoBaldosa} * 64 + c.x0 / kLadoBaldosa;
      EXPECT_GE(baldosa, anterior);
      anterior = baldosa;
      for (std::uint32_t y = c.y0; y < c.y1; ++y)
        for (std::uint32_t x = c.x0; x < c.x1; ++x) EXPECT_EQ(dentro[std::size_t{y} * w + x]++, 0) << x << "," << y;
      u = u.unida(c);
    }
    for (std::uint32_t y = v.y0; y < v.y1; ++y)
      for (std::uint32_t x = v.x0; x < v.x1; ++x)
        for (int k = 0; k < 4; ++k) {
          if (b[(std::size_t{y} * w + x) * 4 + k]) {
            ASSERT_EQ(dentro[std::size_t{y} * w + x], 1) << x << "," << y;
          }
        }
    if (u.vacia())
      EXPECT_TRUE(caja->vacia());
    else
      EXPECT_EQ(static_cast<const CajaPx&>(*caja), u);
  }
  // A buffer the store does not hold tiled, or a window of another geometry: none.
  EXPECT_FALSE(store.cajas_en(Digest{}, Ventana{0, 0, w, h, w, h}, 4));
  EXPECT_FALSE(store.cajas_en(hash, Ventana{0, 0, w, h, w, h}, 1));
  EXPECT_FALSE(store.cajas_en(hash, Ventana{0, 0, 10, 10, 10, 10}, 4));
}
