// The kept composite patched over a dirty area must hold the bytes of a full composition.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "doc.hpp"
#include "morvex_render/recomponer.hpp"
#include "platform/large_blocks.hpp"

using namespace morvex_render;
using namespace prueba;
using M = morvex_core::ModoFusion;
using morvex_core::OpLocal;

namespace {

constexpr std::uint32_t W = 520, H = 300;  // 3 × 2 tiles, the last row and column partial

// Every mode on its own layer, groups (one nested, masked), masks, clipped layers, two
// adjustment layers and a layer that mirrors another (as a regenerated derived layer does).
struct Escena {
  Doc doc = documento_mixto(W, H);
  std::size_t espejo = 0, original = 0;  // layer indices

  Escena() {
    const std::size_t n = doc.pixeles();
    original = doc.lienzo.capas.size();
    doc.raster(ruido(n * 4, 200), M::Multiplicar, 0.5f);
    espejo = doc.lienzo.capas.size();
    doc.raster(espejar(bytes(original)), M::Pantalla, 0.6f);
    doc.solo_baldosas();
  }

  std::vector<std::uint8_t> bytes(std::size_t capa) {
    const auto b = doc.store.traer(doc.lienzo.capas[capa].hash);
    EXPECT_TRUE(b);
    return b ? std::vector<std::uint8_t>(b->begin(), b->end()) : std::vector<std::uint8_t>{};
  }
  static std::vector<std::uint8_t> espejar(std::vector<std::uint8_t> b) {
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W / 2; ++x)
        for (int k = 0; k < 4; ++k)
          std::swap(b[(std::size_t{y} * W + x) * 4 + k], b[(std::size_t{y} * W + W - 1 - x) * 4 + k]);
    return b;
  }
  // Paints a rectangle of one colour into a layer's buffer (or mask), stored as a delta.
  void pintar(std::size_t capa, CajaPx r, std::uint8_t valor, bool en_mascara = false) {
    Capa& c = doc.lienzo.capas[capa];
    const Digest viejo = en_mascara ? *c.mascara : c.hash;
    const auto b = doc.store.traer(viejo);
    ASSERT_TRUE(b);
    std::vector<std::uint8_t> nuevo(b->begin(), b->end());
    const std::size_t bpp = en_mascara ? 1 : 4;
    for (std::uint32_t y = r.y0; y < r.y1; ++y)
      for (std::uint32_t x = r.x0; x < r.x1; ++x)
        for (std::size_t k = 0; k < bpp; ++k) nuevo[(std::size_t{y} * W + x) * bpp + k] = valor;
    const Digest h = doc.store.insertar(std::move(nuevo), viejo);
    (en_mascara ? *c.mascara : c.hash) = h;
  }
  // The original edited and its mirror regenerated: the mirror changes on the other side.
  void pintar_con_espejo(CajaPx r, std::uint8_t valor) {
    pintar(original, r, valor);
    Capa& e = doc.lienzo.capas[espejo];
    e.hash = doc.store.insertar(espejar(bytes(original)), e.hash);
  }
  void terminar() { doc.solo_baldosas(); }
};

// A composite kept from one canvas to the next and patched over `area_cambiada` (in full the
// first time, when the whole canvas changed, or after a failed patch): what the measure promises
// is that the patch holds the bytes of a full composition.
class Vivo {
 public:
  std::expected<CajaPx, Error> actualizar(const Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& store,
                                              const Reparto& reparto = {}) {
    CajaPx area{0, 0, lienzo.ancho, lienzo.alto};
    if (lienzo_) {
      const auto cambio = area_cambiada(*lienzo_, lienzo, store);
      if (!cambio) {
        lienzo_ = lienzo;
        return CajaPx{};
      }
      area = *cambio;
    }
    if (!lienzo_ || area == CajaPx{0, 0, lienzo.ancho, lienzo.alto}) {
      lienzo_.reset();
      auto img = componer(lienzo, store, reparto);
      if (!img) return std::unexpected(std::move(img.error()));
      imagen_ = std::move(*img);
    } else {
      lienzo_.reset();
      auto hecho = componer_area(lienzo, store, area, imagen_, reparto);
      if (!hecho) return std::unexpected(std::move(hecho.error()));
    }
    lienzo_ = lienzo;
    return area;
  }
  const platform::codecs::RgbaImage& imagen() const noexcept { return imagen_; }
  bool vigente() const noexcept { return lienzo_.has_value(); }

