// The frame profiler and the repaint-boundary hints.
#include "quandor_ui/perf.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/encoding.hpp"
#include "quandor_hal/aviso.hpp"
#include "quandor_ui/alloc.hpp"

namespace quandor_ui::perf {

// Turns the timestamps and allocation counters that a FrameMeter takes at its marks into one
// FrameSample per finished frame, and gathers the samples in a per-thread buffer. When the buffer
// reaches the configured interval, the batch is reduced to one text line of means and 95th
// percentiles and written out. Between frames, the record and note functions and CronometroOtros
// add input and event times to thread-local accumulators, which enviar drains into the next
// sample, so they must run on the thread that draws. A separate countdown paces the printing of
// repaint-boundary hints.
std::atomic<std::uint64_t> RETENIDOS{0}, OCLUIDOS{0};
std::atomic<bool> CENSO_HECHO{false};

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::size_t> TAM_VIEW{0};
std::atomic<std::uint64_t> VIEW_CENSUS{0}, RARE_CENSUS{0};
// The running totals as of the last summary, so that the next one can print what was added since.
std::atomic<std::uint64_t> PREVIOUS_RETAINED{0}, PREVIOUS_OCCLUDED{0};

thread_local std::vector<FrameSample> BUF;
// Empty until a first frame has ended, in which case hueco reports no gap.
thread_local std::optional<Clock::time_point> FIN_PREVIO;
thread_local double OTROS = 0, UPDATE = 0;
// The drag's pointer samples since the last frame: how many, when the oldest came in and how
// long it waited before it was handled.
thread_local std::uint32_t SAMPLES = 0;
// Has meaning only while SAMPLES is above zero, as does OLD_WAIT.
thread_local Clock::time_point OLD_SAMPLE;
thread_local double OLD_WAIT = 0;
thread_local std::uint32_t CUADROS_HINT = 0;
thread_local std::uint32_t KEYS = 0;
thread_local Clock::time_point LAST_KEY;

// A value that is not valid UTF-8 switches the feature off, just as an unset variable does; it
// does not select the fallback.
std::optional<std::uint32_t> from_environment(const char* name, std::uint32_t fallback) {
  const char* v = std::getenv(name);
  if (v && !platform::encoding::valid_utf8(v)) return std::nullopt;
  return read_interval(v, fallback);
}

// Mean and 95th percentile (position min(n − 1, ⌊0.95 n⌋) of the sorted series).
struct Series {
  double media = 0, p95 = 0;
};
// Sorts a copy, so the samples keep their order. The span must not be empty: n − 1 would wrap and
// there would be no element to read. resumen returns early on an empty batch, and the pointer and
// key sections test their subsets first.
template <class F>
Series series(std::span<const FrameSample> s, F field) {
  std::vector<double> v;
  v.reserve(s.size());
  double sum = 0;
  for (const auto& x : s) {
    v.push_back(double(field(x)));
    sum += v.back();
  }
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  // With 60 samples this is index 57, the 58th smallest; with 10 it is index 9, the largest; with
  // one it is index 0.
  const std::size_t pos = std::min(n - 1, std::size_t(0.95 * double(n)));
  return {sum / double(n), v[pos]};
}
template <class F>
double media(std::span<const FrameSample> s, F field) {
  double sum = 0;
  for (const auto& x : s) sum += double(field(x));
  return sum / double(s.size());
}
template <class F>
std::size_t how_many(std::span<const FrameSample> s, F flag) {
  return std::size_t(std::count_if(s.begin(), s.end(), flag));
}

// The stages of these frames, each its mean and 95th percentile (µs), the present's two halves
// named by the route.
std::string stages(std::span<const FrameSample> s) {
  std::string out;
  auto una = [&](const char* nombre, auto field) {
    const Series v = series(s, field);
    out += fmt::format(" {} {:.0f}/{:.0f}", nombre, v.media, v.p95);
  };
  una("view", [](auto& x) { return x.view; });
  una("mount", [](auto& x) { return x.mount; });
  una("layout", [](auto& x) { return x.layout; });
  una("paint", [](auto& x) { return x.paint; });
  una("raster", [](auto& x) { return x.raster; });
  una("subida", [](auto& x) { return x.upload; });
  una("gpu", [](auto& x) { return x.gpu; });
  una("present", [](auto& x) { return x.present; });
  // The last frame names the route for the whole batch. Path 1 is the shared-memory route, on
  // which the same two fields are printed under other labels.
  const bool shared_image = s.back().path == 1;
  una(shared_image ? "lectura" : "blit", [](auto& x) { return x.blit; });
  una(shared_image ? "copia-x" : "entrega", [](auto& x) { return x.handover; });
  return out;
}

}  // namespace

