/*
 * Measures the leaves of a mounted view for the layout engine, and lays out whole views just to
 * learn their height at a given width, either once or with state kept between calls. Both height
 * paths borrow one typesetter per thread, so measurements cannot nest on a thread. The same code
 * holds a process-wide layer limit and a debug probe, whose counts are grouped by a tree's node
 * count and go to stderr and a private file. Reporting does not consult the probe's switch, so the
 * caller has to ask sonda_capas_activa first.
 */
#include "quandor_compositor/render/medicion.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/sys.hpp"
#include "quandor_compositor/render/retenido.hpp"

namespace quandor_compositor {
namespace {

// The typesetter of measured_height, one per thread, and its re-entrancy guard.
thread_local std::optional<Typesetter> MEASURE_TS;
thread_local bool measure_ts_busy = false;

// Scoped loan of the thread's typesetter, created on first use. The destructor lowers the busy
// flag, so leaving the scope early, even by an exception, lets the next measurement borrow again.
struct TsBorrow {
  TsBorrow() {
    if (measure_ts_busy)
      platform::sys::fatal("medicion: measured_height called again from inside a measurement on the same thread");
    measure_ts_busy = true;
    if (!MEASURE_TS) MEASURE_TS.emplace();
  }
  ~TsBorrow() { measure_ts_busy = false; }
  Typesetter& ts() { return *MEASURE_TS; }
};

}  // namespace

namespace medicion {

// A known width wins over the available one: a known 120 wraps at 121. Min-content wraps at 0, so
// lines break wherever they can, while max-content and no_wrap leave the limit unset and the text
// unwrapped.
MeasuredSize measure_text_node(Typesetter& ts, const TextMeasure& t, KnownDimensions known, AvailableSize available) {
  using K = platform::layout::AvailableSpace::Kind;
  std::optional<float> limit;
  if (!t.no_wrap) {
    if (known.width) {
      // One pixel of slack: a text that exactly fills its box keeps its line count after rounding.
      limit = *known.width + 1.0f;
    } else if (available.width.kind == K::definite) {
      limit = available.width.value;
    } else if (available.width.kind == K::min_content) {
      limit = 0.0f;
    }
  }
  // An infinite width means no limit at all, and NaN is treated as 0, so the typesetter receives a
  // finite limit or none.
  if (limit && !std::isfinite(*limit)) limit = std::isnan(*limit) ? std::optional<float>(0.0f) : std::nullopt;
  platform::text::Layout layout;
  if (t.spans && !t.spans->empty()) {
    auto b = ts.layout_spans(t.text, t.size, RunBrush{0, 0, 0, 1}, t.weight, t.line_height, t.italic, t.family,
                             t.underline, t.strikethrough, *t.spans, limit, t.align);
    layout = std::move(b.layout);
  } else {
    layout = ts.layout_clamped(t.text, t.size, limit, t.align, t.line_height, t.italic, t.family, t.weight,
                               t.max_lines, t.ellipsis, t.underline, t.strikethrough, t.letter_spacing,
                               t.word_spacing, t.break_anywhere, t.font_features, t.font_variations, t.stretch);
  }
  // Baseline alignment lines texts up by their first line's baseline.
  std::optional<float> baseline;
  if (!layout.lines().empty()) baseline = layout.lines().front().baseline;
  return {limit ? layout.width() : layout.full_width(), layout.height(), baseline};
}

MeasuredSize measure_node(const Mounted& m, Typesetter& ts, KnownDimensions known, AvailableSize available,
                          NodeId node) {
  // Text takes precedence when a node has both a text and an intrinsic size.
  if (auto it = m.text_measures.find(node); it != m.text_measures.end())
    return measure_text_node(ts, it->second, known, available);
  if (auto it = m.intrinsic_sizes.find(node); it != m.intrinsic_sizes.end()) {
    using K = platform::layout::AvailableSpace::Kind;
    // NaN sizes measure as 0 (std::max(NaN, 0) would keep the NaN).
    const float iw = std::isnan(it->second.w) ? 0.0f : std::max(it->second.w, 0.0f);
    const float ih = std::isnan(it->second.h) ? 0.0f : std::max(it->second.h, 0.0f);
    float w = 0;
    if (known.width) {
      w = *known.width;
    } else if (available.width.kind == K::definite) {
      const float a = available.width.value;
      // The intrinsic width shrinks to the space offered but never grows into it: 200 in 120 gives
      // 120, and 80 in 120 stays 80.
      w = std::isnan(a) ? iw : std::max(std::min(a, iw), 0.0f);
    } else if (available.width.kind == K::max_content) {
      w = iw;
    }
    float h = 0;
    if (known.height) {
      h = *known.height;
    } else if (iw > 0 && ih > 0) {
      // The aspect ratio follows the width just chosen: 200×100 narrowed to 50 gives 100 * 50 /
      // 200 = 25. Under min-content the width is 0, and so is this height. Both sizes must be
      // positive, which also keeps the division away from zero.
      h = ih * w / iw;
    } else {
      h = ih;
    }
    return {w, h};
  }
  return {0, 0};
}

// The returned callable holds references only, so the mounted view and the typesetter must outlive
// the layout pass that uses it.
quandor_layout::Measure standard_measure(const Mounted& mounted, Typesetter& ts) {
  return [&mounted, &ts](KnownDimensions known, AvailableSize available, NodeId node) {
    return measure_node(mounted, ts, known, available, node);
  };
}

// Mounts into a throwaway tree and offers a height of a million, in effect unbounded, so the
// root's height comes from its content. A NaN or negative width counts as 0, and a failed layout
// gives 0.
float measured_height(View view, float width) {
  quandor_layout::LayoutTree tree;
  Mounted m = montaje::mount(tree, std::move(view));
  TsBorrow loan;
  const float w = std::isnan(width) ? 0.0f : std::max(width, 0.0f);
  auto r = tree.compute_with_measure_reciclando(m.root, w, 1'000'000.0f, standard_measure(m, loan.ts()),
                                                std::nullopt);
  if (!r) return 0;
  const auto rect = r->get(m.root);
  return rect ? rect->h : 0;
}

// What one call of alto hands to the next. The retained data, mounted view and layout all refer to
// nodes of this tree, so they have to be replaced or dropped together with it.
struct MedidorRetenido::Estado {
  quandor_layout::LayoutTree tree;
  std::optional<retenido::RetainedLayout> retained;
  std::optional<Mounted> previous;
  std::optional<quandor_layout::ComputedLayout> previous_layout;
};

MedidorRetenido::MedidorRetenido() : estado_(std::make_unique<Estado>()) {}
MedidorRetenido::~MedidorRetenido() = default;

float MedidorRetenido::alto(View view, float width) {
  Estado& e = *estado_;
  // The old state is taken out before the work starts and put back only after a successful layout,
  // so a failure leaves nothing that names nodes of the cleared tree.
  auto r = retenido::mount_incremental_reciclando(e.tree, std::move(view), std::exchange(e.retained, std::nullopt),
                                                  std::exchange(e.previous, std::nullopt));
  TsBorrow loan;
  const float w = std::isnan(width) ? 0.0f : std::max(width, 0.0f);
  auto l = e.tree.compute_with_measure_reciclando(r.mounted.root, w, 1'000'000.0f,
                                                  standard_measure(r.mounted, loan.ts()),
                                                  std::exchange(e.previous_layout, std::nullopt));
  if (!l) {
    // The tree is dropped with its state: the next call mounts anew.
    e.tree.clear();
    return 0;
  }
  const auto rect = l->get(r.mounted.root);
  e.retained = std::move(r.retained);
  e.previous = std::move(r.mounted);
  e.previous_layout = std::move(*l);
  return rect ? rect->h : 0;
}

void new_frame(Typesetter& ts) {
  ts.new_frame();
  // The measuring typesetter ages with the frame too, unless it is on loan or is the very one
  // already advanced above. Only the calling thread's instance is reached.
  if (MEASURE_TS && !measure_ts_busy && &*MEASURE_TS != &ts) MEASURE_TS->new_frame();
}

// ---- the nested-layer limit ----

namespace {
std::atomic<std::size_t> g_max_layers{4};
}
std::size_t max_capas() { return g_max_layers.load(std::memory_order_relaxed); }
void set_max_capas(std::size_t n) {
  // Zero is ignored and the previous limit stays, so max_capas never returns 0.
  if (n != 0) g_max_layers.store(n, std::memory_order_relaxed);
}

// ---- the probe ----

namespace {

struct Forma {
  std::uint64_t nodes = 0, times = 0, drawn = 0, present = 0, deepest = 0;
};

// check_mu guards the cached file lookup and shapes_mu guards the accumulated counts and their
// timing. The two are never held together, so no lock order has to be kept.
struct Sonda {
  std::mutex check_mu;
  std::optional<std::chrono::steady_clock::time_point> last_check;
  bool last_result = false;

