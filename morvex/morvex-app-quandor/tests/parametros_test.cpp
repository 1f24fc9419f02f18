// Curves and slider parameters of adjustment and derived layers: the curve editor's press,
// drag and reset, the slider ranges, what each edit records and how the steps undo.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>

#include "banco.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "ops/capas/parametros.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::OpLocal;
using morvex_core::OrigenCapa;
using morvex_core::PuntoCurva;
using morvex_core::TransformacionPixel;
namespace fl = morvex_core::filtro;
namespace cp = morvex::ops::capas;
namespace msg = model::msg;
using P = model::ParametroSlider;
using Caso = P::Caso;
using Puntos = std::vector<PuntoCurva>;

// Two kinds of layer carry a local adjustment: an adjustment layer and a derived layer.
enum class Clase { Ajuste, Derivada };

// A bench over a 6×6 raster with one more layer on top, made from the raster's id and active;
// the history's base is on the result.
template <class F>
banco::Banco banco_con(F&& hacer) {
  // The raster is the layer underneath, so its uniform colour is what an adjustment acts on and
  // what a derived layer is computed from.
  banco::Lienzo l(6, 6);
  l.raster("base", {100, 120, 140, 255});
  auto m = std::move(l).modelo();
  Capa capa = hacer(m.lienzo.capas[0].id);
  // The id has to be read before the layer is moved into the canvas on the next line; afterwards
  // `capa` no longer holds it reliably.
  m.capa_activa = capa.id;
  m.lienzo.apilar(std::move(capa));
  // Composing comes before the history restarts because it can itself change the canvas by
  // regenerating a derived layer. Taken in the other order, the base would predate that change,
  // and tests that expect an empty log would start from a different canvas.
  compose::actualizar(m, compose::cambio::Todo{});
  m.pasos.reiniciar(m.lienzo);
  return banco::Banco(std::move(m));
}

// Puts the same operation in either kind of layer, so one table can run over both. The adjustment
// holds the operation directly; the derived layer wraps it in a Local transformation that names
// the raster as its mother. The operation is moved inside the lambda, which is sound because
// banco_con calls it once and one branch runs.
banco::Banco banco_op(Clase clase, OpLocal op) {
  return banco_con([&](const model::Id& madre) {
    if (clase == Clase::Ajuste) return Capa::ajuste("ajuste", std::move(op));
    return Capa::derivada("derivada", madre, TransformacionPixel::Local{std::move(op)}, {});
  });
}

banco::Banco banco_curva(Clase clase, Puntos p) { return banco_op(clase, OpLocal::Curvas{std::move(p)}); }

// Dereferences without a check, since banco_con always sets an active layer. The reference points
// into the bench's model, so tests that go on to send messages keep a copy of the id instead.
const model::Id& activa(const banco::Banco& b) { return *b.m.capa_activa; }

// Finds the operation wherever the layer's kind keeps it: in the class of an adjustment, or in the
// origin of a derived layer. The second path requires a Local transformation; on a layer that
// holds a filter std::get would throw, so the filter test reads its fields another way.
const OpLocal& op_de(const model::Model& m) {
  const Capa& c = *model::capa_activa(m);
  if (const auto* aj = std::get_if<morvex_core::ClaseCapa::Ajuste>(&c.clase)) return aj->op;
  return std::get<TransformacionPixel::Local>(std::get<OrigenCapa::Derivada>(c.origen).transformacion).op;
}
Puntos puntos(const model::Model& m) { return std::get<OpLocal::Curvas>(op_de(m)).puntos; }
std::size_t registrados(const model::Model& m) { return m.pasos.registro.comandos.size(); }

// Compares with a tolerance because the positions come from dividing pixels by the editor's side.
// The size check returns from this helper alone, not from the calling test, and keeps the loop
// from indexing past the shorter list.
void cerca(const Puntos& a, const Puntos& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-5) << i;
    EXPECT_NEAR(a[i].y, b[i].y, 1e-5) << i;
  }
}