// Nothing, an empty string or exactly "0" means off. Any other text that is not a whole number of
// at least 2 gives the fallback: with a fallback of 60, "30" and "+30" work as 30, while "1",
// "-5", "12x", "00" and a number too big for 32 bits all give 60.
std::optional<std::uint32_t> read_interval(const char* value, std::uint32_t fallback) {
  if (!value || !*value || std::strcmp(value, "0") == 0) return std::nullopt;
  const char* p = value;
  // from_chars does not accept a leading plus sign, so it is stepped over here; a lone "+" then
  // leaves nothing to parse and gives the fallback.
  if (*p == '+') ++p;
  const char* end = value + std::strlen(value);
  std::uint32_t n = 0;
  const auto r = std::from_chars(p, end, n);
  if (p == end || r.ec != std::errc() || r.ptr != end || n < 2) return fallback;
  return n;
}

// The variable is read at the first call and kept for the life of the process, so a later change
// to the environment has no effect. Empty means the profiler is off.
std::optional<std::uint32_t> interval() {
  static const auto v = from_environment("QUANDOR_PERF", 60);
  return v;
}

std::optional<std::uint32_t> boundary_hint() {
  static const auto v = from_environment("QUANDOR_BOUNDARY_HINT", 120);
  return v;
}

void submit(const FrameSample& sample) {
  const auto n = interval();
  if (!n) return;
  BUF.push_back(sample);
  // clear() follows the report, so no sample is counted in two batches.
  if (BUF.size() >= *n) {
    report(BUF, BUF.size());
    BUF.clear();
  }
}

