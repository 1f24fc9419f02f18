// A gradient's ramp, built once and searched by bisection, against every stop looked at in turn.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "contenido.hpp"
#include "degradado.hpp"

namespace {

using foreign_psd::contenido::color_directo;
using foreign_psd::contenido::EspacioDegradado;
using foreign_psd::contenido::Rampa;
using platform::psd::Gradient;

// Stops on the file's grid of 4096 (so that some share a location), midpoints anywhere, colours
// and opacities at random.
Gradient al_azar(std::mt19937& azar, std::size_t colores, std::size_t opacidades) {
  std::uniform_int_distribution<int> lugar(0, 4096), punto(0, 100), canal(0, 255);
  Gradient g;
  for (std::size_t i = 0; i < colores; ++i)
    g.colors.push_back({lugar(azar) / 4096.0, punto(azar) / 100.0,
                        {double(canal(azar)), double(canal(azar)), canal(azar) + 0.5}});
  for (std::size_t i = 0; i < opacidades; ++i) g.opacities.push_back({lugar(azar) / 4096.0, punto(azar) / 100.0, canal(azar) / 255.0});
  auto por_lugar = [](const auto& a, const auto& b) { return a.location < b.location; };
  std::stable_sort(g.colors.begin(), g.colors.end(), por_lugar);
  std::stable_sort(g.opacities.begin(), g.opacities.end(), por_lugar);
  return g;
}

TEST(Degradado, LaRampaDaLosBytesDeCadaParadaRecorrida) {
  std::mt19937 azar(7);
  struct Caso {
    std::size_t colores, opacidades;
  };
  for (const Caso c : {Caso{1, 0}, Caso{2, 2}, Caso{3, 1}, Caso{17, 5}, Caso{300, 300}, Caso{5000, 40}}) {
    for (const EspacioDegradado e : {EspacioDegradado{}, EspacioDegradado{true, true}, EspacioDegradado{false, true}}) {
      const Gradient g = al_azar(azar, c.colores, c.opacidades);
      const Rampa r(g, e);
      std::vector<double> ts;
      for (int i = 0; i <= 20000; ++i) ts.push_back(i / 20000.0);
      for (const auto& s : g.colors) ts.push_back(s.location);  // on a stop, where ties are decided
      for (const auto& s : g.opacities) ts.push_back(s.location);
      ts.push_back(-0.25), ts.push_back(1.5);
      for (const double t : ts)
        ASSERT_EQ(r.en(t), color_directo(g, t, e))
            << c.colores << " paradas, t " << t << ", " << e.paradas_lineales << e.mezcla_lineal;
    }
  }
}

// Stops not in order (no file gives them so, a caller might) are taken as they stand.
TEST(Degradado, ParadasDesordenadasComoEstan) {
  Gradient g;
  g.colors = {{0.8, 0.5, {255, 0, 0}}, {0.2, 0.3, {0, 255, 0}}, {0.5, 0.5, {0, 0, 255}}};
  const Rampa r(g);
  for (int i = 0; i <= 1000; ++i) ASSERT_EQ(r.en(i / 1000.0), color_directo(g, i / 1000.0)) << i;
}

// One stop alone fills the whole canvas with its colour, whatever the style.
TEST(Degradado, UnaParadaSolaEsPlana) {
  for (const auto kind : {Gradient::Kind::Linear, Gradient::Kind::Radial, Gradient::Kind::Angle,
                          Gradient::Kind::Reflected, Gradient::Kind::Diamond}) {
    Gradient uno;
    uno.kind = kind;
    uno.colors = {{0.3, 0.5, {10, 20, 30}}};
    const auto plano = foreign_psd::contenido::dibujar_relleno({platform::psd::Fill::Kind::Gradient, {}, uno},
                                                               std::nullopt, 8, 8);
    ASSERT_TRUE(plano);
    for (std::size_t i = 0; i < plano->size(); i += 4)
      ASSERT_EQ((std::array<std::uint8_t, 4>{(*plano)[i], (*plano)[i + 1], (*plano)[i + 2], (*plano)[i + 3]}),
                (std::array<std::uint8_t, 4>{10, 20, 30, 255}));
  }
}

// A fill drawn a few rows at a time (as an import by bands stores it) gives the bytes of the
// fill drawn whole, whatever the rows and the style, aligned to an outline or not.
TEST(Degradado, PorFilasComoEntero) {
  std::mt19937 azar(11);
  platform::psd::VectorMask contorno;
  platform::psd::Subpath s;
  for (const auto& [x, y] : {std::pair{7.5, 3.25}, {40.0, 9.0}, {21.0, 33.5}}) {
    platform::psd::Knot k;
    k.before = k.anchor = k.after = {x, y};
    s.knots.push_back(k);
  }
  contorno.subpaths = {s};
  const std::uint32_t ancho = 45, alto = 37;
  for (const auto kind : {Gradient::Kind::Linear, Gradient::Kind::Radial, Gradient::Kind::Angle,
                          Gradient::Kind::Reflected, Gradient::Kind::Diamond}) {
    for (const double angulo : {0.0, 37.0, 90.0, -150.0}) {
      for (const bool alineado : {false, true}) {
        Gradient g = al_azar(azar, 4, 3);
        g.kind = kind, g.angle = angulo, g.align = alineado, g.offset_x = 0.1, g.offset_y = -0.2, g.scale = 0.8;
        const platform::psd::Fill f{platform::psd::Fill::Kind::Gradient, {}, g};
        const auto entero = foreign_psd::contenido::dibujar_relleno(f, contorno, ancho, alto, {2, 3, 30, 41});
        ASSERT_TRUE(entero);
        for (const std::uint32_t filas : {1u, 7u, 16u}) {
          std::vector<std::uint8_t> trozos(entero->size());
          for (std::uint32_t y = 0; y < alto; y += filas) {
            const std::uint32_t n = std::min(filas, alto - y);
            ASSERT_TRUE(foreign_psd::contenido::dibujar_relleno_filas(
                f, contorno, ancho, alto, {2, 3, 30, 41}, false, y,
                std::span(trozos).subspan(std::size_t{y} * ancho * 4, std::size_t{n} * ancho * 4)));
          }
          ASSERT_EQ(trozos, *entero) << int(kind) << ", " << angulo << "°, " << alineado << ", " << filas << " filas";
        }
      }
    }
  }
  const platform::psd::Fill solido{platform::psd::Fill::Kind::Solid, {200, 40, 90}, {}};
  std::vector<std::uint8_t> filas(std::size_t{ancho} * 5 * 4);
  ASSERT_TRUE(foreign_psd::contenido::dibujar_relleno_filas(solido, std::nullopt, ancho, alto, {}, false, 30, filas));
  const auto entero = foreign_psd::contenido::dibujar_relleno(solido, std::nullopt, ancho, alto);
  EXPECT_TRUE(std::equal(filas.begin(), filas.end(), entero->begin() + std::ptrdiff_t{30} * ancho * 4));
  Gradient ruido;
  ruido.noise = true;
  EXPECT_FALSE(foreign_psd::contenido::dibujar_relleno_filas({platform::psd::Fill::Kind::Gradient, {}, ruido},
                                                             std::nullopt, ancho, alto, {}, false, 0, filas));
}

}  // namespace

