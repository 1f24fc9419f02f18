/*
 * Applies editing commands to small canvases and checks the resulting layers, the error text, and
 * that a refused command changes nothing. A command is a plain payload that names layers by id,
 * and applying it edits the canvas in place or returns an error. The list runs from bottom to top,
 * while group membership is a parent id held by each child, so order and nesting are checked
 * separately. The last test uses single deletions as the reference for the batch deletion.
 */
#include <gtest/gtest.h>

#include "atajos.hpp"
#include "comun.hpp"

#include "morvex_core/comandos.hpp"
#include "platform/sys.hpp"

using namespace morvex_core;
using C = Carga;

namespace {
// Id and pixel hash both come from one number, so a layer can be named by that number throughout
// the tests.
Capa capa(std::uint8_t b, std::optional<Id> padre = {}) {
  Capa c = Capa::raster("c" + std::to_string(b), h(b));
  c.id = id(b);
  c.padre = padre;
  return c;
}
// 1, a group 2 holding 3 and 4, inside group 5 on top; 6 is an adjustment layer.
Lienzo base() {
  Lienzo l;
  l.ancho = 10;
  l.alto = 10;
  Capa g5 = Capa::grupo("g5");
  g5.id = id(5);
  Capa g2 = Capa::grupo("g2");
  g2.id = id(2);
  g2.padre = id(5);
  Capa aj = Capa::ajuste("aj", OpLocal::Brillo{0.1f});
  aj.id = id(6);
  l.capas = {capa(1), g5, g2, capa(3, id(2)), capa(4, id(2)), aj};
  return l;
}
// Reads only the first byte of each id, which is enough because the helper ids differ there.
std::vector<std::uint8_t> orden(const Lienzo& l) {
  std::vector<std::uint8_t> v;
  for (const auto& c : l.capas) v.push_back(c.id[0]);
  return v;
}
}  // namespace

TEST(Comandos, FailuresLeaveTheCanvasUnchanged) {
  struct Caso {
    const char* nombre;
    Carga carga;
    std::string mensaje;
  };
  const Id nadie = id(0x99);
  const std::string tn = platform::sys::uuid_text(nadie);
  // A command that names one missing layer fails with that layer's id in the text. Grouping fails
  // only when none of the requested layers exists, and adjusting also fails when the layer exists
  // but is of another kind.
  const Caso casos[] = {
      {"delete unknown", C::EliminarCapa{nadie}, "la capa " + tn + " no existe"},
      {"move unknown", C::MoverCapa{nadie, true}, "la capa " + tn + " no existe"},
      {"rename unknown", C::Renombrar{nadie, "x"}, "la capa " + tn + " no existe"},
      {"group nothing", C::Agrupar{{nadie}, "g", id(0x77)}, "agrupar no encontró ninguna de las capas pedidas"},
      {"duplicate unknown", C::Duplicar{nadie, id(0x78)}, "la capa " + tn + " no existe"},
      {"adjust a raster layer", C::Ajustar{id(1), OpLocal{OpLocal::Invertir{}}},
       "la capa " + platform::sys::uuid_text(id(1)) + " no es de ajuste"},
      {"mask unknown", C::PonerMascara{nadie, h(3)}, "la capa " + tn + " no existe"},
      {"origin unknown", C::CambiarOrigen{nadie, OrigenCapa{OrigenCapa::Propia{}}}, "la capa " + tn + " no existe"},
  };
  for (const auto& c : casos) {
    Lienzo l = base();
    // A layer whose parent names the unknown id must keep it after a failed delete.
    l.capas[0].padre = nadie;
    // Taken after the parent was changed, so the comparison also notices a failed delete that
    // still rewrote parent links.
    const Lienzo antes = l;
    auto r = comando::aplicar(l, c.carga);
    ASSERT_FALSE(r.has_value()) << c.nombre;
    EXPECT_EQ(r.error().mensaje(), c.mensaje) << c.nombre;
    EXPECT_EQ(l, antes) << c.nombre;
  }
}