namespace {

// The frame's stages, its wall time and the reuse counters.
std::string frame_line(std::span<const FrameSample> s) {
  const std::size_t n = s.size();
  std::uint64_t nodes = 0;
  // The largest node count in the batch, not a mean.
  for (const auto& x : s) nodes = std::max(nodes, x.nodos);
  const Series total = series(s, [](auto& x) { return x.total; });
  const Series view = series(s, [](auto& x) { return x.view; });
  const Series mount = series(s, [](auto& x) { return x.mount; });
  const Series layout = series(s, [](auto& x) { return x.layout; });
  const Series paint = series(s, [](auto& x) { return x.paint; });
  const Series raster = series(s, [](auto& x) { return x.raster; });
  const Series gpu = series(s, [](auto& x) { return x.gpu; });
  const Series present = series(s, [](auto& x) { return x.present; });
  const Series between = series(s, [](auto& x) { return x.entre; });
  const Series acquire = series(s, [](auto& x) { return x.acquire; });
  const double others = media(s, [](auto& x) { return x.otros; });
  // The three parts do not overlap: the gap ends where the meter is made, acquire runs from there
  // to the View mark, and total starts at that mark. Means of 9000, 1000 and 6000 µs make 16000
  // µs, or 62.5 fps.
  const double pared = between.media + acquire.media + total.media;
  // The event time can exceed the gap, because a retained frame restarts the gap without draining
  // OTROS; the clamp keeps idle time from going negative.
  const double idle = std::max(between.media - others, 0.0);
  const double fps = pared > 0 ? 1e6 / pared : 0.0;

  // Without a census the field is left out, which also avoids dividing by zero.
  const std::uint64_t views = VIEW_CENSUS.load(), rare = RARE_CENSUS.load();
  const std::string census =
      views ? fmt::format(" rare={}/{}({:.0f}%)", rare, views, double(rare) / double(views) * 100.0) : std::string();

  return fmt::format(
      "[quandor-perf] n={} nodes={} View={}B{} | total {:.0f}/{:.0f} | view {:.0f}/{:.0f} mount {:.0f}/{:.0f} layout "
      "{:.0f}/{:.0f} paint {:.0f}/{:.0f} raster {:.0f}/{:.0f} gpu {:.0f}/{:.0f} present {:.0f}/{:.0f} µs (media/p95) | pared "
      "{:.0f} = entre {:.0f}/{:.0f} (eventos {:.0f} + ocio {:.0f}) + acquire {:.0f}/{:.0f} + total {:.0f} ⇒ {:.1f} fps | "
      "layout-reuso {}/{} mount-reciclo {}/{} layout-reciclo {}/{}",
      n, nodes, TAM_VIEW.load(), census, total.media, total.p95, view.media, view.p95, mount.media, mount.p95,
      layout.media, layout.p95, paint.media, paint.p95, raster.media, raster.p95, gpu.media, gpu.p95, present.media,
      present.p95, pared, between.media, between.p95, others, idle, acquire.media, acquire.p95, total.media, fps,
      how_many(s, [](auto& x) { return x.layout_reuso; }), n, how_many(s, [](auto& x) { return x.mount_reciclo; }), n,
      how_many(s, [](auto& x) { return x.layout_reciclo; }), n);
}

// Skipped and retained frames, then the repaint boundaries' hits.
void skipped_and_boundaries(std::span<const FrameSample> s, std::string& out) {
  const std::size_t n = s.size();
  const std::size_t skipped = how_many(s, [](auto& x) { return x.salteado; });
  const std::uint64_t ret = RETENIDOS.load(), ocl = OCLUIDOS.load();
  // exchange stores the new baseline and hands back the old one: totals of 120 and then 150 print
  // 30. Building a summary therefore has a side effect, and a second one straight after finds no
  // new frames to show.
  const std::uint64_t d_ret = ret - PREVIOUS_RETAINED.exchange(ret), d_ocl = ocl - PREVIOUS_OCCLUDED.exchange(ocl);
  if (skipped || d_ret || d_ocl) out += fmt::format(" | salteados {}/{} retenidos {} tapados {}", skipped, n, d_ret, d_ocl);

  // The boundary counters are read as running totals: 100 in the first sample and 160 in the last
  // print 60. A total that went down gives 0 instead of wrapping round.
  auto rest = [](std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; };
  const std::uint64_t hits = rest(s.back().boundary_hits, s.front().boundary_hits);
  const std::uint64_t miss = rest(s.back().boundary_miss, s.front().boundary_miss);
  if (hits + miss) out += fmt::format(" | boundary {} hits / {} miss", hits, miss);
}

// The upload to the GPU and the route to the screen.
void upload_and_route(std::span<const FrameSample> s, std::string& out) {
  const std::size_t n = s.size();
  const Series subida = series(s, [](auto& x) { return x.upload; });
  const std::size_t partials = how_many(s, [](auto& x) { return x.partial; });
  if (subida.media > 0 || partials)
    out += fmt::format(" | subida {:.0f}/{:.0f} µs filas {:.0f} parciales {}/{}", subida.media, subida.p95,
                       media(s, [](auto& x) { return double(x.rows); }), partials, n);

  const Series blit = series(s, [](auto& x) { return x.blit; }), handover = series(s, [](auto& x) { return x.handover; });
  const bool shared_image = s.back().path == 1;
  // The shared-memory route is printed even when both timings are zero.
  if (blit.media + handover.media > 0 || shared_image)
    out += fmt::format(" | ruta {} · {} {:.0f}/{:.0f} {} {:.0f}/{:.0f} µs px {:.0f}", shared_image ? "shm" : "swapchain",
                       shared_image ? "lectura" : "blit", blit.media, blit.p95, shared_image ? "copia-x" : "entrega",
                       handover.media, handover.p95, media(s, [](auto& x) { return double(x.sent); }));
}

void pointer_frames(std::span<const FrameSample> s, std::string& out) {
  const std::size_t n = s.size();
  // The frames that showed pointer samples: from the loop to the screen.
  std::vector<FrameSample> with_samples;
  // Frames without pointer samples are left out, since their zeros would pull the means down. They
  // are copied because the statistics need a contiguous span.
  for (const auto& x : s)
    if (x.samples) with_samples.push_back(x);
  if (!with_samples.empty()) {
    const std::span<const FrameSample> m(with_samples);
    const Series wait = series(m, [](auto& x) { return x.wait_for_sample; });
    const Series update = series(m, [](auto& x) { return x.update; });
    const Series screen = series(m, [](auto& x) { return x.to_screen; });
    out += fmt::format(
        " | puntero {}/{} cuadros {:.1f} muestras/cuadro espera {:.0f}/{:.0f} update {:.0f}/{:.0f} hasta-pantalla "
        "{:.0f}/{:.0f} µs",
        m.size(), n, media(m, [](auto& x) { return double(x.samples); }), wait.media, wait.p95, update.media,
        update.p95, screen.media, screen.p95);
    out += " ·" + stages(m);
  }
}

void key_frames(std::span<const FrameSample> s, std::string& out) {
  const std::size_t n = s.size();
  // The frames that followed key presses: from the latest key's handling to the screen (a key
  // that drew nothing, a tool chosen, does not count against the next).
  std::vector<FrameSample> with_keys;
  for (const auto& x : s)
    if (x.keys) with_keys.push_back(x);
  if (!with_keys.empty()) {
    const std::span<const FrameSample> k(with_keys);
    const Series update = series(k, [](auto& x) { return x.update; });
    const Series screen = series(k, [](auto& x) { return x.key_to_screen; });
    out += fmt::format(" | tecla {}/{} cuadros update {:.0f}/{:.0f} hasta-pantalla {:.0f}/{:.0f} µs ·", k.size(), n,
                       update.media, update.p95, screen.media, screen.p95) +
           stages(k);
  }
}

// The over-layer's steps.
void over_layer(std::span<const FrameSample> s, std::string& out) {
  const std::size_t n = s.size();
  const double op = media(s, [](auto& x) { return x.over_paint; }), ot = media(s, [](auto& x) { return x.over_tex; }),
               orr = media(s, [](auto& x) { return x.over_raster; }), sub = media(s, [](auto& x) { return x.submit; });
  if (op + ot + orr + sub > 0)
    out += fmt::format(" | over-paint {:.0f} over-tex {:.0f} over-raster {:.0f} over-cache {}/{} submit {:.0f}", op, ot,
                       orr, how_many(s, [](auto& x) { return x.over_cache; }), n, sub);
}

// Allocations per frame and per stage, when the counter is installed.
void allocations(std::span<const FrameSample> s, std::string& out) {
  // A count of zero is taken to mean that no counter is installed, and a notice replaces the
  // figures.
  if (ContadorAlloc::ASIGNACIONES.load() == 0) {
    out += " | alloc no disponible: el contador de asignaciones no está instalado (compilá con -DMORVEX_CONTAR_ALLOC=ON)";
  } else {
    const Series a = series(s, [](auto& x) { return x.alloc_frame; });
    auto kb = [&](auto f) { return media(s, f) / 1024.0; };
    const double av = media(s, [](auto& x) { return x.alloc_view; }), am = media(s, [](auto& x) { return x.alloc_mount; }),
                 al = media(s, [](auto& x) { return x.alloc_layout; }), ap = media(s, [](auto& x) { return x.alloc_paint; });
    const double bf = kb([](auto& x) { return x.bytes_frame; }), bv = kb([](auto& x) { return x.bytes_view; }),
                 bm = kb([](auto& x) { return x.bytes_mount; }), bl = kb([](auto& x) { return x.bytes_layout; }),
                 bp = kb([](auto& x) { return x.bytes_paint; });
    // The frame's figures run to the end of the present but the four stages stop at the Render
    // mark, so "resto" holds the raster, GPU and present share: 500 less 200, 100, 80 and 70
    // leaves 50.
    out += fmt::format(
        " | alloc {:.0f}/{:.0f} ({:.0f} KB) [view {:.0f}·{:.0f}K mount {:.0f}·{:.0f}K layout {:.0f}·{:.0f}K paint {:.0f}·{:.0f}K "
        "resto {:.0f}·{:.0f}K]",
        a.media, a.p95, bf, av, bv, am, bm, al, bl, ap, bp, std::max(a.media - av - am - al - ap, 0.0),
        std::max(bf - bv - bm - bl - bp, 0.0));
  }
}

}  // namespace