  std::mutex shapes_mu;
  std::vector<Forma> shapes;
  std::optional<std::chrono::steady_clock::time_point> start;
  std::uint64_t last_report_ms = 0;
  bool reported = false;
};
Sonda& probe() {
  static Sonda s;
  return s;
}
std::atomic<std::uint64_t> g_peak{0};
// -1: no override; 0 or 1: the switch as forced.
std::atomic<int> g_forced{-1};

// Takes its own copy, so sorting leaves the probe's list alone. The most frequent trees come
// first, ties in order of first report; 120 nodes seen 60 times with 30 of 60 images drawn and
// depth 3 reads "120n×60 img 30/60 prof 3".
std::string linea(std::vector<Forma> shapes) {
  std::stable_sort(shapes.begin(), shapes.end(), [](const Forma& a, const Forma& b) { return a.times > b.times; });
  std::string out = "quandor-capas · en 1s por árbol: ";
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const auto& f = shapes[i];
    if (i) out += " | ";
    out += std::to_string(f.nodes) + "n×" + std::to_string(f.times) + " img " + std::to_string(f.drawn) + "/" +
           std::to_string(f.present) + " prof " + std::to_string(f.deepest);
  }
  out += " · pico histórico " + std::to_string(g_peak.load());
  return out;
}

void write_report(const std::string& line) {
  // O_NOFOLLOW inside the private directory: a planted link is refused, never written through.
  auto fd = platform::sys::open_private(kProbeReport, O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK, 0600);
  if (!fd) return;
  struct stat st {};
  if (::fstat(*fd, &st) == 0 && S_ISREG(st.st_mode)) {
    const std::string data = line + "\n";
    std::size_t off = 0;
    // A write may take only part of the data, so the loop resumes at the offset reached; an error
    // or a zero count ends it.
    while (off < data.size()) {
      const ssize_t n = ::write(*fd, data.data() + off, data.size() - off);
      if (n <= 0) break;
      off += std::size_t(n);
    }
  }
  ::close(*fd);
}

}  // namespace

namespace detail {
bool environment_switch(const char* value) { return value != nullptr && std::string_view(value) != "0"; }

bool valid_probe_file(const std::filesystem::path& path) {
  struct stat st {};
  // lstat: a link named like the switch does not count, nor does a file of another user.
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

void restart_probe() {
  auto& s = probe();
  {
    std::lock_guard lk(s.shapes_mu);
    s.shapes.clear();
    s.start.reset();
    s.last_report_ms = 0;
    s.reported = false;
  }
  g_peak.store(0);
  std::lock_guard lk(s.check_mu);
  // Clearing only the time is enough: the cached result is not used without it, and the next query
  // looks at the file again.
  s.last_check.reset();
}

void with_measuring_ts(const std::function<void(Typesetter&)>& f) {
  TsBorrow p;
  f(p.ts());
}

void force_probe(std::optional<bool> activa) { g_forced.store(activa ? int(*activa) : -1); }

std::string pending_line() {
  auto& s = probe();
  std::lock_guard lk(s.shapes_mu);
  return linea(s.shapes);
}
}  // namespace detail

// The forced value decides first, then the environment variable, read once per process, and last
// the switch file, which can therefore turn the probe on or off while the program runs.
bool sonda_capas_activa() {
  if (const int f = g_forced.load(); f >= 0) return f == 1;
  static const bool env_on = [] {
    const char* v = std::getenv("QUANDOR_DEBUG_CAPAS");
    if (!v) return false;
    // Not valid UTF-8 counts as off, like an unset variable.
    std::string_view sv(v);
    for (std::size_t i = 0; i < sv.size();) {
      const unsigned char c = sv[i];
      // The lead byte gives the sequence length: 0xC3 >> 5 is 6, so two bytes, and the following
      // 0xA9 passes because 0xA9 >> 6 is 2.
      const std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
      if (len == 0 || i + len > sv.size()) return false;
      for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(sv[i + k]) >> 6) != 2) return false;
      i += len;
    }
    return detail::environment_switch(v);
  }();
  if (env_on) return true;
  auto& s = probe();
  std::lock_guard lk(s.check_mu);
  const auto now = std::chrono::steady_clock::now();
  // The cast truncates, so an answer 0.99 s old still counts as zero seconds and is reused without
  // touching the file system.
  if (s.last_check && std::chrono::duration_cast<std::chrono::seconds>(now - *s.last_check).count() == 0)
    return s.last_result;
  bool found = false;
  if (auto dir = platform::sys::private_diag_dir()) found = detail::valid_probe_file(*dir / kProbeFile);
  s.last_check = now;
  s.last_result = found;
  return found;
}

