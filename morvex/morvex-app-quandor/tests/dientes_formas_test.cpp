// The shapes tooth as data: the add buttons' texts for each paint colour, the text and vector
// sections for each kind of active layer, the vector layer's paint states, stroke-style names
// and boolean rows, and the snapping and centring buttons.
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
using morvex_core::ClaseCapa;
namespace ops = morvex::view::ops_panel;

class DientesFormas : public vista_datos::EnEsPe {};

// Builds section i of the shapes tooth from the model as it is at the call. Nothing is refreshed
// later, so a test changes the model first and calls this again for each case. The indexes used
// below are 0 tools, 1 add buttons, 2 text, 3 vector and 4 precision.
View seccion(const model::Model& m, std::size_t i) { return ops::seccion_view(tema(), m, Diente::Formas, i); }

// Keeps the ids next to the model so that a test can make any of the three layers active or reach
// its parameters.
struct Capas {
  model::Model m;
  model::Id raster, texto, vector;
};
// The canvas size matters to callers because it appears in the fill button's text: the default
// gives "(64×32)" and AgregarConCadaColor asks for "(512×320)".
Capas tres_capas(std::uint32_t w = 64, std::uint32_t h = 32) {
  banco::Lienzo l(w, h);
  Capas c;
  c.raster = l.raster("r", model::Color{10, 10, 10, 255});
  c.texto = l.texto("t", "hola", 24.5f);
  c.vector = l.vector("v", model::Color{0, 0, 255, 255}, 1, 1, 8, 8);
  // Taking the model moves out of the builder, so it has to come after the last layer is added and
  // its id stored.
  c.m = std::move(l).modelo();
  return c;
}
// Gives a reference into the model, so a write here shows in the next seccion call. The id must
// belong to an existing vector layer: the lookup result is dereferenced unchecked, and std::get
// throws for a layer of another class.
morvex_core::ParamsVector& params(model::Model& m, model::Id id) {
  return std::get<ClaseCapa::Vector>(m.lienzo.capa(id)->clase).params;
}

TEST_F(DientesFormas, HerramientasTextoYPluma) {
  // The model is a temporary that is gone at the end of this statement, so the checks below rely
  // on the view holding its own texts.
  const View s = seccion(tres_capas().m, 0);
  ASSERT_EQ(s.kids.size(), 1u);
  ASSERT_EQ(s.kids[0].kids.size(), 2u);
  EXPECT_EQ(tooltip(s.kids[0].kids[0]), "texto · t");
  EXPECT_EQ(tooltip(s.kids[0].kids[1]), "pluma · n");
}

// The add buttons do not look at the active layer: always enabled, never active.
TEST_F(DientesFormas, AgregarConCadaColor) {
  // A colour is written as upper-case RGB hex without its alpha: {255, 128, 0, 10} gives
  // "#FF8000", where 128 is 80 in hex and the 10 is dropped. With no colour set the word is
  // "gris".
  struct Caso {
    std::optional<model::Color> color;
    std::string c;
  };
  Capas k = tres_capas(512, 320);
  // Two candidate files are what makes the last button read "2 candidatos".
  k.m.archivos_picker = {"a.png", "b.png"};
  for (const Caso& caso : {Caso{std::nullopt, "gris"}, Caso{model::Color{255, 0, 0, 255}, "#FF0000"},
                           Caso{model::Color{255, 128, 0, 10}, "#FF8000"}}) {
    for (const std::optional<model::Id> activa : {std::optional<model::Id>{}, std::optional{k.raster}}) {
      // The model is shared by all passes, so both fields are written every time and no case
      // inherits the previous one's colour or layer.
      k.m.color = caso.color;
      k.m.capa_activa = activa;
      SCOPED_TRACE(caso.c + (activa ? " con capa" : " sin capa"));
      const View s = seccion(k.m, 1);
      ASSERT_EQ(s.kids.size(), 1u);
      const View& fila = s.kids[0];
      // Each expected entry is the tooltip, whether it shows active, whether it is enabled, and
      // the message it sends. Only the fill layer and ellipse texts carry the colour, and only the
      // fill layer carries the canvas size.
      botones_de_fila(
          fila,
          {
              {"Capa de relleno " + caso.c + " (512×320)", false, true, envia(msg::AgregarRelleno{})},
              {"vector · rectángulo agregado", false, true, envia(msg::AgregarRectangulo{})},
              {"Elipse vectorial " + caso.c, false, true, envia(msg::AgregarElipse{})},
              {"Rectángulo redondeado", false, true, envia(msg::AgregarRectRedondeado{})},
              {"Estrella de cinco puntas", false, true, envia(msg::AgregarEstrella{})},
              {"Hexágono", false, true, envia(msg::AgregarHexagono{})},
              {"Línea (sólo trazo)", false, true, envia(msg::AgregarLinea{})},
              {"Capa desde archivo · 2 candidatos · Ctrl+P", false, true,
               envia(msg::Picker{quandor_module_file_picker::PickerMsg{quandor_module_file_picker::PickerMsg::Noop{}}})},
          });
    }
  }
}

