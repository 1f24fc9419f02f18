// The kept composite patched over a dirty area must hold the bytes of a full composition.
#include "escena_recomponer.hpp"

namespace {

TEST(AreaCambiada, APatchOverItEqualsTheFullCompositionAfterEveryEdit) {
  // An edit and its full composition do not depend on the split: made once for each edit.
  for (const Caso& caso : casos()) {
    SCOPED_TRACE(caso.nombre);
    Escena e = escena();
    const Lienzo antes = e.doc.lienzo;
    caso.editar(e);
    e.terminar();
    EXPECT_EQ(area_cambiada(antes, e.doc.lienzo, e.doc.store), caso.area);
    const auto completo = componer(e.doc.lienzo, e.doc.store);
    ASSERT_TRUE(completo);
    for (const Reparto reparto : {Reparto{1, 0}, Reparto{8, 997}}) {
      SCOPED_TRACE(std::to_string(reparto.hilos) + " threads");
      Vivo vivo = compuesta().vivo;
      ASSERT_TRUE(vivo.vigente());
      const auto area = vivo.actualizar(e.doc.lienzo, e.doc.store, reparto);
      ASSERT_TRUE(area);
      EXPECT_EQ(*area, caso.area.value_or(CajaPx{}));
      EXPECT_TRUE(vivo.imagen() == *completo);
    }
  }
}

TEST(AreaCambiada, AFailedPatchIsForgottenAndTheNextUpdateIsFull) {
  Escena e = escena();
  Vivo vivo;
  const auto primero = vivo.actualizar(e.doc.lienzo, e.doc.store);
  ASSERT_TRUE(primero);
  EXPECT_EQ(*primero, (CajaPx{0, 0, W, H}));
  const Lienzo bueno = e.doc.lienzo;
  e.doc.lienzo.capas[4].hash = Digest{42};  // a buffer the store does not hold
  const auto r = vivo.actualizar(e.doc.lienzo, e.doc.store);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error(Error::BufferFaltante{Digest{42}}));
  EXPECT_FALSE(vivo.vigente());
  const auto otra = vivo.actualizar(bueno, e.doc.store);
  ASSERT_TRUE(otra);
  EXPECT_EQ(*otra, (CajaPx{0, 0, W, H}));
  EXPECT_TRUE(vivo.imagen() == *componer(bueno, e.doc.store));
}

// A text or vector layer re-rasterised after an edit of its parameters: only its pixels count,
// so the change is where they differ (nothing when they do not); a class of another kind, or a
// new adjustment, is read by composition and takes everything.
TEST(AreaCambiada, TextAndVectorParametersCountOnlyThroughTheirPixels) {
  using morvex_core::ClaseCapa;
  using morvex_core::ParamsTexto;
  using morvex_core::ParamsVector;
  struct Caso {
    const char* nombre;
    ClaseCapa antes, despues;
    bool pintar;
    std::optional<CajaPx> area;
  };
  ParamsVector v1, v2;
  v2.relleno = morvex_core::Color{1, 2, 3, 255};
  const ClaseCapa t1{ClaseCapa::Texto{ParamsTexto{"a", 12, {}, 0, 0}}};
  const ClaseCapa t2{ClaseCapa::Texto{ParamsTexto{"ab", 12, {}, 0, 0}}};
  const std::vector<Caso> casos{
      {"texto", t1, t2, true, CajaPx{256, 0, 512, 256}},
      {"texto sin pixeles nuevos", t1, t2, false, std::nullopt},
      {"vector", ClaseCapa{ClaseCapa::Vector{v1}}, ClaseCapa{ClaseCapa::Vector{v2}}, true, CajaPx{256, 0, 512, 256}},
      {"texto a vector", t1, ClaseCapa{ClaseCapa::Vector{v1}}, true, CajaPx{0, 0, W, H}},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    Escena e = escena();
    const std::size_t capa = 5;
    e.doc.lienzo.capas[capa].clase = caso.antes;
    Vivo vivo;
    ASSERT_TRUE(vivo.actualizar(e.doc.lienzo, e.doc.store));
    const Lienzo antes = e.doc.lienzo;
    e.doc.lienzo.capas[capa].clase = caso.despues;
    if (caso.pintar) e.pintar(capa, {300, 20, 340, 50}, 91);
    e.terminar();
    EXPECT_EQ(area_cambiada(antes, e.doc.lienzo, e.doc.store), caso.area);
    const auto area = vivo.actualizar(e.doc.lienzo, e.doc.store);
    ASSERT_TRUE(area);
    EXPECT_EQ(*area, caso.area.value_or(CajaPx{}));
    EXPECT_TRUE(vivo.imagen() == *componer(e.doc.lienzo, e.doc.store));
  }
}