 private:
  std::optional<Lienzo> lienzo_;
  platform::codecs::RgbaImage imagen_;
};

// Built and composed once; each case edits its own copy.
struct Compuesta {
  Escena escena;
  Vivo vivo;
  Compuesta() { EXPECT_TRUE(vivo.actualizar(escena.doc.lienzo, escena.doc.store, {1, 0})); }
};
const Compuesta& compuesta() {
  static const Compuesta c;
  return c;
}
Escena escena() { return compuesta().escena; }

struct Caso {
  const char* nombre;
  std::function<void(Escena&)> editar;
  std::optional<CajaPx> area;  // expected dirty area; none: nothing changed
};

std::vector<Caso> casos() {
  std::vector<Caso> out;
  // A 40 × 30 stroke inside tile (1, 1) of the layer of each mode.
  for (std::uint32_t m = 0; m < morvex_core::kModosFusion; ++m)
    out.push_back({"modo", [m](Escena& e) { e.pintar(3 + m, {300, 260, 340, 290}, 77); },
                   CajaPx{256, 256, 512, 300}});
  out.push_back({"capa base", [](Escena& e) { e.pintar(0, {10, 280, 20, 300}, 0); },
                 CajaPx{0, 256, 256, 300}});
  out.push_back({"mascara de grupo", [](Escena& e) { e.pintar(2, {515, 0, 520, 10}, 255, true); },
                 CajaPx{512, 0, 520, 256}});
  out.push_back({"mascara de capa", [](Escena& e) { e.pintar(3, {0, 0, 300, 10}, 0, true); },
                 CajaPx{0, 0, 512, 256}});
  out.push_back({"derivada lejos de la edicion",
                 [](Escena& e) { e.pintar_con_espejo({20, 20, 30, 30}, 9); },
                 CajaPx{0, 0, 512, 256}});
  out.push_back({"nombre y los mismos bytes otra vez", [](Escena& e) {
                   Capa& c = e.doc.lienzo.capas[5];
                   c.nombre = "otro";
                   c.hash = e.doc.store.insertar(e.bytes(5), c.hash);
                 },
                 std::nullopt});
  out.push_back({"opacidad", [](Escena& e) { e.doc.lienzo.capas[7].opacidad = 0.1f; },
                 CajaPx{0, 0, W, H}});
  out.push_back({"orden", [](Escena& e) { e.doc.lienzo.mover_arriba(e.doc.lienzo.capas[9].id); },
                 CajaPx{0, 0, W, H}});
  out.push_back({"ajuste", [](Escena& e) {
                   std::get<morvex_core::ClaseCapa::Ajuste>(e.doc.lienzo.capas[e.original - 2].clase).op =
                       OpLocal::Tonalidad{10.0f};
                 },
                 CajaPx{0, 0, W, H}});
  return out;
}

