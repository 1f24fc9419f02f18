// The export arms on a 4000 × 3000 canvas of 10 layers: PNG, JPEG at quality 90 and lossless
// WebP on the UI thread (compose, encode, write, checkpoint), and the PSD worker's whole job over
// its copies. Files go to a private temporary directory, removed afterwards.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "foreign_psd/export.hpp"
#include "model.hpp"
#include "morvex_render/componer.hpp"
#include "ops/exportar/exportar.hpp"
#include "platform/codecs.hpp"
#include "platform/sys.hpp"

namespace {

using namespace morvex;
using morvex_core::Capa;

constexpr std::uint32_t W = 4000, H = 3000;

// Ten layers, each a different pattern with some translucency, so every layer counts.
model::Model documento() {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  for (int k = 0; k < 10; ++k) {
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        auto* p = px.data() + (std::size_t{y} * W + x) * 4;
        p[0] = std::uint8_t(x * (k + 1) + y), p[1] = std::uint8_t(y * (k + 2)), p[2] = std::uint8_t((x ^ y) + k * 25);
        p[3] = k == 0 ? 255 : std::uint8_t(((x / 64 + y / 64 + k) & 1) ? 200 : 60);
      }
    l.apilar(Capa::raster("capa " + std::to_string(k), a.insertar(std::move(px))));
  }
  const auto activa = l.capas.back().id;
  return model::modelo_inicial(std::move(l), std::move(a), activa, "", model::DocAbierto{});
}

// A private working directory for the files while the benchmark runs.
struct Trabajo {
  std::filesystem::path antes = std::filesystem::current_path(), dir;
  Trabajo() {
    std::string plantilla = (std::filesystem::temp_directory_path() / "morvex-export-bench-XXXXXX").string();
    dir = ::mkdtemp(plantilla.data());
    std::filesystem::current_path(dir);
  }
  ~Trabajo() {
    std::filesystem::current_path(antes);
    std::filesystem::remove_all(dir);
  }
};

void BM_ExportarRaster(benchmark::State& st) {
  Trabajo t;
  exportar::fijar_emisor([](const oskren_core::Evento&) {});
  auto m = documento();
  quandor_ui::Handle h;
  const auto formato = std::uint8_t(st.range(0));
  for (auto _ : st) {
    m = exportar::exportar_imagen(std::move(m), formato, 90, h);
    st.PauseTiming();
    if (!m.estado.starts_with("exportado")) st.SkipWithError(m.estado.c_str());
    for (const auto& e : std::filesystem::directory_iterator(t.dir)) std::filesystem::remove(e.path());
    m.toasts.clear();
    st.ResumeTiming();
  }
  exportar::fijar_emisor({});
}
BENCHMARK(BM_ExportarRaster)->Arg(0)->Arg(1)->Arg(2)->ArgName("png0_jpeg1_webp2")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The PNG arm's stages one by one, on the same canvas: the CPU composite, its encoding on every
// core, and the atomic write (data and directory synced); each a counter in ms per iteration.
void BM_ExportarPngEtapas(benchmark::State& st) {
  using Reloj = std::chrono::steady_clock;
  Trabajo t;
  auto m = documento();
  double componer = 0, codificar = 0, escribir = 0;
  std::size_t bytes = 0;
  for (auto _ : st) {
    const auto t0 = Reloj::now();
    auto img = morvex_render::componer(m.lienzo, m.almacen);
    const auto t1 = Reloj::now();
    if (!img) {
      st.SkipWithError("componer");
      break;
    }
    auto png = platform::codecs::encode_png(img->pixels, img->width, img->height);
    const auto t2 = Reloj::now();
    if (!png || !platform::sys::write_atomic(t.dir / "e.png", *png)) {
      st.SkipWithError("png");
      break;
    }
    const auto t3 = Reloj::now();
    componer += std::chrono::duration<double, std::milli>(t1 - t0).count();
    codificar += std::chrono::duration<double, std::milli>(t2 - t1).count();
    escribir += std::chrono::duration<double, std::milli>(t3 - t2).count();
    bytes = png->size();
  }
  const double n = static_cast<double>(st.iterations());
  st.counters["componer_ms"] = componer / n;
  st.counters["codificar_ms"] = codificar / n;
  st.counters["escribir_ms"] = escribir / n;
  st.counters["file_B"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ExportarPngEtapas)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_TrabajoPsd(benchmark::State& st) {
  Trabajo t;
  auto m = documento();
  for (auto _ : st) {
    st.PauseTiming();
    auto capas = m.lienzo.capas;
    auto almacen = m.almacen;
    st.ResumeTiming();
    auto r = foreign_psd::exportar_psd_trabajo(std::move(capas), W, H, std::move(almacen), "b.psd", 0, 10);
    if (r.fallo) st.SkipWithError(r.texto.c_str());
  }
}
BENCHMARK(BM_TrabajoPsd)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
