#pragma once
// The caret's blink and chase rules, and the diagnostic log of content-box width jumps.
#include <atomic>
#include <cstdint>
#include <tuple>

#include "platform/sys.hpp"

namespace quandor_widget_text_input::rico {

struct CaretEstilo {
  std::uint64_t solido_ms = 500;
  std::uint64_t periodo_ms = 530;
  float tau_lejos = 90.0f;
  float distancia_ref = 120.0f;
  float tau_cerca = 40.0f;
  float ancho = 1.5f;  // not read by these rules
  bool parpadeo = false;
  bool suave = false;

  bool visible_en(std::uint64_t now_ms, std::uint64_t activity_ms) const;
};

// The drawn caret (cx, cy) moving toward its true place (tx, ty): new x, new y, animating.
std::tuple<double, double, bool> perseguir(double tx, double ty, double cx, double cy, bool animating,
                                           float dt_ms, const CaretEstilo& style, bool reduced_motion);

namespace notify_unstable_width_detail {
inline std::atomic<std::uint64_t> VECES{0};
}
// Appends one line to "quandor-input-jitter.log" in the private diagnostics directory for
// each of the first 200 jumps of the process; file errors are ignored.
void avisar_ancho_inestable(float previous, float now,
                            const platform::sys::Env& env = platform::sys::process_env());

}  // namespace quandor_widget_text_input::rico
