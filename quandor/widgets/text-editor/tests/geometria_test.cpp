#include "quandor_widget_text_editor/geometria.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quandor_widget_text_editor;

namespace {

Disposicion lineas(std::size_t n, float alto = 16.8f) {
  Disposicion d;
  d.lineas = n;
  d.alto_fila = alto;
  return std::move(d).con_ajuste(nullptr);
}

}  // namespace

TEST(Geometria, LineBreaksAndWrapWidth) {
  struct Case {
    const char* text;
    std::size_t ancho;
    std::vector<std::size_t> cortes;
  };
  const Case cases[] = {
      {"hello world foo", 8, {6, 12}},
      {"abcdefghij", 4, {4, 8}},
      {"short", 8, {}},
      {"abcdefgh\r\n", 8, {}},          // the break does not count
      {"  abcdefgh", 4, {2, 6}},        // the break after the last space, then a hard one
      {"abc", 1, {1, 2}},
      {"añadir más", 7, {7}},           // chars, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(cortes_de_linea(c.text, c.ancho), c.cortes) << c.text;

  const EditorMetrics m;
  EXPECT_EQ(ancho_ajuste_cols(80, m), 8u);
  EXPECT_EQ(ancho_ajuste_cols(50, m), 8u);
  EXPECT_EQ(ancho_ajuste_cols(20, m), std::nullopt);
  EXPECT_EQ(ancho_ajuste_cols(740, m), 100u);
  EXPECT_EQ(ancho_ajuste_cols(std::nanf(""), m), std::nullopt);
  EXPECT_EQ(ancho_ajuste_cols(1e30f, m), std::numeric_limits<std::size_t>::max());
  EXPECT_EQ(ancho_ajuste_cols(500, EditorMetrics{12, 16.8f, 0.0f}), std::nullopt);
}

TEST(Geometria, WrapMapsAndFloors) {
  const std::vector<std::string> text{"ab", "hello world foo", "x"};
  auto len = [&](std::size_t l) { return l < text.size() ? text[l].size() : 0; };
  auto line = [&](std::size_t l) { return l < text.size() ? text[l] : std::string(); };
  EXPECT_FALSE(MapaAjuste::construir(20, 3, len, line).has_value());  // nothing wraps
  EXPECT_FALSE(MapaAjuste::construir(0, 3, len, line).has_value());
  const auto m = MapaAjuste::construir(8, 3, len, line);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->fila_inicio, (std::vector<std::uint32_t>{0, 1, 4, 5}));
  EXPECT_EQ(m->columna_inicio, (std::vector<std::uint32_t>{0, 0, 6, 12, 0}));
  EXPECT_EQ(m->fila_de(3), 1u);

  const auto id = MapaAjuste::identidad(3);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(id->fila_inicio, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(id->columna_inicio, (std::vector<std::uint32_t>{0, 0, 0}));
  EXPECT_FALSE(MapaAjuste::identidad(0).has_value());

  const MapaAjuste p = con_piso(*id, {1, 3, 1});
  EXPECT_EQ(p.fila_inicio, (std::vector<std::uint32_t>{0, 1, 4, 5}));
  EXPECT_EQ(p.columna_inicio, (std::vector<std::uint32_t>{0, 0, kFillerRow, kFillerRow, 0}));
  EXPECT_EQ(con_piso(*id, {1, 2}).fila_inicio, id->fila_inicio);  // not one floor per line

  // No position maps into a padding row, but the rows are there to scroll through.
  Disposicion d = lineas(3);
  d = std::move(d).con_ajuste(std::make_shared<const MapaAjuste>(p));
  EXPECT_EQ(d.filas(), 5u);
  EXPECT_EQ(d.fila_de_pos(1, 999), 1u);
  EXPECT_EQ(d.fila_de_pos(2, 0), 4u);
  EXPECT_EQ(d.linea_de_fila(2).linea, 1u);
}

TEST(Geometria, FoldedSpansAndRows) {
  Disposicion d = lineas(10);
  d = std::move(d).con_pliegues({{3, 5}});
  EXPECT_EQ(d.visibles(), 7u);
  EXPECT_EQ(d.linea_de_fila(3).linea, 6u);
  EXPECT_EQ(d.fila_de_pos(4, 2), 2u);
  EXPECT_EQ(d.fila_de_pos(6, 0), 3u);
  EXPECT_EQ(d.fila_de_pos(99, 0), 6u);
  EXPECT_TRUE(d.esta_oculta(5));
  EXPECT_FALSE(d.esta_oculta(6));
  EXPECT_EQ(d.pliegue_que_oculta(4), (TramoPlegado{3, 5}));

  struct Case {
    std::vector<TramoPlegado> in, out;
  };
  const Case cases[] = {
      {{{3, 4}, {5, 7}}, {{3, 7}}},    // adjacent spans merge
      {{{5, 7}, {3, 6}}, {{3, 7}}},    // overlapping, given out of order
      {{{0, 2}}, {}},                  // no header above line 0
      {{{12, 14}}, {}},                // past the last line
      {{{8, 40}}, {{8, 9}}},           // cut at the last line
      {{{6, 4}}, {}},                  // reversed
      {{{2, 2}, {6, 6}}, {{2, 2}, {6, 6}}},
  };
  for (const auto& c : cases) EXPECT_EQ((lineas(10).con_pliegues(c.in).plegados), c.out);
  EXPECT_TRUE(lineas(0).con_pliegues({{1, 1}}).plegados.empty());

  const Disposicion e = lineas(10);
  EXPECT_EQ(e.fila_en_y(0), 0u);
  EXPECT_EQ(e.fila_en_y(33.6f), 2u);
  EXPECT_EQ(e.fila_en_y(-5), 0u);
  EXPECT_EQ(e.fila_en_y(std::nanf("")), 0u);
  EXPECT_EQ(e.fila_en_y(1e30f), 9u);
  EXPECT_FLOAT_EQ(e.alto_total(), 168.0f);
  EXPECT_FLOAT_EQ(e.y_de(99), 168.0f);

  // A map built for 5 lines is ignored by a layout for 6.
  const auto five = MapaAjuste::identidad(5);
  Disposicion six = lineas(6);
  six = std::move(six).con_ajuste(std::make_shared<const MapaAjuste>(*five));
  EXPECT_EQ(six.ajuste, nullptr);
  EXPECT_EQ(six.filas(), 6u);
}

TEST(Geometria, RowTextAndColumns) {
  const FilaVisual whole{0, 0, std::nullopt};
  EXPECT_EQ(texto_de_fila("abc\r\n", whole), "abc");
  EXPECT_EQ(texto_de_fila("hello world", FilaVisual{0, 6, std::nullopt}), "world");
  EXPECT_EQ(texto_de_fila("hello world", FilaVisual{0, 2, 4}), "ll");
  EXPECT_EQ(texto_de_fila("hello", FilaVisual{0, 9, std::nullopt}), "");
  EXPECT_EQ(texto_de_fila("hello", FilaVisual{0, 3, 1}), "");
  EXPECT_EQ(texto_de_fila("ñandú", FilaVisual{0, 1, 3}), "an");
  EXPECT_EQ(byte_de_columna("ñu", 1), 2u);
  EXPECT_EQ(byte_de_columna("ñu", 7), 3u);
}

TEST(Viewport, Figures) {
  const Disposicion d = lineas(1000);
  Viewport v;
  EXPECT_EQ(v.filas_a_materializar(d), 202u);
  EXPECT_FLOAT_EQ(v.max_y(d), 1000 * 16.8f - 200 * 16.8f);
  EXPECT_FLOAT_EQ(v.max_y(lineas(150)), 0.0f);
  const VisibleRange r = v.rango_visible(d);
  EXPECT_EQ(r.primera, 0u);
  EXPECT_EQ(r.fin, 202u);

  v.alto = 100;
  EXPECT_EQ(v.filas_completas(d), 5u);
  EXPECT_EQ(v.filas_a_materializar(d), 7u);
  struct Scroll {
    float dy;
    std::size_t fila;
    float dentro;
  };
  const Scroll scrolls[] = {{-1000, 0, 0}, {8.4f, 0, 8.4f}, {20, 1, 3.2f}, {1e30f, 994, 0.8f},
                            {std::nanf(""), 0, 0}};
  for (const auto& s : scrolls) {
    const Desplazamiento out = v.desplazar_y(d, s.dy);
    EXPECT_EQ(out.fila, s.fila) << s.dy;
    EXPECT_NEAR(out.dentro, s.dentro, 0.02f) << s.dy;
  }

  Viewport w;
  w.margen = 2;
  w.alto = 100;
  const Disposicion t = lineas(40, 10);
  const Desplazamiento down = w.asegurar_fila_visible(t, 9);
  EXPECT_EQ(down.fila, 2u);
  EXPECT_FLOAT_EQ(down.dentro, 0);
  w.desplazamiento = Desplazamiento::desde_y(50, 0, t);
  const Desplazamiento up = w.asegurar_fila_visible(t, 1);
  EXPECT_EQ(up.fila, 0u);
  EXPECT_FLOAT_EQ(up.dentro, 0);

  const Viewport pl = Viewport::por_lineas(0, EditorMetrics{});
  EXPECT_FLOAT_EQ(pl.alto, 16.8f);
  EXPECT_FLOAT_EQ(Viewport::por_lineas(3, EditorMetrics{12, -1, 7}).alto, 0);
}

TEST(Viewport, PointToPosition) {
  const Disposicion d = lineas(3);
  const Viewport v;
  const Monoespaciada med(7.2f);
  auto line = [](std::size_t) { return std::string("some text here\n"); };
  EXPECT_EQ(v.pos_en(d, line, med, 10, 7), (Pos{0, 0}));
  EXPECT_EQ(v.pos_en(d, line, med, 10 + 2.5f * 7.2f, 7), (Pos{0, 3}));
  EXPECT_EQ(v.pos_en(d, line, med, 10, 7 + 16.8f * 2.5f), (Pos{2, 0}));
  EXPECT_EQ(v.pos_en(d, line, med, -50, -50), (Pos{0, 0}));
  EXPECT_EQ(v.pos_en(d, line, med, std::nanf(""), std::nanf("")), (Pos{0, 0}));

  // A wrapped row whose next row starts at 40: a point far right gives column 40.
  MapaAjuste m;
  m.fila_inicio = {0, 2};
  m.columna_inicio = {0, 40};
  m.ancho = 40;
  m.lineas = 1;
  Disposicion w = lineas(1);
  w = std::move(w).con_ajuste(std::make_shared<const MapaAjuste>(m));
  EXPECT_EQ(v.pos_en(w, line, med, 5000, 7), (Pos{0, 40}));
  EXPECT_EQ(v.pos_en(w, line, med, 10 + 7.2f, 7 + 16.8f), (Pos{0, 41}));
}