// The canvas the history would rebuild equals the live one: no edit bypassed the log.
void en_acuerdo(banco::Banco& b) {
  // Replays the recorded commands into a fresh canvas; a failed replay stops here, before the
  // result is dereferenced.
  const auto rehecho = b.m.pasos.registro.reproducir();
  ASSERT_TRUE(rehecho);
  EXPECT_EQ(*rehecho, b.m.lienzo);
}

// With a side of 100, one pixel is 0.01 of the curve, and y is flipped: a press at (57, 50) means
// the point (0.57, 0.5), and one at (0, 0) means (0, 1).
constexpr float E = 100;  // the curve editor's side in the tests
// Also the curve that a reset must leave behind.
const Puntos kIdentidad{{0, 0}, {1, 1}};
const Puntos kTres{{0, 0}, {0.5f, 0.5f}, {1, 1}};

TEST(CurvaPress, AgarraOInserta) {
  struct Fila {
    const char* caso;
    Puntos antes;
    float x, y;  // view-local, y down
    Puntos despues;
    // Index into `despues`, so for an inserted point it is the place the new point took.
    std::size_t agarrado;
  };
  // The rows bracket the grab radius: 0.05 away grabs, 0.07 away inserts. At equal x the new point
  // goes after the existing one, so (0, 1) lands at index 1 and (1, 0) at index 2. The tie uses
  // 0.46875 and 0.53125 because both lie exactly 0.03125 from 0.5 in binary, which leaves no
  // rounding to decide the winner. In the last row the distances are 0.04 and 0.01, so index 2 is
  // grabbed.
  const Fila filas[] = {
      {"esquina superior izquierda añade (0, 1)", kIdentidad, 0, 0, {{0, 0}, {0, 1}, {1, 1}}, 1},
      {"esquina inferior derecha añade (1, 0)", kIdentidad, E, E, {{0, 0}, {1, 1}, {1, 0}}, 2},
      {"fuera del editor se recorta a la esquina y agarra (0, 0)", kIdentidad, -50, 3 * E, kIdentidad, 0},
      {"a 0.05 agarra sin mover", kTres, 55, 50, kTres, 1},
      {"a 0.07 inserta en orden de x", kTres, 57, 50, {{0, 0}, {0.5f, 0.5f}, {0.57f, 0.5f}, {1, 1}}, 2},
      {"a 0.07 a la izquierda inserta antes", kTres, 43, 50, {{0, 0}, {0.43f, 0.5f}, {0.5f, 0.5f}, {1, 1}}, 1},
      {"a igual distancia gana el primero", {{0, 0}, {0.46875f, 0.5f}, {0.53125f, 0.5f}, {1, 1}}, 50, 50,
       {{0, 0}, {0.46875f, 0.5f}, {0.53125f, 0.5f}, {1, 1}}, 1},
      {"el más cercano", {{0, 0}, {0.46f, 0.5f}, {0.51f, 0.5f}, {1, 1}}, 50, 50,
       {{0, 0}, {0.46f, 0.5f}, {0.51f, 0.5f}, {1, 1}}, 2},
  };
  for (const Clase clase : {Clase::Ajuste, Clase::Derivada})
    for (const auto& f : filas) {
      SCOPED_TRACE(std::string(f.caso) + (clase == Clase::Ajuste ? " (ajuste)" : " (derivada)"));
      auto b = banco_curva(clase, f.antes);
      ASSERT_TRUE(cp::curva_press(b.m, activa(b), f.x, f.y, E, E));
      cerca(puntos(b.m), f.despues);
      ASSERT_TRUE(b.m.curva_punto);
      EXPECT_EQ(b.m.curva_punto->indice, f.agarrado);
      // The press stores the editor's size with the grabbed point because a later drag brings only
      // pixel distances and needs that size to convert them.
      EXPECT_EQ(b.m.curva_punto->ancho, E);
      en_acuerdo(b);
    }
}

