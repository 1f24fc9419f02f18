// Random texts, edits, folds, floors, guards and wrap widths: the layout agrees with a row
// list built the slow way, and no query leaves the text.
#include <gtest/gtest.h>

#include <random>

#include "quandor_widget_text_editor/state.hpp"

using namespace quandor_widget_text_editor;
using core::Pos;

namespace {

std::string random_text(std::mt19937& rng) {
  const char* words[] = {"a", "bb", "ccc ", "dddd ", "  ", "\t", "ñú", "word ", "x\u2028"};
  std::string t;
  const int lines = 1 + static_cast<int>(rng() % 30);
  for (int l = 0; l < lines; ++l) {
    t += std::string(rng() % 3 == 0 ? 2 * (rng() % 3) : 0, ' ');
    const int n = static_cast<int>(rng() % 12);
    for (int i = 0; i < n; ++i) t += words[rng() % std::size(words)];
    if (l + 1 < lines) t += rng() % 5 == 0 ? "\r\n" : "\n";
  }
  return t;
}

struct Row {
  std::size_t line, start;
  std::optional<std::size_t> end;
};

// The rows the slow way: wrap each line, pad to its floor, drop the folded lines.
std::vector<Row> brute_rows(const EditorState& s, std::optional<std::size_t> cols,
                            const std::vector<TramoPlegado>& spans) {
  const std::size_t n = s.line_count();
  std::vector<std::vector<std::size_t>> starts(n);
  bool any_wrap = false;
  for (std::size_t l = 0; l < n; ++l) {
    starts[l].push_back(0);
    if (cols && s.buffer.line_len_chars(l) > *cols) {
      for (std::size_t c : cortes_de_linea(s.buffer.line(l), *cols)) starts[l].push_back(c);
      any_wrap = true;
    }
  }
  const bool floors = s.pisos.size() == n;
  const bool mapped = (cols && any_wrap) || floors;
  if (!mapped) {
    for (auto& st : starts) st.resize(1);
  }
  if (floors) {
    for (std::size_t l = 0; l < n; ++l)
      while (starts[l].size() < s.pisos[l]) starts[l].push_back(kFillerRow);
  }
  auto hidden = [&](std::size_t l) {
    for (const auto& t : spans) {
      if (t.desde == 0 || t.desde >= n || t.hasta < t.desde) continue;
      if (l >= t.desde && l <= std::min(t.hasta, n - 1)) return true;
    }
    return false;
  };
  std::vector<Row> rows;
  for (std::size_t l = 0; l < n; ++l) {
    if (hidden(l)) continue;
    for (std::size_t k = 0; k < starts[l].size(); ++k) {
      std::optional<std::size_t> end;
      if (mapped && k + 1 < starts[l].size()) end = starts[l][k + 1];
      rows.push_back({l, mapped ? starts[l][k] : 0, end});
    }
  }
  return rows;
}

}  // namespace

TEST(DisposicionProperty, AgreesWithBruteForceRows) {
  const EditorMetrics m;
  for (unsigned seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    EditorState s;
    s.set_text(random_text(rng));
    s.set_ajuste(rng() % 4 != 0);
    for (int step = 0; step < 12; ++step) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step));
      // An edit, somewhere.
      s.cursor.caret = {rng() % (s.line_count() + 1), rng() % 20};
      if (rng() % 2) s.apply_edit_all_co(rng() % 3 ? "zz yy " : "\n  q", false);
      else s.apply_edit_all([](Buffer& b, Cursor& c) { return core::delete_word_backward(b, c); });
      ++s.revision;
      // Folds at random lines (only headers of blocks fold), floors now and then.
      for (int k = 0; k < 3; ++k) s.alternar_pliegue(rng() % s.line_count());
      if (rng() % 3 == 0) {
        s.pisos.assign(s.line_count(), 1);
        for (auto& p : s.pisos) p = 1 + rng() % 3;
      } else {
        s.pisos.clear();
      }
      std::vector<std::size_t> guards;
      for (int k = 0; k < 3; ++k) guards.push_back(rng() % s.line_count());
      s.set_guard_lines(guards);
      s.snap_off_guards(static_cast<std::int32_t>(rng() % 3) - 1);
      const std::size_t caret_line = std::min(s.cursor.caret.line, s.line_count() - 1);
      ASSERT_TRUE(!s.is_guard_line(caret_line) || s.guard_lines.size() == s.line_count());

      const float width = 20.0f + 7.2f * static_cast<float>(8 + rng() % 30) + 1.0f;
      s.preparar_ajuste(width, m);
      const Disposicion d = s.disposicion(m);
      const std::optional<std::size_t> cols = s.ajuste_activo ? ancho_ajuste_cols(width, m) : std::nullopt;
      const std::vector<Row> rows = brute_rows(s, cols, s.tramos_plegados());
      ASSERT_EQ(d.visibles(), rows.size());
      for (std::size_t r = 0; r < rows.size(); ++r) {
        const FilaVisual f = d.linea_de_fila(r);
        ASSERT_EQ(f.linea, rows[r].line) << r;
        ASSERT_EQ(f.col_inicio, rows[r].start) << r;
        ASSERT_EQ(f.col_fin, rows[r].end) << r;
      }
      ASSERT_EQ(d.linea_de_fila(SIZE_MAX).linea, rows.back().line);
      for (std::size_t l = 0; l < s.line_count() + 2; ++l) {
        for (std::size_t col : {std::size_t{0}, std::size_t{5}, std::size_t{17}, std::size_t{40}, SIZE_MAX}) {
          // The expected row: the header's first row when folded away, else the last row of
          // the line that starts at or before the column (padding rows never).
          std::size_t line = std::min(l, s.line_count() - 1);
          std::size_t c = col;
          if (auto t = d.pliegue_que_oculta(line)) {
            line = t->desde - 1;
            c = 0;
          }
          std::size_t want = 0;
          bool found = false;
          for (std::size_t r = 0; r < rows.size(); ++r) {
            if (rows[r].line != line) continue;
            if (!found || (rows[r].start != kFillerRow && rows[r].start <= c)) want = r;
            found = true;
          }
          ASSERT_TRUE(found);
          ASSERT_EQ(d.fila_de_pos(l, col), want) << l << "," << col;
        }
      }
      // Scroll and point queries stay inside the rows.
      Viewport v;
      v.alto = static_cast<float>(rng() % 300);
      v.desplazamiento = Desplazamiento::desde_y(static_cast<float>(rng() % 2000), 0, d);
      const VisibleRange rv = v.rango_visible(d);
      ASSERT_LE(rv.fin, d.filas());
      ASSERT_LE(rv.primera, rv.fin);
      const Pos p = s.pos_en(v, static_cast<float>(rng() % 900), static_cast<float>(rng() % 900));
      ASSERT_LT(p.line, s.line_count());
      const bool wrap = s.ajuste_activo && s.ajuste;
      ASSERT_EQ(s.mover_renglones(static_cast<std::int64_t>(rng() % 7) - 3, rng() % 2), bool(wrap));
      if (wrap) {
        ASSERT_LT(s.cursor.caret.line, s.line_count());
        ASSERT_LE(s.cursor.caret.col, s.buffer.line_len_chars(s.cursor.caret.line));
        ASSERT_TRUE(s.borde_de_renglon(rng() % 2, false));
        ASSERT_LE(s.cursor.caret.col, s.buffer.line_len_chars(s.cursor.caret.line));
      }
    }
  }
}
