// The mock's operations on a 1024 × 1024 image, and decoding a stored operation.
#include <benchmark/benchmark.h>

#include <vector>

#include "pixel_drano_mock/pixel_drano_mock.hpp"

namespace {

using namespace pixel_drano_core;

// Fills the image from a xorshift generator with a fixed start, so each run measures the same
// pixels. The alpha bytes are noise too: roughly one pixel in 256 has alpha 0, and those are the
// ones Inpaint fills.
Imagen ruido(std::uint32_t lado) {
  std::vector<std::uint8_t> p(std::size_t{lado} * lado * 4);
  std::uint32_t s = 0x9e3779b9u;
  for (auto& b : p) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    b = static_cast<std::uint8_t>(s);
  }
  // Dereferenced unchecked because p was sized lado × lado × 4, exactly the length nueva()
  // demands.
  return *Imagen::nueva(lado, lado, std::move(p));
}

void correr(benchmark::State& st, const OpPixel& op, bool con_entrada) {
  const pixel_drano_mock::ProveedorMock mock;
  const Imagen base = ruido(1024);
  for (auto _ : st) {
    std::optional<Imagen> in;
    if (con_entrada) in = base;  // the copy is part of every real call: the caller copies the mother
    auto r = mock.aplicar(op, std::move(in));
    benchmark::DoNotOptimize(r);
  }
  // Counts the 4 MiB of one 1024 × 1024 image per iteration. Escalar2 reads that much but writes
  // four times as much, so its rate is per input byte.
  st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations()) * 1024 * 1024 * 4);
}

void BM_Segmentar(benchmark::State& st) { correr(st, OpPixel::Segmentar{}, true); }
void BM_Inpaint(benchmark::State& st) { correr(st, OpPixel::Inpaint{}, true); }
void BM_Restyle(benchmark::State& st) { correr(st, OpPixel::Restyle{"atardecer"}, true); }
void BM_Profundidad(benchmark::State& st) { correr(st, OpPixel::Profundidad{}, true); }
void BM_Escalar2(benchmark::State& st) { correr(st, OpPixel::Escalar{2}, true); }
void BM_Generar(benchmark::State& st) { correr(st, OpPixel::Generar{"mar", 1024, 1024}, false); }

void BM_Decodificar(benchmark::State& st) {
  // Encoded once, outside the timed loop. The prompt is plain ASCII, so codificar() cannot refuse
  // it, and the seed needs more than 32 bits.
  const auto b = *OpPixel(OpPixel::GenerarSembrado{"un faro en la niebla", 1920, 1080, 1ull << 40}).codificar();
  for (auto _ : st) benchmark::DoNotOptimize(OpPixel::decodificar(b));
}

BENCHMARK(BM_Segmentar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Inpaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Restyle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Profundidad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Escalar2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decodificar);

}  // namespace