#include "ayuda.hpp"
#include "importar_interno.hpp"
#include "morvex_render/componer.hpp"

namespace {

using namespace prueba;

// A gradient fill saved without pixels against the merged image tests/data/degradados.py writes
// beside it, by its formula: the mix in linear light, and a box that is the mask's. Before: as
// an 8-bit document's, the stops' linear values taken as the canvas's bytes and mixed there; the
// masked one spanning the canvas.
TEST(Degradado, MezclaEnLuzLinealComoLaImagenCompuesta) {
  for (const char* nombre : {"degradado_lineal32", "degradado_metodo_lineal", "degradado_mascara"}) {
    const Bytes psd = fixture(std::string(nombre) + ".psd");
    auto doc = foreign_psd::importar_psd(psd);
    ASSERT_TRUE(doc) << nombre << ": " << doc.error().mensaje();
    EXPECT_TRUE(doc->informe.no_importados.empty()) << nombre;
    const auto ref = foreign_psd::composite_rgba(psd);
    ASSERT_TRUE(ref) << ref.error();
    const auto img = morvex_render::componer(doc->lienzo, foreign_psd::VistaBuffers(doc->buffers));
    ASSERT_TRUE(img);
    const Diferencia d = medir(img->pixels, ref->pixels);

    auto leido = platform::psd::read(psd);
    ASSERT_TRUE(leido);
    platform::psd::Gradient clasico = leido->layers.back().fill->gradient;
    EXPECT_EQ(clasico.interpolation, std::string_view(nombre).ends_with("metodo_lineal")
                                         ? Gradient::Interpolation::Linear
                                         : Gradient::Interpolation::Classic);
    EXPECT_EQ(clasico.smoothness, 0.0);
    clasico.interpolation = Gradient::Interpolation::Classic;
    // The picture before: the whole canvas as the gradient's box, the mask applied over white.
    auto antes = foreign_psd::contenido::dibujar_relleno({platform::psd::Fill::Kind::Gradient, {}, clasico},
                                                         std::nullopt, ref->width, ref->height);
    ASSERT_TRUE(antes);
    if (leido->layers.size() == 2)
      for (std::size_t i = 0; i < antes->size(); i += 4)
        if ((i / 4) % ref->width < 16) (*antes)[i] = (*antes)[i + 1] = (*antes)[i + 2] = 255;
    const Diferencia a = medir(*antes, ref->pixels);
    std::printf("%s: antes media %.3f, máxima %d, %.1f %% > 8; ahora media %.3f, máxima %d, %.1f %% > 8\n", nombre,
                a.media, a.maxima, a.fuera * 100, d.media, d.maxima, d.fuera * 100);
    EXPECT_LE(d.media, 0.2) << nombre;
    EXPECT_LE(d.maxima, 1) << nombre;
  }
}

// What the drawing does not redo as Photoshop does is named: the smoothness where the stops
// differ, and the perceptual, smooth and striped mixes.
TEST(Degradado, LoAproximadoSeNombra) {
  struct Caso {
    const char* que;
    Gradient::Interpolation metodo;
    double suavizado;
    bool un_color;
    const char* nombre;  // none: nothing named
  };
  const std::vector<Caso> casos = {
      {"smooth", Gradient::Interpolation::Classic, 1.0, false, "suavizado de degradado"},
      {"straight", Gradient::Interpolation::Classic, 0.0, false, nullptr},
      {"smooth, one colour", Gradient::Interpolation::Classic, 1.0, true, nullptr},
      {"linear light", Gradient::Interpolation::Linear, 0.0, false, nullptr},
      {"linear light, smooth", Gradient::Interpolation::Linear, 0.5, false, "suavizado de degradado"},
      {"perceptual", Gradient::Interpolation::Perceptual, 0.0, false, "mezcla perceptual de degradado"},
      {"smooth mix", Gradient::Interpolation::Smooth, 0.0, false, "mezcla suave de degradado"},
      {"stripes", Gradient::Interpolation::Stripes, 0.0, false, "mezcla de degradado en franjas"},
  };
  for (const Caso& c : casos) {
    Gradient g;
    g.interpolation = c.metodo;
    g.smoothness = c.suavizado;
    g.colors = {{0, 0.5, {255, 0, 0}}, {1, 0.5, c.un_color ? platform::psd::Rgb{255, 0, 0} : platform::psd::Rgb{0, 0, 255}}};
    platform::psd::Document d;
    d.width = 4, d.height = 2;
    platform::psd::Layer l;
    l.name = "relleno";
    l.blend_key = "norm";
    l.fill = platform::psd::Fill{platform::psd::Fill::Kind::Gradient, {}, g};
    d.layers = {l};
    const auto doc = foreign_psd::importar_documento(std::move(d), {});
    ASSERT_TRUE(doc) << c.que << ": " << doc.error().mensaje();
    if (c.nombre)
      EXPECT_EQ(doc->informe.no_importados,
                (std::vector<std::pair<std::string, std::string>>{{c.nombre, "relleno"}}))
          << c.que;
    else
      EXPECT_TRUE(doc->informe.no_importados.empty()) << c.que;
  }
}

}  // namespace