// Each section looks for its own kind of layer and shows only its note otherwise.
TEST_F(DientesFormas, NotaSinLaCapaDeSuClase) {
  Capas k = tres_capas();
  const std::string elegir_texto = "elegí una capa de texto (o creá una con la herramienta texto)";
  const std::string elegir_vector = "elegí una capa vectorial";
  struct Caso {
    std::optional<model::Id> activa;
    bool texto, vector;
  };
  const model::Id perdida{};  // an id no layer carries counts as no active layer
  // The raster case shows that having an active layer is not enough, and the last two cases show
  // that the layer which opens one section leaves the other on its note.
  for (const Caso& c : {Caso{std::nullopt, false, false}, Caso{k.raster, false, false}, Caso{perdida, false, false},
                        Caso{k.texto, true, false}, Caso{k.vector, false, true}}) {
    k.m.capa_activa = c.activa;
    const View t = seccion(k.m, 2), v = seccion(k.m, 3);
    SCOPED_TRACE(std::to_string(c.texto) + std::to_string(c.vector));
    if (c.texto) {
      EXPECT_EQ(t.kids.size(), 2u);
    } else {
      ASSERT_EQ(t.kids.size(), 1u);
      EXPECT_EQ(texto(t.kids[0]), elegir_texto);
    }
    if (c.vector) {
      // Only "more than the note" is asked here; the exact count of 15 rows is checked in
      // EstiloDelTrazo and Booleanos.
      EXPECT_GT(v.kids.size(), 1u);
    } else {
      ASSERT_EQ(v.kids.size(), 1u);
      EXPECT_EQ(texto(v.kids[0]), elegir_vector);
    }
  }
}

TEST_F(DientesFormas, TamanoDelTexto) {
  Capas k = tres_capas();
  k.m.capa_activa = k.texto;
  struct Caso {
    float tamano;
    std::string etiqueta;
  };
  // The size is written without needless decimals: 24.5 stays "24.5", 24.0 becomes "24", and 0.1f
  // reads "0.1" although the float is not exactly that.
  for (const Caso& c : {Caso{24.5f, "Tamaño del texto — 24.5 px"}, Caso{24.0f, "Tamaño del texto — 24 px"},
                        Caso{512.0f, "Tamaño del texto — 512 px"}, Caso{0.1f, "Tamaño del texto — 0.1 px"}}) {
    // Writes the size straight into the layer, without going through a message, so that every
    // value reaches the label as given.
    std::get<ClaseCapa::Texto>(k.m.lienzo.capa(k.texto)->clase).params.tamano = c.tamano;
    const View s = seccion(k.m, 2);
    ASSERT_EQ(s.kids.size(), 2u);
    const View& pasos = s.kids[0];
    ASSERT_EQ(pasos.kids.size(), 3u);
    EXPECT_EQ(tooltip(pasos.kids[0]), c.etiqueta);
    EXPECT_EQ(texto(pasos.kids[1]), "A−");
    // The step is a fixed 4 px either way, whatever the current size: at 0.1 px the button still
    // sends -4, so the message itself carries no lower limit. The label uses the minus sign "−",
    // not a hyphen.
    EXPECT_TRUE(envia_a(pasos.kids[1], envia(msg::TextoTamano{-4.0f})));
    EXPECT_EQ(texto(pasos.kids[2]), "A+");
    EXPECT_TRUE(envia_a(pasos.kids[2], envia(msg::TextoTamano{4.0f})));
    const View& b = s.kids[1];
    ASSERT_EQ(b.kids.size(), 2u);
    EXPECT_EQ(tooltip(b.kids[0]), "Convertir el texto a curvas");
    EXPECT_TRUE(envia_a(b.kids[0], envia(msg::TextoAVector{})));
    EXPECT_EQ(tooltip(b.kids[1]), "Acomodar el texto sobre la forma de abajo");
    EXPECT_TRUE(envia_a(b.kids[1], envia(msg::TextoSobreForma{})));
  }
}

