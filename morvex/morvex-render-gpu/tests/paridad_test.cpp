// The GPU composite against the CPU one on the same documents: within one step per channel
// (exactly equal where the result is all or nothing, as with dissolve), and the same bytes
// whatever the band split.
#include <algorithm>

#include "doc.hpp"

namespace prueba {
namespace {

using morvex_render_gpu::bandas_de_filas;

// Composes on the CPU, and on the GPU in one band and in bands of `filas` rows each.
void comparar(const Doc& d, int tolerancia, std::initializer_list<std::uint32_t> filas = {7}) {
  Compositor& c = *compositor();
  const std::uint32_t w = d.lienzo.ancho, h = d.lienzo.alto;
  auto cpu = morvex_render::componer(d.lienzo, d.store);
  ASSERT_TRUE(cpu) << cpu.error().mensaje();

  std::vector<std::vector<Band>> cortes = {c.calcular_bandas(w, h)};
  for (std::uint32_t f : filas) cortes.push_back(bandas_de_filas(w, h, f));
  std::optional<platform::codecs::RgbaImage> primera;
  for (std::size_t k = 0; k < cortes.size(); ++k) {
    SCOPED_TRACE("bands of split " + std::to_string(k) + ": " + std::to_string(cortes[k].size()));
    auto gpu = c.componer_con_bandas(d.lienzo, d.store, cortes[k]);
    ASSERT_TRUE(gpu) << gpu.error().mensaje();
    ASSERT_EQ(gpu->width, w);
    ASSERT_EQ(gpu->height, h);
    ASSERT_EQ(gpu->pixels.size(), cpu->pixels.size());
    if (!primera) {
      const Diferencia dif = diferencia(gpu->pixels, cpu->pixels);
      EXPECT_LE(dif.maxima, tolerancia)
          << "pixel " << dif.byte / 4 << " channel " << dif.byte % 4 << ": GPU "
          << int{gpu->pixels[dif.byte]} << ", CPU " << int{cpu->pixels[dif.byte]};
      primera = std::move(*gpu);
    } else {
      EXPECT_TRUE(gpu->pixels == primera->pixels) << "a band split changed the pixels";
    }
  }
}

constexpr std::uint32_t kW = 37, kH = 29;  // odd sizes: grids with idle invocations

TEST(Paridad, EveryBlendModeOverOpaqueTranslucentAndEmptyBackdrops) {
  REQUIERE_GPU();
  for (int m = 0; m <= static_cast<int>(ModoFusion::Disolver); ++m) {
    const auto modo = static_cast<ModoFusion>(m);
    SCOPED_TRACE(std::string(morvex_core::nombre_depuracion(modo)));
    {  // noisy layers, masked, at partial opacity
      Doc d(kW, kH);
      d.solido({30, 140, 220, 255});
      d.ruidosa();
      Capa& c = d.ruidosa(modo, 0.8f);
      d.enmascarar(c);
      d.ruidosa(modo, 0.55f);
      comparar(d, 1);
    }
    {  // alone over nothing: the W3C rule shows the layer's own colour
      Doc d(kW, kH);
      d.ruidosa(modo, 1.0f);
      comparar(d, 1);
    }
    {  // channel ties, which the saturation sort must keep in r, g, b order
      Doc d(4, 2);
      d.raster({200, 200, 50, 255, 10, 120, 120, 200, 77, 77, 77, 255, 0, 255, 0, 128,
                5, 9, 5, 255, 250, 250, 250, 90, 1, 2, 3, 255, 128, 64, 64, 255});
      d.raster({40, 40, 90, 255, 200, 90, 200, 255, 10, 10, 10, 180, 255, 0, 255, 255,
                33, 33, 33, 255, 0, 0, 0, 255, 3, 2, 1, 255, 64, 128, 128, 255},
               modo);
      comparar(d, 1);
    }
  }
}

TEST(Paridad, MasksAndClipping) {
  REQUIERE_GPU();
  struct Caso {
    const char* nombre;
    void (*armar)(Doc&);
  };
  const Caso casos[] = {
      {"clipped layers share the base below them",
       [](Doc& d) {
         d.solido({255, 255, 255, 255});
         d.ruidosa(ModoFusion::Normal, 0.9f);
         d.ruidosa(ModoFusion::Multiplicar).clipping = true;
         d.ruidosa(ModoFusion::Pantalla, 0.7f).clipping = true;
         d.ruidosa(ModoFusion::Diferencia);
       }},
      {"a clipped first layer is drawn unclipped",
       [](Doc& d) {
         d.ruidosa(ModoFusion::Superponer).clipping = true;
         d.ruidosa(ModoFusion::Normal, 0.5f);
       }},
      {"an invisible base: the clip goes to the visible layer below",
       [](Doc& d) {
         d.ruidosa();
         d.ruidosa().visible = false;
         d.ruidosa(ModoFusion::LuzSuave).clipping = true;
       }},
      {"a masked base clips with its masked coverage",
       [](Doc& d) {
         d.solido({0, 0, 0, 255});
         d.enmascarar(d.ruidosa(ModoFusion::Normal, 0.8f));
         Capa& c = d.ruidosa(ModoFusion::SobreExpAclarado);
         c.clipping = true;
         d.enmascarar(c);
       }},
      {"a clipped layer above an adjustment clips to the layer below it",
       [](Doc& d) {
         d.ruidosa(ModoFusion::Normal, 0.6f);
         d.ajuste(OpLocal::Invertir{}, 0.7f);
         d.ruidosa(ModoFusion::Exclusion).clipping = true;
       }},
      {"a clipped dissolve layer",
       [](Doc& d) {
         d.ruidosa(ModoFusion::Normal, 0.75f);
         d.ruidosa(ModoFusion::Disolver, 0.9f).clipping = true;
       }},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nombre);
    Doc d(kW, kH);
    k.armar(d);
    comparar(d, 1);
  }
}

TEST(Paridad, Groups) {
  REQUIERE_GPU();
  struct Caso {
    const char* nombre;
    void (*armar)(Doc&);
  };
  const Caso casos[] = {
      {"nested groups with their own modes, opacity and mask",
       [](Doc& d) {
         d.ruidosa();
         Capa& g = d.grupo(ModoFusion::Multiplicar, 0.8f);
         const Id gid = g.id;
         d.enmascarar(g);
         d.ruidosa().padre = gid;
         Capa& h = d.grupo(ModoFusion::LuzViva, 0.6f);
         h.padre = gid;
         const Id hid = h.id;
         d.ruidosa(ModoFusion::Pantalla).padre = hid;
         d.ruidosa(ModoFusion::HslColor, 0.5f).padre = hid;
         d.ajuste(OpLocal::Saturacion{1.7f}, 0.8f).padre = gid;
         d.ruidosa(ModoFusion::Division, 0.4f);
       }},
      {"a group clipped to the layer below and a layer clipped to the group",
       [](Doc& d) {
         d.ruidosa(ModoFusion::Normal, 0.7f);
         Capa& g = d.grupo(ModoFusion::Normal, 0.9f);
         g.clipping = true;
         const Id gid = g.id;
         d.ruidosa().padre = gid;
         d.ruidosa(ModoFusion::Oscurecer).padre = gid;
         d.ruidosa(ModoFusion::Normal);
         d.ruidosa(ModoFusion::Aditivo).clipping = true;
       }},
      {"a group without visible children: its zero coverage clips what is above",
       [](Doc& d) {
         d.ruidosa();
         const Id gid = d.grupo().id;
         d.ruidosa().padre = gid;
         d.lienzo.capas.back().visible = false;
         d.ruidosa(ModoFusion::Normal).clipping = true;
       }},
      {"a group in dissolve mode, with the group's id as seed",
       [](Doc& d) {
         d.solido({10, 20, 30, 255});
         const Id gid = id_fijo(0xC0FFEE);
         d.grupo(ModoFusion::Disolver, 0.7f).id = gid;
         d.ruidosa().padre = gid;
         d.ruidosa(ModoFusion::Pantalla).padre = gid;
       }},
      {"an invisible group hides its descendants",
       [](Doc& d) {
         d.ruidosa();
         Capa& g = d.grupo();
         g.visible = false;
         const Id gid = g.id;
         d.ruidosa().padre = gid;
       }},
      {"groups in a cycle of parents, and a repeated group id, are composed once",
       [](Doc& d) {
         d.ruidosa();
         Capa& a = d.grupo(ModoFusion::Normal, 0.9f);
         const Id aid = a.id;
         d.ruidosa(ModoFusion::Multiplicar).padre = aid;
         Capa& b = d.grupo(ModoFusion::Pantalla, 0.8f);
         b.padre = aid;
         const Id bid = b.id;
         d.ruidosa().padre = bid;
         // b holds a copy of a: a again, nested under itself through b.
         Capa copia = d.lienzo.capas[1];
         copia.padre = bid;
         d.lienzo.apilar(copia);
       }},
  };
  for (const Caso& k : casos) {
    SCOPED_TRACE(k.nombre);
    Doc d(kW, kH);
    k.armar(d);
    comparar(d, 1);
  }
}

TEST(Paridad, Adjustments) {
  REQUIERE_GPU();
  using O = OpLocal;
  const OpLocal ops[] = {
      O::Invertir{},
      O::Brillo{0.2f},
      O::Brillo{-0.35f},
      O::Contraste{1.8f},
      O::Niveles{0.1f, 0.85f, 1.6f},
      O::Blur{3.0f},
      O::Opacidad{0.5f},
      O::Saturacion{0.3f},
      O::Saturacion{2.5f},
      O::Tonalidad{47.0f},
      O::Tonalidad{-200.0f},
      O::Tonalidad{725.0f},
      O::EspejarH{},
      O::EspejarV{},
      O::Curvas{{{0.0f, 0.1f}, {0.4f, 0.7f}, {1.0f, 0.9f}}},
  };
  for (const OpLocal& op : ops) {
    SCOPED_TRACE("adjustment case " + std::to_string(op.index()));
    Doc d(kW, kH);
    d.ruidosa();
    d.ruidosa(ModoFusion::Superponer, 0.7f);
    d.ajuste(op, 0.65f);                    // plain
    d.enmascarar(d.ajuste(op, 1.0f));       // masked
    d.ruidosa(ModoFusion::Normal, 0.8f);
    d.ajuste(op, 0.9f).clipping = true;     // clipped to the layer below
    d.ajuste(op, 0.0f);                     // no effect at zero opacity
    comparar(d, 1);
  }
}

TEST(Paridad, BandSplitsGiveTheSameBytes) {
  REQUIERE_GPU();
  // Everything that could see a band edge: groups, clipping bases, masks, adjustments and
  // dissolve, whose pattern follows the canvas index.
  Doc d(kW, kH);
  d.ruidosa();
  d.enmascarar(d.ruidosa(ModoFusion::LuzFuerte, 0.8f));
  Capa& g = d.grupo(ModoFusion::Disolver, 0.75f);
  const Id gid = g.id;
  d.ruidosa().padre = gid;
  d.ruidosa(ModoFusion::Disolver).padre = gid;
  d.ajuste(OpLocal::Tonalidad{120.0f}, 0.5f).padre = gid;
  d.ruidosa(ModoFusion::HslSaturacion).clipping = true;
  d.ajuste(OpLocal::Curvas{{{0.0f, 1.0f}, {1.0f, 0.0f}}}, 0.7f);
  comparar(d, 1, {1, 2, 3, kH / 2 + 1, kH});
}

TEST(Paridad, RepeatedCompositionsOfLargerCanvases) {
  REQUIERE_GPU();
  // Large enough for buffers of their own, which the device reuses from one composition to
  // the next: each must start from its own contents.
  for (std::uint64_t ronda = 0; ronda < 3; ++ronda) {
    SCOPED_TRACE("round " + std::to_string(ronda));
    Doc d(320, 211);
    d.semillas = 100 * ronda + 1;
    d.ruidosa(ModoFusion::Normal, ronda == 1 ? 0.3f : 1.0f);
    const Id g = d.grupo(ModoFusion::Pantalla, 0.9f).id;
    d.ruidosa(ModoFusion::Multiplicar).padre = g;
    d.ruidosa(ModoFusion::Disolver, 0.5f).clipping = true;
    d.ajuste(OpLocal::Brillo{0.1f * static_cast<float>(ronda)}, 0.8f);
    comparar(d, 1, {50});
  }
}

namespace {

// Burn, dodge and divide test the backdrop's edge first (burn keeps white, dodge keeps black,
// 0 / 0 is 0), vivid light its top's edge, in double.
constexpr double kEpsF = 1.1920928955078125e-7;
double quemar(double s, double d) { return d == 1.0 ? 1.0 : s == 0.0 ? 0.0 : 1.0 - std::min(1.0, (1.0 - d) / s); }
double sobreexponer(double s, double d) { return d == 0.0 ? 0.0 : s == 1.0 ? 1.0 : std::min(1.0, d / (1.0 - s)); }
double w3c(ModoFusion modo, double s, double d) {
  switch (modo) {
    case ModoFusion::SubExpQuemado: return quemar(s, d);
    case ModoFusion::SobreExpAclarado: return sobreexponer(s, d);
    case ModoFusion::Division: return d == 0.0 ? 0.0 : s == 0.0 ? 1.0 : std::min(1.0, d / s);
    default:  // LuzViva: the top's edge first
      if (s < 0.5) return 2.0 * s <= kEpsF ? 0.0 : std::clamp(1.0 - (1.0 - d) / (2.0 * s), 0.0, 1.0);
      return 2.0 * s - 1.0 >= 1.0 - kEpsF ? 1.0 : std::clamp(d / (2.0 - 2.0 * s), 0.0, 1.0);
  }
}

}  // namespace

// Tops and backdrops at 0, one step, one half, one step from 1 and 1, in every pairing and
// channel, under alphas from nothing to opaque: the GPU against the W3C formulas and against
// the CPU. The top comes as bytes and, inside a group, as the group's float accumulator.
TEST(Paridad, BurnDodgeDivideAndVividLightAtBlackAndWhite) {
  REQUIERE_GPU();
  constexpr std::uint8_t kBordes[] = {0, 1, 128, 254, 255};
  constexpr std::uint8_t kAlfasFuente[] = {255, 128, 1}, kAlfasFondo[] = {255, 128, 0};
  constexpr std::uint32_t w = 25, h = 9;  // pairs across, alpha pairs down
  std::vector<std::uint8_t> fondo(std::size_t{w} * h * 4), capa(fondo.size());
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::size_t i = (std::size_t{y} * w + x) * 4;
      for (std::uint32_t k = 0; k < 3; ++k) {
        const std::uint32_t par = (x + 9 * k) % 25;
        fondo[i + k] = kBordes[par % 5];
        capa[i + k] = kBordes[par / 5];
      }
      capa[i + 3] = kAlfasFuente[y % 3];
      fondo[i + 3] = kAlfasFondo[y / 3];
    }
  Compositor& c = *compositor();
  const ModoFusion modos[] = {ModoFusion::SubExpQuemado, ModoFusion::SobreExpAclarado, ModoFusion::Division,
                              ModoFusion::LuzViva};
  for (ModoFusion modo : modos)
    for (float op : {1.0f, 0.6f})
      for (bool en_grupo : {false, true}) {
        SCOPED_TRACE(std::string(morvex_core::nombre_depuracion(modo)) + " op=" + std::to_string(op) +
                     (en_grupo ? " in a group" : ""));
        Doc d(w, h);
        d.raster(fondo);
        if (en_grupo) {
          const Id g = d.grupo(modo, op).id;
          d.raster(capa).padre = g;
        } else {
          d.raster(capa, modo, op);
        }
        comparar(d, 1);
        auto gpu = c.componer_con_bandas(d.lienzo, d.store, c.calcular_bandas(w, h));
        ASSERT_TRUE(gpu) << gpu.error().mensaje();
        for (std::size_t i = 0; i < gpu->pixels.size(); i += 4) {
          const double sa = capa[i + 3] / 255.0 * op, da = fondo[i + 3] / 255.0;
          const double out_a = (1.0 - sa) * da + sa;
          for (std::size_t k = 0; k < 3; ++k) {
            const double s = capa[i + k] / 255.0, dc = fondo[i + k] / 255.0;
            const double b = (1.0 - da) * s + da * w3c(modo, s, dc);
            const double v = (b * sa + dc * da * (1.0 - sa)) / out_a;
            EXPECT_NEAR(gpu->pixels[i + k], v * 255.0, 1.0)
                << "pixel " << i / 4 << " channel " << k << ": s=" << int{capa[i + k]} << " d=" << int{fondo[i + k]}
                << " sa=" << sa << " da=" << da;
          }
        }
      }
}

TEST(Paridad, DissolveIsExact) {
  REQUIERE_GPU();
  for (const std::uint64_t semilla : {0ull, 1ull, 0x0123456789ABCDEFull, ~0ull}) {
    SCOPED_TRACE("seed " + std::to_string(semilla));
    // An opaque backdrop: every pixel is then either the backdrop's colour or a dissolve
    // layer's, with no division that a device could round differently.
    Doc d(kW, kH);
    d.solido({90, 160, 20, 255});
    Capa& a = d.ruidosa(ModoFusion::Disolver, 0.6f);
    a.id = id_fijo(semilla);
    d.enmascarar(a);
    d.ruidosa(ModoFusion::Disolver, 1.0f).id = id_fijo(semilla ^ 0x55);
    comparar(d, 0);
  }
}

}  // namespace
}  // namespace prueba
