// The steps whose recomposition follows the change, through `update` as the window runs it, on
// 4000 × 3000 documents of ten layers: undo and redo of a short and of a long stroke, switching
// between two documents, and a drag step on a layer's opacity, blend mode or visibility. Each
// with the CPU compositor (solo_cpu 1) and the GPU compositor on whatever device there is, the
// software one included (solo_cpu 0), and beside each the plain path (antes 1: the full pass of
// every step, a switch that composes again) that these steps took before.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "compose.hpp"
#include "documento.hpp"
#include "documentos.hpp"
#include "update.hpp"

namespace {

using namespace morvex;
using banco_bench::kAlto;
using banco_bench::kAncho;
using banco_bench::percentil;
namespace msg = model::msg;

// The GPU compositor of this process is made on its first composition; the software device
// counts here, it is the comparison asked for.
struct ConGpuSoftware {
  ConGpuSoftware() { setenv("MORVEX_GPU_SOFTWARE", "1", 0); }
} const con_gpu_software;

struct Cpu {
  explicit Cpu(bool si) { compose::solo_cpu(si); }
  ~Cpu() { compose::solo_cpu(false); }
};

model::Model paso(model::Model&& m, model::Msg mensaje) {
  static quandor_ui::Handle h;
  return update::update(std::move(m), std::move(mensaje), h);
}

double ms_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void informar(benchmark::State& st, const std::vector<double>& ms, const char* nombre = "") {
  const std::string n = nombre;
  st.counters[n + "mediana_ms"] = percentil(ms, 0.5);
  st.counters[n + "p95_ms"] = percentil(ms, 0.95);
}

// A stroke: the press at (x, y), `segmentos` drags and the release (one undo step).
model::Model trazo(model::Model m, float x, float y, int segmentos) {
  m = paso(std::move(m), msg::PincelPresionar{x, y, float(kAncho), float(kAlto)});
  for (int i = 0; i < segmentos; ++i) m = paso(std::move(m), msg::PincelArrastrar{i % 2 ? 5.0f : -4.0f, 3.0f});
  return paso(std::move(m), msg::PincelSoltar{});
}

model::Model pintable() {
  auto m = banco_bench::capas_uniformes(10, false);
  m.herramienta = model::Herramienta::Pincel;
  m.radio_pincel = 8;
  m.color = model::Color{200, 30, 30, 255};
  return m;
}

// args: solo_cpu, antes, segments of the last stroke (20: a region of a few tiles; 500: a long one).
void BM_DeshacerRehacer(benchmark::State& st) {
  const Cpu cpu(st.range(0) != 0);
  auto m = pintable();
  for (int i = 0; i < 15; ++i) m = trazo(std::move(m), 100.0f + 200.0f * float(i), 200.0f, 1);
  m = trazo(std::move(m), 1000.0f, 1000.0f, static_cast<int>(st.range(2)));
  m.caminos_rapidos = st.range(1) == 0;
  std::vector<double> deshacer, rehacer;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::Deshacer{});
    deshacer.push_back(ms_desde(t0));
    t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::Rehacer{});
    rehacer.push_back(ms_desde(t0));
  }
  informar(st, deshacer, "deshacer_");
  informar(st, rehacer, "rehacer_");
}
BENCHMARK(BM_DeshacerRehacer)
    ->ArgNames({"solo_cpu", "antes", "segmentos"})
    ->ArgsProduct({{1, 0}, {0, 1}, {20, 500}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);

// The window's measured case: one opaque picture layer (a photo just opened), a stroke of 250
// samples across its width with a 47 px brush, then its undo and redo; and the layer hidden,
// shown, that undone and redone, as the keys do it. args: solo_cpu.
model::Model foto() {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = kAncho;
  l.alto = kAlto;
  std::vector<std::uint8_t> px(std::size_t{kAncho} * kAlto * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    px[i] = 255, px[i + 1] = static_cast<std::uint8_t>(i / 4 / kAncho), px[i + 2] = 255, px[i + 3] = 255;
  l.apilar(morvex_core::Capa::raster("foto", a.insertar(std::move(px))));
  const auto activa = l.capas.back().id;
  auto m = banco_bench::preparado(std::move(l), std::move(a), activa);
  m.herramienta = model::Herramienta::Pincel;
  m.radio_pincel = 23;
  m.color = model::Color{200, 30, 30, 255};
  return m;
}

void BM_DeshacerTrazoEnFoto(benchmark::State& st) {
  const Cpu cpu(st.range(0) != 0);
  auto m = foto();
  m = paso(std::move(m), msg::PincelPresionar{40.0f, 1500.0f, float(kAncho), float(kAlto)});
  for (int i = 0; i < 250; ++i) m = paso(std::move(m), msg::PincelArrastrar{15.6f, 0.0f});
  m = paso(std::move(m), msg::PincelSoltar{});
  std::vector<double> deshacer, rehacer;
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::Deshacer{});
    deshacer.push_back(ms_desde(t0));
    t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::Rehacer{});
    rehacer.push_back(ms_desde(t0));
  }
  informar(st, deshacer, "deshacer_");
  informar(st, rehacer, "rehacer_");
}
BENCHMARK(BM_DeshacerTrazoEnFoto)->ArgNames({"solo_cpu"})->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

// The release of a stroke of 60 samples on the photo, after `previos` strokes (each a step the
// history keeps): it drops from the store the buffers of the stroke's samples, a walk over
// every buffer the history holds. args: previos.
void BM_SoltarTrazoEnFoto(benchmark::State& st) {
  const Cpu cpu(true);
  auto m = foto();
  float y = 100.0f;
  const auto muestras = [&] {
    m = paso(std::move(m), msg::PincelPresionar{40.0f, y, float(kAncho), float(kAlto)});
    for (int i = 0; i < 60; ++i) m = paso(std::move(m), msg::PincelArrastrar{15.6f, 0.0f});
    y = y > 2800.0f ? 100.0f : y + 40.0f;
  };
  for (std::int64_t k = 0; k < st.range(0); ++k) {
    muestras();
    m = paso(std::move(m), msg::PincelSoltar{});
  }
  std::vector<double> soltar;
  for (auto _ : st) {
    muestras();
    const auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::PincelSoltar{});
    soltar.push_back(ms_desde(t0));
  }
  informar(st, soltar, "soltar_");
  st.counters["baldosas_mib"] = double(m.almacen.bytes_baldosas()) / 1048576.0;
}
BENCHMARK(BM_SoltarTrazoEnFoto)->ArgNames({"previos"})->Arg(0)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(10);

// A photo of 12, 67 or 102 megapixels (4000 × 3000, 10000 × 6700, 11648 × 8736), opaque, alone.
model::Model foto_de(std::uint32_t w, std::uint32_t h) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = w;
  l.alto = h;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::size_t i = 0; i < px.size(); i += 4)
    px[i] = 255, px[i + 1] = static_cast<std::uint8_t>(i / 4 / w), px[i + 2] = 255, px[i + 3] = 255;
  l.apilar(morvex_core::Capa::raster("foto", a.insertar(std::move(px))));
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