// The paint buttons: a set fill or stroke shows active; the remove buttons need what they remove.
TEST_F(DientesFormas, RellenoTrazoYGradiente) {
  struct Caso {
    bool relleno, trazo, gradiente;
  };
  Capas k = tres_capas();
  k.m.capa_activa = k.vector;
  // All set, none set, fill alone, and everything but the fill. The mixed cases prove that each
  // remove button follows its own field and not the others.
  for (const Caso c : {Caso{true, true, true}, Caso{false, false, false}, Caso{true, false, false},
                       Caso{false, true, true}}) {
    auto& p = params(k.m, k.vector);
    // Each field is assigned in every pass, to nullopt when absent, because the same layer is
    // reused and would otherwise keep the paint of the case before.
    p.relleno = c.relleno ? std::optional{model::Color{1, 2, 3, 255}} : std::nullopt;
    p.trazo = c.trazo ? std::optional{model::Color{4, 5, 6, 255}} : std::nullopt;
    p.gradiente = c.gradiente ? std::optional{morvex_core::Gradiente::lineal(0, 0, 1, 1, {}, {})} : std::nullopt;
    SCOPED_TRACE(std::to_string(c.relleno) + std::to_string(c.trazo) + std::to_string(c.gradiente));
    const View s = seccion(k.m, 3);
    const View& fila = s.kids.at(0);
    // The fill and stroke buttons stay enabled in both states, since a click also sets a missing
    // paint; only their text and active mark change. The two gradient buttons never show active,
    // even with a gradient set, so the remove button is the one that reveals it.
    botones_de_fila(fila, {
        {c.relleno ? "Relleno: puesto (clic = usar el color activo)" : "Relleno: sin poner (clic = activarlo con el color)",
         c.relleno, true, envia(msg::RellenoColor{})},
        {"Quitar el relleno", false, c.relleno, envia(msg::SinRelleno{})},
        {c.trazo ? "Trazo: puesto (clic = usar el color activo)" : "Trazo: sin poner (clic = activarlo con el color)",
         c.trazo, true, envia(msg::TrazoColor{})},
        {"Quitar el trazo", false, c.trazo, envia(msg::SinTrazo{})},
        {"Gradiente lineal", false, true, envia(msg::GradienteLineal{})},
        {"Gradiente radial", false, true, envia(msg::GradienteRadial{})},
        {"Quitar el gradiente", false, c.gradiente, envia(msg::SinGradiente{})},
    });
  }
}

// The rows under the paint buttons, by their place in the section.
std::vector<std::string> textos_de_filas(const View& s) {
  // Starts at child 2, past the paint buttons (0) and the stroke width (1), so t[0] here is
  // s.kids[2]. A note has no children and gives its own text; a button row gives the text of its
  // first child. A section with two children or fewer gives an empty list, so callers check the
  // count before indexing.
  std::vector<std::string> t;
  for (std::size_t i = 2; i < s.kids.size(); ++i) {
    const View& f = s.kids[i];
    t.push_back(f.kids.empty() ? texto(f) : texto(f.kids[0]));
  }
  return t;
}

