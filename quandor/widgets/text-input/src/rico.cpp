/*
 * Decides whether a caret is shown at a given time, eases its drawn position towards a target, and
 * appends a line to a log when a measured width shifts. The caret functions keep no state, so the
 * position and flag that one step returns must be passed into the next.
 */
#include "quandor_widget_text_input/rico.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/numeric.hpp"

namespace quandor_widget_text_input::rico {

bool CaretEstilo::visible_en(std::uint64_t now_ms, std::uint64_t activity_ms) const {
  if (!parpadeo) return true;
  const std::uint64_t e = now_ms > activity_ms ? now_ms - activity_ms : 0;
  if (e < solido_ms) return true;
  // With solido_ms 500 and periodo_ms 400, 1000 ms after activity gives 500 / 400 = 1, which is
  // odd, so the caret is hidden. The max avoids dividing by zero.
  return ((e - solido_ms) / std::max<std::uint64_t>(periodo_ms, 1)) % 2 == 0;
}

std::tuple<double, double, bool> perseguir(double tx, double ty, double cx, double cy, bool animating,
                                           float dt_ms, const CaretEstilo& st, bool reduced) {
  if ((!animating && std::abs(tx - cx) < 0.5) || reduced || std::abs(ty - cy) > 0.5 || !st.suave)
    return {tx, ty, false};
  const double k = std::min(std::abs(tx - cx) / std::max<double>(st.distancia_ref, 1.0), 1.0);
  const double tau = st.tau_cerca + (st.tau_lejos - st.tau_cerca) * k;
  const double u = std::exp(-static_cast<double>(dt_ms) / std::max(tau, 1.0));
  // A step covers at most half the remaining distance, so a long frame cannot make the caret leap.
  const double f = std::min(1.0 - u, 0.5);
  const double nx = cx + f * (tx - cx), ny = cy + f * (ty - cy);
  if (std::abs(nx - tx) <= 0.5 && std::abs(ny - ty) <= 0.5) return {tx, ty, false};
  return {nx, ny, true};
}

void avisar_ancho_inestable(float previous, float now, const platform::sys::Env& env) {
  if (previous <= 1.0f || std::abs(previous - now) < 1.0f) return;
  const std::uint64_t n = notify_unstable_width_detail::VECES.fetch_add(1);
  if (n >= 200) return;
  auto fd = platform::sys::open_private("quandor-input-jitter.log", O_WRONLY | O_APPEND | O_CREAT, 0600, env);
  if (!fd) return;
  const std::string line = "#" + std::to_string(n) + " ancho " + platform::numeric::fijo(previous, 1) +
                           " -> " + platform::numeric::fijo(now, 1) + "\n";
  [[maybe_unused]] const ssize_t w = ::write(*fd, line.data(), line.size());
  ::close(*fd);
}

}  // namespace quandor_widget_text_input::rico
