// What the import draws for records that describe their picture rather than store it: vector
// masks beside a rendered user mask, fills it cannot draw, mask density.
#include <gtest/gtest.h>

#include <algorithm>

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

// The pixels a writer stores for a fill layer are drawn through its outline already; a pixel
// layer's vector mask acts on its pixels.
TEST(Contenido, ConPixelesLaMascaraVectorialEsDeLasCapasDePixeles) {
  platform::psd::Document d;
  d.width = 4, d.height = 2;
  platform::psd::Layer pixeles = capa_plana("p", 2, 4, 1, 2, 3);
  pixeles.vector_mask = mitad_izquierda();
  platform::psd::Layer relleno = pixeles;
  relleno.fill = platform::psd::Fill{platform::psd::Fill::Kind::Solid, {1, 2, 3}, {}};
  d.layers = {pixeles, relleno};
  const auto doc = foreign_psd::importar_documento(std::move(d), {});
  ASSERT_TRUE(doc) << doc.error().mensaje();
  ASSERT_TRUE(doc->lienzo.capas[0].mascara);
  EXPECT_FALSE(doc->lienzo.capas[1].mascara);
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

namespace {

// Every byte of every block that describes a picture, set to each of a few values: the file
// opens or is refused with a reason, and what opens holds together.
TEST(Contenido, BloquesAlterados) {
  for (const char* nombre : {"pt_vectorial.psd", "pt_superposiciones.psd", "pt_sombra_amplia.psd", "pt_formas.psd",
                             "pt_efectos_antiguos.psd"}) {
    const Bytes original = fixture(nombre);
    ASSERT_FALSE(original.empty());
    std::vector<std::pair<std::size_t, std::size_t>> bloques;
    for (std::string_view clave : {"vmsk", "vsms", "SoCo", "GdFl", "lfx2", "lrFX", "vstk"}) {
      const std::string firma = "8BIM" + std::string(clave);
      for (auto it = original.begin(); (it = std::search(it, original.end(), firma.begin(), firma.end())) != original.end(); ++it) {
        const std::size_t at = static_cast<std::size_t>(it - original.begin());
        bloques.emplace_back(at + 8, std::min<std::size_t>(original.size(), at + 12 + be32_en(original, at + 8)));
      }
    }
    ASSERT_FALSE(bloques.empty()) << nombre;
    platform::psd::Limits limites;
    limites.max_bytes = std::uint64_t{64} << 20;
    std::size_t abiertos = 0, probados = 0;
    for (const auto& [desde, hasta] : bloques)
      for (std::size_t i = desde; i < hasta; ++i)
        for (std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}, static_cast<std::uint8_t>(original[i] ^ 0x41)}) {
          Bytes b = original;
          if (b[i] == v) continue;
          b[i] = v;
          ++probados;
          const auto doc = foreign_psd::importar_psd(b, limites);
          if (!doc) {
            EXPECT_FALSE(doc.error().mensaje().empty());
            continue;
          }
          ++abiertos;
          const std::uint64_t bytes = std::uint64_t{doc->lienzo.ancho} * doc->lienzo.alto * 4;
          for (const auto& c : doc->lienzo.capas) {
            ASSERT_EQ(doc->buffers.at(c.hash).size(), bytes) << nombre << " @" << i;
            if (c.mascara) {
              ASSERT_EQ(doc->buffers.at(*c.mascara).size(), bytes / 4);
            }
            ASSERT_TRUE(c.opacidad >= 0.0f && c.opacidad <= 1.0f);
          }
        }
    EXPECT_GT(abiertos, probados / 2) << nombre;  // a block that does not read is left out, not the file
  }
}

}  // namespace
