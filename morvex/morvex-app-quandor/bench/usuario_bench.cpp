// What a user waits for, measured on the real program in a window of an Xvfb of the benchmark's
// own (lavapipe): start-up to the first presented frame (no file, a 4000 × 3000 PNG, a working
// directory of 50,000 images), frame times while xdotool paints across a 4000 × 3000 image (the
// framework's frame profiler, QUANDOR_PERF), CPU time of an idle window, and the resident size
// after 1,000 brush segments and after 64 undo steps. Medians and 95th percentiles go to the
// counters; the figures depend on the machine's load, so they are read, never asserted.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "documento.hpp"
#include "platform/codecs.hpp"
#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"

namespace {

namespace fs = std::filesystem;
namespace tk = platform::testkit;
using Reloj = std::chrono::steady_clock;
using morvex::banco_bench::percentil;

tk::Xvfb& servidor() {
  static tk::Xvfb x;
  return x;
}

// A directory removed with its contents.
struct Dir {
  fs::path ruta;
  explicit Dir(const char* nombre) {
    std::string plantilla = (fs::temp_directory_path() / (std::string(nombre) + "-XXXXXX")).string();
    if (mkdtemp(plantilla.data())) ruta = plantilla;
  }
  ~Dir() {
    std::error_code ec;
    if (!ruta.empty()) fs::remove_all(ruta, ec);
  }
};

long long epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The editor in the benchmark's server, started in `cwd`; standard error joins standard output
// and is read on a thread of its own, every line with its arrival instant, so the program never
// blocks on a full pipe.
class Editor {
 public:
  Editor(const fs::path& cwd, std::vector<std::string> args, std::vector<std::string> extra = {}) : runtime_("morvex-bench-rt") {
    std::vector<std::string> env = {servidor().env(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LANG=es_PE.UTF-8", "LC_ALL",
                                    "LC_MESSAGES", "XDG_CONFIG_HOME=/nonexistent-morvex-bench",
                                    "XDG_RUNTIME_DIR=" + runtime_.ruta.string(), "QUANDOR_TIMING=1",
                                    // Set for this process by the composition benchmarks; the program
                                    // runs here as a user runs it, with the default device rule.
                                    "MORVEX_GPU_SOFTWARE"};
    env.insert(env.end(), extra.begin(), extra.end());
    // The shell prints its own pid, then becomes the editor (same pid), with its errors joined.
    // MORVEX_BENCH_EXE runs another build of the program (a before-and-after comparison).
    const char* exe = std::getenv("MORVEX_BENCH_EXE");
    std::vector<std::string> argv = {"sh", "-c", "echo $$; cd \"$1\" && shift && exec \"$0\" \"$@\" 2>&1",
                                     exe && *exe ? exe : MORVEX_EXE, cwd.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    inicio_ms_ = epoch_ms();
    hijo_ = std::make_unique<tk::Child>(std::move(argv), env);
    std::string l;
    if (hijo_->line(l)) pid_ = std::atol(l.c_str());
    lector_ = std::thread([this] {
      std::string linea;
      while (hijo_->line(linea)) {
        std::lock_guard g(m_);
        lineas_.push_back({Reloj::now(), linea});
      }
    });
  }
  ~Editor() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    // A program that does not end on SIGTERM is killed after a while.
    std::atomic<bool> fin{false};
    std::thread guardia([&] {
      for (int i = 0; i < 100 && !fin; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (!fin && pid_ > 0) kill(pid_, SIGKILL);
    });
    if (lector_.joinable()) lector_.join();
    hijo_->finish();
    fin = true;
    guardia.join();
  }
  long long inicio_ms() const { return inicio_ms_; }
  pid_t pid() const { return pid_; }
  // The epoch milliseconds of the first present, -1 when it did not come within the wait.
  long long primer_present(std::chrono::seconds tope = std::chrono::seconds(120)) const {
    const auto fin = Reloj::now() + tope;
    while (Reloj::now() < fin) {
      if (const long long t = hito("primer-present"); t >= 0) return t;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  // The epoch milliseconds of a start-up milestone already printed, -1 when there is none.
  long long hito(const std::string& etiqueta) const {
    const std::string marca = "[quandor-timing] " + etiqueta + " epoch_ms=";
    std::lock_guard g(m_);
    for (const auto& [t, l] : lineas_)
      if (const auto p = l.find(marca); p != std::string::npos) return std::atoll(l.c_str() + p + marca.size());
    return -1;
  }
  // The lines that arrived between two instants.
  std::vector<std::string> lineas(Reloj::time_point desde, Reloj::time_point hasta) const {
    std::lock_guard g(m_);
    std::vector<std::string> out;
    for (const auto& [t, l] : lineas_)
      if (t >= desde && t <= hasta) out.push_back(l);
    return out;
  }
  // User and system CPU time in clock ticks (-1 when unreadable).
  long ticks() const { return platform::testkit::cpu_ticks(pid_); }
  // Resident size in MiB (VmRSS).
  double rss_mib() const {
    std::ifstream f("/proc/" + std::to_string(pid_) + "/status");
    for (std::string l; std::getline(f, l);)
      if (l.starts_with("VmRSS:")) return std::atof(l.c_str() + 6) / 1024.0;
    return -1;
  }
  // Waits until the process has used no CPU for `quieto` (its queue of input is worked off).
  void esperar_calma(std::chrono::milliseconds quieto = std::chrono::milliseconds(1000)) const {
    long previo = ticks();
    auto desde = Reloj::now();
    const auto tope = Reloj::now() + std::chrono::seconds(300);
    while (Reloj::now() < tope) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const long t = ticks();
      if (t < 0) return;
      if (t - previo > 1) {
        previo = t;
        desde = Reloj::now();
      } else if (Reloj::now() - desde >= quieto) {
        return;
      }
    }
  }

 private:
  Dir runtime_;
  std::unique_ptr<tk::Child> hijo_;
  pid_t pid_ = -1;
  long long inicio_ms_ = 0;
  std::thread lector_;
  mutable std::mutex m_;
  std::vector<std::pair<Reloj::time_point, std::string>> lineas_;
};

int xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), {"env", servidor().env(), "xdotool"});
  return tk::run(std::move(args));
}

// The editor's window (1180 × 720) on the screen: xdotool waits for it to be mapped.
struct Ventana {
  int x = 0, y = 0;
};
Ventana ventana() {
  Ventana v;
  tk::Child c({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^morvex", "getwindowgeometry"},
              {servidor().env(), "LC_ALL=C.UTF-8"});
  for (std::string l; c.line(l);)
    if (auto p = l.find("Position: "); p != std::string::npos) std::sscanf(l.c_str() + p + 10, "%d,%d", &v.x, &v.y);
  c.finish();
  return v;
}

// A 4000 × 3000 PNG of soft gradients, written once per process.
const fs::path& png_grande() {
  static Dir dir("morvex-bench-png");
  static const fs::path ruta = [] {
    const std::uint32_t W = morvex::banco_bench::kAncho, H = morvex::banco_bench::kAlto;
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        std::uint8_t* p = &px[(std::size_t{y} * W + x) * 4];
        p[0] = std::uint8_t(x * 255 / W), p[1] = std::uint8_t(y * 255 / H), p[2] = std::uint8_t((x + y) / 32), p[3] = 255;
      }
    const auto png = platform::codecs::encode_png(px, W, H);
    const fs::path r = dir.ruta / "grande.png";
    if (png) std::ofstream(r, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
    return r;
  }();
  return ruta;
}

enum class Arranque { SinArchivo, Png4000x3000, Dir50000 };

void BM_ArranqueHastaPrimerCuadro(benchmark::State& state, Arranque caso) {
  if (!servidor().running()) return state.SkipWithError("Xvfb could not be started");
  Dir trabajo("morvex-bench-cwd");
  std::vector<std::string> args;
  if (caso == Arranque::Png4000x3000) args.push_back(png_grande().string());
  if (caso == Arranque::Dir50000) {
    // 50,000 image names in 100 folders: the file picker's walk lists them all at start-up.
    for (int d = 0; d < 100; ++d) {
      const fs::path sub = trabajo.ruta / ("carpeta" + std::to_string(d));
      fs::create_directory(sub);
      for (int i = 0; i < 500; ++i) std::ofstream(sub / ("foto" + std::to_string(i) + (i % 2 ? ".png" : ".jpg")));
    }
  }
  // Each step from the milestone that ends the one before (the window's set-up from the
  // program's start); a step the run did not take (no file: no decoding) is left out.
  struct Tramo {
    const char* nombre;
    const char* desde;
    const char* hasta;
    std::vector<double> ms;
  };
  std::vector<Tramo> tramos = {{"ventana", "", "resumed:renderer-listo", {}},
                               {"decodificar", "init:entrada", "carga:decodificado", {}},
                               {"almacen", "carga:decodificado", "init:cargado", {}},
                               {"componer", "init:archivos", "init:compuesto", {}},
                               {"miniaturas", "init:modelo", "init:miniaturas", {}},
                               {"histograma", "init:miniaturas", "init:histograma", {}},
                               {"primer_cuadro", "init:histograma", "primer-present", {}}};
  std::vector<double> ms;
  for (auto _ : state) {
    for (int vez = 0; vez < 7; ++vez) {
      Editor e(trabajo.ruta, args);
      const long long t = e.primer_present();
      if (t < 0) return state.SkipWithError("no first present within two minutes");
      ms.push_back(double(t - e.inicio_ms()));
      for (auto& tr : tramos) {
        const long long a = *tr.desde ? e.hito(tr.desde) : e.inicio_ms(), b = e.hito(tr.hasta);
        if (a >= 0 && b >= a) tr.ms.push_back(double(b - a));
      }
    }
    state.SetIterationTime(percentil(ms, 0.5) / 1000.0);
  }
  state.counters["mediana_ms"] = percentil(ms, 0.5);
  state.counters["p95_ms"] = percentil(ms, 0.95);
  for (const auto& tr : tramos)
    if (!tr.ms.empty()) {
      state.counters[std::string(tr.nombre) + "_mediana_ms"] = percentil(tr.ms, 0.5);
      state.counters[std::string(tr.nombre) + "_p95_ms"] = percentil(tr.ms, 0.95);
    }
}
BENCHMARK_CAPTURE(BM_ArranqueHastaPrimerCuadro, sin_archivo, Arranque::SinArchivo)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArranqueHastaPrimerCuadro, png_4000x3000, Arranque::Png4000x3000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ArranqueHastaPrimerCuadro, dir_50000_imagenes, Arranque::Dir50000)
    ->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pointer path of one stroke across the canvas view (332 × 662 at x 344, y 58 of the
// window), a zigzag of `n` moves on the row `y0 + fila % alto`. At the zoom that fits
// 4000 × 3000 in the view the picture covers x 344–672, y 268–512: rows from 290 over 200
// all lie on it.
std::vector<std::string> trazo(const Ventana& v, int n, int fila, double pausa_s, int y0 = 200, int alto = 300) {
  auto x = [&](int i) { return v.x + 360 + (i * 7) % 300; };
  auto y = [&](int i) { return v.y + y0 + fila % alto + (i % 2) * 12; };
  std::vector<std::string> g = {"mousemove", std::to_string(x(0)), std::to_string(y(0)), "mousedown", "1"};
  const std::string p = std::to_string(pausa_s);
  for (int i = 1; i <= n; ++i) g.insert(g.end(), {"mousemove", std::to_string(x(i)), std::to_string(y(i)), "sleep", p});
  g.insert(g.end(), {"mouseup", "1"});
  return g;
}

// One frame time of each frame, from the profiler's lines at an interval of 2 frames: each line
// holds the pair's mean and its 95th percentile, which for two values is the larger one.
struct Cuadros {
  std::vector<double> total_ms, pared_ms;
};
Cuadros cuadros_de(const std::vector<std::string>& lineas) {
  static const std::regex total(R"(\| total (\d+)/(\d+) \|)"), pared(R"(\| pared (\d+) =)");
  Cuadros c;
  for (const auto& l : lineas) {
    std::smatch m;
    if (!std::regex_search(l, m, total)) continue;
    const double media = std::stod(m[1].str()), mayor = std::stod(m[2].str());
    c.total_ms.push_back(mayor / 1000.0);
    c.total_ms.push_back(std::max(2 * media - mayor, 0.0) / 1000.0);
    if (std::regex_search(l, m, pared)) c.pared_ms.push_back(std::stod(m[1].str()) / 1000.0);
  }
  return c;
}

// Painting across the 4000 × 3000 image for 5 s with the largest brush, zoomed in by `zoom`
// steps of "+" first: every stroke lies on the picture. Frame times come from the profiler's
// lines, and each stage of a frame apart (the means of each pair of frames, in µs): view,
// mount, layout, paint, raster (upload included), upload, GPU passes, present with its blit and
// hand-over, and acquire, over all frames and (`_pintando_us`) over the pairs that uploaded
// rows, those that show the stroke; and the frames drawn only where they changed.
void cuadros_pintando(benchmark::State& state, int zoom) {
  if (!servidor().running()) return state.SkipWithError("Xvfb could not be started");
  Dir trabajo("morvex-bench-cwd");
  static const char* const kEtapas[] = {"view",    "mount", "layout",  "paint",  "raster",
                                        "subida",  "gpu",   "present", "blit",   "entrega", "acquire"};
  // Every pair of frames, and those pairs that uploaded rows (the ones that show the stroke).
  std::vector<std::vector<double>> etapas(std::size(kEtapas)), pintando(std::size(kEtapas));
  Cuadros c;
  double parciales = 0, todos = 0;
  for (auto _ : state) {
    Editor e(trabajo.ruta, {png_grande().string()}, {"QUANDOR_PERF=2"});
    if (e.primer_present() < 0) return state.SkipWithError("no first present");
    const Ventana v = ventana();
    xdotool({"mousemove", std::to_string(v.x + 500), std::to_string(v.y + 300)});
    for (int i = 0; i < zoom; ++i) xdotool({"key", "plus"});
    std::vector<std::string> teclas = {"mousemove", std::to_string(v.x + 500), std::to_string(v.y + 20), "key", "p"};
    for (int i = 0; i < 20; ++i) teclas.insert(teclas.end(), {"key", "bracketright"});
    xdotool(teclas);
    e.esperar_calma();
    const auto desde = Reloj::now();
    for (int fila = 0; Reloj::now() - desde < std::chrono::seconds(5); fila += 40) xdotool(trazo(v, 40, fila, 0.012, 290, 200));
    const auto hasta = Reloj::now();
    const auto lineas = e.lineas(desde, hasta);
    c = cuadros_de(lineas);
    static const std::regex parc(R"(parciales (\d+)/(\d+))");
    for (const auto& l : lineas) {
      if (l.find("[quandor-perf]") == std::string::npos) continue;
      const bool subio = l.find(" subida ") != std::string::npos;
      for (std::size_t k = 0; k < std::size(kEtapas); ++k) {
        const std::regex re(std::string(" ") + kEtapas[k] + R"( (\d+)/(\d+))");
        std::smatch m;
        double v = 0;
        if (std::regex_search(l, m, re)) v = std::stod(m[1].str());
        else if (std::string_view(kEtapas[k]) != "subida") continue;
        etapas[k].push_back(v);
        if (subio) pintando[k].push_back(v);
      }
      std::smatch m;
      if (std::regex_search(l, m, parc)) parciales += std::stod(m[1].str()), todos += std::stod(m[2].str());
      else todos += 2;
    }
    state.SetIterationTime(std::chrono::duration<double>(hasta - desde).count());
  }
  state.counters["cuadros"] = double(c.total_ms.size());
  state.counters["mediana_ms"] = percentil(c.total_ms, 0.5);
  state.counters["p95_ms"] = percentil(c.total_ms, 0.95);
  state.counters["intervalo_mediana_ms"] = percentil(c.pared_ms, 0.5);
  state.counters["intervalo_p95_ms"] = percentil(c.pared_ms, 0.95);
  for (std::size_t k = 0; k < std::size(kEtapas); ++k) {
    if (!etapas[k].empty()) state.counters[std::string(kEtapas[k]) + "_us"] = percentil(etapas[k], 0.5);
    if (!pintando[k].empty()) state.counters[std::string(kEtapas[k]) + "_pintando_us"] = percentil(pintando[k], 0.5);
  }
  state.counters["parciales"] = parciales;
  state.counters["de"] = todos;
}

void BM_CuadroPintando4000x3000(benchmark::State& state) { cuadros_pintando(state, 0); }
BENCHMARK(BM_CuadroPintando4000x3000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same at two closer zooms.
void BM_EtapasCuadroPintando4000x3000(benchmark::State& state) { cuadros_pintando(state, int(state.range(0))); }
BENCHMARK(BM_EtapasCuadroPintando4000x3000)->Arg(12)->Arg(26)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_VentanaQuieta10s(benchmark::State& state) {
  if (!servidor().running()) return state.SkipWithError("Xvfb could not be started");
  Dir trabajo("morvex-bench-cwd");
  for (auto _ : state) {
    Editor e(trabajo.ruta, {}, {"QUANDOR_PERF=2"});
    if (e.primer_present() < 0) return state.SkipWithError("no first present");
    e.esperar_calma();
    const auto desde = Reloj::now();
    const long t0 = e.ticks();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long t1 = e.ticks();
    const auto hasta = Reloj::now();
    const double s = std::chrono::duration<double>(hasta - desde).count();
    state.SetIterationTime(s);
    state.counters["cpu_pct_de_un_nucleo"] = double(t1 - t0) / double(sysconf(_SC_CLK_TCK)) / s * 100.0;
    // Each profiler line stands for two rendered frames.
    state.counters["cuadros"] = 2.0 * double(cuadros_de(e.lineas(desde, hasta)).pared_ms.size());
  }
}
BENCHMARK(BM_VentanaQuieta10s)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// 100 strokes of 10 segments on the 4000 × 3000 image (one undo step each), then 64 undos.
void BM_MemoriaTrazosYDeshacer(benchmark::State& state) {
  if (!servidor().running()) return state.SkipWithError("Xvfb could not be started");
  Dir trabajo("morvex-bench-cwd");
  for (auto _ : state) {
    Editor e(trabajo.ruta, {png_grande().string()});
    if (e.primer_present() < 0) return state.SkipWithError("no first present");
    const Ventana v = ventana();
    xdotool({"mousemove", std::to_string(v.x + 500), std::to_string(v.y + 20), "key", "p"});
    e.esperar_calma();
    const double inicio = e.rss_mib();
    const auto t0 = Reloj::now();
    for (int s = 0; s < 100; ++s) xdotool(trazo(v, 10, s * 3, 0.004));
    e.esperar_calma();
    const double tras_trazos = e.rss_mib();
    xdotool({"mousemove", std::to_string(v.x + 500), std::to_string(v.y + 20)});
    for (int i = 0; i < 64; i += 8)
      xdotool({"key", "--delay", "30", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z"});
    e.esperar_calma();
    const double tras_deshacer = e.rss_mib();
    state.SetIterationTime(std::chrono::duration<double>(Reloj::now() - t0).count());
    state.counters["rss_inicio_mib"] = inicio;
    state.counters["rss_tras_1000_segmentos_mib"] = tras_trazos;
    state.counters["rss_tras_64_deshacer_mib"] = tras_deshacer;
    // One layer of this image is 45.8 MiB: growth per stroke far below it means tiles, not layers.
    state.counters["crecimiento_por_trazo_mib"] = (tras_trazos - inicio) / 100.0;
  }
}
BENCHMARK(BM_MemoriaTrazosYDeshacer)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The resident size once the window has been idle past its trim (a second without messages):
// after opening the 4000 × 3000 image, then after 100 strokes of 10 segments and 64 undos.
void BM_MemoriaEnReposo(benchmark::State& state) {
  if (!servidor().running()) return state.SkipWithError("Xvfb could not be started");
  Dir trabajo("morvex-bench-cwd");
  for (auto _ : state) {
    Editor e(trabajo.ruta, {png_grande().string()});
    if (e.primer_present() < 0) return state.SkipWithError("no first present");
    const auto t0 = Reloj::now();
    auto en_reposo = [&] {
      e.esperar_calma();
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
      return e.rss_mib();
    };
    state.counters["rss_png_en_reposo_mib"] = en_reposo();
    const Ventana v = ventana();
    xdotool({"mousemove", std::to_string(v.x + 500), std::to_string(v.y + 20), "key", "p"});
    for (int s = 0; s < 100; ++s) xdotool(trazo(v, 10, s * 3, 0.004));
    state.counters["rss_tras_1000_segmentos_en_reposo_mib"] = en_reposo();
    xdotool({"mousemove", std::to_string(v.x + 500), std::to_string(v.y + 20)});
    for (int i = 0; i < 64; i += 8)
      xdotool({"key", "--delay", "30", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z", "ctrl+z"});
    state.counters["rss_tras_64_deshacer_en_reposo_mib"] = en_reposo();
    state.SetIterationTime(std::chrono::duration<double>(Reloj::now() - t0).count());
  }
}
BENCHMARK(BM_MemoriaEnReposo)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
