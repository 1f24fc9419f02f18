// A layer's settings changed over kept accumulators of what lies below it: the full composition's
// bytes, and nothing served when what lies below changed.
#include "escena_recomponer.hpp"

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
  const Reparto repartos[] = {Reparto{1, 0}, Reparto{8, 997}};
  for (std::size_t i = 0; i < base.lienzo.capas.size(); ++i) {
    const Id id = base.lienzo.capas[i].id;
    // One accumulator for each split, over the same edits: each edit's full composition and
    // its counts are made once for both.
    std::vector<AcumuladoBajo> acumulados;
    for (const Reparto& reparto : repartos) {
      auto acumulado = AcumuladoBajo::nuevo(base.lienzo, base.store, id, reparto);
      ASSERT_TRUE(acumulado && *acumulado) << i << ", " << reparto.hilos << " threads";
      EXPECT_TRUE((*acumulado)->sirve(base.lienzo));
      acumulados.push_back(std::move(**acumulado));
    }
    Doc d = base;
    // One drag after another over the same accumulators, as the editor keeps them.
    for (const Ajuste& a : kAjustes) {
      a.cambiar(d, i);
      const auto completo = componer(d.lienzo, d.store);
      ASSERT_TRUE(completo);
      Cuentas contadas{};
      for (std::size_t p = 0; p + 4 <= completo->pixels.size(); p += 4)
        for (std::size_t c = 0; c < 3; ++c) ++contadas[c][completo->pixels[p + c]];
      for (std::size_t k = 0; k < acumulados.size(); ++k) {
        const Reparto reparto = repartos[k];
        SCOPED_TRACE(std::to_string(i) + " " + a.nombre + ", " + std::to_string(reparto.hilos) + " threads");
        ASSERT_TRUE(acumulados[k].sirve(d.lienzo));
        platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0xAB)};
        Cuentas cuentas;
        cuentas[1][7] = 99;  // whatever was there is replaced
        ASSERT_TRUE(acumulados[k].componer_en(d.lienzo, d.store, img, reparto, &cuentas));
        ASSERT_TRUE(img == *completo);
        // The counts made while composing are those of the finished image.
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
