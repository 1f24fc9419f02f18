/*
 * Measures parsing of a generated catalogue and formatting of two message shapes from it. The
 * formatting benchmarks build their bundle and arguments before the timed loop, so parsing stays
 * out of their figures. Results go through DoNotOptimize so that the work is not removed.
 */
#include "platform/fluent.hpp"

#include <benchmark/benchmark.h>

#include <string>

using namespace platform::fluent;

namespace {

// About half a megabyte of messages in the shapes catalogues use.
std::string catalogo_grande() {
  std::string s = "# === grande ===\n";
  for (int i = 0; s.size() < 512 * 1024; ++i) {
    const std::string n = std::to_string(i);
    s += "msg-" + n + " = Texto número " + n + " con { $arg } y { $otro } · más texto\n";
    // Selects exist for multiples of ten, so sel-100 below is defined.
    if (i % 10 == 0)
      s += "sel-" + n + " = { $n ->\n    [0] ninguno\n    [one] uno\n   *[other] { $n } cosas\n}\n    .title = Título\n";
  }
  return s;
}

void BM_ParseHalfMegabyte(benchmark::State& state) {
  const std::string src = catalogo_grande();
  for (auto _ : state) benchmark::DoNotOptimize(Resource::parse(src));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_ParseHalfMegabyte)->Unit(benchmark::kMillisecond);

void BM_FormatWithArguments(benchmark::State& state) {
  Bundle b(*parse_language_id("es-PE"));
  b.add_resource(Resource::parse(catalogo_grande()), false);
  Args a;
  a.set("arg", std::string("/home/ana/foto.png"));
  a.set("otro", std::string("x"));
  std::vector<std::string> errors;
  for (auto _ : state) benchmark::DoNotOptimize(b.format("msg-1234", a, errors));
}
BENCHMARK(BM_FormatWithArguments);

void BM_FormatPluralSelect(benchmark::State& state) {
  Bundle b(*parse_language_id("es-PE"));
  b.add_resource(Resource::parse(catalogo_grande()), false);
  Args a;
  // 7 misses the exact key [0], so the plural category has to be worked out.
  a.set("n", Number{7, {}});
  std::vector<std::string> errors;
  for (auto _ : state) benchmark::DoNotOptimize(b.format("sel-100", a, errors));
}
// Every thread runs the whole function and therefore formats from its own bundle.
BENCHMARK(BM_FormatPluralSelect)->Threads(1)->Threads(4);

}  // namespace