std::string resumen(std::span<const FrameSample> s) {
  // The sections below divide by the sample count and read the first and last sample, so an empty
  // batch must stop here.
  if (s.empty()) return {};
  std::string out = frame_line(s);
  skipped_and_boundaries(s, out);
  upload_and_route(s, out);
  pointer_frames(s, out);
  key_frames(s, out);
  over_layer(s, out);
  allocations(s, out);
  return out;
}

void report(std::span<const FrameSample> samples, std::size_t n) {
  // first() requires a count within the span, hence the min.
  const std::string line = resumen(samples.first(std::min(n, samples.size())));
  if (!line.empty()) quandor_hal::aviso::write_line(line);
}

// With an interval of 3 the calls return false, false, true and then start over; 0 or 1 returns
// true on every call.
bool hint_step(std::uint32_t interval_frames) {
  if (CUADROS_HINT + 1 < interval_frames) {
    ++CUADROS_HINT;
    return false;
  }
  CUADROS_HINT = 0;
  return true;
}

std::string boundaries_text(const std::vector<quandor_compositor::SugerenciaBoundary>& hints) {
  std::size_t nodos = 0;
  for (const auto& s : hints) nodos += s.nodes;
  std::string out = fmt::format(
      "[quandor] {} subárbol(es) quieto(s), {} nodos que se repintan de gusto — poneles .repaint_boundary(clave):\n",
      hints.size(), nodos);
  for (const auto& s : hints) out += quandor_compositor::sugerencia::describir(s) + "\n";
  return out;
}