// The press at (0, 0) lands at the point the corner press in the table found; a grab with no
// change still records the curve.
TEST(CurvaPress, SoloAgarrarRegistraLaCurvaSinCambios) {
  auto b = banco_curva(Clase::Ajuste, kTres);
  ASSERT_TRUE(cp::curva_press(b.m, activa(b), 50, 50, E, E));
  ASSERT_EQ(registrados(b.m), 1u);
  // An adjustment layer records its edit as Ajustar, carrying the whole operation; a derived layer
  // records a change of origin instead, so this test stays with the adjustment.
  const auto& c = std::get<Carga::Ajustar>(b.m.pasos.registro.comandos[0].carga);
  EXPECT_EQ(*c.op, OpLocal(OpLocal::Curvas{kTres}));
}

TEST(CurvaPress, Rechazos) {
  struct Fila {
    const char* caso;
    OpLocal op;
    float w, h;
    bool otra_capa;
  };
  const Fila filas[] = {
      {"no es curvas", OpLocal::Brillo{0.2f}, E, E, false},
      {"editor sin ancho", OpLocal::Curvas{kTres}, 0, E, false},
      {"editor sin alto", OpLocal::Curvas{kTres}, E, -1, false},
      {"editor NaN", OpLocal::Curvas{kTres}, std::numeric_limits<float>::quiet_NaN(), E, false},
      {"la capa no existe", OpLocal::Curvas{kTres}, E, E, true},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = banco_op(Clase::Ajuste, f.op);
    const auto lienzo = b.m.lienzo;
    // A group created here and never stacked gives a well-formed id that belongs to no layer of
    // the canvas.
    const model::Id id = f.otra_capa ? morvex_core::Capa::grupo("x").id : activa(b);
    EXPECT_FALSE(cp::curva_press(b.m, id, 10, 10, f.w, f.h));
    // The refused press must leave no grabbed point, so the drag that follows has nothing to move
    // and is refused too.
    EXPECT_FALSE(cp::curva_arrastrar(b.m, id, 5, 5));
    // The reset takes no editor size, so it may rightly succeed in the rows with a bad width or
    // height. The result is therefore asserted only for the missing layer, although the call runs
    // in every row.
    EXPECT_FALSE(cp::curva_reset(b.m, id) && f.otra_capa);
    EXPECT_FALSE(b.m.curva_punto);
    // The rows left out hold a real curve that the reset above may have edited; in the others
    // nothing at all may have changed or been recorded.
    if (!std::holds_alternative<OpLocal::Curvas>(f.op) || f.otra_capa) {
      EXPECT_EQ(b.m.lienzo, lienzo);
      EXPECT_EQ(registrados(b.m), 0u);
    }
  }
}

TEST(CurvaArrastrar, LimitesDelPunto) {
  struct Fila {
    const char* caso;
    Puntos antes;
    float px, py;  // the press (view-local)
    float dx, dy;
    Puntos despues;
  };
  // Drags are in pixels with y downwards, so −20 raises y by 0.2. An inner point stops 0.001 short
  // of its neighbour: 0.6 gives 0.599, and 0.3 gives 0.301. Between neighbours at 0.5 and 0.5015
  // those limits would cross, from 0.501 down to 0.5005, so no x is allowed and the point keeps
  // its own while y goes from 0.5 to 0.6.
  const Fila filas[] = {
      {"el primero se queda en x = 0 y solo cambia y", kTres, 0, E, 30, -20, {{0, 0.2f}, {0.5f, 0.5f}, {1, 1}}},
      {"el último se queda en x = 1", kTres, E, 0, -30, 20, {{0, 0}, {0.5f, 0.5f}, {1, 0.8f}}},
      {"arriba toda la altura: y a lo sumo 1", kTres, 50, 50, 0, -E, {{0, 0}, {0.5f, 1}, {1, 1}}},
      {"abajo más de la altura: y al menos 0", kTres, 50, 50, 0, 2 * E, {{0, 0}, {0.5f, 0}, {1, 1}}},
      {"pasado el vecino derecho para a 0.001",
       {{0, 0}, {0.5f, 0.5f}, {0.6f, 0.6f}, {1, 1}}, 50, 50, 50, 0,
       {{0, 0}, {0.599f, 0.5f}, {0.6f, 0.6f}, {1, 1}}},
      {"pasado el vecino izquierdo para a 0.001",
       {{0, 0}, {0.3f, 0.3f}, {0.5f, 0.5f}, {1, 1}}, 50, 50, -50, 0,
       {{0, 0}, {0.3f, 0.3f}, {0.301f, 0.5f}, {1, 1}}},
      {"vecinos a menos de 0.002: conserva x, sigue y",
       {{0, 0}, {0.5f, 0.2f}, {0.501f, 0.5f}, {0.5015f, 0.8f}, {1, 1}}, 50.1f, 50, 40, -10,
       {{0, 0}, {0.5f, 0.2f}, {0.501f, 0.6f}, {0.5015f, 0.8f}, {1, 1}}},
      {"paso NaN: nada se mueve", kTres, 50, 50, std::numeric_limits<float>::quiet_NaN(),
       std::numeric_limits<float>::quiet_NaN(), kTres},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto b = banco_curva(Clase::Ajuste, f.antes);
    ASSERT_TRUE(cp::curva_press(b.m, activa(b), f.px, f.py, E, E));
    // Shows that the press grabbed an existing point; had it inserted one, the drag below would be
    // testing the wrong point.
    cerca(puntos(b.m), f.antes);
    // The drag reports success even for the NaN row, where the curve stays as it was: true means
    // the grab was valid, not that something moved.
    ASSERT_TRUE(cp::curva_arrastrar(b.m, activa(b), f.dx, f.dy));
    cerca(puntos(b.m), f.despues);
  }
}