// Trees with the same node count share one entry: their image counts add up and the deepest value
// wins.
void reportar_capas(std::uint64_t deepest, std::uint64_t drawn, std::uint64_t present, std::uint64_t nodes) {
  auto& s = probe();
  std::lock_guard lk(s.shapes_mu);
  auto it = std::find_if(s.shapes.begin(), s.shapes.end(), [&](const Forma& f) { return f.nodes == nodes; });
  if (it != s.shapes.end()) {
    it->times += 1;
    it->drawn += drawn;
    it->present += present;
    it->deepest = std::max(it->deepest, deepest);
  } else {
    s.shapes.push_back({nodes, 1, drawn, present, deepest});
  }
  std::uint64_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once this depth is stored or another thread
  // has stored one at least as deep.
  while (deepest > peak && !g_peak.compare_exchange_weak(peak, deepest)) {
  }
  const auto now = std::chrono::steady_clock::now();
  if (!s.start) s.start = now;
  const auto el = now - *s.start;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(el);
  const std::uint64_t now_ms = std::uint64_t(secs.count()) * 1000 +
                               std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(el - secs).count()) /
                                   1'000'000;
  const std::uint64_t since = now_ms >= s.last_report_ms ? now_ms - s.last_report_ms : 0;
  // Reports are sent only from within a call, with no timer behind them. Calls at 0, 400 and 1016
  // ms report on the third, and the next report needs 2016 ms or later; until then the counts keep
  // accumulating.
  if (since < 1000) return;
  s.last_report_ms = now_ms;
  const std::string line = linea(s.shapes);
  std::fprintf(stderr, "%s\n", line.c_str());
  write_report(line);
  // The start time and the historic peak survive the clearing, so the clock runs on and the peak
  // spans all windows until restart_probe.
  s.shapes.clear();
}

}  // namespace medicion
}  // namespace quandor_compositor