// Without tiles the changed bytes are found by comparing the materialised buffers.
TEST(AreaCambiada, MaterialisedBuffersAreComparedByBytes) {
  Doc doc(40, 30);
  doc.raster(ruido(40 * 30 * 4, 3));
  const Lienzo antes = doc.lienzo;
  auto b = ruido(40 * 30 * 4, 3);
  b[(std::size_t{12} * 40 + 7) * 4 + 2] ^= 1;
  b[(std::size_t{20} * 40 + 33) * 4] ^= 1;
  doc.lienzo.capas[0].hash = doc.store.insertar(std::move(b));
  EXPECT_EQ(area_cambiada(antes, doc.lienzo, doc.store), (CajaPx{7, 12, 34, 21}));
  Lienzo otro = doc.lienzo;
  otro.ancho = 41;
  EXPECT_EQ(area_cambiada(antes, otro, doc.store), (CajaPx{0, 0, 41, 30}));
  doc.lienzo.capas[0].hash = Digest{5};  // cannot be compared: everything
  EXPECT_EQ(area_cambiada(antes, doc.lienzo, doc.store), (CajaPx{0, 0, 40, 30}));
}

TEST(ComponerArea, LeavesEverythingOutsideTheAreaAndCutsItToTheCanvas) {
  Doc doc(50, 40);
  doc.raster(ruido(50 * 40 * 4, 8), M::Normal);
  doc.raster(ruido(50 * 40 * 4, 9), M::Diferencia, 0.7f);
  const auto completo = doc.componer();
  platform::codecs::RgbaImage img{50, 40, std::vector<std::uint8_t>(50 * 40 * 4, 0xEE)};
  ASSERT_TRUE(componer_area(doc.lienzo, doc.store, {45, 30, 900, 900}, img, {3, 2}));
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 50; ++x) {
      const std::size_t i = (std::size_t{y} * 50 + x) * 4;
      const bool dentro = x >= 45 && y >= 30;
      ASSERT_EQ(img.pixels[i + 1], dentro ? completo.pixels[i + 1] : 0xEE) << x << "," << y;
    }
  ASSERT_TRUE(componer_area(doc.lienzo, doc.store, {60, 0, 70, 10}, img));  // outside: nothing
}

// A composite of 2 MiB or more is a large block; one handed back by the pool holds the last
// composite's bytes, and composing into it must still give the same image.
TEST(ComponerArea, FreshAndPooledBuffersGiveTheSameBytes) {
  Doc doc(800, 700);
  doc.raster(ruido(800 * 700 * 4, 4));
  doc.raster(ruido(800 * 700 * 4, 5), M::LuzSuave, 0.9f);
  platform::sys::large_pool_trim(0);
  const auto fresco = doc.componer();
  const auto otro = doc.componer();  // the first result is still alive: a fresh block too
  EXPECT_EQ(fresco, otro);
  const void* bloque = nullptr;
  {
    auto tmp = doc.componer();
    bloque = tmp.pixels.data();
  }
  const auto reusado = doc.componer();
  if (platform::sys::large_blocks_back_operator_new()) {
    EXPECT_EQ(reusado.pixels.data(), bloque);
  }
  EXPECT_EQ(reusado, fresco);
}

}  // namespace

