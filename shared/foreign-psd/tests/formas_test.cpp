// Shape layers that store their pixels, masks with a user and a vector mask, descriptor colours
// of 32-bit documents and artboards, against pictures that are not ours
// (tests/data/pt_formas_mascaras.py); the vector mask drawn over its box, a band at a time, as
// over the whole canvas; the feather's box blurs against the Gaussian; what is named.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "ayuda.hpp"
#include "contenido.hpp"
#include "importar_interno.hpp"
#include "morvex_render/componer.hpp"
#include "platform/geometry.hpp"
#include "platform/pixmap.hpp"

namespace {

using namespace prueba;

platform::psd::Subpath poligono(std::vector<std::pair<double, double>> puntos, std::int16_t op, bool curvas = false) {
  platform::psd::Subpath s;
  s.operation = op;
  for (std::size_t i = 0; i < puntos.size(); ++i) {
    const auto [x, y] = puntos[i];
    platform::psd::Knot k{{x, y}, {x, y}, {x, y}};
    if (curvas) k.before = {x - 3.3, y + 1.7}, k.after = {x + 3.3, y - 1.7};
    s.knots.push_back(k);
  }
  return s;
}

struct CasoReferencia {
  const char* archivo;
  const char* que;
  // What the report names, when the file holds something the picture does not show (a hidden
  // layer's knockout): the rest must still be the reference's.
  std::vector<std::pair<std::string, std::string>> avisos = {};
};

class ComoLaReferencia : public ::testing::TestWithParam<CasoReferencia> {};

// Every fixture opens without a notice (but what it names on purpose), so its picture must be
// the reference's.
TEST_P(ComoLaReferencia, SinAvisoDibujaLaReferencia) {
  const CasoReferencia& c = GetParam();
  const Bytes bytes = fixture(std::string(c.archivo) + ".psd");
  const Bytes referencia = fixture(std::string(c.archivo) + ".ref");
  ASSERT_FALSE(bytes.empty());
  for (const bool bandas : {false, true}) {
    auto doc = bandas ? foreign_psd::importar_psd_por_bandas(bytes) : foreign_psd::importar_psd(bytes);
    ASSERT_TRUE(doc) << doc.error().mensaje();
    EXPECT_EQ(doc->informe.no_importados, c.avisos) << c.que;
    EXPECT_TRUE(doc->informe.reemplazados_normal.empty()) << c.que;
    if (bandas) continue;  // the same canvas; composed once
    const auto img = morvex_render::componer(doc->lienzo, foreign_psd::VistaBuffers(doc->buffers));
    ASSERT_TRUE(img) << img.error().mensaje();
    ASSERT_EQ(referencia.size(), std::size_t{img->width} * img->height * 3);
    // For a look at the picture: MORVEX_VOLCAR=dir writes our composite there as raw RGBA.
    if (const char* dir = std::getenv("MORVEX_VOLCAR")) {
      std::ofstream f(fs::path(dir) / (std::string(c.archivo) + ".rgba"), std::ios::binary);
      f.write(reinterpret_cast<const char*>(img->pixels.data()), static_cast<std::streamsize>(img->pixels.size()));
    }
    const Diferencia d = medir(img->pixels, referencia, 3);
    std::printf("%s: media %.3f, máxima %d, %.1f %% sobre 8\n", c.archivo, d.media, d.maxima, 100 * d.fuera);
    EXPECT_LE(d.media, 1.0) << c.que << " (máxima " << d.maxima << ")";
    EXPECT_LE(d.fuera, 0.01) << c.que;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formas, ComoLaReferencia,
    ::testing::Values(CasoReferencia{"pt_formas_pixeles", "formas con píxeles guardados, trazo exterior"},
                      CasoReferencia{"pt_mascara_real", "máscara de usuario y vectorial, con sus densidades"},
                      CasoReferencia{"pt_forma_32", "color de un descriptor en un documento de 32 bits"},
                      CasoReferencia{"pt_mesa", "mesa de trabajo con fondo, opacidad de relleno y recorte"},
                      CasoReferencia{"pt_grupos_vectoriales", "máscaras vectoriales de grupos, aparte y disuelto",
                                     {{"vaciado", "vaciada"}}}),
    [](const auto& info) { return std::string(info.param.archivo); });

// What the canvas does not draw as the file's picture is named: knockout, and a blend key the
// editor has no mode for (drawn as Normal).
TEST(Formas, VaciadoYModosDesconocidosSeNombran) {
  platform::psd::Document d;
  d.width = 2, d.height = 2;
  auto vaciada = capa_plana("vaciada", 2, 2, 10, 20, 30);
  vaciada.knockout = true;
  auto rara = capa_plana("rara", 2, 2, 40, 50, 60);
  rara.blend_key = "zzzz";
  d.layers = {vaciada, rara};
  const auto doc = foreign_psd::importar_documento(std::move(d), {});
  ASSERT_TRUE(doc) << doc.error().mensaje();
  EXPECT_EQ(doc->informe.no_importados, (std::vector<std::pair<std::string, std::string>>{
                                            {"vaciado", "vaciada"}, {"modo de fusión", "zzzz"}}));
  EXPECT_EQ(doc->informe.reemplazados_normal, (std::vector<std::pair<std::string, std::string>>{{"rara", "zzzz"}}));
  EXPECT_EQ(doc->lienzo.capas[1].modo, ModoFusion::Normal);
}

// A shape saved without pixels whose dashes are drawn solid, whose stroke its outline does not
// draw, or whose content does not read, is named.
TEST(Formas, FormasSinPixelesQueNoSeDibujanEnteras) {
  platform::psd::Document d;
  d.width = 4, d.height = 2;
  auto vacia = [](std::string nombre) {
    platform::psd::Layer l;
    l.name = std::move(nombre);
    l.blend_key = "norm";
    l.rect = {0, 0, 2, 4};
    for (std::int16_t id : {-1, 0, 1, 2}) l.channels.push_back({id, {}});
    l.shape_content = true;
    return l;
  };
  platform::psd::VectorMask caja;
  caja.subpaths.push_back(poligono({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 1));
  platform::psd::ShapeStroke trazo;
  trazo.stroke_enabled = true;
  trazo.width = 1;
  auto discontinua = vacia("discontinua");
  discontinua.fill = platform::psd::Fill{platform::psd::Fill::Kind::Solid, {10, 20, 30}, {}};
  discontinua.vector_mask = caja;
  discontinua.shape_stroke = trazo;
  discontinua.shape_stroke->dashed = true;
  auto invertida = discontinua;
  invertida.name = "invertida";
  invertida.shape_stroke->dashed = false;
  invertida.vector_mask->inverted = true;
  auto ilegible = vacia("ilegible");
  ilegible.vector_mask = caja;
  auto plana = vacia("plana");  // filled only: drawn whole, nothing to name
  plana.fill = discontinua.fill;
  plana.vector_mask = caja;
  d.layers = {discontinua, invertida, ilegible, plana};
  const auto doc = foreign_psd::importar_documento(std::move(d), {});
  ASSERT_TRUE(doc) << doc.error().mensaje();
  EXPECT_EQ(doc->informe.no_importados,
            (std::vector<std::pair<std::string, std::string>>{{"trazo discontinuo", "discontinua"},
                                                              {"trazo de forma", "invertida"},
                                                              {"relleno", "contenido ilegible"}}));
}

// A merged image that does not decode is left out with a notice where layers draw the picture,
// by both imports.
TEST(Formas, ImagenCompuestaIlegibleConCapasEsUnAviso) {
  for (const bool rle : {false, true}) {
    Bytes f = psd_mano(4, 4, {capa_mano("capa", "norm", 4)});
    be16(f, rle ? 1 : 0);  // the merged image after the layer section
    if (rle) {
      for (int i = 0; i < 12; ++i) be16(f, 200);  // rows longer than the file
    } else {
      f.insert(f.end(), 10, 0x80);  // 10 bytes of the 48 the three raw planes need
    }
    for (const bool bandas : {false, true}) {
      const auto doc = bandas ? foreign_psd::importar_psd_por_bandas(f) : foreign_psd::importar_psd(f);
      ASSERT_TRUE(doc) << doc.error().mensaje();
      EXPECT_EQ(doc->lienzo.capas.size(), 1u);
      EXPECT_EQ(doc->informe.no_importados,
                (std::vector<std::pair<std::string, std::string>>{{"imagen compuesta", ""}}))
          << (rle ? "rle" : "crudo") << (bandas ? ", por bandas" : "");
    }
  }
}

// ---- the vector mask over its box, by bands -------------------------------------------------

// How the mask was drawn before: each shape over the whole canvas, combined over the whole
// canvas. The drawing by box and bands must give its bytes.
Bytes mascara_de_lienzo(const platform::psd::VectorMask& m, std::uint32_t ancho, std::uint32_t alto) {
  const std::uint64_t n = std::uint64_t{ancho} * alto;
  std::vector<float> mascara(n, m.starts_full && m.subpaths.empty() ? 1.0f : 0.0f);
  std::vector<std::vector<const platform::psd::Subpath*>> formas;
  for (const auto& s : m.subpaths) {
    if (s.operation == -1 && !formas.empty()) formas.back().push_back(&s);
    else formas.push_back({&s});
  }
  bool primera = true;
  for (const auto& forma : formas) {
    auto pm = platform::pixmap::Pixmap::try_create(ancho, alto);
    EXPECT_TRUE(pm);
    platform::geometry::BezPath camino;
    for (const auto* s : forma) {
      if (s->knots.size() < 2) continue;
      auto pt = [](const platform::psd::PathPoint& q) { return platform::geometry::Point{q.x, q.y}; };
      camino.move_to(pt(s->knots[0].anchor));
      const std::size_t k = s->knots.size();
      for (std::size_t i = 1; i < k + (s->closed ? 1 : 0); ++i)
        camino.curve_to(pt(s->knots[i - 1].after), pt(s->knots[i % k].before), pt(s->knots[i % k].anchor));
      if (s->closed) camino.close_path();
    }
    pm->fill_path(camino, platform::pixmap::Color{1, 1, 1, 1}, platform::pixmap::FillRule::NonZero);
    const auto px = pm->data();
    const std::int16_t op = forma.front()->operation;
    if (primera && (op == 2 || op == 3))
      for (float& v : mascara) v = 1.0f - v;
    for (std::uint64_t i = 0; i < n; ++i) {
      const float p = static_cast<float>(px[i * 4 + 3]) / 255.0f;
      float& v = mascara[i];
      switch (op) {
        case 0: v = v + p - 2 * v * p; break;
        case 2: v = std::max(0.0f, v - p); break;
        case 3: v = v * p; break;
        default: v = v + p - v * p; break;
      }
    }
    primera = false;
  }
  Bytes out(n);
  for (std::uint64_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(std::round(std::clamp(mascara[i], 0.0f, 1.0f) * 255.0f));
  return out;
}


TEST(Formas, MascaraPorCajaYBandasComoPorLienzo) {
  std::mt19937 azar(7);
  std::uniform_real_distribution<double> x(-8.0, 72.0), y(-6.0, 50.0);
  auto al_azar = [&](int puntos, std::int16_t op, bool curvas) {
    std::vector<std::pair<double, double>> p;
    for (int i = 0; i < puntos; ++i) p.emplace_back(x(azar), y(azar));
    return poligono(p, op, curvas);
  };
  struct Caso {
    const char* que;
    std::vector<platform::psd::Subpath> subpaths;
    bool lleno = false;
  };
  std::vector<Caso> casos = {
      {"una forma", {poligono({{3.2, 4.5}, {40.7, 6.1}, {22.3, 38.9}}, 1)}},
      {"unión y resta", {al_azar(5, 1, true), al_azar(4, 2, false), al_azar(3, 1, true)}},
      {"intersección lejos de la primera", {poligono({{2, 2}, {20, 2}, {20, 20}}, 1), poligono({{40, 30}, {60, 30}, {50, 45}}, 3)}},
      {"resta primero", {al_azar(4, 2, true)}},
      {"intersección primero", {al_azar(6, 3, true), al_azar(4, 0, false)}},
      {"exclusión y subtrayectos unidos", {al_azar(4, 1, false), al_azar(3, -1, true), al_azar(5, 0, true)}},
      {"fuera del lienzo", {poligono({{-30, -30}, {-10, -30}, {-20, -5}}, 1), al_azar(3, 1, false)}},
      {"vacía, lleno al empezar", {}, true},
      {"un ancla sola y abierta", {poligono({{5, 5}}, 1), al_azar(4, 1, false)}},
  };
  casos[5].subpaths[1].closed = false;
  // Many shapes at random, every operation, lines and curves, some open.
  std::uniform_int_distribution<int> op(-1, 3), puntos(2, 7);
  for (int k = 0; k < 12; ++k) {
    Caso c{"al azar", {}};
    for (int i = 0; i < 9; ++i) {
      c.subpaths.push_back(al_azar(puntos(azar), static_cast<std::int16_t>(op(azar)), (i + k) % 2 == 0));
      c.subpaths.back().closed = (i + k) % 3 != 0;
    }
    casos.push_back(std::move(c));
  }
  for (const Caso& c : casos) {
    platform::psd::VectorMask m;
    m.subpaths = c.subpaths;
    m.starts_full = c.lleno;
    const Bytes lienzo = mascara_de_lienzo(m, 64, 44);
    for (const std::uint64_t banda : {std::uint64_t{64}, std::uint64_t{64 * 5}, foreign_psd::contenido::kPixelesBanda}) {
      const auto plano = foreign_psd::contenido::rasterizar_mascara(m, 64, 44, banda);
      ASSERT_TRUE(plano) << c.que;
      EXPECT_EQ(*plano, lienzo) << c.que << ", banda de " << banda;
      // A few rows at a time, as an import by bands stores it.
      const foreign_psd::contenido::MascaraPorFilas por_filas(m, 64, 44, banda);
      for (const std::uint32_t filas : {1u, 7u, 30u}) {
        Bytes trozos(lienzo.size());
        for (std::uint32_t y = 0; y < 44; y += filas) {
          const std::uint32_t n = std::min(filas, 44 - y);
          ASSERT_TRUE(por_filas.filas(y, std::span(trozos).subspan(std::size_t{y} * 64, std::size_t{n} * 64)));
        }
        EXPECT_EQ(trozos, lienzo) << c.que << ", banda de " << banda << ", de " << filas << " filas";
      }
    }
  }
}

// Scan-converting a vector mask is weighed before anything is drawn, and past the bound the
// file is refused at once with the figure.
TEST(Formas, MascaraVectorialDemasiadoCaraSeRechaza) {
  platform::psd::Document d;
  d.width = 4, d.height = 4096;
  auto capa = capa_plana("zigzag", 4096, 4, 1, 2, 3);
  platform::psd::VectorMask m;
  std::vector<std::pair<double, double>> p;
  for (int i = 0; i < 6000; ++i) p.emplace_back(i % 2 ? 4.0 : 0.0, i % 2 ? 4096.0 : 0.0);
  m.subpaths.push_back(poligono(p, 1));
  capa.vector_mask = m;
  d.layers = {capa};
  const auto doc = foreign_psd::importar_documento(std::move(d), {});
  ASSERT_FALSE(doc);
  const std::string texto = doc.error().mensaje();
  EXPECT_NE(texto.find("las máscaras vectoriales suman al menos "), std::string::npos) << texto;
  EXPECT_NE(texto.find("y pasan de " + std::to_string(platform::pixmap::kMaxScanCostPerDocument)), std::string::npos) << texto;
  // The same outline on a shape layer whose pixels carry it is never drawn, so not weighed.
  platform::psd::Document forma;
  forma.width = 4, forma.height = 4096;
  auto f = capa_plana("forma", 4096, 4, 1, 2, 3);
  f.vector_mask = m;
  f.shape_content = true;
  forma.layers = {f};
  EXPECT_TRUE(foreign_psd::importar_documento(std::move(forma), {}));
}

// ---- the feather -----------------------------------------------------------------------------

// The exact Gaussian (the feather's blur below kSigmaCajas), the reference of the boxes.
Bytes gauss(const Bytes& plano, std::uint32_t w, std::uint32_t h, double sigma) {
  const int radio = std::max(1, static_cast<int>(std::ceil(sigma * 3)));
  std::vector<double> nucleo(static_cast<std::size_t>(2 * radio + 1));
  double suma = 0;
  for (int k = -radio; k <= radio; ++k) suma += nucleo[static_cast<std::size_t>(k + radio)] = std::exp(-0.5 * k * k / (sigma * sigma));
  for (double& v : nucleo) v /= suma;
  std::vector<double> a(plano.begin(), plano.end()), b(a.size());
  auto pasada = [&](const std::vector<double>& de, std::vector<double>& a_, std::uint32_t largo, std::uint32_t lineas,
                    std::uint64_t paso, std::uint64_t salto) {
    for (std::uint32_t l = 0; l < lineas; ++l)
      for (std::uint32_t i = 0; i < largo; ++i) {
        double v = 0;
        for (int k = -radio; k <= radio; ++k)
          v += nucleo[static_cast<std::size_t>(k + radio)] *
               de[l * salto + static_cast<std::uint64_t>(std::clamp<std::int64_t>(std::int64_t{i} + k, 0, largo - 1)) * paso];
        a_[l * salto + i * paso] = v;
      }
  };
  pasada(a, b, w, h, 1, w);
  pasada(b, a, h, w, w, 1);
  Bytes out(plano.size());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(std::lround(std::clamp(a[i], 0.0, 255.0)));
  return out;
}

TEST(Formas, PlumaDeCajasCercaDeLaGaussiana) {
  const std::uint32_t w = 120, h = 90;
  Bytes plano(std::size_t{w} * h, 0);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t v = (x > 20 && x < 70 && y > 15 && y < 60) ? 255 : 0;  // a box, edges and corners
      if (x > 90 && (x + y) % 7 == 0) v = 255;                              // thin lines
      plano[std::size_t{y} * w + x] = v;
    }
  for (const double sigma : {4.0, 6.5, 15.0, 40.0, 300.0}) {
    Bytes cajas = plano;
    foreign_psd::contenido::densidad_y_pluma(cajas, w, h, 255, sigma);
    const Bytes ref = gauss(plano, w, h, sigma);
    int peor = 0;
    double suma = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      const int dv = std::abs(int{cajas[i]} - int{ref[i]});
      peor = std::max(peor, dv);
      suma += dv;
    }
    std::printf("pluma %.1f: media %.3f, máxima %d\n", sigma, suma / static_cast<double>(ref.size()), peor);
    EXPECT_LE(peor, 5) << sigma;
    EXPECT_LE(suma / static_cast<double>(ref.size()), 1.5) << sigma;
  }
  // Below the boxes' deviation the blur is the exact Gaussian.
  Bytes fino = plano;
  foreign_psd::contenido::densidad_y_pluma(fino, w, h, 255, 3.9);
  const Bytes ref = gauss(plano, w, h, 3.9);
  int peor = 0;
  for (std::size_t i = 0; i < ref.size(); ++i) peor = std::max(peor, std::abs(int{fino[i]} - int{ref[i]}));
  EXPECT_LE(peor, 1);
}

}  // namespace