TEST(AreaCambiada, APatchOverItEqualsTheFullCompositionAfterEveryEdit) {
  for (const Reparto reparto : {Reparto{1, 0}, Reparto{8, 997}}) {
    for (const Caso& caso : casos()) {
      SCOPED_TRACE(std::string(caso.nombre) + ", " + std::to_string(reparto.hilos) + " threads");
      Escena e = escena();
      Vivo vivo = compuesta().vivo;
      ASSERT_TRUE(vivo.vigente());
      const Lienzo antes = e.doc.lienzo;
      caso.editar(e);
      e.terminar();
      EXPECT_EQ(area_cambiada(antes, e.doc.lienzo, e.doc.store), caso.area);
      const auto area = vivo.actualizar(e.doc.lienzo, e.doc.store, reparto);
      ASSERT_TRUE(area);
      EXPECT_EQ(*area, caso.area.value_or(CajaPx{}));
      const auto completo = componer(e.doc.lienzo, e.doc.store);
      ASSERT_TRUE(completo);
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

// A layer inserted anywhere in the mixed stack (every position, every group level there, each
// mode, clipped or not): where the insert can be measured, the old composite patched over the
// answered areas holds the full composition's bytes; a new clipping base, a group or an
// adjustment cannot be measured.
TEST(AreasTrasInsertar, PatchedOldCompositeEqualsTheFullCompositionOfTheNewStack) {
  const Escena base = escena();
  const auto antes_img = componer(base.doc.lienzo, base.doc.store);
  ASSERT_TRUE(antes_img);
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4, 0);
  for (std::uint32_t y = 20; y < 60; ++y)
    for (std::uint32_t x = 300; x < 330; ++x)
      for (int k = 0; k < 4; ++k) px[(std::size_t{y} * W + x) * 4 + k] = std::uint8_t(40 * k + x + y);
  struct Caso {
    std::size_t indice;
    M modo;
    bool clipping;
  };
  std::vector<Caso> casos;
  for (std::size_t i = 0; i <= base.doc.lienzo.capas.size(); ++i) casos.push_back({i, M::Normal, false});
  for (std::uint32_t m = 0; m < morvex_core::kModosFusion; ++m) casos.push_back({7, static_cast<M>(m), m % 2 == 1});
  std::size_t medidos = 0, enteros = 0;
  for (const Caso& caso : casos) {
    SCOPED_TRACE(std::to_string(caso.indice) + " mode " + std::to_string(int(caso.modo)));
    Escena e = base;
    Lienzo& l = e.doc.lienzo;
    Capa c = Capa::raster("nueva", e.doc.store.insertar(px));
    c.modo = caso.modo;
    c.clipping = caso.clipping;
    c.opacidad = 0.8f;
    if (caso.indice < l.capas.size()) c.padre = l.capas[caso.indice].padre;
    const auto id = c.id;
    l.capas.insert(l.capas.begin() + std::ptrdiff_t(caso.indice), std::move(c));
    const auto areas = areas_tras_insertar(base.doc.lienzo, l, e.doc.store, id);
    if (!areas) {
      ++enteros;
      continue;
    }
    ++medidos;
    // Below a clipped layer the new one is its base, and that layer's tiles count too.
    bool base_de_otra = false;
    if (!l.capas[caso.indice].clipping)
      for (std::size_t j = caso.indice + 1; j < l.capas.size(); ++j) {
        const Capa& k = l.capas[j];
        if (k.padre != l.capas[caso.indice].padre || !k.visible) continue;
        if (k.clipping) base_de_otra = true;
        if (!k.clipping && !std::holds_alternative<morvex_core::ClaseCapa::Ajuste>(k.clase)) break;
      }
    if (base_de_otra) {
      EXPECT_TRUE(std::any_of(areas->begin(), areas->end(), [](const CajaPx& a) {
        return a.x0 <= 256 && a.y0 == 0 && a.x1 >= 512 && a.y1 >= 256;
      }));
    } else {
      EXPECT_EQ(*areas, (std::vector<CajaPx>{{256, 0, 512, 256}}));
    }
    auto img = *antes_img;
    for (const auto& a : *areas) ASSERT_TRUE(componer_area(l, e.doc.store, a, img));
    EXPECT_TRUE(img == *componer(l, e.doc.store));
  }
  EXPECT_GT(medidos, casos.size() / 2);
  EXPECT_GT(enteros, 0u);

  // The layer's clipped neighbour above takes it for its base: that one changes where it has
  // pixels too, an adjustment clipped there wherever either base reaches (not told).
  for (const bool ajuste : {false, true}) {
    SCOPED_TRACE(ajuste ? "a clipped adjustment" : "a clipped layer");
    Escena e = base;
    Lienzo& l = e.doc.lienzo;
    const auto clipada =
        std::find_if(l.capas.begin(), l.capas.end(), [](const Capa& k) { return k.clipping && k.visible; });
    ASSERT_NE(clipada, l.capas.end());
    const Digest su_buffer = clipada->hash;
    if (ajuste) {
      Capa aj = Capa::ajuste("aj", morvex_core::OpLocal::Invertir{});
      aj.padre = clipada->padre;
      aj.clipping = true;
      l.capas.insert(clipada + 1, std::move(aj));
    }
    const Lienzo antes_l = l;
    const auto antes_c = componer(antes_l, e.doc.store);
    ASSERT_TRUE(antes_c);
    const auto donde = std::find_if(l.capas.begin(), l.capas.end(), [](const Capa& k) { return k.clipping && k.visible; });
    Capa c = Capa::raster("nueva", e.doc.store.insertar(px));
    c.padre = donde->padre;
    const auto id = c.id;
    l.capas.insert(donde, std::move(c));
    const auto areas = areas_tras_insertar(antes_l, l, e.doc.store, id);
    if (ajuste) {
      EXPECT_EQ(areas, std::nullopt);
      continue;
    }
    ASSERT_TRUE(areas);
    const auto suyas = areas_no_claras(l, e.doc.store, std::vector<Digest>{su_buffer});
    ASSERT_TRUE(suyas);
    for (const CajaPx& t : *suyas) {
      bool cubierta = false;
      for (const CajaPx& a : *areas) cubierta = cubierta || (a.x0 <= t.x0 && a.y0 <= t.y0 && t.x1 <= a.x1 && t.y1 <= a.y1);
      EXPECT_TRUE(cubierta) << "the clipped layer's tiles";
    }
    auto img = *antes_c;
    for (const auto& a : *areas) ASSERT_TRUE(componer_area(l, e.doc.store, a, img));
    EXPECT_TRUE(img == *componer(l, e.doc.store));
  }
  // A group draws where its members have pixels: none when it holds nothing, the tiles of the
  // layers inside it and inside the groups it holds, hidden ones aside; none can be told with an
  // adjustment inside (it colours clear pixels).
  struct CasoGrupo {
    const char* que;
    bool miembros, ajuste;
    std::optional<std::vector<CajaPx>> esperado;
  };
  const CasoGrupo grupos[] = {
      {"empty", false, false, std::vector<CajaPx>{}},
      {"with members", true, false, std::vector<CajaPx>{{256, 0, 512, 256}, {0, 256, 256, 300}}},
      {"with an adjustment", true, true, std::nullopt},
  };
  for (const CasoGrupo& cg : grupos) {
    SCOPED_TRACE(cg.que);
    Escena g = base;
    Lienzo& lg = g.doc.lienzo;
    // What the old composite shows: the base with the group's members already there but the
    // group itself absent (its members then reach no composition), as a hidden group leaves them.
    Capa grupo = Capa::grupo("g");
    const auto gid = grupo.id;
    Capa dentro = Capa::grupo("dentro");
    dentro.padre = gid;
    const auto did = dentro.id;
    if (cg.miembros) {
      Capa a = Capa::raster("a", g.doc.store.insertar(px));
      a.padre = gid;
      a.modo = M::Pantalla;
      std::vector<std::uint8_t> otro(std::size_t{W} * H * 4, 0);
      for (std::uint32_t y = 270; y < 290; ++y)
        for (std::uint32_t x = 10; x < 30; ++x) otro[(std::size_t{y} * W + x) * 4 + 3] = 200;
      Capa b = Capa::raster("b", g.doc.store.insertar(std::move(otro)));
      b.padre = did;
      Capa oculta = Capa::raster("oculta", g.doc.store.insertar(ruido(std::size_t{W} * H * 4, 77)));
      oculta.padre = gid;
      oculta.visible = false;
      lg.capas.push_back(std::move(a));
      lg.capas.push_back(std::move(dentro));
      lg.capas.push_back(std::move(b));
      lg.capas.push_back(std::move(oculta));
      if (cg.ajuste) {
        Capa aj = Capa::ajuste("aj", morvex_core::OpLocal::Invertir{});
        aj.padre = gid;
        lg.capas.push_back(std::move(aj));
      }
    }
    const Lienzo sin = lg;
    const auto sin_img = componer(sin, g.doc.store);
    ASSERT_TRUE(sin_img);
    lg.capas.push_back(std::move(grupo));
    const auto areas = areas_tras_insertar(sin, lg, g.doc.store, gid);
    EXPECT_EQ(areas, cg.esperado);
    if (!areas) continue;
    auto img = *sin_img;
    for (const auto& a : *areas) ASSERT_TRUE(componer_area(lg, g.doc.store, a, img));
    EXPECT_TRUE(img == *componer(lg, g.doc.store));
  }
  // A change elsewhere in the same step is measured with it.
  Escena o = base;
  Capa d = Capa::raster("nueva", o.doc.store.insertar(px));
  const auto did = d.id;
  o.pintar(0, {10, 280, 20, 290}, 3);
  o.doc.lienzo.capas.push_back(std::move(d));
  EXPECT_EQ(areas_tras_insertar(base.doc.lienzo, o.doc.lienzo, o.doc.store, did),
            (std::vector<CajaPx>{{256, 0, 512, 256}, {0, 256, 256, 300}}));
}

// Over an adjustment the composite has colour where nothing is drawn, which a new layer's
// clear pixels take away: an insert right above one (or above a dissolve over one) is composed
// in full, one above a plain layer over it is measured, and either way the result is the full
// composition's.
TEST(AreasTrasInsertar, AboveAnAdjustmentTheClearPixelsChangeTheComposite) {
  constexpr std::uint32_t w = 600, h = 300;
  std::vector<std::uint8_t> cuadro(std::size_t{w} * h * 4, 0);
  for (std::uint32_t y = 10; y < 50; ++y)
    for (std::uint32_t x = 10; x < 50; ++x) cuadro[(std::size_t{y} * w + x) * 4 + 3] = 255;
  struct Caso {
    const char* que;
    bool disolver, capa_entre, medible;
  };
  for (const Caso& c : {Caso{"right above", false, false, false}, Caso{"above a dissolve", true, false, false},
                        Caso{"above a plain layer", false, true, true}}) {
    SCOPED_TRACE(c.que);
    Doc doc(w, h);
    doc.solido({10, 200, 30, 0});  // clear everywhere
    doc.ajuste(morvex_core::OpLocal::Brillo{0.3f});
    if (c.disolver) doc.solido({0, 0, 0, 0}, M::Disolver);
    if (c.capa_entre) doc.solido({90, 90, 90, 0});
    const Lienzo antes = doc.lienzo;
    const auto antes_img = doc.componer();
    doc.raster(cuadro);
    const auto areas = areas_tras_insertar(antes, doc.lienzo, doc.store, doc.lienzo.capas.back().id);
    EXPECT_EQ(areas.has_value(), c.medible);
    if (!areas) continue;
    auto img = antes_img;
    for (const auto& a : *areas) ASSERT_TRUE(componer_area(doc.lienzo, doc.store, a, img));
    EXPECT_TRUE(img == doc.componer());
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

namespace {

// Settings of one layer changed over kept accumulators of what lies below it.
struct Ajuste {
  const char* nombre;
  std::function<void(Doc&, std::size_t)> cambiar;
};

const Ajuste kAjustes[] = {
    {"opacidad", [](Doc& d, std::size_t i) { d.lienzo.capas[i].opacidad = 0.37f; }},
    {"modo", [](Doc& d, std::size_t i) {
       auto& c = d.lienzo.capas[i];
       c.modo = static_cast<M>((static_cast<std::uint32_t>(c.modo) + 5) % morvex_core::kModosFusion);
     }},
    {"disolver", [](Doc& d, std::size_t i) { d.lienzo.capas[i].modo = M::Disolver; }},
    {"visible", [](Doc& d, std::size_t i) { d.lienzo.capas[i].visible = !d.lienzo.capas[i].visible; }},
    {"clipping", [](Doc& d, std::size_t i) { d.lienzo.capas[i].clipping = !d.lienzo.capas[i].clipping; }},
    {"mascara", [](Doc& d, std::size_t i) {
       auto& c = d.lienzo.capas[i];
       if (c.mascara)
         c.mascara.reset();
       else
         c.mascara = d.mascara(ruido(d.pixeles(), 77));
     }},
    {"y una capa encima", [](Doc& d, std::size_t i) {
       // Layer 30 is the top-level adjustment: above every other layer or the group holding it.
       d.lienzo.capas[i].opacidad = 0.9f;
       d.lienzo.capas[30].opacidad = 0.2f;
       d.lienzo.capas[30].modo = M::HslColor;
     }},
};

}  // namespace

TEST(AcumuladoBajo, EverySettingOfEveryLayerGivesTheFullComposition) {
  // Small, so that every layer can be tried; windows of 997 pixels cut rows in pieces.
  constexpr std::uint32_t w = 131, h = 67;
  const Doc base = documento_mixto(w, h);
  for (const Reparto reparto : {Reparto{1, 0}, Reparto{8, 997}}) {
    for (std::size_t i = 0; i < base.lienzo.capas.size(); ++i) {
      const Id id = base.lienzo.capas[i].id;
      auto acumulado = AcumuladoBajo::nuevo(base.lienzo, base.store, id, reparto);
      ASSERT_TRUE(acumulado && *acumulado) << i;
      EXPECT_TRUE((*acumulado)->sirve(base.lienzo));
      Doc d = base;
      // One drag after another over the same accumulators, as the editor keeps them.
      for (const Ajuste& a : kAjustes) {
        SCOPED_TRACE(std::to_string(i) + " " + a.nombre + ", " + std::to_string(reparto.hilos) + " threads");
        a.cambiar(d, i);
        ASSERT_TRUE((*acumulado)->sirve(d.lienzo));
        platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0xAB)};
        Cuentas cuentas;
        cuentas[1][7] = 99;  // whatever was there is replaced
        ASSERT_TRUE((*acumulado)->componer_en(d.lienzo, d.store, img, reparto, &cuentas));
        const auto completo = componer(d.lienzo, d.store);
        ASSERT_TRUE(completo);
        ASSERT_TRUE(img == *completo);
        // The counts made while composing are those of the finished image.
        Cuentas contadas{};
        for (std::size_t p = 0; p + 4 <= completo->pixels.size(); p += 4)
          for (std::size_t c = 0; c < 3; ++c) ++contadas[c][completo->pixels[p + c]];
        ASSERT_EQ(cuentas, contadas);
      }
    }
  }
}

TEST(AcumuladoBajo, WhatLiesBelowChangedOrAnOddTreeIsNotServed) {
  constexpr std::uint32_t w = 131, h = 67;
  Doc d = documento_mixto(w, h);
  // Inside the nested group, above its first layer (5); below the outer group only layer 0.
  const std::size_t i = 8;
  const Id id = d.lienzo.capas[i].id;
  ASSERT_TRUE(d.lienzo.capas[i].padre);
  auto acumulado = AcumuladoBajo::nuevo(d.lienzo, d.store, id);
  ASSERT_TRUE(acumulado && *acumulado);
  const std::function<void(Doc&)> debajo[] = {
      [](Doc& x) { x.lienzo.capas[0].opacidad = 0.5f; },                                   // the bottom layer
      [](Doc& x) { x.lienzo.capas[5].hash = x.store.insertar(ruido(x.pixeles() * 4, 5)); }, // pixels below
      [&](Doc& x) { x.lienzo.capas[0].padre = x.lienzo.capas[i].padre; },                 // a layer moved in
      [](Doc& x) { x.lienzo.ancho += 1; },
  };
  for (const auto& cambiar : debajo) {
    Doc otro = d;
    cambiar(otro);
    EXPECT_FALSE((*acumulado)->sirve(otro.lienzo));
  }
  // The enclosing group's own settings are redone over its stack's accumulator.
  Doc arriba = d;
  const Id padre = *arriba.lienzo.capas[i].padre;
  arriba.lienzo.capa(padre)->opacidad = 0.25f;
  EXPECT_TRUE((*acumulado)->sirve(arriba.lienzo));
  platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  ASSERT_TRUE((*acumulado)->componer_en(arriba.lienzo, arriba.store, img));
  EXPECT_TRUE(img == *componer(arriba.lienzo, arriba.store));

  // No such layer, two layers of one id, a parent that is not a group: none.
  EXPECT_FALSE(*AcumuladoBajo::nuevo(d.lienzo, d.store, id_fijo(424242)));
  Doc repetido = d;
  repetido.lienzo.capas[5].id = repetido.lienzo.capas[6].id;
  EXPECT_FALSE(*AcumuladoBajo::nuevo(repetido.lienzo, repetido.store, repetido.lienzo.capas[20].id));
  Doc raro = d;
  raro.lienzo.capas[i].padre = raro.lienzo.capas[0].id;
  EXPECT_FALSE(*AcumuladoBajo::nuevo(raro.lienzo, raro.store, id));
  // A buffer that is missing below: the error.
  Doc roto = d;
  roto.lienzo.capas[0].hash = Digest{7};
  const auto r = AcumuladoBajo::nuevo(roto.lienzo, roto.store, id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error(Error::BufferFaltante{Digest{7}}));
}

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
  for (const std::uint32_t lado : {64u, 32u, 16u})
    for (const Reparto reparto : {Reparto{1, 0}, Reparto{8, 997}})
      for (const Caso& caso : casos()) {
        SCOPED_TRACE(std::string(caso.nombre) + ", side " + std::to_string(lado) + ", " +
                     std::to_string(reparto.hilos) + " threads");
        Escena e = escena();
        const Lienzo antes = e.doc.lienzo;
        platform::codecs::RgbaImage img = compuesta().vivo.imagen();
        caso.editar(e);
        e.terminar();
        const auto tiles = areas_cambiadas(antes, e.doc.lienzo, e.doc.store);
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
        ASSERT_TRUE(componer_areas(e.doc.lienzo, e.doc.store, bloques, img, reparto));
        const auto completo = componer(e.doc.lienzo, e.doc.store);
        ASSERT_TRUE(completo);
        EXPECT_TRUE(img == *completo);
      }
}

}  // namespace
