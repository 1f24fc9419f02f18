// Line data cut to rows, the window of rows on screen, effective indentation and colours.
#include "quandor_widget_text_editor/view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace quandor_widget_text_editor;

namespace {

// Three lines; line 1 has `n` chars and is wrapped into rows starting at 0, 40 and 80.
Disposicion wrapped(std::vector<TramoPlegado> pliegues = {}) {
  auto m = MapaAjuste::construir(
      40, 4, [](std::size_t l) -> std::size_t { return l == 1 ? 100 : 3; },
      [](std::size_t l) { return l == 1 ? std::string(100, 'x') : std::string("abc"); });
  Disposicion d;
  d.lineas = 4;
  d = std::move(d).con_ajuste(std::make_shared<const MapaAjuste>(*m));
  return std::move(d).con_pliegues(std::move(pliegues));
}

std::vector<std::pair<std::size_t, std::size_t>> bounds(const auto& items) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (const auto& i : items) out.emplace_back(i.start, i.end);
  return out;
}

using Pairs = std::vector<std::pair<std::size_t, std::size_t>>;

}  // namespace

TEST(EditorView, SpansAreCutToTheRowAndRebased) {
  const std::vector<Span> spans{{0, 10}, {35, 45}, {50, 60}, {79, 81}, {80, 90}, {0, 200}};
  struct Case {
    FilaVisual fila;
    Pairs esperado;
  };
  const Case cases[] = {
      {{1, 40, 80}, {{0, 5}, {10, 20}, {39, 40}, {0, 40}}},
      {{1, 80, std::nullopt}, {{0, 1}, {0, 10}, {0, 120}}},  // the last row has no end
      {{1, 0, 40}, {{0, 10}, {35, 40}, {0, 40}}},
  };
  for (const auto& c : cases) {
    const RowShare<Span> r = spans_de_fila(c.fila, spans);
    EXPECT_EQ(bounds(r), c.esperado) << c.fila.col_inicio;
    EXPECT_FALSE(r.sin_copia());
  }
  // A whole line gets its own list back.
  const RowShare<Span> whole = spans_de_fila(FilaVisual{1, 0, std::nullopt}, spans);
  EXPECT_TRUE(whole.sin_copia());
  EXPECT_EQ(whole.items().data(), spans.data());
  EXPECT_EQ(whole.size(), spans.size());
}

TEST(EditorView, StyledSpansKeepEveryOtherField) {
  StyledSpan s;
  s.etiqueta = "tipo";
  s.color = Color::rgba8(1, 2, 3);
  s.start = 35;
  s.end = 45;
  s.color_b = Color::rgba8(4, 5, 6);
  s.banderas = {1, 0, 7};
  const std::vector<StyledSpan> in{s};
  RowShare<StyledSpan> r = styled_de_fila(FilaVisual{1, 40, 80}, in);
  ASSERT_EQ(r.size(), 1u);
  StyledSpan esperado = s;
  esperado.start = 0;
  esperado.end = 5;
  EXPECT_EQ(r[0], esperado);
  // Copies of a row's share survive the move of their source.
  RowShare<StyledSpan> moved = std::move(r);
  RowShare<StyledSpan> copy = moved;
  EXPECT_EQ(copy.to_vector(), std::vector<StyledSpan>{esperado});
}

TEST(EditorView, RunsAreCutInBytes) {
  // Forty two-byte chars, then CR LF: the row from column 10 starts 20 bytes in.
  std::string text;
  for (int i = 0; i < 40; ++i) text += "\xc3\xb1";
  text += "\r\n";
  const Color c = Color::rgba8(9, 9, 9);
  const std::vector<ColoredRun> runs{{0, 10, c}, {16, 30, c}, {40, 90, c}, {78, 84, c}};
  struct Case {
    FilaVisual fila;
    Pairs esperado;
  };
  const Case cases[] = {
      {{0, 10, 30}, {{0, 10}, {20, 40}}},
      {{0, 30, std::nullopt}, {{0, 20}, {18, 20}}},  // ends at the text, not at its CR LF
  };
  for (const auto& k : cases) EXPECT_EQ(bounds(runs_de_fila(k.fila, runs, text)), k.esperado);
  EXPECT_TRUE(runs_de_fila(FilaVisual{0, 0, std::nullopt}, runs, text).sin_copia());
}

