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
#include <optional>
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
  // The lines that arrived between two instants, with their arrival.
  std::vector<std::pair<Reloj::time_point, std::string>> lineas_con_hora(Reloj::time_point desde,
                                                                        Reloj::time_point hasta) const {
    std::lock_guard g(m_);
    std::vector<std::pair<Reloj::time_point, std::string>> out;
    for (const auto& e : lineas_)
      if (e.first >= desde && e.first <= hasta) out.push_back(e);
    return out;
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

// ---- from a pointer sample to its pixels on the screen ----

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The benchmark's own hand on the server: XTest input on one connection, screen grabs of a
// strip on another (a thread of their own), as fast as the server answers.
class Mano {
 public:
  Mano() : dpy_(XOpenDisplay(servidor().display().c_str())) {}
  ~Mano() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }
  void mover(int x, int y) {
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XSync(dpy_, False);
  }
  void boton(bool abajo) {
    XTestFakeButtonEvent(dpy_, 1, abajo, CurrentTime);
    XSync(dpy_, False);
  }
  void tecla(KeySym k, bool ctrl = false, bool shift = false) {
    const KeyCode c = XKeysymToKeycode(dpy_, XK_Control_L), sh = XKeysymToKeycode(dpy_, XK_Shift_L),
                  kc = XKeysymToKeycode(dpy_, k);
    if (ctrl) XTestFakeKeyEvent(dpy_, c, True, CurrentTime);
    if (shift) XTestFakeKeyEvent(dpy_, sh, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, kc, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, kc, False, CurrentTime);
    if (shift) XTestFakeKeyEvent(dpy_, sh, False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(dpy_, c, False, CurrentTime);
    XSync(dpy_, False);
  }
  void tamano(unsigned long ventana, unsigned w, unsigned h) {
    XResizeWindow(dpy_, ventana, w, h);
    XSync(dpy_, False);
  }

 private:
  Display* dpy_;
};

// A box of the screen's root window, grabbed on a connection of its own.
class Tira {
 public:
  Tira(int x, int y, int w, int h) : dpy_(XOpenDisplay(servidor().display().c_str())), x_(x), y_(y), w_(w), h_(h) {}
  ~Tira() {
    if (dpy_) XCloseDisplay(dpy_);
  }
  std::vector<char> grabar() const {
    XImage* im = XGetImage(dpy_, DefaultRootWindow(dpy_), x_, y_, unsigned(w_), unsigned(h_), AllPlanes, ZPixmap);
    if (!im) return {};
    std::vector<char> out(im->data, im->data + std::size_t(im->bytes_per_line) * unsigned(h_));
    XDestroyImage(im);
    return out;
  }
  // Until the strip differs from (or with `igual`, equals) `ref`; the milliseconds it took, or -1.
  double hasta(const std::vector<char>& ref, bool igual, Reloj::time_point desde, std::chrono::milliseconds tope) const {
    while (Reloj::now() - desde < tope) {
      if ((grabar() == ref) == igual) return std::chrono::duration<double, std::milli>(Reloj::now() - desde).count();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
  }
  // Grabs until the strip stays the same for `quieto`.
  std::vector<char> quieta(std::chrono::milliseconds quieto = std::chrono::milliseconds(400)) const {
    auto previo = grabar();
    auto desde = Reloj::now();
    const auto tope = Reloj::now() + std::chrono::seconds(30);
    while (Reloj::now() < tope) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      auto s = grabar();
      if (s != previo) previo = std::move(s), desde = Reloj::now();
      else if (Reloj::now() - desde >= quieto) break;
    }
    return previo;
  }

 private:
  Display* dpy_;
  int x_, y_, w_, h_;
};

// The editor's window id and its position (xdotool waits for it to be mapped).
std::pair<unsigned long, Ventana> ventana_con_id() {
  unsigned long id = 0;
  tk::Child c({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^morvex"}, {servidor().env(), "LC_ALL=C.UTF-8"});
  std::string l;
  if (c.line(l)) id = std::stoul(l);
  c.finish();
  return {id, ventana()};
}

// The profile's µs figures of one field over the lines that have it (each line's mean).
std::vector<double> campo(const std::vector<std::string>& lineas, const std::string& nombre) {
  const std::regex re(" " + nombre + R"( (\d+)/(\d+))");
  std::vector<double> v;
  for (const auto& l : lineas) {
    std::smatch m;
    if (l.find("[quandor-perf]") != std::string::npos && std::regex_search(l, m, re)) v.push_back(std::stod(m[1].str()));
  }
  return v;
}

// The part of a profile line after `marca` (" | puntero ", " | tecla "), up to the next section;
// empty when the line has none.
std::string seccion(const std::string& linea, const std::string& marca) {
  if (linea.find("[quandor-perf]") == std::string::npos) return {};
  const auto p = linea.find(marca);
  if (p == std::string::npos) return {};
  const auto fin = linea.find(" | ", p + marca.size());
  return linea.substr(p, fin == std::string::npos ? std::string::npos : fin - p);
}

// The mean (µs) of one field of a section, when it has it.
std::optional<double> en_seccion(const std::string& sec, const std::string& nombre) {
  const std::regex re(" " + nombre + R"( (\d+)/(\d+))");
  std::smatch m;
  if (!std::regex_search(sec, m, re)) return std::nullopt;
  return std::stod(m[1].str());
}

// The stages from a key or pointer sample to the screen, in the profile's names.
constexpr const char* kEtapasHastaPantalla[] = {"espera", "update", "view",   "mount",   "layout",  "paint",
                                                "raster", "subida", "gpu",    "present", "lectura", "copia-x",
                                                "blit",   "entrega", "hasta-pantalla"};

// Each stage's median over the sections, as counters named `prefijo` + stage + "_us".
void etapas_a_contadores(benchmark::State& state, const std::vector<std::string>& secciones, const std::string& prefijo) {
  for (const char* k : kEtapasHastaPantalla) {
    std::vector<double> v;
    for (const auto& sec : secciones)
      if (const auto x = en_seccion(sec, k)) v.push_back(*x);
    if (!v.empty()) state.counters[prefijo + k + "_us"] = percentil(v, 0.5);
  }
}

// The 4000 × 3000 image in a window of `ancho` × `alto` (a route forced with `ruta`, or the
// device's own): five strokes of 250 pointer samples at 125 Hz across the picture, counting the
// distinct states of the stroke's strip on the screen while they go; the undo of each until the
// strip is back; twelve isolated pointer steps until their pixels show. The profile's stages of
// the frames that showed pointer samples, each the median of its two-frame means: the sample's
// wait in the loop, the updates, view, mount, layout, paint, raster (with its upload), the GPU
// passes, present with its two halves (read-back and the X server's copy on a shared image,
// blit and hand-over on the swapchain) and the whole way from the loop to the screen; the same
// stages of those frames alone (`puntero_`), of the frame of each stroke's undo (`deshacer_`)
// and, after the steps, of hiding the layer, showing it, undoing and redoing that (each with
// the time from its key until the middle of the picture changed on the screen).
void latencia(benchmark::State& state, const char* ruta, unsigned ancho, unsigned alto) {
  if (!servidor().running()) return state.SkipWithError("Xvfb could not be started");
  Dir trabajo("morvex-bench-cwd");
  std::vector<std::string> extra = {"QUANDOR_PERF=2"};
  if (ruta) extra.push_back(std::string("QUANDOR_PRESENT_ROUTE=") + ruta);
  std::vector<double> estados, deshacer, paso;
  std::vector<std::string> lineas, lineas_pincel;
  std::vector<std::pair<Reloj::time_point, std::string>> lineas_accion;
  // Hide, show, undo the show, redo it: how long each key took until it showed.
  std::vector<double> accion_ms[4];
  for (auto _ : state) {
    Editor e(trabajo.ruta, {png_grande().string()}, extra);
    if (e.primer_present() < 0) return state.SkipWithError("no first present");
    Mano mano;
    if (!mano.ok()) return state.SkipWithError("no X connection");
    auto [id, v] = ventana_con_id();
    if (ancho != 1180 || alto != 720) mano.tamano(id, ancho, alto);
    e.esperar_calma();
    // The picture at the zoom that fits it in the canvas view (the window less its rails and
    // the header above).
    const double lw = ancho - 848.0, lh = alto - 58.0, s = std::min(lw / 4000.0, lh / 3000.0);
    const int px0 = v.x + 344 + int((lw - 4000 * s) / 2), py0 = v.y + 58 + int((lh - 3000 * s) / 2);
    const int pw = int(4000 * s), ph = int(3000 * s);
    mano.mover(px0 + pw / 2, py0 + ph / 2);
    mano.tecla(XK_p);
    for (int i = 0; i < 20; ++i) mano.tecla(XK_bracketright);
    e.esperar_calma();
    const auto desde = Reloj::now();
    for (int rep = 0; rep < 5; ++rep) {
      const int y = py0 + ph * (rep + 1) / 7;
      Tira tira(px0, y - 12, pw, 24);
      mano.mover(px0 + 5, py0 + 5);
      const auto antes = tira.quieta();
      mano.mover(px0 + 10, y);
      mano.boton(true);
      std::atomic<bool> parar{false};
      int cambios = 0;
      std::thread mirador([&] {
        auto ultimo = tira.grabar();
        while (!parar) {
          auto s = tira.grabar();
          if (s != ultimo) ++cambios, ultimo = std::move(s);
        }
      });
      const auto t0 = Reloj::now();
      for (int i = 0; i < 250; ++i) {
        mano.mover(px0 + 10 + (pw - 20) * i / 250, y);
        std::this_thread::sleep_until(t0 + std::chrono::microseconds(8000 * (i + 1)));
      }
      const double s_arrastre = std::chrono::duration<double>(Reloj::now() - t0).count();
      mano.boton(false);
      parar = true;
      mirador.join();
      estados.push_back(cambios / s_arrastre);
      mano.mover(px0 + 5, py0 + 5);
      tira.quieta(std::chrono::milliseconds(800));
      const auto t = Reloj::now();
      mano.tecla(XK_z, true);
      if (const double ms = tira.hasta(antes, true, t, std::chrono::seconds(10)); ms >= 0) deshacer.push_back(ms);
      // A move off the strip draws a frame, which closes the profile's pair holding the undo's.
      mano.mover(px0 + 6, py0 + 6);
    }
    // Isolated steps, 150 ms apart, each from the move to the first change of the strip.
    const int y = py0 + ph * 6 / 7;
    Tira tira(px0, y - 12, pw, 24);
    int x = px0 + 10;
    mano.mover(x, y);
    mano.boton(true);
    tira.quieta(std::chrono::milliseconds(300));
    for (int i = 0; i < 12; ++i) {
      x += std::max(4, (pw - 20) / 14);
      const auto ref = tira.grabar();
      const auto t = Reloj::now();
      mano.mover(x, y);
      if (const double ms = tira.hasta(ref, false, t, std::chrono::seconds(3)); ms >= 0) paso.push_back(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    mano.boton(false);
    mano.mover(px0 + 5, py0 + 5);
    tira.quieta();
    const auto fin_pincel = Reloj::now();
    // The layer hidden and shown, that undone and redone: from the key until the middle strip of
    // the picture changes, each followed by a move that closes the profile's pair.
    Tira medio(px0, py0 + ph / 2 - 12, pw, 24);
    struct Tecla {
      KeySym k;
      bool ctrl, shift;
    };
    const Tecla teclas[] = {{XK_v, false, false}, {XK_v, false, false}, {XK_z, true, false}, {XK_z, true, true}};
    for (std::size_t i = 0; i < std::size(teclas); ++i) {
      const auto ref = medio.quieta();
      const auto t = Reloj::now();
      mano.tecla(teclas[i].k, teclas[i].ctrl, teclas[i].shift);
      if (const double ms = medio.hasta(ref, false, t, std::chrono::seconds(10)); ms >= 0) accion_ms[i].push_back(ms);
      medio.quieta();
      mano.mover(px0 + 6 + int(i % 2), py0 + 6);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    lineas_pincel = e.lineas(desde, fin_pincel);
    lineas_accion = e.lineas_con_hora(fin_pincel, Reloj::now());
    lineas = e.lineas(desde, Reloj::now());
    state.SetIterationTime(std::chrono::duration<double>(Reloj::now() - desde).count());
  }
  state.counters["estados_por_s"] = percentil(estados, 0.5);
  state.counters["paso_ms"] = percentil(paso, 0.5);
  state.counters["deshacer_ms"] = percentil(deshacer, 0.5);
  // The frames that showed pointer samples.
  std::vector<std::string> con;
  for (const auto& l : lineas)
    if (l.find(" | puntero ") != std::string::npos) con.push_back(l);
  for (const char* k : {"espera", "update", "view", "mount", "layout", "paint", "raster", "subida", "gpu", "present",
                        "lectura", "copia-x", "blit", "entrega", "hasta-pantalla"})
    if (const auto v = campo(con, k); !v.empty()) state.counters[std::string(k) + "_us"] = percentil(v, 0.5);
  static const std::regex mpc(R"(([\d.]+) muestras/cuadro)");
  std::vector<double> m;
  for (const auto& l : con) {
    std::smatch r;
    if (std::regex_search(l, r, mpc)) m.push_back(std::stod(r[1].str()));
  }
  state.counters["muestras_por_cuadro"] = percentil(m, 0.5);
  // Each stage of the frames that showed pointer samples, those frames alone; of the undo of
  // each stroke; of each layer setting key.
  std::vector<std::string> sec_puntero, sec_deshacer;
  for (const auto& l : lineas_pincel) {
    if (auto p = seccion(l, " | puntero "); !p.empty()) sec_puntero.push_back(std::move(p));
    if (auto t = seccion(l, " | tecla "); !t.empty()) sec_deshacer.push_back(std::move(t));
  }
  etapas_a_contadores(state, sec_puntero, "puntero_");
  etapas_a_contadores(state, sec_deshacer, "deshacer_");
  static const char* const kAcciones[] = {"ocultar_", "mostrar_", "deshacer_mostrar_", "rehacer_mostrar_"};
  // Each of these keys draws one frame and no other key is pressed meanwhile: the key frames
  // after the steps are theirs in order (a line holding two stands for both).
  std::vector<std::string> de_teclas;
  static const std::regex cuantas(R"( \| tecla (\d+)/)");
  for (const auto& [t, l] : lineas_accion) {
    std::smatch m;
    if (auto k = seccion(l, " | tecla "); !k.empty() && std::regex_search(l, m, cuantas))
      for (int n = std::stoi(m[1].str()); n > 0; --n) de_teclas.push_back(k);
  }
  for (std::size_t i = 0; i < std::size(kAcciones); ++i) {
    if (!accion_ms[i].empty()) state.counters[std::string(kAcciones[i]) + "ms"] = percentil(accion_ms[i], 0.5);
    if (i < de_teclas.size()) etapas_a_contadores(state, {de_teclas[i]}, kAcciones[i]);
  }
}

void BM_LatenciaPuntero(benchmark::State& state) {
  static const char* const kRutas[] = {nullptr, "swapchain", "shm"};
  const bool grande = state.range(1) != 0;
  latencia(state, kRutas[state.range(0)], grande ? 1600 : 1180, grande ? 1000 : 720);
}
// The device's own route, the swapchain and the shared image; at 1180 × 720 and 1600 × 1000.
BENCHMARK(BM_LatenciaPuntero)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