TEST(Comandos, Effects) {
  Lienzo l = base();
  // Opacity is clamped to the range 0 to 1 rather than refused: 1.7 becomes 1 and −0.2 becomes 0.
  ASSERT_TRUE(comando::aplicar(l, C::Opacidad{id(1), 1.7f}));
  EXPECT_EQ(l.capa(id(1))->opacidad, 1.0f);
  ASSERT_TRUE(comando::aplicar(l, C::Opacidad{id(1), -0.2f}));
  EXPECT_EQ(l.capa(id(1))->opacidad, 0.0f);

  // Moving past either end succeeds and does nothing, so callers need not check the position
  // first.
  ASSERT_TRUE(comando::aplicar(l, C::MoverCapa{id(6), true}));  // already on top
  EXPECT_EQ(orden(l), (std::vector<std::uint8_t>{1, 5, 2, 3, 4, 6}));
  ASSERT_TRUE(comando::aplicar(l, C::MoverCapa{id(1), false}));  // already at the bottom
  // One step up swaps neighbours in the list: 3 passes 4, and the order 1 5 2 3 4 6 becomes 1 5 2
  // 4 3 6.
  ASSERT_TRUE(comando::aplicar(l, C::MoverCapa{id(3), true}));
  EXPECT_EQ(orden(l), (std::vector<std::uint8_t>{1, 5, 2, 4, 3, 6}));

  ASSERT_TRUE(comando::aplicar(l, C::QuitarMascara{id(1)}));  // had none
  ASSERT_TRUE(comando::aplicar(l, C::PonerMascara{id(1), h(9)}));
  EXPECT_EQ(l.capa(id(1))->mascara, h(9));
  ASSERT_TRUE(comando::aplicar(l, C::Ajustar{id(6), OpLocal{OpLocal::Invertir{}}}));
  EXPECT_EQ(std::get<ClaseCapa::Ajuste>(l.capa(id(6))->clase).op, OpLocal{OpLocal::Invertir{}});

  // An index beyond the end means the top: 100 is accepted with six layers present.
  ASSERT_TRUE(comando::aplicar(l, C::InsertarCapa{capa(7), 100}));
  EXPECT_EQ(l.capas.back().id, id(7));
  ASSERT_TRUE(comando::aplicar(l, C::InsertarCapa{capa(8), 0}));
  EXPECT_EQ(l.capas.front().id, id(8));
  ASSERT_TRUE(comando::aplicar(l, C::AgregarCapa{capa(9)}));
  EXPECT_EQ(l.capas.back().id, id(9));

  // A zero size is accepted, and resizing the canvas drops no layer: the original six and the
  // three added ones remain.
  ASSERT_TRUE(comando::aplicar(l, C::RedimensionarLienzo{0, 0}));
  EXPECT_EQ(l.ancho, 0u);
  EXPECT_EQ(l.capas.size(), 9u);

  // The missing id is skipped because the other one exists. The new group's id travels in the
  // command, so applying it again yields the same id.
  ASSERT_TRUE(comando::aplicar(l, C::Agrupar{{id(0x42), id(1)}, "solo", id(0x50)}));  // one of two exists
  EXPECT_EQ(l.capa(id(1))->padre, id(0x50));
}

// Layers 3 and 4 go from group 2 to its parent, 5, and when 5 is deleted they end at the top
// level. Without this step they would point at a layer that is gone.
TEST(Comandos, DeletingAGroupMovesItsChildrenUpOneLevel) {
  Lienzo l = base();
  ASSERT_TRUE(comando::aplicar(l, C::EliminarCapa{id(2)}));
  EXPECT_EQ(l.capa(id(3))->padre, id(5));
  EXPECT_EQ(l.capa(id(4))->padre, id(5));
  EXPECT_EQ(orden(l), (std::vector<std::uint8_t>{1, 5, 3, 4, 6}));
  ASSERT_TRUE(comando::aplicar(l, C::EliminarCapa{id(5)}));
  EXPECT_FALSE(l.capa(id(3))->padre.has_value());
}

