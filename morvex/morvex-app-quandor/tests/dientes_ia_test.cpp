// The AI tooth as data: each button's operation (the cold prompt in the user's language, the
// generated image at the canvas's size), disabled without an active layer, and the notes.
#include <gtest/gtest.h>

#include <optional>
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
using pixel_drano_core::OpPixel;
namespace ops = morvex::view::ops_panel;

class DientesIa : public testing::Test {
 protected:
  // The locale outlives a test, and the one below ends in en-US; putting es-PE back here keeps the
  // next test from starting in English. It runs even when an ASSERT has ended the test early.
  void TearDown() override { (void)vandu_localize::set_locale("es-PE"); }
};

TEST_F(DientesIa, OperacionesPorIdiomaYCapa) {
  // The language changes more than labels: restyle is the button's text, while frio is the prompt
  // sent inside the operation.
  struct Idioma {
    std::string locale, restyle, frio, segmentar, elegir;
  };
  // Width and height differ so that swapping them in the generated image's size would be noticed.
  banco::Lienzo l(512, 320);
  l.raster("r", model::Color{10, 20, 30, 255});
  model::Model m = std::move(l).modelo();
  m.etiqueta_proveedor = "simulado · v1";
  // Saved before the loops because they clear the active layer, and the second language needs it
  // back.
  const std::optional<model::Id> activa = m.capa_activa;
  for (const Idioma& idioma :
       {Idioma{"es-PE", "Reestilizar: frío", "frío", "Segmentar el centro", "elegí una capa primero"},
        Idioma{"en-US", "Restyle: cold", "cold", "Segment the centre", "pick a layer first"}}) {
    ASSERT_TRUE(vandu_localize::set_locale(idioma.locale));
    struct Operacion {
      std::string tooltip;
      OpPixel op;
    };
    const std::vector<Operacion> botones = {
        {"Reestilizar: tropical", OpPixel::Restyle{"tropical"}},
        {idioma.restyle, OpPixel::Restyle{idioma.frio}},
        {idioma.segmentar, OpPixel::Segmentar{}},
        {"Rellenar huecos (inpaint)", OpPixel::Inpaint{}},
        {"Generar: atardecer", OpPixel::Generar{"atardecer", 512, 320}},
        {"Escalar ×4 (upscale)", OpPixel::Escalar{4}},
    };
    for (const bool a : {true, false}) {
      m.capa_activa = a ? activa : std::nullopt;
      SCOPED_TRACE(idioma.locale + (a ? " con capa" : " sin capa"));
      const View s = ops::seccion_view(tema(), m, Diente::Ia, 0);
      // The button row and the provider, plus the closing note when no layer is active.
      ASSERT_EQ(s.kids.size(), a ? 2u : 3u);
      std::vector<Boton> esperado;
      // Without a layer only the enabled flag changes; the expected message stays attached to the
      // button.
      for (const Operacion& o : botones) esperado.push_back({o.tooltip, false, a, envia(msg::AgregarDerivadaIa{o.op})});
      botones_de_fila(s.kids[0], esperado);
      // The provider shows with or without a layer.
      EXPECT_EQ(texto(s.kids[1]), "proveedor: simulado · v1");
      if (!a) {
        EXPECT_EQ(texto(s.kids[2]), idioma.elegir);
      }
    }
  }
  EXPECT_TRUE(ops::seccion_view(tema(), m, Diente::Ia, 1).kids.empty());
}

}  // namespace