TEST(CurvaArrastrar, SinAgarreOIndiceFuera) {
  auto b = banco_curva(Clase::Ajuste, kTres);
  EXPECT_FALSE(cp::curva_arrastrar(b.m, activa(b), 5, 5));
  // Index 3 is one past the last of the three points, as could remain if the curve shrank after a
  // grab. The drag must check it against the current curve before using it.
  b.m.curva_punto = model::CurvaPunto{3, E, E};
  EXPECT_FALSE(cp::curva_arrastrar(b.m, activa(b), 5, 5));
  EXPECT_EQ(registrados(b.m), 0u);
}

TEST(CurvaReset, CincoPuntosUnCambio) {
  for (const Clase clase : {Clase::Ajuste, Clase::Derivada}) {
    SCOPED_TRACE(clase == Clase::Ajuste ? "ajuste" : "derivada");
    auto b = banco_curva(clase, {{0, 0.1f}, {0.2f, 0.3f}, {0.5f, 0.4f}, {0.7f, 0.9f}, {1, 0.8f}});
    ASSERT_TRUE(cp::curva_reset(b.m, activa(b)));
    EXPECT_EQ(puntos(b.m), kIdentidad);
    // One command for the layer's own change (the regeneration of a derived layer adds its own).
    const auto& cmds = b.m.pasos.registro.comandos;
    // Counts the edits made to the active layer itself, whichever of the two command kinds its
    // class uses.
    const auto propios = std::count_if(cmds.begin(), cmds.end(), [&](const morvex_core::Comando& c) {
      if (const auto* a = std::get_if<Carga::Ajustar>(&c.carga)) return a->id == activa(b);
      // The operation of a derived layer lives inside its origin, so editing it is recorded as a
      // new origin marked Stale. Requiring Stale keeps out the commands that a regeneration
      // records.
      if (const auto* o = std::get_if<Carga::CambiarOrigen>(&c.carga))
        return o->id == activa(b) && *model::frescura_de(*o->origen) == morvex_core::Frescura::Stale;
      return false;
    });
    EXPECT_EQ(propios, 1);
    en_acuerdo(b);
  }
}

