// Parse and write throughput on a settings-like document.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/json.hpp"

using namespace platform::json;

namespace {

std::string documento() {
  std::string s = "{";
  for (int i = 0; i < 2000; ++i) {
    // A comma precedes every member but the first, so none trails.
    if (i) s += ",";
    s += "\"clave" + std::to_string(i) + "\": {\"texto\": \"valor con ñ\", \"n\": " + std::to_string(i) +
         ", \"x\": 1.5, \"l\": [true, false, null, -3]}";
  }
  return s + "}";
}

// Times the flat tree alone, with no Value built; the text is made before the loop and so not
// timed.
void BM_Document(benchmark::State& st) {
  std::string t = documento();
  for (auto _ : st) benchmark::DoNotOptimize(Document::parse(t));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * t.size()));
}
BENCHMARK(BM_Document);

// Unlike BM_Document, this ends in a Value, whose objects are ordered maps.
void BM_ParseValue(benchmark::State& st) {
  std::string t = documento();
  for (auto _ : st) benchmark::DoNotOptimize(parse(t));
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * t.size()));
}
BENCHMARK(BM_ParseValue);

void BM_WritePretty(benchmark::State& st) {
  // Parsed once, outside the timed loop; the dereference relies on documento() giving valid JSON.
  Value v = *parse(documento());
  for (auto _ : st) benchmark::DoNotOptimize(write_pretty(v));
}
BENCHMARK(BM_WritePretty);

}  // namespace
