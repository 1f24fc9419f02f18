#include "quandor_ui/gestures.hpp"

#include <cmath>

namespace quandor_ui {

double gestures::distance(std::pair<double, double> a, std::pair<double, double> b) {
  return std::hypot(a.first - b.first, a.second - b.second);
}

bool double_tap_qualifies(const std::optional<Tap>& last, Instant now, double x, double y) {
  if (!last) return false;
  const auto gap = now > last->t ? now - last->t : Instant::duration::zero();
  if (gap > gestures::kDoubleTapWindow) return false;
  return gestures::distance({last->x, last->y}, {x, y}) <= gestures::kDoubleTapDistance;
}

void push_velocity_sample(std::deque<VelocitySample>& samples, VelocitySample s) {
  samples.push_back(s);
  while (samples.size() > gestures::kVelocitySamples) samples.pop_front();
}

std::pair<float, float> compute_drag_velocity(const std::deque<VelocitySample>& samples, Instant now) {
  if (samples.empty()) return {0, 0};
  // An instant before the clock's epoch cannot be formed: the cut-off is then now itself.
  const Instant cutoff = now.time_since_epoch() >= gestures::kVelocityWindow ? now - gestures::kVelocityWindow : now;
  std::optional<Instant> first;
  double sx = 0, sy = 0;
  for (const auto& s : samples) {
    if (s.t < cutoff) continue;
    if (!first) first = s.t;
    sx += s.dx;
    sy += s.dy;
  }
  if (!first) return {0, 0};
  const auto span_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - *first).count();
  if (span_ns < 0) return {0, 0};
  const float span = float(span_ns / 1'000'000'000) + float(span_ns % 1'000'000'000) / 1e9f;
  if (span < gestures::kMinVelocitySpan) return {0, 0};
  return {float(sx) / span, float(sy) / span};
}

}  // namespace quandor_ui