TEST_F(DientesFormas, EstiloDelTrazo) {
  using morvex_core::CapTrazo;
  using morvex_core::EstiloTrazo;
  using morvex_core::JoinTrazo;
  struct Caso {
    std::optional<EstiloTrazo> estilo;
    std::string remate, union_, linea;
  };
  Capas k = tres_capas();
  k.m.capa_activa = k.vector;
  // A layer without a style must read the same as one with a flat cap, a mitre join and no dashes,
  // which the first and last cases compare. The line text depends on the dash list alone: {4, 2}
  // reads "punteado" and an empty list "sólido".
  for (const Caso& c : {
           Caso{std::nullopt, "remate: plano", "unión: punta", "línea: sólido"},
           Caso{EstiloTrazo{CapTrazo::Redondo, JoinTrazo::Bisel, {4, 2}}, "remate: redondo", "unión: bisel",
                "línea: punteado"},
           Caso{EstiloTrazo{CapTrazo::Cuadrado, JoinTrazo::Redondo, {}}, "remate: cuadrado", "unión: redondo",
                "línea: sólido"},
           Caso{EstiloTrazo{CapTrazo::Plano, JoinTrazo::Inglete, {}}, "remate: plano", "unión: punta", "línea: sólido"},
       }) {
    params(k.m, k.vector).estilo = c.estilo;
    params(k.m, k.vector).ancho_trazo = 2.5f;
    const View s = seccion(k.m, 3);
    // The 15 children are the paint buttons (0), the width (1), three style rows (2 to 4), a note
    // (5), four vector combinations (6 to 9), a note (10), the live toggle (11) and three raster
    // booleans (12 to 14). Stopping here on a mismatch keeps the fixed indexes below in range.
    ASSERT_EQ(s.kids.size(), 15u);
    const View& ancho = s.kids[1];
    EXPECT_EQ(tooltip(ancho.kids.at(0)), "Ancho del trazo — 2.5 px");
    EXPECT_TRUE(envia_a(ancho.kids.at(1), envia(msg::AnchoTrazo{-1.0f})));
    EXPECT_TRUE(envia_a(ancho.kids.at(2), envia(msg::AnchoTrazo{1.0f})));
    const std::vector<std::string> t = textos_de_filas(s);
    EXPECT_EQ(t[0], c.remate);
    EXPECT_EQ(t[1], c.union_);
    EXPECT_EQ(t[2], c.linea);
    // The cycle messages carry no target style, so each button sends the same message in every
    // case and the next style is not decided in the view.
    EXPECT_TRUE(envia_a(s.kids[2].kids.at(0), envia(msg::CicloExtremo{})));
    EXPECT_TRUE(envia_a(s.kids[3].kids.at(0), envia(msg::CicloUnion{})));
    EXPECT_TRUE(envia_a(s.kids[4].kids.at(0), envia(msg::CicloGuiones{})));
  }
}

// The boolean rows: two notes, the vector combinations, and the raster booleans whose texts
// end in " (vivo)" while live booleans are on.
TEST_F(DientesFormas, Booleanos) {
  Capas k = tres_capas();
  k.m.capa_activa = k.vector;
  for (const bool viva : {false, true}) {
    k.m.booleana_viva = viva;
    const std::string s_ = viva ? " (vivo)" : "";
    const View s = seccion(k.m, 3);
    ASSERT_EQ(s.kids.size(), 15u);
    struct Fila {
      // Place of the row among the section's children, written out so that the test pins the order
      // as well as the texts.
      std::size_t i;
      std::string texto;
      Envia envia;  // empty: a note
    };
    // The flag tells two operations of one message apart: CombinarVectores is union with false and
    // exclusion with true, ClipVectores is subtraction with false and intersection with true. The
    // live toggle sends one message in both states and only its text changes. The vector rows
    // never take the suffix.
    const std::vector<Fila> filas = {
        {5, "booleano con la vectorial de abajo", {}},
        {6, "∪ unir", envia(msg::CombinarVectores{false})},
        {7, "⊕ excluir", envia(msg::CombinarVectores{true})},
        {8, "− restar", envia(msg::ClipVectores{false})},
        {9, "∩ intersecar", envia(msg::ClipVectores{true})},
        {10, "booleano raster con la capa de abajo", {}},
        {11,
         viva ? "vivo: las formas quedan y el resultado se rehace" : "horneado: el resultado es raster y las formas se van",
         envia(msg::AlternarBooleanoVivo{})},
        {12, "∪ unión" + s_, envia(msg::BooleanoUnion{})},
        {13, "∩ intersección" + s_, envia(msg::BooleanoInterseccion{})},
        {14, "− resta" + s_, envia(msg::BooleanoResta{})},
    };
    for (const Fila& f : filas) {
      SCOPED_TRACE(f.texto);
      const View& v = s.kids[f.i];
      if (!f.envia) {
        EXPECT_EQ(texto(v), f.texto);
        continue;
      }
      ASSERT_EQ(v.kids.size(), 1u);  // its own 32 px row
      // A height that is not in pixels turns into -1 and fails the comparison, instead of reading
      // an empty optional.
      EXPECT_EQ(v.style.size.height.fixed_px().value_or(-1), 32);
      EXPECT_EQ(texto(v.kids[0]), f.texto);
      EXPECT_TRUE(envia_a(v.kids[0], f.envia));
    }
  }
}

