// The recomposition after a one-tile edit on a 4000 × 3000 canvas, step by step, and the
// start-up walk over 50,000 files.
#include <benchmark/benchmark.h>

#include "documento.hpp"
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "arranque.hpp"
#include "compose.hpp"
#include "historial.hpp"
#include "morvex_ops/regeneracion.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;
using morvex_core::Carga;

// editar turns pixel coordinates into byte offsets with W, so it must equal the width of the
// canvas that documento returns.
constexpr std::uint32_t W = 4000, H = 3000;

model::Model documento(int capas, bool desenfoque) { return banco_bench::capas_uniformes(capas, desenfoque); }

// A one-tile change of the active layer, recorded as an edit does it.
void editar(model::Model& m, int vuelta) {
  auto* capa = model::capa_activa(m);
  auto px = m.almacen.traer(capa->hash);
  // The stored pixels are copied and the edit is made on the copy, which goes in as new content
  // under its own hash.
  std::vector<std::uint8_t> nuevo(px->begin(), px->end());
  for (std::uint32_t y = 0; y < 64; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) nuevo[(std::size_t{y} * W + x) * 4] = static_cast<std::uint8_t>(vuelta);
  const auto id = capa->id;
  const auto hash = m.almacen.insertar(std::move(nuevo), capa->hash);
  historial::escribir_contenido(m, id, hash);
  historial::propagar_stale(m, id);
}

void BM_AplicarYRecomponer(benchmark::State& st) {
  const banco_bench::ComoElEditor como_el_editor;
  auto m = documento(static_cast<int>(st.range(0)), st.range(1) != 0);
  int vuelta = 0;
  double t[7] = {};
  for (auto _ : st) {
    st.PauseTiming();
    // The counter rises before each edit, so the five iterations write 1 to 5 and no edit repeats
    // the pixels of the one before.
    editar(m, ++vuelta);
    st.ResumeTiming();
    using Reloj = std::chrono::steady_clock;
    auto t0 = Reloj::now();
    m.almacen.preparar(m.lienzo, model::hashes_protegidos(m));
    auto t1 = Reloj::now();
    const auto vivos = model::hashes_alcanzables(m);
    auto t2 = Reloj::now();
    m.almacen.recolectar(vivos);
    auto t3 = Reloj::now();
    compose::regenerar_y_registrar(m);
    auto t4 = Reloj::now();
    // When no image comes back, the previous composite stays and the histogram below is taken from
    // it.
    if (auto img = compose::recomponer(m.lienzo, m.almacen)) m.compuesto = std::move(img);
    auto t5 = Reloj::now();
    m.histograma = compose::histograma_de(m.compuesto);
    auto t6 = Reloj::now();
    compose::sincronizar_thumbs(m);
    auto t7 = Reloj::now();
    const Reloj::time_point ts[] = {t0, t1, t2, t3, t4, t5, t6, t7};
    // Eight time points bound seven stages: t[4] adds t5 - t4, the composition. The order must
    // match that of nombres.
    for (int i = 0; i < 7; ++i) t[i] += std::chrono::duration<double, std::milli>(ts[i + 1] - ts[i]).count();
    st.PauseTiming();
    // Closed with the timer paused and after t7, so neither the benchmark's time nor the stage
    // sums include it.
    m.pasos.cerrar(std::nullopt);
    st.ResumeTiming();
  }
  const char* nombres[] = {"preparar_ms", "alcanzables_ms", "recolectar_ms", "regenerar_ms",
                           "componer_ms", "histograma_ms", "miniaturas_ms"};
  // Each counter is a mean per iteration, not a median.
  for (int i = 0; i < 7; ++i) st.counters[nombres[i]] = t[i] / static_cast<double>(st.iterations());
}
// The first argument is the number of layers, the second turns the blur on when it is not 0.
BENCHMARK(BM_AplicarYRecomponer)->Args({1, 0})->Args({10, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ArranqueCon50000Archivos(benchmark::State& st) {
  namespace fs = std::filesystem;
  // mkdtemp overwrites the XXXXXX in place, so the template has to be a writable string.
  std::string plantilla = (fs::temp_directory_path() / "morvex-bench-XXXXXX").string();
  const fs::path raiz = ::mkdtemp(plantilla.data());
  for (int c = 0; c < 50; ++c) {
    const fs::path carpeta = raiz / ("c" + std::to_string(c));
    fs::create_directory(carpeta);
    // Each temporary stream creates an empty file and closes it at once; 50 folders of 1000 give
    // the 50,000.
    for (int i = 0; i < 1000; ++i) std::ofstream(carpeta / (std::to_string(i) + ".png"));
  }
  arranque::Entorno e;
  e.args = {"morvex"};
  // Every variable looked up through this entry is absent, whatever the shell has set.
  e.variable = [](std::string_view) { return std::nullopt; };
  e.directorio = raiz;
  for (auto _ : st) {
    // The model is destroyed at the end of each pass, inside the timed loop, so its teardown
    // counts too.
    auto m = arranque::iniciar(e);
    benchmark::DoNotOptimize(m.archivos_picker.size());
  }
  std::error_code ec;
  // With an error code, a failed removal does not throw.
  fs::remove_all(raiz, ec);
}
BENCHMARK(BM_ArranqueCon50000Archivos)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
