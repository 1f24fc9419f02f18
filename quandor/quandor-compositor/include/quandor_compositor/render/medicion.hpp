#pragma once
// Text measurement for layout, the standard measure callable, the height a tree needs at a
// width, the nested-layer limit and the layer-count probe.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quandor_compositor/render/montaje.hpp"

namespace quandor_compositor::medicion {

using quandor_layout::AvailableSize;
using quandor_layout::KnownDimensions;
using quandor_layout::MeasuredSize;

quandor_layout::MeasuredSize measure_text_node(Typesetter& ts, const TextMeasure& text, KnownDimensions known,
                                               AvailableSize available);

// The measure callable of every layout computation, over a mounted tree's two maps.
quandor_layout::Measure standard_measure(const Mounted& mounted, Typesetter& ts);
// What the callable answers for one node (no std::function in the way).
MeasuredSize measure_node(const Mounted& mounted, Typesetter& ts, KnownDimensions known, AvailableSize available,
                          NodeId node);

// The height `view` takes at `width`; 0 when layout fails.
float measured_height(View view, float width);
// The height a view takes at a width, as measured_height gives it, laid out in a tree kept
// from one call to the next with its engine nodes retained as a frame's are: a view that
// changed a little since the last call is laid out again only where it changed.
class MedidorRetenido {
 public:
  MedidorRetenido();
  ~MedidorRetenido();
  MedidorRetenido(const MedidorRetenido&) = delete;
  MedidorRetenido& operator=(const MedidorRetenido&) = delete;
  float alto(View view, float width);

 private:
  struct Estado;
  std::unique_ptr<Estado> estado_;
};

// A new frame for the shape caches of `ts` and of this thread's measuring typesetter (when it
// exists and is not borrowed): texts of the last frame stay through this one. The frame's
// paint_cached calls it first.
void new_frame(Typesetter& ts);

std::size_t max_capas();
void set_max_capas(std::size_t n);  // 0 is ignored

bool sonda_capas_activa();
void reportar_capas(std::uint64_t deepest, std::uint64_t drawn, std::uint64_t present, std::uint64_t nodes);

// The probe's switch and report, inside the private per-user diagnostics directory.
inline constexpr const char* kProbeFile = "quandor-capas";
inline constexpr const char* kProbeReport = "quandor-capas.txt";

namespace detail {
// For tests: the switch as read from an explicit environment value and the file check made
// against a given directory, without the process-wide once-cells.
bool environment_switch(const char* value);
bool valid_probe_file(const std::filesystem::path& path);
// Forgets the shapes, the peak, the report clock and the last look at the switch file.
void restart_probe();
// Holds the switch on or off whatever the environment and the file say, until nullopt: the
// environment is read once per process, so a test cannot turn the probe on through it.
void force_probe(std::optional<bool> activa);
// Runs f while this thread's measuring typesetter is borrowed (a nested borrow is fatal).
void with_measuring_ts(const std::function<void(Typesetter&)>& f);
// The line the next report would print (without writing anything).
std::string pending_line();
}  // namespace detail

}  // namespace quandor_compositor::medicion
