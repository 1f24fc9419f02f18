/*
 * Times message lookups: a plain one, one with eight arguments, and the first one after an
 * override. The lookups run on one and on four threads, since they share a reader lock.
 */
#include "interno.hpp"
#include "vandu_localize/vandu_localize.hpp"

#include <benchmark/benchmark.h>

using namespace vandu_localize;

namespace {

void BM_T(benchmark::State& state) {
  (void)t("morvex-untitled");  // builds es-PE once
  for (auto _ : state) benchmark::DoNotOptimize(t("morvex-untitled"));
}
BENCHMARK(BM_T)->Threads(1)->Threads(4);

void BM_TArgsHeader(benchmark::State& state) {
  // The argument list is converted on each pass, so that cost is part of the result.
  for (auto _ : state)
    benchmark::DoNotOptimize(t_args("morvex-header", {{"w", "512"},
                                                      {"h", "320"},
                                                      {"capas", "3"},
                                                      {"proveedor", "mock"},
                                                      {"vista", " · 100%"},
                                                      {"tool", " · pincel"},
                                                      {"color", " · #ff0000"},
                                                      {"estado", "listo"}}));
}
BENCHMARK(BM_TArgsHeader)->Threads(1)->Threads(4);

// The cost an override pays: every bundle is rebuilt on its next use.
void BM_RebuildAfterOverride(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    // Resetting outside the timed part keeps one override registered per pass; without it the
    // sources would pile up and each rebuild would parse more than the last.
    interno::reiniciar();
    state.ResumeTiming();
    (void)register_override("es-PE", "morvex-untitled = sin nombre\n");
    benchmark::DoNotOptimize(t("morvex-untitled"));
  }
}
BENCHMARK(BM_RebuildAfterOverride)->Unit(benchmark::kMicrosecond);

}  // namespace