// The grid button is active while snapping; its tooltip is the catalogue's one text either way.
TEST_F(DientesFormas, Precision) {
  Capas k = tres_capas();
  for (const std::optional<float> rejilla : {std::optional<float>{}, std::optional{8.0f}, std::optional{2.5f}}) {
    k.m.rejilla = rejilla;
    const View s = seccion(k.m, 4);
    ASSERT_EQ(s.kids.size(), 1u);
    const View& fila = s.kids[0];
    ASSERT_EQ(fila.kids.size(), 4u);
    EXPECT_EQ(tooltip(fila.kids[0]), "Snap a grilla (suelto — clic para poner)");
    EXPECT_EQ(fila.kids[0].background_v.has_value(), rejilla.has_value());
    EXPECT_TRUE(envia_a(fila.kids[0], envia(msg::AlternarSnap{})));
    EXPECT_EQ(tooltip(fila.kids[1]), "Centrar en el lienzo");
    // The first flag centres horizontally and the second vertically, so the button for the whole
    // canvas sets both.
    EXPECT_TRUE(envia_a(fila.kids[1], envia(msg::AlinearCentro{true, true})));
    EXPECT_EQ(tooltip(fila.kids[2]), "Centrar en horizontal");
    EXPECT_TRUE(envia_a(fila.kids[2], envia(msg::AlinearCentro{true, false})));
    EXPECT_EQ(tooltip(fila.kids[3]), "Centrar en vertical");
    EXPECT_TRUE(envia_a(fila.kids[3], envia(msg::AlinearCentro{false, true})));
  }
  // Index 5 is past the last section and must give an empty view, not an error.
  EXPECT_TRUE(seccion(k.m, 5).kids.empty());
}

// Catalogue texts follow the locale; the literal ones stay as they are.
TEST_F(DientesFormas, LiteralesEnIngles) {
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  // The expected texts mix languages: "join: punta" has an English label with a Spanish value,
  // "Gradiente lineal" and "remate: plano" stay whole in Spanish, and so does the "(vivo)" suffix
  // after "∪ union". Translating one of those literals means changing this test too.
  Capas k = tres_capas();
  k.m.capa_activa = k.vector;
  k.m.booleana_viva = true;
  const View v = seccion(k.m, 3);
  EXPECT_EQ(tooltip(v.kids[0].kids[4]), "Gradiente lineal");
  EXPECT_EQ(tooltip(v.kids[0].kids[5]), "Gradiente radial");
  EXPECT_EQ(texto(v.kids[2].kids[0]), "remate: plano");
  EXPECT_EQ(texto(v.kids[3].kids[0]), "join: punta");
  EXPECT_EQ(texto(v.kids[4].kids[0]), "dash: solid");
  EXPECT_EQ(texto(v.kids[12].kids[0]), "∪ union (vivo)");
  EXPECT_EQ(texto(v.kids[14].kids[0]), "− resta (vivo)");
  const View p = seccion(k.m, 4);
  EXPECT_EQ(tooltip(p.kids[0].kids[1]), "Centre on the canvas");
  EXPECT_EQ(tooltip(p.kids[0].kids[2]), "Centrar en horizontal");
  // No colour was chosen in this model, so the text has "gris" even in English, and 64×32 is the
  // default size of tres_capas.
  EXPECT_EQ(tooltip(seccion(k.m, 1).kids[0].kids[0]), "gris fill layer (64×32)");
}

}  // namespace
