// A layer inserted into a kept composite: the areas the insert answers, patched, hold the bytes
// of the new stack's full composition.
#include "escena_recomponer.hpp"

namespace {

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

}  // namespace