// The changed tiles come back as runs along tile rows, stacked where their columns match.
TEST(AreasCambiadas, TilesJoinIntoRunsAndStacks) {
  struct Caso {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> puntos;  // one changed pixel each
    std::vector<CajaPx> areas;
  };
  const Caso casos[] = {
      {{}, {}},
      {{{10, 10}, {300, 20}, {5, 290}, {260, 299}}, {{0, 0, 512, 300}}},
      {{{519, 0}}, {{512, 0, 520, 256}}},
      {{{0, 0}, {515, 280}}, {{0, 0, 256, 256}, {512, 256, 520, 300}}},
      {{{0, 0}, {300, 0}, {300, 299}}, {{0, 0, 512, 256}, {256, 256, 512, 300}}},
  };
  for (const Caso& c : casos) {
    Doc doc(W, H);
    doc.raster(ruido(doc.pixeles() * 4, 1));
    doc.solo_baldosas();
    const Lienzo antes = doc.lienzo;
    auto b = ruido(doc.pixeles() * 4, 1);
    for (const auto& [x, y] : c.puntos) b[(std::size_t{y} * W + x) * 4] ^= 0x40;
    doc.lienzo.capas[0].hash = doc.store.insertar(std::move(b), antes.capas[0].hash);
    doc.solo_baldosas();
    EXPECT_EQ(areas_cambiadas(antes, doc.lienzo, doc.store), c.areas) << c.puntos.size();
  }
  // Settings changed: the whole canvas, alone.
  Doc doc(W, H);
  doc.raster(ruido(doc.pixeles() * 4, 1));
  const Lienzo antes = doc.lienzo;
  doc.lienzo.capas[0].opacidad = 0.5f;
  EXPECT_EQ(areas_cambiadas(antes, doc.lienzo, doc.store), (std::vector<CajaPx>{{0, 0, W, H}}));
}

// Changed tiles compared again in blocks: the blocks lie inside the changed tiles, are
// disjoint, cover every pixel where a buffer changed, and the kept composite patched over them
// in one split equals the full composition, for every edit above, three block sides, two splits.
namespace {

TEST(AreasCambiadas, BlocksInsideChangedTilesPatchToTheFullComposition) {
  // An edit, its changed tiles and its full composition do not depend on the block side or
  // the split: made once for each edit.
  for (const Caso& caso : casos()) {
    Escena e = escena();
    const Lienzo antes = e.doc.lienzo;
    caso.editar(e);
    e.terminar();
    const auto tiles = areas_cambiadas(antes, e.doc.lienzo, e.doc.store);
    const auto completo = componer(e.doc.lienzo, e.doc.store);
    ASSERT_TRUE(completo) << caso.nombre;
    for (const std::uint32_t lado : {64u, 32u, 16u}) {
      SCOPED_TRACE(std::string(caso.nombre) + ", side " + std::to_string(lado));
      const auto bloques = areas_cambiadas(antes, e.doc.lienzo, e.doc.store, lado);
      std::vector<std::uint8_t> marcado(std::size_t{W} * H, 0);
      for (const CajaPx& b : bloques) {
        EXPECT_FALSE(b.vacia());
        EXPECT_TRUE(std::any_of(tiles.begin(), tiles.end(), [&](const CajaPx& t) {
          return t.x0 <= b.x0 && t.y0 <= b.y0 && b.x1 <= t.x1 && b.y1 <= t.y1;
        })) << b.x0 << "," << b.y0;
        for (std::uint32_t y = b.y0; y < b.y1; ++y)
          for (std::uint32_t x = b.x0; x < b.x1; ++x) EXPECT_EQ(marcado[std::size_t{y} * W + x]++, 0) << "overlap";
      }
      // Every pixel where a layer's buffer or mask changed is in a block.
      for (std::size_t i = 0; i < antes.capas.size() && antes.capas.size() == e.doc.lienzo.capas.size(); ++i) {
        const Capa& a = antes.capas[i];
        const Capa& d = e.doc.lienzo.capas[i];
        if (bloques.size() == 1 && bloques[0] == CajaPx{0, 0, W, H}) break;
        auto comparar = [&](const Digest& ha, const Digest& hd, std::size_t bpp) {
          if (ha == hd) return;
          const auto ba = e.doc.store.traer(ha);
          const auto bd = e.doc.store.traer(hd);
          ASSERT_TRUE(ba && bd);
          for (std::size_t p = 0; p < std::size_t{W} * H; ++p)
            if (std::memcmp(ba->data() + p * bpp, bd->data() + p * bpp, bpp) != 0) {
              ASSERT_TRUE(marcado[p]) << "pixel " << p % W << "," << p / W << " of layer " << i;
            }
        };
        if (d.hash != Digest{}) comparar(a.hash, d.hash, 4);
        if (d.mascara && a.mascara) comparar(*a.mascara, *d.mascara, 1);
      }
      for (const Reparto reparto : {Reparto{1, 0}, Reparto{8, 997}}) {
        SCOPED_TRACE(std::to_string(reparto.hilos) + " threads");
        platform::codecs::RgbaImage img = compuesta().vivo.imagen();
        ASSERT_TRUE(componer_areas(e.doc.lienzo, e.doc.store, bloques, img, reparto));
        EXPECT_TRUE(img == *completo);
      }
    }
  }
}

}  // namespace