// The arms: a press, drags and the release undo as one step; the reset as another.
TEST(CurvaMensajes, UnArrastreEsUnPaso) {
  for (const Clase clase : {Clase::Ajuste, Clase::Derivada}) {
    SCOPED_TRACE(clase == Clase::Ajuste ? "ajuste" : "derivada");
    auto b = banco_curva(clase, kTres);
    const model::Id id = activa(b);
    const auto px_antes = b.m.compuesto;
    // The press at (25, 50) is 0.25 from the middle point, too far to grab, so it inserts (0.25,
    // 0.5). The two drags of −10 pixels then add 0.1 each and leave y at 0.7.
    b.correr({msg::CurvaPresionar{id, 25, 50, E, E}, msg::CurvaArrastrar{id, 0, -10}, msg::CurvaArrastrar{id, 0, -10},
              msg::CurvaSoltar{id}});
    EXPECT_FALSE(b.m.curva_punto);
    cerca(puntos(b.m), {{0, 0}, {0.25f, 0.7f}, {0.5f, 0.5f}, {1, 1}});
    b.enviar(msg::CurvaReset{id});
    EXPECT_EQ(puntos(b.m), kIdentidad);
    en_acuerdo(b);
    // The first undo takes back the reset alone, the second the whole gesture including the
    // inserted point, and the third finds nothing left. If the drags had been recorded as separate
    // steps, the second would stop at a partly moved curve.
    ASSERT_TRUE(historial::aplicar_undo(b.m));
    cerca(puntos(b.m), {{0, 0}, {0.25f, 0.7f}, {0.5f, 0.5f}, {1, 1}});
    ASSERT_TRUE(historial::aplicar_undo(b.m));
    EXPECT_EQ(puntos(b.m), kTres);
    EXPECT_FALSE(historial::aplicar_undo(b.m));
  }
}

// The curve reaches the pixels: raising the middle of an adjustment's curve lightens the
// composite; a derived layer is regenerated with it.
TEST(CurvaMensajes, LaCurvaLlegaALosPixeles) {
  for (const Clase clase : {Clase::Ajuste, Clase::Derivada}) {
    SCOPED_TRACE(clase == Clase::Ajuste ? "ajuste" : "derivada");
    auto b = banco_curva(clase, kIdentidad);
    const model::Id id = activa(b);
    ASSERT_TRUE(b.m.compuesto);
    // The first byte is the red of the first pixel, 100 in the raster or about 0.39, which lies
    // between the curve's start and the middle point that is about to be raised.
    const auto antes = b.m.compuesto->pixels()[0];
    // On the identity curve the press is far from both ends, so it inserts (0.5, 0.5); the drag
    // lifts that point to 0.8.
    b.correr({msg::CurvaPresionar{id, 50, 50, E, E}, msg::CurvaArrastrar{id, 0, -30}, msg::CurvaSoltar{id}});
    ASSERT_TRUE(b.m.compuesto);
    EXPECT_GT(b.m.compuesto->pixels()[0], antes);
    const auto* capa = model::capa_activa(b.m);
    // An adjustment layer has no freshness to report, so the check applies to the derived one,
    // which must have been regenerated by the time the messages are done.
    if (const auto* f = model::frescura_de(capa->origen)) {
      EXPECT_EQ(*f, morvex_core::Frescura::Fresca);
    }
  }
}

struct FilaSlider {
  const char* caso;
  OpLocal op;
  P parametro;
  // A distance to add to the current value, in the parameter's own units, not a target value.
  float cantidad;
  bool cambia;
  OpLocal despues;
};

