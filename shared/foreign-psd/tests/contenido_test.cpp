// What the import draws for records that describe their picture rather than store it: vector
// masks beside a rendered user mask, fills it cannot draw, mask density.
#include <gtest/gtest.h>

#include "ayuda.hpp"
#include "contenido.hpp"
#include "importar_interno.hpp"

namespace {

using namespace prueba;

platform::psd::Layer capa_vacia(std::string nombre) {
  platform::psd::Layer l;
  l.name = std::move(nombre);
  l.blend_key = "norm";
  l.rect = {0, 0, 2, 4};
  for (std::int16_t id : {-1, 0, 1, 2}) l.channels.push_back({id, {}});  // saved without pixels
  return l;
}

platform::psd::VectorMask mitad_izquierda() {
  platform::psd::VectorMask m;
  platform::psd::Subpath s;
  for (auto [x, y] : {std::pair{0.0, 0.0}, {2.0, 0.0}, {2.0, 2.0}, {0.0, 2.0}}) s.knots.push_back({{x, y}, {x, y}, {x, y}});
  m.subpaths.push_back(s);
  return m;
}

TEST(Contenido, RellenosYMascarasVectoriales) {
  platform::psd::Document d;
  d.width = 4, d.height = 2;
  auto solido = capa_vacia("sólido");
  solido.fill = platform::psd::Fill{platform::psd::Fill::Kind::Solid, {255, 0, 0}, {}};
  solido.vector_mask = mitad_izquierda();
  // The user mask the writer rendered from the vector mask is not applied a second time.
  solido.mask = platform::psd::Mask{};
  solido.mask->rect = {0, 0, 2, 4};
  solido.mask->plane = Bytes(8, 128);
  solido.mask->from_render = true;
  auto motivo = capa_vacia("motivo");
  motivo.fill = platform::psd::Fill{platform::psd::Fill::Kind::Pattern, {}, {}};
  auto apagada = capa_vacia("apagada");
  apagada.fill = solido.fill;
  apagada.vector_mask = mitad_izquierda();
  apagada.vector_mask->disabled = true;
  apagada.vector_mask->inverted = true;
  d.layers = {solido, motivo, apagada};

  const auto doc = foreign_psd::importar_documento(std::move(d), {});
  ASSERT_TRUE(doc) << doc.error().mensaje();
  const auto& capas = doc->lienzo.capas;
  ASSERT_EQ(capas.size(), 3u);
  EXPECT_EQ(doc->buffers.at(capas[0].hash), (Bytes{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                                    255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255}));
  EXPECT_EQ(doc->buffers.at(capas[0].mascara.value()), (Bytes{255, 255, 0, 0, 255, 255, 0, 0}));
  EXPECT_EQ(doc->buffers.at(capas[1].hash), Bytes(32, 0));  // a pattern is not drawn
  EXPECT_FALSE(capas[2].mascara);                            // switched off
  EXPECT_EQ(doc->informe.no_importados,
            (std::vector<std::pair<std::string, std::string>>{{"relleno", "motivo"}}));
}

TEST(Contenido, DensidadYPluma) {
  Bytes plano = {0, 255, 100, 0};
  foreign_psd::contenido::densidad_y_pluma(plano, 4, 1, 128, 0);
  EXPECT_EQ(plano, (Bytes{127, 255, 177, 127}));  // 255 − 128 · (255 − v) / 255
  // A feather keeps a flat mask flat and spreads an edge symmetrically.
  Bytes plana(9, 200), borde = {0, 0, 0, 0, 255, 255, 255, 255};
  foreign_psd::contenido::densidad_y_pluma(plana, 3, 3, 255, 2);
  EXPECT_EQ(plana, Bytes(9, 200));
  foreign_psd::contenido::densidad_y_pluma(borde, 8, 1, 255, 1);
  EXPECT_LT(borde[2], 30);
  EXPECT_GT(borde[3], 60);
  EXPECT_EQ(int{borde[3]} + borde[4], 255);
}

// Shapes combine as Photoshop combines them: the first on an empty canvas, then each with
// what came before.
TEST(Contenido, OperacionesDeFormas) {
  auto cuadro = [](double x0, double x1, std::int16_t op) {
    platform::psd::Subpath s;
    s.operation = op;
    s.knots.resize(4);
    s.knots[0].anchor = s.knots[0].before = s.knots[0].after = {x0, 0};
    s.knots[1].anchor = s.knots[1].before = s.knots[1].after = {x1, 0};
    s.knots[2].anchor = s.knots[2].before = s.knots[2].after = {x1, 1};
    s.knots[3].anchor = s.knots[3].before = s.knots[3].after = {x0, 1};
    return s;
  };
  struct Caso {
    const char* que;
    std::vector<platform::psd::Subpath> subpaths;
    Bytes esperado;
  };
  const std::vector<Caso> casos = {
      {"unión", {cuadro(0, 2, 1), cuadro(1, 3, 1)}, {255, 255, 255, 0}},
      {"resta", {cuadro(0, 3, 1), cuadro(1, 2, 2)}, {255, 0, 255, 0}},
      {"intersección", {cuadro(0, 3, 1), cuadro(1, 4, 3)}, {0, 255, 255, 0}},
      {"exclusión", {cuadro(0, 2, 1), cuadro(1, 3, 0)}, {255, 0, 255, 0}},
      {"resta primero: del lienzo lleno", {cuadro(1, 2, 2)}, {255, 0, 255, 255}},
      {"unida a la anterior", {cuadro(0, 1, 1), cuadro(2, 3, -1)}, {255, 0, 255, 0}},
      {"media columna", {cuadro(0, 1.5, 1)}, {255, 128, 0, 0}},
  };
  for (const Caso& c : casos) {
    platform::psd::VectorMask m;
    m.subpaths = c.subpaths;
    const auto plano = foreign_psd::contenido::rasterizar_mascara(m, 4, 1);
    ASSERT_TRUE(plano) << c.que;
    EXPECT_EQ(*plano, c.esperado) << c.que;
  }
}

}  // namespace
