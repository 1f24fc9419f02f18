// What a reload costs: reading a settings layer, merging the layers, writing a sparse save, and
// the drift step the watcher computes up to four times a second.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "fuentes.hpp"
#include "zett_config/apariencia.hpp"
#include "zett_config/config.hpp"

using namespace zett_config;
namespace json = platform::json;
namespace fs = std::filesystem;

namespace {

// A well-filled record, with 40 palette slots, 40 named entries and 50 units, so that the timings
// reflect more than the defaults.
ZettConfig lleno() {
  ZettConfig c;
  c.lang = "en-US";
  for (int i = 0; i < 40; ++i) {
    c.palette["slot" + std::to_string(i)] = "#123456";
    c.ai.ias.push_back(NamedLlm{"IA " + std::to_string(i), {"b", "m", "k", "e", "a"}});
  }
  c.agente.unidades.assign(50, "unidad.service");
  return c;
}

void BM_LeerRegistroDeTexto(benchmark::State& s) {
  std::string texto = json::write_pretty(lleno().a_json());
  for (auto _ : s) benchmark::DoNotOptimize(ZettConfig::de_json(texto));
  // Total bytes parsed over all iterations, from which the library derives a throughput.
  s.SetBytesProcessed(static_cast<std::int64_t>(s.iterations() * texto.size()));
}
BENCHMARK(BM_LeerRegistroDeTexto);

void BM_EscribirRegistro(benchmark::State& s) {
  ZettConfig c = lleno();
  for (auto _ : s) benchmark::DoNotOptimize(json::write_pretty(c.a_json()));
}
BENCHMARK(BM_EscribirRegistro);

// The difference is rebuilt in each iteration, so extraer_secretos starts from a full one even if
// it changes its argument.
void BM_DiferenciaYSecretos(benchmark::State& s) {
  json::Value base = ZettConfig{}.a_json(), v = lleno().a_json();
  for (auto _ : s) {
    json::Value d = diff_sparse(base, v);
    benchmark::DoNotOptimize(extraer_secretos(d));
  }
}
BENCHMARK(BM_DiferenciaYSecretos);

// A temporary directory that lasts as long as the object and is deleted with its contents.
struct Dir {
  fs::path raiz;
  Dir() {
    char t[] = "/tmp/zett-bench-XXXXXX";
    raiz = ::mkdtemp(t);
  }
  ~Dir() { fs::remove_all(raiz); }
  // Answers only XDG_CONFIG_HOME. The path is captured by value, but the directory itself goes
  // with the Dir, which must therefore outlive the use.
  platform::sys::Env env() const {
    std::string c = (raiz / "config").string();
    return [c](std::string_view n) -> std::optional<std::string> {
      if (n == "XDG_CONFIG_HOME") return c;
      return std::nullopt;
    };
  }
};

// Both layers are written before the loop, so only loading and merging are timed.
void BM_CargarCapas(benchmark::State& s) {
  Dir d;
  ZettConfig c = lleno();
  (void)c.save(d.env());
  ZettConfig ctx;
  ctx.theme_variant = "ovek";
  (void)ctx.save_to(ConfigLayer::Context, d.env());
  for (auto _ : s) benchmark::DoNotOptimize(ZettConfig::load(d.env()));
}
BENCHMARK(BM_CargarCapas);

void BM_Guardar(benchmark::State& s) {
  Dir d;
  ZettConfig c = lleno();
  // From the second iteration on, the save finds the file left by the one before.
  for (auto _ : s) benchmark::DoNotOptimize(c.save(d.env()));
}
BENCHMARK(BM_Guardar)->Unit(benchmark::kMicrosecond);

void BM_PasoDeDerivaDelGradiente(benchmark::State& s) {
  // The sources return constants, so each iteration starts from the same inputs.
  Fuentes f{[] { return 1712345678.5; }, [] { return true; }, [] { return reloj::RelojDeGrabacion{}; }};
  ZettConfig c;
  for (auto _ : s) benchmark::DoNotOptimize(paso_de_deriva_con(c, f));
}
BENCHMARK(BM_PasoDeDerivaDelGradiente);

}  // namespace