TEST(EditorView, LineDataPastItsEndGivesNothing) {
  const LineSpans spans{{{0, 5}}, {{35, 45}}};
  EXPECT_EQ(bounds(spans_de_fila(FilaVisual{1, 40, 80}, spans)), (Pairs{{0, 5}}));
  EXPECT_TRUE(spans_de_fila(FilaVisual{2, 0, std::nullopt}, spans).empty());
  EXPECT_TRUE(spans_de_fila(FilaVisual{SIZE_MAX, 40, 80}, spans).empty());

  const std::vector<std::vector<StyledSpan>> styled(1);
  EXPECT_TRUE(styled_de_fila(FilaVisual{5, 0, 3}, styled).empty());

  // Runs need both the data and the buffer line.
  const Buffer b = Buffer::from_str("\xc3\xb1\xc3\xb1\xc3\xb1\nz");
  const std::vector<std::vector<ColoredRun>> runs{{{2, 6, Color{}}}, {{0, 1, Color{}}}, {{0, 1, Color{}}}};
  EXPECT_EQ(bounds(runs_de_fila(FilaVisual{0, 1, std::nullopt}, runs, b)), (Pairs{{0, 4}}));
  EXPECT_TRUE(runs_de_fila(FilaVisual{2, 0, std::nullopt}, runs, b).empty());  // no such buffer line
  EXPECT_TRUE(runs_de_fila(FilaVisual{0, 0, std::nullopt},
                           std::vector<std::vector<ColoredRun>>{}, b).empty());
}

TEST(EditorView, TramosOfAColumnRange) {
  // Rows: 0 line 0; 1, 2, 3 line 1 (from 0, 40, 80); 4 line 2; 5 line 3.
  const Disposicion d = wrapped();
  struct Case {
    std::size_t primera, filas, line, a, b;
    std::vector<TramoFila> esperado;
  };
  const Case cases[] = {
      {0, 10, 1, 5, 60, {{1, 5, 40, false}, {2, 0, 20, false}}},
      {0, 10, 1, 85, 95, {{3, 5, 15, true}}},
      {0, 10, 1, 0, SIZE_MAX, {{1, 0, 40, false}, {2, 0, 40, false}, {3, 0, SIZE_MAX - 80, true}}},
      {2, 2, 1, 5, 60, {{0, 0, 20, false}}},  // row 1 is above the window
      {0, 2, 1, 5, 60, {{1, 5, 40, false}}},  // row 2 is below it
      {0, 10, 1, 60, 60, {}},
      {0, 10, 1, 70, 60, {}},
      {0, 10, 0, 1, 2, {{0, 1, 2, true}}},
      {0, 10, 4, 0, 3, {}},  // past the last line
  };
  for (const auto& c : cases) {
    const Ventana v{d, c.primera, c.filas};
    EXPECT_EQ(v.tramos(c.line, c.a, c.b), c.esperado) << c.primera << " " << c.line << " " << c.a;
  }
  // A folded line has no rows to draw on.
  const Disposicion folded = wrapped({TramoPlegado{1, 1}});
  EXPECT_TRUE((Ventana{folded, 0, 10}.tramos(1, 5, 60).empty()));
  EXPECT_EQ((Ventana{folded, 0, 10}.tramos(2, 0, 2)), (std::vector<TramoFila>{{1, 0, 2, true}}));
}