void reportar_boundaries(const std::vector<quandor_compositor::SugerenciaBoundary>& hints) {
  const auto n = boundary_hint();
  // The step is taken before the hints are looked at, so frames without hints count too. If the
  // due frame has none, its turn is spent and a full interval passes before the next chance.
  if (!n || !hint_step(*n) || hints.empty()) return;
  const std::string t = boundaries_text(hints);
  std::fwrite(t.data(), 1, t.size(), stdout);
  std::fflush(stdout);
}

void set_tam_view(std::size_t bytes) { TAM_VIEW.store(bytes); }

void set_censo(std::uint64_t views, std::uint64_t with_rare) {
  VIEW_CENSUS.store(views);
  RARE_CENSUS.store(with_rare);
}

// Also called after a retained frame, which sends no sample, so the next gap starts from that
// frame's end.
void sellar_fin() { FIN_PREVIO = Clock::now(); }
double hueco() { return FIN_PREVIO ? us(*FIN_PREVIO, Clock::now()) : 0.0; }
double tomar_otros() { return std::exchange(OTROS, 0.0); }

void record_sample(Clock::time_point recibido) {
  if (!interval()) return;
  // Later samples raise the count but leave the oldest one's times in place, so the reported delay
  // is the longest-waiting sample's.
  if (SAMPLES++ == 0) {
    OLD_SAMPLE = recibido;
    OLD_WAIT = std::max(us(recibido, Clock::now()), 0.0);
  }
}

