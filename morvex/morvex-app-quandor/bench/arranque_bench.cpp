// Start-up in process, step by step, on a 4000 × 3000 PNG of soft gradients (the user
// benchmark's file): decoding, the store's preparation, the first composition on the CPU
// compositor (the one a machine without a GPU uses), the histogram, the thumbnails, and the
// whole of `iniciar` with the file and with none, and as the window starts it (a worker opening
// the file). Each step is timed over fresh inputs made
// outside the timing; medians and 95th percentiles go to the counters, and the first
// repetition's time (cold memory when the step runs alone: --benchmark_filter).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <fstream>
#include <optional>
#include <vector>

#include "arranque.hpp"
#include "compose.hpp"
#include "documento.hpp"
#include "mensaje.hpp"
#include "msg.hpp"
#include "platform/codecs.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvex;
using banco_bench::percentil;
using Reloj = std::chrono::steady_clock;

struct Carpeta {
  fs::path ruta;
  Carpeta() {
    std::string plantilla = (fs::temp_directory_path() / "morvex-arranque-bench-XXXXXX").string();
    if (mkdtemp(plantilla.data())) ruta = plantilla;
  }
  ~Carpeta() {
    std::error_code ec;
    if (!ruta.empty()) fs::remove_all(ruta, ec);
  }
};

// The file and an empty working directory, made once per process.
struct Fixture {
  Carpeta dir, cwd;
  fs::path png;
  Fixture() {
    const std::uint32_t W = banco_bench::kAncho, H = banco_bench::kAlto;
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        std::uint8_t* p = &px[(std::size_t{y} * W + x) * 4];
        p[0] = std::uint8_t(x * 255 / W), p[1] = std::uint8_t(y * 255 / H), p[2] = std::uint8_t((x + y) / 32), p[3] = 255;
      }
    const auto bytes = platform::codecs::encode_png(px, W, H);
    png = dir.ruta / "grande.png";
    if (bytes) std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  }
};
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

template <class F>
double medir(F&& f) {
  const auto t0 = Reloj::now();
  f();
  return std::chrono::duration<double, std::milli>(Reloj::now() - t0).count();
}

// The first repetition apart: in a process of its own it meets fresh memory, as start-up does.
void informar(benchmark::State& st, std::vector<double>& ms) {
  if (!ms.empty()) st.counters["primera_ms"] = ms.front();
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
}

enum class Paso { Decodificar, Almacen, Componer, Histograma, Miniaturas };

void BM_ArranquePaso(benchmark::State& st, Paso paso) {
  const auto& fx = fixture();
  compose::solo_cpu(true);
  std::vector<double> ms;
  for (auto _ : st) {
    if (paso == Paso::Decodificar) {
      ms.push_back(medir([&] { benchmark::DoNotOptimize(platform::codecs::decode_file(fx.png)); }));
      continue;
    }
    auto img = platform::codecs::decode_file(fx.png);
    if (!img) return st.SkipWithError("decode");
    morvex_tiles::AlmacenEnMemoria almacen;
    morvex_core::Lienzo lienzo;
    lienzo.ancho = img->width;
    lienzo.alto = img->height;
    morvex_core::Digest hash{};
    const double t_almacen = medir([&] { hash = almacen.insertar(std::move(img->pixels)); });
    lienzo.apilar(morvex_core::Capa::raster("fondo", hash));
    if (paso == Paso::Almacen) {
      ms.push_back(t_almacen);
      continue;
    }
    model::Imagen compuesto;
    const double t_componer = medir([&] { compuesto = compose::recomponer(lienzo, almacen); });
    if (paso == Paso::Componer) {
      ms.push_back(t_componer);
      continue;
    }
    if (paso == Paso::Histograma) {
      ms.push_back(medir([&] { benchmark::DoNotOptimize(compose::histograma_de(compuesto)); }));
      continue;
    }
    const auto activa = lienzo.capas.front().id;
    auto m = model::modelo_inicial(std::move(lienzo), std::move(almacen), activa, "", model::DocAbierto{});
    m.compuesto = std::move(compuesto);
    ms.push_back(medir([&] { compose::sincronizar_thumbs(m); }));
  }
  compose::solo_cpu(false);
  informar(st, ms);
}
BENCHMARK_CAPTURE(BM_ArranquePaso, decodificar, Paso::Decodificar)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArranquePaso, almacen, Paso::Almacen)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArranquePaso, componer, Paso::Componer)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArranquePaso, histograma, Paso::Histograma)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArranquePaso, miniaturas, Paso::Miniaturas)->Iterations(9)->Unit(benchmark::kMillisecond);

// The whole first model, on the CPU compositor.
void BM_Iniciar(benchmark::State& st, bool con_archivo) {
  const auto& fx = fixture();
  compose::solo_cpu(true);
  arranque::Entorno e;
  e.args = {"morvex"};
  if (con_archivo) e.args.push_back(fx.png.string());
  e.directorio = fx.cwd.ruta;
  e.variable = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  std::vector<double> ms;
  std::optional<model::Model> m;
  for (auto _ : st) {
    m.reset();
    ms.push_back(medir([&] { m.emplace(arranque::iniciar(e)); }));
  }
  compose::solo_cpu(false);
  informar(st, ms);
}
BENCHMARK_CAPTURE(BM_Iniciar, sin_archivo, false)->Iterations(9)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Iniciar, png_4000x3000, true)->Iterations(9)->Unit(benchmark::kMillisecond);

// As the window starts: `iniciar` with a handle that delivers answers with the stand-in (the
// time the UI thread spends, the benchmark's own figure), and the worker's document arrives
// later (`documento_ms`, from the call to its message).
void BM_IniciarEnVentana(benchmark::State& st) {
  const auto& fx = fixture();
  arranque::Entorno e;
  e.args = {"morvex", fx.png.string()};
  e.directorio = fx.cwd.ruta;
  e.variable = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
  std::vector<double> ms, documento;
  for (auto _ : st) {
    auto llegada = std::make_shared<std::promise<Reloj::time_point>>();
    auto llegado = llegada->get_future();
    const auto h = quandor_ui::Handle::callback([llegada](quandor_ui::Msg x) {
      const auto msg = mensaje::de_mensaje(x);
      if (msg && std::holds_alternative<model::msg::DocumentoCargado>(msg->variante())) llegada->set_value(Reloj::now());
    });
    const auto t0 = Reloj::now();
    std::optional<model::Model> m;
    ms.push_back(medir([&] { m.emplace(arranque::iniciar(e, h)); }));
    documento.push_back(std::chrono::duration<double, std::milli>(llegado.get() - t0).count());
  }
  arranque::esperar();
  informar(st, ms);
  std::sort(documento.begin(), documento.end());
  st.counters["documento_ms"] = documento[documento.size() / 2];
}
BENCHMARK(BM_IniciarEnVentana)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace
