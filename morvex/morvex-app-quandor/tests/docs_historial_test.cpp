// The history panel's rows: walk order, indentation, labels and the current step's fill, and a
// click on a step that moves the fill.
#include "docs_comun.hpp"

namespace {

// Rows in walk order with their indents and labels: the base alone; a node with three children
// (its children one level right, a chain of single children level); names and command counts.
TEST_F(DocsVista, FilasDelHistorial) {
  struct Esperada {
    std::uint64_t paso;
    float sangria;
    std::string texto;
  };
  struct Caso {
    const char* nombre;
    std::vector<PasoDado> arbol;
    std::vector<Esperada> filas;
  };
  const std::vector<Caso> casos = {
      {"base only", {{}}, {{0, 0, "base   "}}},
      {"chain",
       {{{1}}, {{2}, 1}, {{}, 3, "pincel"}},
       {{0, 0, "base   "}, {1, 0, "1   1 comandos"}, {2, 0, "2  ·  pincel   3 comandos"}}},
      {"three children",
       {{{1, 4, 5}}, {{2}, 1}, {{3}, 1}, {{}, 1}, {{}, 2, "opacidad"}, {{6, 7}, 1}, {{}, 1}, {{}, 1}},
       {{0, 0, "base  \xe2\x91\x82" "3   "},
        {1, 12, "1   1 comandos"},
        {2, 12, "2   1 comandos"},
        {3, 12, "3   1 comandos"},
        {4, 12, "4  ·  opacidad   2 comandos"},
        {5, 12, "5  \xe2\x91\x82" "2   1 comandos"},
        {6, 24, "6   1 comandos"},
        {7, 24, "7   1 comandos"}}},
      // A child index past the list is skipped; a child pointing back up is shown once.
      {"damaged", {{{1, 9}}, {{0}, 1}}, {{0, 0, "base  \xe2\x91\x82" "2   "}, {1, 12, "1   1 comandos"}}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    model::Model m = modelo(1);
    con_historia(m, c.arbol, 0);
    const auto f = filas(docs::panel_historial(tema(), m));
    ASSERT_EQ(f.size(), c.filas.size());
    for (std::size_t i = 0; i < f.size(); ++i) {
      EXPECT_EQ(f[i].paso, c.filas[i].paso) << i;
      EXPECT_EQ(f[i].sangria, c.filas[i].sangria) << i;
      EXPECT_EQ(f[i].texto, c.filas[i].texto) << i;
    }
  }
  // The commands text follows the locale.
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  model::Model m = modelo(1);
  con_historia(m, {{{1}}, {{}, 2}}, 1);
  EXPECT_EQ(filas(docs::panel_historial(tema(), m)).at(1).texto, "1   2 commands");
}

// The current step's row is filled with colour 7 (text 9), the others with colour 1 (text 10);
// after IrAPaso through the editor's own arm, the step gone to is.
TEST_F(DocsVista, IrAPasoMueveElColorSiete) {
  banco::Banco b;
  b.enviar(msg::AgregarRelleno{});
  b.enviar(msg::AgregarRelleno{});
  b.enviar(msg::Deshacer{});
  b.enviar(msg::AgregarRelleno{});  // a branch at step 1
  auto actual = [&] {
    std::vector<std::uint64_t> llenas;
    // The rows point into the panel: it lives for the whole loop.
    const View panel = docs::panel_historial(tema(), b.m);
    for (const Fila& f : filas(panel)) {
      const bool siete = f.boton->background_v == color(7);
      if (siete) llenas.push_back(f.paso);
      if (!siete) {
        EXPECT_EQ(f.boton->background_v, color(1));
      }
      EXPECT_EQ(f.boton->kids.at(0).text_spec->color, color(siete ? 9 : 10));
      EXPECT_EQ(f.boton->hover_background_v, color(6));
    }
    return llenas;
  };
  ASSERT_EQ(b.m.pasos.pasos.size(), 4u);
  EXPECT_EQ(actual(), std::vector<std::uint64_t>{3});
  for (std::uint64_t destino : {2, 0, 1}) {
    b.enviar(msg::IrAPaso{destino});
    EXPECT_EQ(actual(), std::vector<std::uint64_t>{destino});
  }
}

}  // namespace
