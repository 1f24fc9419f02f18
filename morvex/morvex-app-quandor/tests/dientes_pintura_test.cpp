// The painting tooth as data: the tool row, the radius and hardness rows by the active tool
// (dimmed but still stepping), the diameter and percentage texts, and the symmetry button.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "banco.hpp"
#include "msg.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vista_datos.hpp"
#include "vista_tinta.hpp"
#include "vistas/ops_panel.hpp"

namespace {

using namespace morvex;
using namespace vista_datos;
using namespace vista_tinta;
using model::Diente;
using model::Herramienta;
namespace ops = morvex::view::ops_panel;
namespace msg = model::msg;

model::Model modelo_de_fondo() {
  banco::Lienzo l(16, 16);
  l.raster("fondo", model::Color{200, 10, 10, 255});
  return std::move(l).modelo();
}

// Section 1 has four children that the tests reach by index: radius (0), hardness (1), symmetry
// (2) and the note (3).
View seccion_pinceles(const model::Model& m) { return ops::seccion_view(tema(), m, Diente::Pintura, 1); }

class DientePintura : public vista_datos::EnEsPe {};

TEST_F(DientePintura, FilaDeHerramientas) {
  model::Model m = modelo_de_fondo();
  // A tool from the middle of the row, so that a highlight stuck on the first or last button would
  // fail.
  m.herramienta = Herramienta::Sanar;
  const View s = ops::seccion_view(tema(), m, Diente::Pintura, 0);
  ASSERT_EQ(s.kids.size(), 1u);
  const View& f = s.kids[0];
  const std::vector<Herramienta> orden = {Herramienta::Pincel, Herramienta::Borrador, Herramienta::Balde,
                                          Herramienta::Degrade, Herramienta::Clonar,  Herramienta::Sanar,
                                          Herramienta::Cuentagotas};
  ASSERT_EQ(f.kids.size(), orden.size());
  for (std::size_t i = 0; i < orden.size(); ++i) {
    // Gives a pointer to the message's contents, or null when the button sends something else, so
    // it must be checked before it is read.
    const auto* e = caso<msg::ElegirHerramienta>(f.kids[i]);
    ASSERT_TRUE(e) << i;
    EXPECT_EQ(e->herramienta, orden[i]);
    // Exactly one button has a background: the one for the model's current tool.
    EXPECT_EQ(f.kids[i].background_v.has_value(), orden[i] == Herramienta::Sanar) << i;
  }
  EXPECT_EQ(tooltip(f.kids[0]), "pincel · p");
  EXPECT_TRUE(ops::seccion_view(tema(), m, Diente::Pintura, 2).kids.empty());
}

// Radius and hardness belong to the brush and the eraser: with any other tool their tiles
// dim and the note says so, and their steps still send.
TEST_F(DientePintura, RadioYDurezaSegunLaHerramienta) {
  struct Caso {
    Herramienta h;
    bool activo;
  };
  model::Model m = modelo_de_fondo();
  for (const Caso c : {Caso{Herramienta::Pincel, true}, Caso{Herramienta::Borrador, true},
                       Caso{Herramienta::Balde, false}, Caso{Herramienta::Cuentagotas, false},
                       Caso{Herramienta::Clonar, false}, Caso{Herramienta::Ninguna, false}}) {
    m.herramienta = c.h;
    SCOPED_TRACE(int(c.h));
    // Not const, because the last check of the pass moves tiles out of this view.
    View s = seccion_pinceles(m);
    ASSERT_EQ(s.kids.size(), 4u);
    EXPECT_EQ(texto(s.kids[3]), c.activo ? "el radio y la dureza son del pincel y del borrador"
                                         : "elegí pincel o borrador para ajustar el radio");
    std::vector<std::pair<std::string, std::int32_t>> radio;
    // Collects every radius message in the row with its button's text. Comparing the whole list
    // then fails on a missing step, an extra one or a swapped order, and the expected list is the
    // same for all tools.
    recorrer(s.kids[0], [&](const View& v) {
      if (const auto* e = caso<msg::RadioPincel>(v)) radio.emplace_back(primer_texto(v), e->delta);
    });
    EXPECT_EQ(radio, (std::vector<std::pair<std::string, std::int32_t>>{{"−", -1}, {"+", 1}}));
    std::vector<std::pair<std::string, float>> dureza;
    recorrer(s.kids[1], [&](const View& v) {
      if (const auto* e = caso<msg::DurezaPincel>(v)) dureza.emplace_back(primer_texto(v), e->delta);
    });
    EXPECT_EQ(dureza, (std::vector<std::pair<std::string, float>>{{"−", -0.1f}, {"+", 0.1f}}));
    // Moving the tile leaves the view without usable contents there, so this stays after all other
    // checks on s. The expected value is 9 for the brush and the eraser and 10 for any other tool.
    for (std::size_t fila : {0u, 1u}) EXPECT_EQ(tinta(std::move(s.kids[fila].kids.at(0))), c.activo ? 9 : 10);
  }
}

TEST_F(DientePintura, DiametroYDureza) {
  struct Caso {
    std::int32_t radio;
    float dureza;
    std::string diametro, porcentaje;
  };
  model::Model m = modelo_de_fondo();
  // The diameter is twice the radius plus the centre pixel: 0 gives 1, 3 gives 7 and 64 gives 129.
  // The largest radius, 2147483647, gives 4294967295, which does not fit in 32 signed bits, so the
  // sum needs a wider or unsigned type. The percentage is rounded, 12.5 to 13; NaN reads as 0, and
  // 1e30 stops at 2147483647 instead of overflowing.
  for (const Caso& c : {Caso{0, 0.125f, "Radio del pincel — ⌀ 1 px", "Dureza del borde — 13%"},
                        Caso{64, 1.0f, "Radio del pincel — ⌀ 129 px", "Dureza del borde — 100%"},
                        Caso{3, 0.0f, "Radio del pincel — ⌀ 7 px", "Dureza del borde — 0%"},
                        Caso{3, std::numeric_limits<float>::quiet_NaN(), "Radio del pincel — ⌀ 7 px",
                             "Dureza del borde — 0%"},
                        Caso{std::numeric_limits<std::int32_t>::max(), 1e30f, "Radio del pincel — ⌀ 4294967295 px",
                             "Dureza del borde — 2147483647%"}}) {
    m.radio_pincel = c.radio;
    m.dureza_pincel = c.dureza;
    const View s = seccion_pinceles(m);
    EXPECT_EQ(tooltip(s.kids.at(0).kids.at(0)), c.diametro);
    EXPECT_EQ(tooltip(s.kids.at(1).kids.at(0)), c.porcentaje);
  }
}

TEST_F(DientePintura, BotonDeSimetria) {
  struct Caso {
    std::uint8_t simetria;
    std::string tooltip;
  };
  model::Model m = modelo_de_fondo();
  // The four values each have their own sign in the tooltip, and only 0 leaves the button without
  // a background. The message carries no value, so the button is the same to click in every state.
  for (const Caso& c : {Caso{0, "Simetría del trazo: ✕ · s"}, Caso{1, "Simetría del trazo: ↔ · s"},
                        Caso{2, "Simetría del trazo: ↕ · s"}, Caso{3, "Simetría del trazo: ✛ · s"}}) {
    m.simetria = c.simetria;
    const View s = seccion_pinceles(m);
    const View& fila = s.kids.at(2);
    ASSERT_EQ(fila.kids.size(), 1u);
    EXPECT_EQ(tooltip(fila.kids[0]), c.tooltip);
    EXPECT_EQ(fila.kids[0].background_v.has_value(), c.simetria != 0);
    EXPECT_TRUE(caso<msg::CicloSimetria>(fila.kids[0]));
  }
}

TEST_F(DientePintura, EnIngles) {
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  model::Model m = modelo_de_fondo();
  // Any tool other than the brush or the eraser would do; it is what brings up the note checked at
  // the end.
  m.herramienta = Herramienta::Balde;
  const View s = seccion_pinceles(m);
  // The test sets no radius, so this also depends on the model starting with 3: 2 × 3 + 1 = 7.
  EXPECT_EQ(tooltip(s.kids.at(0).kids.at(0)), "Brush radius — ⌀ 7 px");
  EXPECT_EQ(texto(s.kids.at(3)), "pick the brush or the eraser to adjust the radius");
}

}  // namespace
