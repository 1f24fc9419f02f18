/*
 * Checks what a layer and its supporting value types hold right after construction, without a
 * canvas, encoder or pixel data. Each test builds values through the factory functions and reads
 * back fields, variant indices, parent ids or labels. The tests share no state, so they can run in
 * any order. Variant indices and enum numbers are compared as plain integers, so reordering the
 * alternatives makes these tests fail.
 */
#include <gtest/gtest.h>

#include <functional>

#include "comun.hpp"
#include "morvex_core/capa.hpp"

namespace morvex_core {
namespace {

TEST(CapaConstructores, DefaultsHashesAndOrigins) {
  const Digest h = digest(7);
  struct Caso {
    const char* nombre;
    std::function<Capa()> hacer;
    // Groups and adjustments expect the all-zero digest because their factories receive no hash;
    // the other factories must store the one they are given.
    Digest hash;
    // Position of the active alternative in the kind variant: 0 raster, 1 group, 2 adjustment, 3
    // text, 4 vector. A derived or compound layer is also kind 0; what sets it apart is its origin
    // index, 1 or 2 instead of 0.
    std::size_t clase;
    std::size_t origen;
  };
  const std::vector<Caso> casos = {
      {"raster", [&] { return Capa::raster("r", h); }, h, 0, 0},
      {"grupo", [] { return Capa::grupo("g"); }, Digest{}, 1, 0},
      {"ajuste", [] { return Capa::ajuste("a", OpLocal::Invertir{}); }, Digest{}, 2, 0},
      {"texto", [&] { return Capa::texto("t", h, ParamsTexto{"hola", 48, {}, 1, 2}); }, h, 3, 0},
      {"vector", [&] { return Capa::vector("v", h, ParamsVector{}); }, h, 4, 0},
      {"derivada",
       [&] { return Capa::derivada("d", id_de(1), TransformacionPixel::Local{OpLocal::Invertir{}}, h); }, h, 0, 1},
      {"compuesta",
       [&] {
         return Capa::compuesta("c", {id_de(1), id_de(2)}, OpCompuesta::Booleano{}, h);
       },
       h, 0, 2},
  };
  for (const auto& c : casos) {
    // The factory runs twice with equal arguments, so anything that differs between the two layers
    // was generated inside the call.
    const Capa a = c.hacer();
    const Capa b = c.hacer();
    EXPECT_EQ(a.hash, c.hash) << c.nombre;
    EXPECT_EQ(a.clase.index(), c.clase) << c.nombre;
    EXPECT_EQ(a.origen.index(), c.origen) << c.nombre;
    EXPECT_EQ(a.modo, ModoFusion::Normal) << c.nombre;
    EXPECT_EQ(a.opacidad, 1.0f) << c.nombre;
    EXPECT_FALSE(a.mascara) << c.nombre;
    EXPECT_TRUE(a.visible) << c.nombre;
    EXPECT_FALSE(a.padre) << c.nombre;
    EXPECT_FALSE(a.clipping) << c.nombre;
    // A UUID v4: version nibble 4, variant bits 10.
    EXPECT_EQ(a.id[6] >> 4, 4) << c.nombre;
    EXPECT_EQ(a.id[8] >> 6, 2) << c.nombre;
    // Same arguments: the layers differ only in their id.
    EXPECT_NE(a.id, b.id) << c.nombre;
    // Copying the id across and comparing whole layers also covers fields that have no check of
    // their own above, such as the name.
    Capa b_mismo_id = b;
    b_mismo_id.id = a.id;
    EXPECT_EQ(a, b_mismo_id) << c.nombre;
  }
}

// A derived layer starts stale although it is handed a hash, while a compound layer starts fresh.
// Code that looks for pending recomputation therefore sees a new derived layer at once, but not a
// new compound one.
TEST(CapaConstructores, DerivedBornStaleCompoundBornFresh) {
  auto d = Capa::derivada("d", id_de(1), TransformacionPixel::Local{OpLocal::Brillo{0.1f}},
                          digest(1));
  EXPECT_EQ(std::get<OrigenCapa::Derivada>(d.origen).frescura, Frescura::Stale);
  auto c = Capa::compuesta("c", {id_de(1)}, OpCompuesta::Booleano{}, digest(1));
  EXPECT_EQ(std::get<OrigenCapa::Compuesta>(c.origen).frescura, Frescura::Fresca);
}

TEST(CapaMadres, ByOrigin) {
  EXPECT_TRUE(Capa::raster("r", digest(0)).madres().empty());
  EXPECT_EQ(Capa::derivada("d", id_de(3), TransformacionPixel::Local{OpLocal::Invertir{}}, digest(0)).madres(),
            std::vector<Id>{id_de(3)});
  // The parent list must come back exactly as given, {2, 1, 2}: neither sorted nor stripped of the
  // repeat. Operand order matters to an operation such as a difference.
  const std::vector<Id> con_repetida = {id_de(2), id_de(1), id_de(2)};
  EXPECT_EQ(Capa::compuesta("c", con_repetida, OpCompuesta::Booleano{}, digest(0)).madres(),
            con_repetida);
}

TEST(Etiquetas, LocalAiFilterAndBoolean) {
  // Expected labels are spelled as UTF-8 bytes. A hex escape runs on until the first character
  // that is not a hex digit, so it ends at the n or o that follows here; a letter from a to f in
  // that place would be swallowed into the escape. An AI label uses the first field alone:
  // "nitido" with "cielo" and {1, 2} gives "ia:nitido".
  const std::vector<std::pair<TransformacionPixel, std::string>> casos = {
      {TransformacionPixel::Local{OpLocal::Invertir{}}, "invertir"},
      {TransformacionPixel::Local{OpLocal::Brillo{1}}, "brillo"},
      {TransformacionPixel::Local{OpLocal::Contraste{1}}, "contraste"},
      {TransformacionPixel::Local{OpLocal::Niveles{0, 1, 1}}, "niveles"},
      {TransformacionPixel::Local{OpLocal::Blur{1}}, "blur"},
      {TransformacionPixel::Local{OpLocal::Opacidad{1}}, "opacidad"},
      {TransformacionPixel::Local{OpLocal::Saturacion{1}}, "saturaci\xC3\xB3n"},
      {TransformacionPixel::Local{OpLocal::Tonalidad{1}}, "tonalidad"},
      {TransformacionPixel::Local{OpLocal::EspejarH{}}, "espejar \xE2\x86\x94"},
      {TransformacionPixel::Local{OpLocal::EspejarV{}}, "espejar \xE2\x86\x95"},
      {TransformacionPixel::Local{OpLocal::curvas_identidad()}, "curvas"},
      {TransformacionPixel::Ia{"nitido", "cielo", {1, 2}}, "ia:nitido"},
      {TransformacionPixel::IaAtestada{"m-2", std::nullopt, {}, {}}, "ia:m-2"},
      {TransformacionPixel::Filtro{filtro::Filtro{}}, "filtro vac\xC3\xADo"},
  };
  for (const auto& [t, esperada] : casos) EXPECT_EQ(t.etiqueta(), esperada);

  EXPECT_EQ(OpCompuesta(OpCompuesta::Booleano{OpBooleano::Union}).etiqueta(),
            "booleano \xE2\x88\xAA");
  EXPECT_EQ(OpCompuesta(OpCompuesta::Booleano{OpBooleano::Interseccion}).etiqueta(),
            "booleano \xE2\x88\xA9");
  EXPECT_EQ(OpCompuesta(OpCompuesta::Booleano{OpBooleano::Diferencia}).etiqueta(),
            "booleano \xE2\x88\x92");
}

TEST(OpLocal, IdentityCurve) {
  // The curve stays in a named variable because the next line keeps a reference into it, which
  // would dangle if it came from a temporary.
  auto c = OpLocal::curvas_identidad();
  const auto& p = std::get<OpLocal::Curvas>(c).puntos;
  // Stops the test here on a wrong size, so the indexing below cannot run past the end.
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0], (PuntoCurva{0, 0}));
  EXPECT_EQ(p[1], (PuntoCurva{1, 1}));
}

TEST(ModoFusion, CaseOrderAndDebugNames) {
  // These numbers reach the encoded bytes: the codec writes the mode as one byte, 1a (26) for
  // Disolver, and rejects 27. Inserting a mode in the middle would change the meaning of canvases
  // already encoded.
  EXPECT_EQ(static_cast<int>(ModoFusion::Aclarar), 4);
  EXPECT_EQ(static_cast<int>(ModoFusion::Oscurecer), 5);
  EXPECT_EQ(static_cast<int>(ModoFusion::Disolver), 26);
  EXPECT_EQ(nombre_depuracion(ModoFusion::Normal), "Normal");
  EXPECT_EQ(nombre_depuracion(ModoFusion::Aclarar), "Aclarar");
  EXPECT_EQ(nombre_depuracion(ModoFusion::SubExpQuemado), "SubExpQuemado");
  EXPECT_EQ(nombre_depuracion(ModoFusion::Disolver), "Disolver");
}

}  // namespace
}  // namespace morvex_core