TEST(Comandos, PayloadsCopyDeeplyAndReplayTheSame) {
  Lienzo l = base();
  Carga k = C::CambiarClase{id(1), ClaseCapa{ClaseCapa::Texto{ParamsTexto{"hola", 12, {}, 1, 2}}}};
  Carga copia = k;
  // The kind is reached through a dereference, so the payload holds it indirectly. If copying
  // shared that target, this edit would change both payloads and they would still compare equal.
  std::get<ClaseCapa::Texto>(*std::get<C::CambiarClase>(copia).clase).params.texto = "otro";
  EXPECT_NE(k, copia);
  ASSERT_TRUE(comando::aplicar(l, k));
  Lienzo dos = base();
  // Replaying the same payload on an equal canvas must give an equal result, which would fail if
  // applying it used up the payload or drew new random ids.
  ASSERT_TRUE(comando::aplicar(dos, k));
  EXPECT_EQ(l, dos);
}

// Deletions applied together give the canvas (or the refusal) that the same deletions applied
// one by one give: parents deleted before and after their children, chains of groups, a layer
// that is its own parent, a parent no layer bears, two layers under one id, unknown ids.
TEST(Comandos, DeletingManyAtOnceIsDeletingThemInTurn) {
  const auto con = [](std::vector<Capa> capas) {
    Lienzo l;
    l.ancho = 4;
    l.alto = 4;
    l.capas = std::move(capas);
    return l;
  };
  const auto grupo = [](std::uint8_t b, std::optional<Id> padre = {}) {
    Capa g = Capa::grupo("g");
    g.id = id(b);
    g.padre = padre;
    return g;
  };
  // 10 ⊃ 11 ⊃ 12 ⊃ {13, 14}, 15 at the top level.
  const Lienzo cadena = con({grupo(10), grupo(11, id(10)), grupo(12, id(11)), capa(13, id(12)), capa(14, id(12)),
                             capa(15)});
  // A layer that names itself as parent: deleting it must finish, and an unguarded walk up the
  // parents would loop forever.
  Capa propia = capa(20, id(20));
  Capa repetida = capa(3);
  // Layer 22 names parent 99, which is not in the list, and two layers carry id 3 while 25 names 3
  // as its parent.
  const Lienzo raros = con({propia, capa(21, id(20)), capa(22, id(99)), grupo(23, id(22)), capa(24, id(23)),
                            capa(3), repetida, capa(25, id(3))});
  struct Caso {
    const char* nombre;
    Lienzo lienzo;
    std::vector<std::uint8_t> ids;
  };
  // For example, 11, 13, 10, 12 on the chain: 12 moves up to 10, 13 goes, 12 becomes top level,
  // and deleting 12 frees 14, leaving 14 and 15. In "the same twice" the second 2 is already gone,
  // so the whole batch is refused.
  const Caso casos[] = {
      {"a group, then its group", base(), {2, 5}},
      {"a group's group, then it", base(), {5, 2}},
      {"children first", base(), {3, 4, 2}},
      {"everything", base(), {1, 5, 2, 3, 4, 6}},
      {"a chain top down", cadena, {10, 11, 12}},
      {"a chain bottom up", cadena, {12, 11, 10}},
      {"a chain from its middle", cadena, {11, 13, 10, 12}},
      {"its own parent", raros, {20}},
      {"its own parent, then its child", raros, {20, 21}},
      {"under a parent no layer bears", raros, {23, 22}},
      {"one id on two layers", raros, {3}},
      {"one id on two layers, twice", raros, {25, 3, 3}},
      {"unknown", base(), {1, 0x77, 2}},
      {"the same twice", base(), {2, 3, 2}},
      {"none", base(), {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    std::vector<Id> ids;
    for (std::uint8_t b : c.ids) ids.push_back(id(b));
    Lienzo uno_a_uno = c.lienzo;
    // Starts out as success, which is the expected answer for an empty list of ids.
    std::expected<void, ErrorComando> esperado;
    // Stops at the first refusal and keeps its error, the one the batch must report. By then
    // earlier deletions have already changed this canvas, so a refused batch is compared with the
    // untouched original instead.
    for (const Id& i : ids)
      if (esperado = comando::aplicar(uno_a_uno, C::EliminarCapa{i}); !esperado) break;
    Lienzo juntos = c.lienzo;
    const auto r = comando::eliminar_capas(juntos, ids);
    ASSERT_EQ(r.has_value(), esperado.has_value());
    if (r) {
      EXPECT_EQ(juntos, uno_a_uno);
    } else {
      EXPECT_EQ(r.error(), esperado.error());
      EXPECT_EQ(juntos, c.lienzo) << "a refused batch changes nothing";
    }
  }
}