void record_key() {
  // With the profiler off no sample is sent to drain the counters, so nothing is recorded.
  if (!interval()) return;
  ++KEYS;
  LAST_KEY = Clock::now();
}

void note_update(double t) {
  if (interval()) UPDATE += t;
}

// The gap is read before any mark is set. Filling all marks with the present time makes Start the
// moment of construction, so the meter has to be made before the surface is acquired.
FrameMeter::FrameMeter() : between_(hueco()) {
  for (auto& t : t_) t = Clock::now();
}

void FrameMeter::marcar(Mark m) {
  t_[m] = Clock::now();
  const auto h = ContadorAlloc::hilo();
  allocs_[m] = h.allocations;
  bytes_[m] = h.bytes;
}

void FrameMeter::enviar(FrameSample s) {
  auto d = [](std::uint64_t a, std::uint64_t b) { return b > a ? b - a : 0; };
  s.acquire = us(t_[Start], t_[View]);
  s.view = us(t_[View], t_[Mount]);
  s.mount = us(t_[Mount], t_[Layout]);
  s.layout = us(t_[Layout], t_[Paint]);
  s.paint = us(t_[Paint], t_[Render]);
  s.raster = us(t_[Render], t_[Passes]);
  s.gpu = us(t_[Passes], t_[GpuEnd]);
  // Part of the gpu stage above, not an addition to it.
  s.submit = us(t_[Submit], t_[GpuEnd]);
  s.present = us(t_[GpuEnd], t_[PresentEnd]);
  s.total = us(t_[View], t_[PresentEnd]);
  s.entre = between_;
  s.alloc_frame = d(allocs_[View], allocs_[PresentEnd]);
  s.alloc_view = d(allocs_[View], allocs_[Mount]);
  s.alloc_mount = d(allocs_[Mount], allocs_[Layout]);
  s.alloc_layout = d(allocs_[Layout], allocs_[Paint]);
  s.alloc_paint = d(allocs_[Paint], allocs_[Render]);
  s.bytes_frame = d(bytes_[View], bytes_[PresentEnd]);
  s.bytes_view = d(bytes_[View], bytes_[Mount]);
  s.bytes_mount = d(bytes_[Mount], bytes_[Layout]);
  s.bytes_layout = d(bytes_[Layout], bytes_[Paint]);
  s.bytes_paint = d(bytes_[Paint], bytes_[Render]);
  // Taking these values also resets them. A frame abandoned at acquire never gets here, so its
  // input and event times carry over to the next sample.
  s.otros = tomar_otros();
  s.update = std::exchange(UPDATE, 0.0);
  s.samples = std::exchange(SAMPLES, 0);
  if (s.samples) {
    s.wait_for_sample = OLD_WAIT;
    // Counted from the sample's arrival, so it includes the wait: handled after 2000 µs and shown
    // 10000 µs later, it reads 12000.
    s.to_screen = us(OLD_SAMPLE, t_[PresentEnd]);
  }
  s.keys = std::exchange(KEYS, 0);
  if (s.keys) s.key_to_screen = us(LAST_KEY, t_[PresentEnd]);
  // Sealed before submit, so the time spent building and writing a report falls into the next
  // frame's gap and not into this frame.
  sellar_fin();
  submit(s);
}

CronometroOtros::CronometroOtros() {
  if (interval()) start_ = Clock::now();
}
CronometroOtros::~CronometroOtros() {
  // Adds the lifetime of the object to the event time; nested timers would count their overlap
  // twice.
  if (start_) OTROS += us(*start_, Clock::now());
}

}  // namespace quandor_ui::perf
