// The local-operation tooth as data: each button's operation, the buttons disabled and the
// stepper icons muted without an active layer while the steps still send, and the closing note.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banco.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vista_datos.hpp"
#include "vistas/ops_panel.hpp"

namespace {

using namespace morvex;
using namespace vista_datos;
using model::Diente;
using morvex_core::OpLocal;
namespace ops = morvex::view::ops_panel;

class DientesLocales : public vista_datos::EnEsPe {};

// The model comes out with its raster layer active, which is why the cases without a layer have to
// reset it explicitly.
model::Model con_una_capa() {
  banco::Lienzo l(16, 16);
  l.raster("r", model::Color{10, 20, 30, 255});
  return std::move(l).modelo();
}

TEST_F(DientesLocales, BotonesYPasosConYSinCapa) {
  struct Operacion {
    std::string tooltip;
    OpLocal op;
  };
  // The tooltips spell out the numbers that the operation carries, so a changed default has to
  // change in both: radius 4 goes with Blur{4.0f}, and 0.1, 0.9 and 1.2 with the levels.
  const std::vector<Operacion> botones = {
      {"Invertir", OpLocal::Invertir{}},
      {"Tonalidad 90°", OpLocal::Tonalidad{90.0f}},
      {"Espejar en horizontal", OpLocal::EspejarH{}},
      {"Espejar en vertical", OpLocal::EspejarV{}},
      {"Desenfocar (radio 4)", OpLocal::Blur{4.0f}},
      {"Niveles 0.1–0.9 γ1.2", OpLocal::Niveles{0.1f, 0.9f, 1.2f}},
      {"Curvas", OpLocal::curvas_identidad()},
  };
  struct Pasos {
    std::string etiqueta;
    OpLocal menos, mas;
  };
  // Each step sends a whole operation with a fixed value, not a change to an earlier one.
  // Brightness steps lie evenly around 0 and contrast steps around 1 (0.7 and 1.3), but saturation
  // does not: its minus goes straight to 0.0 and its plus to 1.5.
  const std::vector<Pasos> pasos = {
      {"Brillo", OpLocal::Brillo{-0.15f}, OpLocal::Brillo{0.15f}},
      {"Contraste", OpLocal::Contraste{0.7f}, OpLocal::Contraste{1.3f}},
      {"Saturación", OpLocal::Saturacion{0.0f}, OpLocal::Saturacion{1.5f}},
  };
  model::Model m = con_una_capa();
  for (const bool a : {true, false}) {
    // The reset is not undone, so the pass with a layer has to come first.
    if (!a) m.capa_activa.reset();
    SCOPED_TRACE(a ? "con capa" : "sin capa");
    const View s = ops::seccion_view(tema(), m, Diente::Locales, 0);
    // One button row and three steppers make 4; the note makes 5 without a layer.
    ASSERT_EQ(s.kids.size(), a ? 4u : 5u);
    std::vector<Boton> esperado;
    for (const Operacion& o : botones) esperado.push_back({o.tooltip, false, a, envia(msg::AgregarDerivada{o.op})});
    botones_de_fila(s.kids[0], esperado);
    // The steps are never disabled: the handler drops them without a layer.
    for (std::size_t i = 0; i < pasos.size(); ++i) {
      // Child 0 is the button row, so stepper i is child i + 1.
      const View& p = s.kids[1 + i];
      ASSERT_EQ(p.kids.size(), 3u);
      EXPECT_EQ(tooltip(p.kids[0]), pasos[i].etiqueta);
      EXPECT_EQ(texto(p.kids[1]), "−");
      EXPECT_TRUE(envia_a(p.kids[1], envia(msg::AgregarDerivada{pasos[i].menos}))) << i;
      EXPECT_EQ(texto(p.kids[2]), "+");
      EXPECT_TRUE(envia_a(p.kids[2], envia(msg::AgregarDerivada{pasos[i].mas}))) << i;
    }
    if (!a) {
      EXPECT_EQ(texto(s.kids.back()), "elegí una capa primero");
    }
  }
  EXPECT_TRUE(ops::seccion_view(tema(), m, Diente::Locales, 1).kids.empty());
}

TEST_F(DientesLocales, LiteralesEnIngles) {
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  model::Model m = con_una_capa();
  m.capa_activa.reset();
  const View s = ops::seccion_view(tema(), m, Diente::Locales, 0);
  // "Invertir" and "Brillo" are literals and stay in Spanish, while "Saturation" and the note come
  // from the catalogue. Child 3 is the saturation stepper, the last of the three.
  EXPECT_EQ(tooltip(s.kids[0].kids[0]), "Invertir");
  EXPECT_EQ(tooltip(s.kids[1].kids[0]), "Brillo");
  EXPECT_EQ(tooltip(s.kids[3].kids[0]), "Saturation");
  EXPECT_EQ(texto(s.kids.back()), "pick a layer first");
}

}  // namespace
