#pragma once
// The frame profiler (QUANDOR_PERF): one sample per rendered frame of the primary window and,
// every N frames, one summary line through the warning writer; and the repaint-boundary
// hints (QUANDOR_BOUNDARY_HINT) on standard output every M frames. Samples, the event-time
// accumulator and the hint counter belong to the calling (UI) thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "quandor_compositor/sugerencia.hpp"

namespace quandor_ui::perf {

extern std::atomic<std::uint64_t> RETENIDOS;  // frames that re-rendered the kept scene
extern std::atomic<std::uint64_t> OCLUIDOS;   // frames skipped while the window was occluded
extern std::atomic<bool> CENSO_HECHO;         // the view census was taken (once per process)

// One frame; times in microseconds.
struct FrameSample {
  double view = 0, mount = 0, layout = 0, paint = 0, raster = 0, gpu = 0;
  double over_paint = 0, over_tex = 0, over_raster = 0;
  double submit = 0, present = 0, acquire = 0, entre = 0, otros = 0, total = 0;
  // The part of `raster` spent uploading, the rows uploaded, and whether only what changed
  // was rasterised.
  double upload = 0;
  std::uint32_t rows = 0;
  bool partial = false;
  // The two halves of `present`: on the swapchain the blit onto its image and the hand-over;
  // on a shared image the read-back of the changed rows and the X server's copy. The route
  // (0 swapchain, 1 shared image) and the pixels the present sent.
  double blit = 0, handover = 0;
  std::uint8_t path = 0;
  std::uint64_t sent = 0;
  // The drag's pointer samples handled since the previous frame: how many; how long the
  // oldest waited in the loop before it was handled, and from when the loop took it in to the
  // end of this frame's present (its pixels on the screen). The updates' time since then.
  std::uint32_t samples = 0;
  double wait_for_sample = 0, to_screen = 0, update = 0;
  // The key presses handled since the previous frame (an undo, a layer hidden), and from the
  // latest one's handling to the end of this frame's present.
  std::uint32_t keys = 0;
  double key_to_screen = 0;
  std::uint64_t nodos = 0, boundary_hits = 0, boundary_miss = 0;
  // Allocation counts of the frame, view, mount, layout and paint, then their bytes.
  std::uint64_t alloc_frame = 0, alloc_view = 0, alloc_mount = 0, alloc_layout = 0, alloc_paint = 0;
  std::uint64_t bytes_frame = 0, bytes_view = 0, bytes_mount = 0, bytes_layout = 0, bytes_paint = 0;
  bool over_cache = false, salteado = false, layout_reuso = false, mount_reciclo = false, layout_reciclo = false;
};

// An interval setting's value: none (off) for an absent or empty value and "0"; the default
// for what does not read as an unsigned decimal (optional "+"), overflows or is below 2.
std::optional<std::uint32_t> read_interval(const char* value, std::uint32_t fallback);
std::optional<std::uint32_t> interval();       // QUANDOR_PERF, default 60
std::optional<std::uint32_t> boundary_hint();  // QUANDOR_BOUNDARY_HINT, default 120

// Keeps the sample while the report interval is set; a full buffer is reported and emptied.
void submit(const FrameSample& sample);
// The summary line of these samples (empty for none); remembers the counters it reports.
std::string resumen(std::span<const FrameSample> samples);
void report(std::span<const FrameSample> samples, std::size_t n);

// The hint frame counter: true on every `interval_frames`-th call.
bool hint_step(std::uint32_t interval_frames);
std::string boundaries_text(const std::vector<quandor_compositor::SugerenciaBoundary>& suggestions);
void reportar_boundaries(const std::vector<quandor_compositor::SugerenciaBoundary>& suggestions);

void set_tam_view(std::size_t bytes);
void set_censo(std::uint64_t views, std::uint64_t with_rare);

// The end of the previous frame, and the event time since then.
void sellar_fin();
double hueco();
double tomar_otros();
// A drag's pointer sample, taken in by the loop at `recibido`, is handled now.
void record_sample(std::chrono::steady_clock::time_point recibido);
// A key press is handled now.
void record_key();
// An application update took this long.
void note_update(double us);

// Adds the time from its construction to its end to the event time, while profiling.
class CronometroOtros {
 public:
  CronometroOtros();
  ~CronometroOtros();
  CronometroOtros(const CronometroOtros&) = delete;
  CronometroOtros& operator=(const CronometroOtros&) = delete;

 private:
  std::optional<std::chrono::steady_clock::time_point> start_;
};

// The instants and allocation snapshots of one full frame, made only while profiling; the
// redraw marks each phase as it starts and hands the sample over once presented.
class FrameMeter {
 public:
  enum Mark : std::uint8_t { Start, View, Mount, Layout, Paint, Render, Passes, Submit, GpuEnd, PresentEnd, kMarks };
  FrameMeter();  // the idle gap since the previous frame, and the frame's start
  void marcar(Mark m);
  // Fills the times and allocation counts, takes the event time, stamps the frame's end and
  // submits; `s` carries what only the redraw knows (nodes, counters, flags, over times).
  void enviar(FrameSample s);

 private:
  std::chrono::steady_clock::time_point t_[kMarks];
  std::uint64_t allocs_[kMarks] = {}, bytes_[kMarks] = {};
  double between_ = 0;
};

// Microseconds between two instants.
inline double us(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double, std::micro>(b - a).count();
}

}  // namespace quandor_ui::perf