TEST(ParametroDerivada, RangosYOperaciones) {
  // The sum is clamped to the range: 0.9 + 0.3 would be 1.2 and stops at 1, and gamma 0.15 − 0.1
  // would be 0.05 and stops at 0.1. A parameter that does not match the layer's operation, or a
  // NaN amount, is refused.
  const FilaSlider filas[] = {
      {"brillo 0.9 + 0.3 = 1", OpLocal::Brillo{0.9f}, P::de(Caso::Brillo), 0.3f, true, OpLocal::Brillo{1.0f}},
      {"brillo −0.9 − 0.3 = −1", OpLocal::Brillo{-0.9f}, P::de(Caso::Brillo), -0.3f, true, OpLocal::Brillo{-1.0f}},
      {"gamma 0.15 − 0.1 = 0.1", OpLocal::Niveles{0, 1, 0.15f}, P::de(Caso::NivelesGamma), -0.1f, true,
       OpLocal::Niveles{0, 1, 0.1f}},
      {"gamma hasta 4", OpLocal::Niveles{0, 1, 3.9f}, P::de(Caso::NivelesGamma), 1, true, OpLocal::Niveles{0, 1, 4}},
      {"mínimo de niveles", OpLocal::Niveles{0.2f, 1, 1}, P::de(Caso::NivelesMin), -1, true, OpLocal::Niveles{0, 1, 1}},
      {"máximo de niveles", OpLocal::Niveles{0, 0.5f, 1}, P::de(Caso::NivelesMax), 0.25f, true,
       OpLocal::Niveles{0, 0.75f, 1}},
      {"contraste hasta 3", OpLocal::Contraste{2.5f}, P::de(Caso::Contraste), 1, true, OpLocal::Contraste{3}},
      {"saturación hasta 0", OpLocal::Saturacion{0.5f}, P::de(Caso::Saturacion), -1, true, OpLocal::Saturacion{0}},
      {"tonalidad hasta 180", OpLocal::Tonalidad{170}, P::de(Caso::Tonalidad), 20, true, OpLocal::Tonalidad{180}},
      {"desenfoque hasta 20", OpLocal::Blur{19}, P::de(Caso::Blur), 5, true, OpLocal::Blur{20}},
      {"opacidad hasta 0", OpLocal::Opacidad{0.1f}, P::de(Caso::Opacidad), -1, true, OpLocal::Opacidad{0}},
      {"en el tope no cambia nada", OpLocal::Brillo{1}, P::de(Caso::Brillo), 0.5f, false, OpLocal::Brillo{1}},
      {"brillo sobre contraste: nada", OpLocal::Contraste{1}, P::de(Caso::Brillo), 0.1f, false, OpLocal::Contraste{1}},
      {"niveles sobre curvas: nada", OpLocal::Curvas{kTres}, P::de(Caso::NivelesMin), 0.1f, false,
       OpLocal::Curvas{kTres}},
      {"un campo de filtro sobre una op local: nada", OpLocal::Blur{2}, P::filtro(model::CampoFiltro::BlurX, 0), 1,
       false, OpLocal::Blur{2}},
      {"cantidad NaN: nada", OpLocal::Brillo{0.2f}, P::de(Caso::Brillo), std::numeric_limits<float>::quiet_NaN(),
       false, OpLocal::Brillo{0.2f}},
  };
  for (const Clase clase : {Clase::Ajuste, Clase::Derivada})
    for (const auto& f : filas) {
      SCOPED_TRACE(std::string(f.caso) + (clase == Clase::Ajuste ? " (ajuste)" : " (derivada)"));
      auto b = banco_op(clase, f.op);
      const auto lienzo = b.m.lienzo;
      // Despite its name, the call also edits adjustment layers. It returns whether the value
      // changed, so a slider already at its limit gives false.
      EXPECT_EQ(cp::ajustar_parametro_derivada(b.m, activa(b), f.parametro, f.cantidad), f.cambia);
      // Exact comparison works because the changed rows end on a range limit or, for 0.5 + 0.25,
      // on a sum that binary floats hold exactly.
      EXPECT_EQ(op_de(b.m), f.despues);
      if (!f.cambia) {
        EXPECT_EQ(b.m.lienzo, lienzo);
        EXPECT_EQ(registrados(b.m), 0u);
      } else if (clase == Clase::Derivada) {
        // Marked stale until the arm recomposes.
        EXPECT_EQ(*model::frescura_de(model::capa_activa(b.m)->origen), morvex_core::Frescura::Stale);
      }
    }
}