// args: solo_cpu, megapixels, pausa. Each step is followed (untimed) by what a user's pause
// between keys lets finish: the spare buffer made off the UI thread. With pausa 1 every
// iteration starts as after an idle spell (the kept composite and the spare let go: the first
// hide writes in place, the first show composes into the spare); with 0, the toggles after the
// first take back the kept composites.
void BM_OcultarMostrarFoto(benchmark::State& st) {
  const Cpu cpu(st.range(0) != 0);
  const std::uint32_t w = st.range(1) == 12 ? 4000 : st.range(1) == 67 ? 10000 : 11648;
  const std::uint32_t h = st.range(1) == 12 ? 3000 : st.range(1) == 67 ? 6700 : 8736;
  auto m = foto_de(w, h);
  const auto id = m.lienzo.capas.back().id;
  std::vector<double> ocultar, mostrar, deshacer, rehacer;
  auto medir = [&](std::vector<double>& v, model::Msg mensaje) {
    const auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), std::move(mensaje));
    v.push_back(ms_desde(t0));
    compose::esperar_repuesto();
  };
  // The window's sequence: hide, show, undo the show, redo it; then back to shown, untimed.
  for (auto _ : st) {
    if (st.range(2)) {
      compose::soltar_otra_cara();
      platform::scene::ImageData::drop_released();
    }
    medir(ocultar, msg::AlternarVisible{id});
    medir(mostrar, msg::AlternarVisible{id});
    medir(deshacer, msg::Deshacer{});
    medir(rehacer, msg::Rehacer{});
  }
  informar(st, ocultar, "ocultar_");
  informar(st, mostrar, "mostrar_");
  informar(st, deshacer, "deshacer_");
  informar(st, rehacer, "rehacer_");
}
BENCHMARK(BM_OcultarMostrarFoto)
    ->ArgNames({"solo_cpu", "mp", "pausa"})
    ->ArgsProduct({{1}, {12, 67, 102}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6);

// Ten uniform layers whose values start at `base`, so two documents share no buffer.
morvex_core::Lienzo diez_capas(morvex_tiles::AlmacenEnMemoria& a, int base) {
  morvex_core::Lienzo l;
  l.ancho = kAncho;
  l.alto = kAlto;
  for (int i = 0; i < 10; ++i)
    l.apilar(morvex_core::Capa::raster(
        "c" + std::to_string(i),
        a.insertar(std::vector<std::uint8_t>(std::size_t{kAncho} * kAlto * 4, static_cast<std::uint8_t>(base + 20 * i)))));
  return l;
}

// args: solo_cpu, antes.
void BM_CambiarDocumentoVisto(benchmark::State& st) {
  const Cpu cpu(st.range(0) != 0);
  morvex_tiles::AlmacenEnMemoria a, b;
  auto la = diez_capas(a, 10);
  const auto activa = la.capas.back().id;
  auto m = banco_bench::preparado(std::move(la), std::move(a), activa);
  auto lb = diez_capas(b, 15);
  const auto activa_b = lb.capas.back().id;
  m.docs.push_back(model::DocAbierto{"dos", std::nullopt, documentos::estado_nuevo(std::move(lb), std::move(b), activa_b)});
  for (std::size_t i : {std::size_t{1}, std::size_t{0}}) m = paso(std::move(m), msg::CambiarDocumento{i});
  std::vector<double> ms;
  for (auto _ : st) {
    const std::size_t otro = 1 - m.doc_activo;
    if (st.range(1) != 0) m.docs[otro].estado->mostrado.reset();
    const auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::CambiarDocumento{otro});
    ms.push_back(ms_desde(t0));
    benchmark::DoNotOptimize(m.compuesto);
  }
  informar(st, ms);
}
BENCHMARK(BM_CambiarDocumentoVisto)
    ->ArgNames({"solo_cpu", "antes"})
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// args: solo_cpu, antes, what (0 opacity, 1 blend mode, 2 visibility), the layer's place (9 the
// top one, 5, 0 the bottom one). The first two steps (the second makes the accumulators) are not timed. The
// GPU compositor composes every step in full, before and after: one row of it.
void BM_AjusteDeCapa(benchmark::State& st) {
  const Cpu cpu(st.range(0) != 0);
  auto m = banco_bench::capas_uniformes(10, false);
  m.caminos_rapidos = st.range(1) == 0;
  const auto id = m.lienzo.capas[static_cast<std::size_t>(st.range(3))].id;
  int k = 0;
  auto uno = [&] {
    switch (st.range(2)) {
      case 0: m = paso(std::move(m), msg::CambiarOpacidad{id, k % 2 ? 0.01f : -0.01f}); break;
      case 1: m = paso(std::move(m), msg::MezclaSiguiente{id}); break;
      default: m = paso(std::move(m), msg::AlternarVisible{id}); break;
    }
    ++k;
  };
  // A first click composes as a plain pass; the second step makes the accumulators.
  auto t0 = std::chrono::steady_clock::now();
  uno();
  st.counters["primero_ms"] = ms_desde(t0);
  t0 = std::chrono::steady_clock::now();
  uno();
  st.counters["segundo_ms"] = ms_desde(t0);
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t1 = std::chrono::steady_clock::now();
    uno();
    ms.push_back(ms_desde(t1));
  }
  informar(st, ms);
}
BENCHMARK(BM_AjusteDeCapa)
    ->ArgNames({"solo_cpu", "antes", "que", "capa"})
    ->ArgsProduct({{1}, {0, 1}, {0, 1, 2}, {9, 5, 0}})
    ->Args({0, 0, 0, 9})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

// args: solo_cpu, what (0 a bucket fill inside a 1000 × 800 selection, 1 a bucket fill that
// floods the whole top layer, 2 a gradient across the canvas). Each fill is undone untimed
// before the next, so every step starts from the same document.
void BM_BaldeYDegradado(benchmark::State& st) {
  const Cpu cpu(st.range(0) != 0);
  auto m = banco_bench::capas_uniformes(10, false);
  m.color = model::Color{20, 240, 60, 255};
  if (st.range(1) == 0) m.seleccion = model::CajaPx{1500, 1100, 2500, 1900};
  m.herramienta = st.range(1) == 2 ? model::Herramienta::Degrade : model::Herramienta::Balde;
  const float w = float(kAncho), h = float(kAlto);
  auto uno = [&] {
    if (st.range(1) == 2) {
      m = paso(std::move(m), msg::DegradePresionar{100, 100, w, h});
      m = paso(std::move(m), msg::DegradeArrastrar{3000, 2000});
      m = paso(std::move(m), msg::DegradeSoltar{});
    } else {
      m = paso(std::move(m), msg::Balde{2000, 1500, w, h});
    }
  };
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    uno();
    ms.push_back(ms_desde(t0));
    st.PauseTiming();
    m = paso(std::move(m), msg::Deshacer{});
    st.ResumeTiming();
  }
  informar(st, ms);
}
BENCHMARK(BM_BaldeYDegradado)
    ->ArgNames({"solo_cpu", "que"})
    ->ArgsProduct({{1, 0}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(8);
