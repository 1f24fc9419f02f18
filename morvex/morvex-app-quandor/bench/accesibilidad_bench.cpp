// What the accessibility tree adds to a frame of the editor's window with a 1,000-layer document
// while a client listens: the tree built from the frame's mounted list and handed to the AT-SPI2
// adapter, on the UI thread, as each frame does. The adapter sits on an accessibility bus of the
// benchmark's own (at-spi2-core's bus configuration; the registry starts on demand) and a pyatspi
// client listens to every object and focus event; successive frames alternate the active layer,
// so the adapter's thread has events to emit. For comparison: the same frames with nobody
// listening (the adapter declines and nothing is built) and the tree built alone. Last, what
// choosing the window's adapter costs where no accessibility bus answers.
#include <benchmark/benchmark.h>
#include <signal.h>

#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "cuadro.hpp"
#include "documento.hpp"
#include "platform/a11y.hpp"
#include "platform/testkit/bus_accesibilidad.hpp"
#include "platform/testkit/proceso.hpp"
#include "quandor_ui/accessibility.hpp"
#include "ventana.hpp"

namespace {

using namespace morvex;
namespace tk = platform::testkit;
namespace pa = platform::a11y;

constexpr const char* kTitulo = "morvex · editor de imágenes por capas";

// Two frames of the window: the same document, another active layer.
struct Frames {
  banco_bench::Cuadro a, b;
  std::size_t nodos = 0;
  Frames() {
    auto m = banco_bench::capas_en_grupos(1000);
    const auto ahora = std::chrono::steady_clock::now();
    nodos = a(ventana::vista(m, ahora), 1180, 720);
    m.capa_activa = m.lienzo.capas[m.lienzo.capas.size() - 2].id;
    b(ventana::vista(m, ahora), 1180, 720);
  }
  pa::TreeUpdate arbol(bool segundo) {
    auto& c = segundo ? b : a;
    return quandor_ui::arbol_accesible(c.previo->nodes, *c.previo_layout, std::nullopt, kTitulo, 1);
  }
};

Frames& frames() {
  static Frames f;
  return f;
}

// The benchmark's own accessibility bus, and a listening pyatspi client on it.
struct Bus : tk::BusAccesibilidad {
  std::unique_ptr<tk::Child> oyente;
  ~Bus() { oyente.reset(); }

  void escuchar() {
    oyente = std::make_unique<tk::Child>(
        std::vector<std::string>{
            "/usr/bin/python3", "-c",
            "import pyatspi\n"
            "n = [0]\n"
            "def cb(e): n[0] += 1\n"
            "pyatspi.Registry.registerEventListener(cb, 'object:', 'focus:')\n"
            "print('listening', flush=True)\n"
            "pyatspi.Registry.start()\n"},
        std::vector<std::string>{"AT_SPI_BUS_ADDRESS=" + direccion});
    std::string l;
    oyente->line(l);
  }
};

// One bus and adapter for the process, the listener started once the inactive adapter has been
// measured.
struct Puesto {
  Bus bus;
  std::unique_ptr<pa::Adaptador> adaptador;
  Puesto() {
    if (bus.direccion.empty()) return;
    setenv("AT_SPI_BUS_ADDRESS", bus.direccion.c_str(), 1);
    adaptador = pa::para_ventana([](pa::Evento) {}, 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
  }
  bool escuchando() {
    if (!bus.oyente) bus.escuchar();
    const auto fin = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!adaptador->activo() && std::chrono::steady_clock::now() < fin)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return adaptador->activo();
  }
};

Puesto& puesto() {
  static Puesto p;
  return p;
}

void BM_ArbolSinOyente(benchmark::State& st) {
  auto& p = puesto();
  if (!p.adaptador) return st.SkipWithError("no accessibility bus (dbus-daemon, at-spi2-core)");
  if (p.bus.oyente) return st.SkipWithError("runs before the listener's benchmark");
  auto& f = frames();
  bool segundo = false;
  for (auto _ : st) {
    auto r = p.adaptador->update_if_active([&] { return f.arbol(segundo); });
    benchmark::DoNotOptimize(r);
    segundo = !segundo;
  }
}
BENCHMARK(BM_ArbolSinOyente)->Unit(benchmark::kMicrosecond);

void BM_ArbolConOyente(benchmark::State& st) {
  auto& p = puesto();
  if (!p.adaptador) return st.SkipWithError("no accessibility bus (dbus-daemon, at-spi2-core)");
  if (!p.escuchando()) return st.SkipWithError("the listener never registered");
  auto& f = frames();
  bool segundo = false;
  for (auto _ : st) {
    auto r = p.adaptador->update_if_active([&] { return f.arbol(segundo); });
    if (r && r->raise) r->raise();
    segundo = !segundo;
  }
  st.counters["nodos"] = double(f.nodos);
}
BENCHMARK(BM_ArbolConOyente)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The window's adapter chosen where no accessibility bus answers (run it without a session bus
// and inside dbus-run-session): what a desktop without accessibility pays at start-up.
void BM_ParaVentanaSinBusDeAccesibilidad(benchmark::State& st) {
  if (std::getenv("AT_SPI_BUS_ADDRESS")) return st.SkipWithError("AT_SPI_BUS_ADDRESS is set");
  for (auto _ : st) {
    auto a = pa::para_ventana([](pa::Evento) {}, 1);
    if (!dynamic_cast<pa::AdaptadorNulo*>(a.get())) return st.SkipWithError("an accessibility bus answered");
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ParaVentanaSinBusDeAccesibilidad)->Unit(benchmark::kMicrosecond);

void BM_ArbolSolo(benchmark::State& st) {
  auto& f = frames();
  for (auto _ : st) {
    auto u = f.arbol(false);
    benchmark::DoNotOptimize(u.nodes.data());
  }
  st.counters["nodos"] = double(f.nodos);
}
BENCHMARK(BM_ArbolSolo)->Unit(benchmark::kMicrosecond);

}  // namespace