// A derived layer whose transformation is a filter: each field edits only its kind of primitive.
TEST(ParametroDerivada, CamposDeFiltro) {
  fl::Filtro filtro;
  filtro.region = {0, 0, 6, 6};
  filtro.primitivas.push_back({{}, "", false, fl::Clase::Desenfoque{fl::Entrada::FuenteGrafica{}, 2, 3}});
  // A matrix primitive can hold different kinds of colour matrix, so matching the class is not
  // enough: the hue row below aims at this saturation matrix and must leave it alone.
  filtro.primitivas.push_back({{}, "", false, fl::Clase::Matriz{fl::Entrada::FuenteGrafica{}, fl::MatrizColor::Saturar{1}}});
  filtro.primitivas.push_back({{}, "", false, fl::Clase::Correr{fl::Entrada::FuenteGrafica{}, 90, -90}});
  using C = model::CampoFiltro;
  struct Fila {
    const char* caso;
    P parametro;
    float cantidad;
    bool cambia;
    // The primitive and field to read are given apart from the edited parameter because some
    // refused rows aim at a field or primitive that does not exist; those read a real value to
    // show it did not move.
    std::size_t primitiva;
    C leido;
    float valor;  // the read field after the step
  };
  // Index 3 is one past the three primitives. Clamped rows: 3 + 100 stops at 40, and 90 + 50 stops
  // at 100.
  const Fila filas[] = {
      {"desenfoque x + 1", P::filtro(C::BlurX, 0), 1, true, 0, C::BlurX, 3},
      {"desenfoque y hasta 40", P::filtro(C::BlurY, 0), 100, true, 0, C::BlurY, 40},
      {"saturar 1 + 0.5", P::filtro(C::Saturate, 1), 0.5f, true, 1, C::Saturate, 1.5f},
      {"p:f:hue sobre saturar: nada", P::filtro(C::Hue, 1), 10, false, 1, C::Saturate, 1},
      {"correr x hasta 100", P::filtro(C::OffsetX, 2), 50, true, 2, C::OffsetX, 100},
      {"correr y hasta −100", P::filtro(C::OffsetY, 2), -50, true, 2, C::OffsetY, -100},
      {"campo de otra clase: nada", P::filtro(C::MorphX, 0), 1, false, 0, C::BlurX, 2},
      {"primitiva fuera del filtro: nada", P::filtro(C::BlurX, 3), 1, false, 0, C::BlurX, 2},
      {"parámetro local sobre un filtro: nada", P::de(Caso::Blur), 1, false, 0, C::BlurX, 2},
  };
  for (const auto& f : filas) {
    SCOPED_TRACE(f.caso);
    auto bb = banco_con([&](const model::Id& madre) {
      return Capa::derivada("filtro", madre, TransformacionPixel::Filtro{filtro}, {});
    });
    const auto lienzo = bb.m.lienzo;
    EXPECT_EQ(cp::ajustar_parametro_derivada(bb.m, activa(bb), f.parametro, f.cantidad), f.cambia);
    const auto& fd = std::get<TransformacionPixel::Filtro>(
                         std::get<OrigenCapa::Derivada>(model::capa_activa(bb.m)->origen).transformacion)
                         .filtro;
    // Yields a pointer to the field inside the primitive, checked before it is read.
    const float* v = model::campo_en(fd.primitivas[f.primitiva], f.leido);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, f.valor);
    if (!f.cambia) {
      EXPECT_EQ(bb.m.lienzo, lienzo);
      EXPECT_EQ(registrados(bb.m), 0u);
    }
  }
}

TEST(ParametroDerivada, RangosDeLasTablas) {
  using C = model::CampoFiltro;
  // A range depends on the kind of parameter alone: no layer is built here, and the primitive
  // index 0 is just a filler.
  const std::pair<P, std::pair<float, float>> filas[] = {
      {P::de(Caso::Brillo), {-1, 1}},           {P::de(Caso::Contraste), {0, 3}},
      {P::de(Caso::Saturacion), {0, 3}},         {P::de(Caso::Tonalidad), {-180, 180}},
      {P::de(Caso::Blur), {0, 20}},              {P::de(Caso::Opacidad), {0, 1}},
      {P::de(Caso::NivelesMin), {0, 1}},         {P::de(Caso::NivelesMax), {0, 1}},
      {P::de(Caso::NivelesGamma), {0.1f, 4}},    {P::filtro(C::BlurX, 0), {0, 40}},
      {P::filtro(C::BlurY, 0), {0, 40}},         {P::filtro(C::OffsetX, 0), {-100, 100}},
      {P::filtro(C::OffsetY, 0), {-100, 100}},   {P::filtro(C::MorphX, 0), {0, 20}},
      {P::filtro(C::MorphY, 0), {0, 20}},        {P::filtro(C::ShadowDx, 0), {-100, 100}},
      {P::filtro(C::ShadowDy, 0), {-100, 100}},  {P::filtro(C::ShadowSx, 0), {0, 40}},
      {P::filtro(C::ShadowSy, 0), {0, 40}},      {P::filtro(C::Displace, 0), {-200, 200}},
      {P::filtro(C::NoiseX, 0), {0, 0.5f}},      {P::filtro(C::NoiseY, 0), {0, 0.5f}},
      {P::filtro(C::LightSurface, 0), {0, 50}},  {P::filtro(C::LightK, 0), {0, 5}},
      {P::filtro(C::LightExp, 0), {1, 128}},     {P::filtro(C::Saturate, 0), {0, 3}},
      {P::filtro(C::Hue, 0), {-180, 180}},
  };
  for (const auto& [p, r] : filas) EXPECT_EQ(cp::rango(p), r) << p.clave_coalesce();
}