TEST(EditorView, PlacingPositionsAndRowsOnTheWindow) {
  const Disposicion d = wrapped();
  const Ventana v{d, 2, 3};
  using P = std::optional<std::pair<std::size_t, std::size_t>>;
  EXPECT_EQ(v.ubicar(1, 45), (P{{0, 5}}));
  EXPECT_EQ(v.ubicar(1, 90), (P{{1, 10}}));
  EXPECT_EQ(v.ubicar(2, 1), (P{{2, 1}}));
  EXPECT_EQ(v.ubicar(1, 5), P{});   // row 1, above `primera`
  EXPECT_EQ(v.ubicar(3, 0), P{});   // row 5, below the window
  EXPECT_EQ(v.ubicar(9, 0), P{});   // no such line
  EXPECT_EQ((Ventana{wrapped({TramoPlegado{1, 1}}), 0, 9}.ubicar(1, 0)), P{});

  EXPECT_EQ(v.rango_lineas(), (std::pair<std::size_t, std::size_t>{1, 2}));
  EXPECT_EQ((Ventana{d, 0, 0}.rango_lineas()), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ((Ventana{d, 4, SIZE_MAX}.rango_lineas()), (std::pair<std::size_t, std::size_t>{2, 3}));

  EXPECT_EQ(v.fila_de(0), (FilaVisual{1, 40, 80}));
  EXPECT_EQ(v.linea_de(2), 2u);
  EXPECT_EQ(v.fila_de(3), std::nullopt);  // past the window
  const Ventana high{d, 4, 10};
  EXPECT_EQ(high.linea_de(1), 3u);
  EXPECT_EQ(high.fila_de(2), std::nullopt);  // past the layout's last row
  EXPECT_EQ((Ventana{d, 50, 10}.fila_de(0)), std::nullopt);
}

TEST(EditorView, EffectiveIndentation) {
  EditorState s;
  std::string text = "\t x\n\n   \n";
  for (int i = 0; i < 70; ++i) text += "\n";
  text += "  y\r\n \r\n";
  s.set_text(text);
  struct Case {
    std::size_t line, esperado;
  };
  const Case cases[] = {
      {0, 5},    // a tab to 4, then a space
      {2, 5},    // blank: the line above decides
      {64, 5},   // line 0 is 64 lines above
      {65, 0},   // nothing non-blank within 64 lines
      {73, 2},
      {74, 2},   // blank before its CR LF
      {75, 2},   // the empty last line
      {137, 2},  // past the text, line 73 still in reach
      {138, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sangria_efectiva(s, c.line), c.esperado) << c.line;
  EXPECT_EQ(sangria_efectiva(s, SIZE_MAX), 0u);
}

TEST(EditorView, AlphaAndPalette) {
  struct Case {
    Color in;
    float factor;
    Color esperado;
  };
  const Color white{1, 1, 1, 1};
  const Case cases[] = {
      {white, 0.5f, Color::rgba8(255, 255, 255, 127)},
      {white, 1.0f, white},
      {white, 0.0f, Color::rgba8(255, 255, 255, 0)},
      {white, 7.0f, white},
      {white, -1.0f, Color::rgba8(255, 255, 255, 0)},
      {white, std::nanf(""), Color::rgba8(255, 255, 255, 0)},
      {{0.5f, 0.2f, 2.0f, 0.5f}, 1.0f, Color::rgba8(128, 51, 255, 128)},  // quantised, limited
      {{-1.0f, std::nanf(""), 0.0f, 1.0f}, 0.25f, Color::rgba8(0, 0, 0, 63)},
  };
  for (const auto& c : cases) {
    const Color r = with_alpha(c.in, c.factor);
    EXPECT_EQ(r, c.esperado) << c.factor << " " << r.r << " " << r.g << " " << r.b << " " << r.a;
  }
  const EditorPalette p;
  EXPECT_EQ(p.colores[2], (Color{58 / 255.0f, 78 / 255.0f, 128 / 255.0f, 1.0f}));
  EXPECT_EQ(p.colores[13], Color::rgba8(140, 152, 170));
  for (const Color& c : p.colores) EXPECT_EQ(c.a, 1.0f);
}
