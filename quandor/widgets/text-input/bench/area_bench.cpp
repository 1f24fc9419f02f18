// One key in a 100-line, 80-column multi-line area (every operation wraps the whole text
// again), and the editor's row cutters over 10,000 wrapped lines.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "quandor_widget_text_editor/view.hpp"
#include "quandor_widget_text_input/area.hpp"

using namespace quandor_widget_text_input;
namespace te = quandor_widget_text_editor;

namespace {

// 100 lines of words; `largo` chars each.
std::string texto(std::size_t largo) {
  std::string t;
  for (int l = 0; l < 100; ++l) {
    std::string line;
    while (line.size() < largo) line += (line.size() / 7) % 2 ? "lorem " : "ipsum ";
    line.resize(largo);
    t += line;
    if (l < 99) t += '\n';
  }
  return t;
}

TextInputState area(std::size_t largo) {
  TextInputState s = TextInputState::multiline();
  const Metricas m = Metricas::mono(13);
  s.set_metricas(m);
  s.fijar_ancho_caja(80.5f * medir_crudo("0", m) + m.relleno_izq + m.relleno_der);
  s.set_text(texto(largo));
  s.editor.set_caret_at(50, 10);
  return s;
}

KeyEvent tecla(quandor_entrada::NamedKey k) {
  KeyEvent e;
  e.key = k;
  return e;
}

// state.range(0): chars per line (70 fit a row, 150 wrap into two).
void BM_AreaArrowDown(benchmark::State& st) {
  TextInputState s = area(static_cast<std::size_t>(st.range(0)));
  te::core::NullClipboard cb;
  int i = 0;
  for (auto _ : st) {
    s.handle_area_at(evento::KeyInput{tecla(++i % 40 < 20 ? quandor_entrada::NamedKey::ArrowDown
                                                            : quandor_entrada::NamedKey::ArrowUp)},
                     cb, 0);
    benchmark::DoNotOptimize(s.editor.cursor);
  }
}
BENCHMARK(BM_AreaArrowDown)->Arg(70)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_AreaTypeAndLocate(benchmark::State& st) {
  // A typed char, then the caret's row as a host asks for it to scroll the caret into view.
  TextInputState s = area(static_cast<std::size_t>(st.range(0)));
  te::core::NullClipboard cb;
  KeyEvent k;
  k.key = std::string("x");
  k.text = std::string("x");
  for (auto _ : st) {
    s.handle_area_at(evento::KeyInput{k}, cb, 0);
    benchmark::DoNotOptimize(s.vrow_del_caret());
    st.PauseTiming();
    if (s.editor.buffer.line_len_chars(50) > 200) s = area(static_cast<std::size_t>(st.range(0)));
    st.ResumeTiming();
  }
}
BENCHMARK(BM_AreaTypeAndLocate)->Arg(70)->Arg(150)->Unit(benchmark::kMicrosecond);

void BM_AreaPress(benchmark::State& st) {
  TextInputState s = area(static_cast<std::size_t>(st.range(0)));
  te::core::NullClipboard cb;
  std::uint64_t t = 0;
  float y = 0;
  for (auto _ : st) {
    t += 1'000'000'000;  // never a double click
    s.handle_area_at(evento::PointerDown{300.0f, y}, cb, t);
    y = y > 1800 ? 0 : y + 37;
  }
}
BENCHMARK(BM_AreaPress)->Arg(70)->Arg(150)->Unit(benchmark::kMicrosecond);

// Every row of 10,000 lines of 120 chars wrapped at 40: spans, runs and a selection's pieces.
void BM_RowCutters10000(benchmark::State& st) {
  constexpr std::size_t kLines = 10'000;
  const std::string linea(120, 'x');
  auto map = te::MapaAjuste::construir(
      40, kLines, [](std::size_t) -> std::size_t { return 120; }, [&](std::size_t) { return linea; });
  te::Disposicion d;
  d.lineas = kLines;
  d = std::move(d).con_ajuste(std::make_shared<const te::MapaAjuste>(*map));
  te::LineSpans spans(kLines);
  std::vector<std::vector<te::ColoredRun>> runs(kLines);
  for (std::size_t l = 0; l < kLines; ++l)
    for (std::size_t c = 0; c < 120; c += 12) {
      spans[l].push_back({c, c + 9, te::core::TokenKind::Plain});
      runs[l].push_back({c, c + 9, te::Color{}});
    }
  const te::Ventana v{d, 0, d.visibles()};
  for (auto _ : st) {
    std::size_t total = 0;
    for (std::size_t i = 0; i < v.filas; ++i) {
      const te::FilaVisual f = *v.fila_de(i);
      total += te::spans_de_fila(f, spans).size();
      total += te::runs_de_fila(f, runs[f.linea], linea).size();
    }
    for (std::size_t l = 0; l < kLines; ++l) total += v.tramos(l, 30, 100).size();
    benchmark::DoNotOptimize(total);
  }
  st.counters["rows"] = static_cast<double>(v.filas);
}
BENCHMARK(BM_RowCutters10000)->Unit(benchmark::kMillisecond);

}  // namespace