// Through the arm: each message's amount is added once (the slider reports the travel since its
// previous report), runs of one parameter undo together, another parameter starts a new step.
TEST(ParametroMensajes, RecorridoYPasos) {
  for (const Clase clase : {Clase::Ajuste, Clase::Derivada}) {
    SCOPED_TRACE(clase == Clase::Ajuste ? "ajuste" : "derivada");
    auto b = banco_op(clase, OpLocal::Niveles{0.2f, 0.8f, 1.0f});
    const model::Id id = activa(b);
    // +12 px then +6 px on a 140-px track over the range 0..1.
    b.correr({msg::ParametroDerivada{P::de(Caso::NivelesMin), id, 12.0f / 140}, msg::ParametroDerivada{P::de(Caso::NivelesMin), id, 6.0f / 140}});
    EXPECT_NEAR(std::get<OpLocal::Niveles>(op_de(b.m)).min, 0.2f + 18.0f / 140, 1e-6);
    b.enviar(msg::ParametroDerivada{P::de(Caso::NivelesMax), id, -0.1f});
    EXPECT_NEAR(std::get<OpLocal::Niveles>(op_de(b.m)).max, 0.7f, 1e-6);
    en_acuerdo(b);
    if (const auto* f = model::frescura_de(model::capa_activa(b.m)->origen)) {
      EXPECT_EQ(*f, morvex_core::Frescura::Fresca);  // the arm recomposed
    }
    // Only the maximum goes back to 0.8; the minimum keeps both of its increments, since they
    // belong to the earlier step. The next undo removes those two together.
    ASSERT_TRUE(historial::aplicar_undo(b.m));
    EXPECT_EQ(std::get<OpLocal::Niveles>(op_de(b.m)).max, 0.8f);
    EXPECT_NEAR(std::get<OpLocal::Niveles>(op_de(b.m)).min, 0.2f + 18.0f / 140, 1e-6);
    ASSERT_TRUE(historial::aplicar_undo(b.m));
    EXPECT_EQ(op_de(b.m), OpLocal(OpLocal::Niveles{0.2f, 0.8f, 1.0f}));
    EXPECT_FALSE(historial::aplicar_undo(b.m));
  }
}

// A step that changes nothing (already at the end of the range) records and closes nothing, so
// it does not split a run.
TEST(ParametroMensajes, PasoSinCambioNoCierra) {
  auto b = banco_op(Clase::Ajuste, OpLocal::Brillo{0.9f});
  const model::Id id = activa(b);
  // Brightness goes from 0.9 to 1, stays at 1 on the second message, and drops to 0.5 on the
  // third. The single undo below must land on 0.9; if the idle message had closed the step, it
  // would land on 1 instead.
  b.correr({msg::ParametroDerivada{P::de(Caso::Brillo), id, 0.3f}, msg::ParametroDerivada{P::de(Caso::Brillo), id, 0.3f},
            msg::ParametroDerivada{P::de(Caso::Brillo), id, -0.5f}});
  EXPECT_NEAR(std::get<OpLocal::Brillo>(op_de(b.m)).valor, 0.5f, 1e-6);
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(op_de(b.m), OpLocal(OpLocal::Brillo{0.9f}));
  EXPECT_FALSE(historial::aplicar_undo(b.m));
}

}  // namespace
