// Loading an 8192 × 8192 PNG of gradients and noise (every tile distinct) into a document: the
// loader (the file's rows decoded a band at a time into the store's tiles) beside the whole path
// it replaced (the picture decoded whole, stored whole, then tiled and let go), each timed, with
// the memory it added at its peak over what the process held before (VmHWM after
// /proc/self/clear_refs) and what it keeps once done.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "carga.hpp"
#include "documento.hpp"
#include "platform/codecs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex;
using banco_bench::percentil;
using Reloj = std::chrono::steady_clock;

constexpr std::uint32_t kLado = 8192;

struct Fixture {
  fs::path dir, png;
  Fixture() {
    std::string plantilla = (fs::temp_directory_path() / "morvex-carga-bench-XXXXXX").string();
    if (!mkdtemp(plantilla.data())) return;
    dir = plantilla;
    std::vector<std::uint8_t> px(std::size_t{kLado} * kLado * 4);
    std::uint32_t s = 12345;
    for (std::uint32_t y = 0; y < kLado; ++y)
      for (std::uint32_t x = 0; x < kLado; ++x) {
        s = s * 1664525u + 1013904223u;
        std::uint8_t* p = &px[(std::size_t{y} * kLado + x) * 4];
        p[0] = std::uint8_t(x >> 5), p[1] = std::uint8_t(y >> 5), p[2] = std::uint8_t(s >> 28), p[3] = 255;
      }
    const auto bytes = platform::codecs::encode_png(px, kLado, kLado);
    png = dir / "grande.png";
    if (bytes) std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// KiB of a /proc/self/status field.
long estado_kib(const char* campo) {
  std::ifstream f("/proc/self/status");
  std::string linea;
  while (std::getline(f, linea))
    if (linea.rfind(campo, 0) == 0) return std::stol(linea.substr(std::string(campo).size()));
  return -1;
}

// The peak from here on starts at what the process holds now.
void reiniciar_pico() { std::ofstream("/proc/self/clear_refs") << "5"; }

enum class Camino { Filas, Entero };

std::optional<carga::Cargado> cargar_entero(const fs::path& ruta) {
  auto img = platform::codecs::decode_file(ruta);
  if (!img) return std::nullopt;
  carga::Cargado c;
  c.lienzo.ancho = img->width;
  c.lienzo.alto = img->height;
  const auto hash = c.almacen.insertar(std::move(img->pixels));
  c.lienzo.apilar(morvex_core::Capa::raster("fondo", hash));
  c.almacen.preparar(c.lienzo, {});
  return c;
}

void BM_CargarPng8192(benchmark::State& st, Camino camino) {
  const auto& fx = fixture();
  if (fx.png.empty()) return st.SkipWithError("fixture");
  std::vector<double> ms;
  double pico_mib = 0, queda_mib = 0;
  for (auto _ : st) {
    const long antes = estado_kib("VmRSS:");
    reiniciar_pico();
    const auto t0 = Reloj::now();
    auto c = camino == Camino::Filas ? carga::cargar_arg(fx.png) : cargar_entero(fx.png);
    ms.push_back(std::chrono::duration<double, std::milli>(Reloj::now() - t0).count());
    if (!c) return st.SkipWithError("carga");
    pico_mib = std::max(pico_mib, double(estado_kib("VmHWM:") - antes) / 1024);
    queda_mib = double(estado_kib("VmRSS:") - antes) / 1024;
    benchmark::DoNotOptimize(c);
  }
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["pico_MiB"] = pico_mib;
  st.counters["queda_MiB"] = queda_mib;
}
BENCHMARK_CAPTURE(BM_CargarPng8192, por_filas, Camino::Filas)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CargarPng8192, entero, Camino::Entero)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
