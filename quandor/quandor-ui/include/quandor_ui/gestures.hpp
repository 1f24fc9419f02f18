#pragma once
// The timing and distance rules of the pointer gestures. Instants come from the runtime's
// monotonic clock; distances are Euclidean, in window pixels.
#include <chrono>
#include <deque>
#include <optional>
#include <utility>

#include "platform/window.hpp"

namespace quandor_ui {

using Instant = platform::window::Instant;

namespace gestures {
inline constexpr auto kDoubleTapWindow = std::chrono::milliseconds(400);
inline constexpr double kDoubleTapDistance = 16.0;
inline constexpr auto kDeferredClick = std::chrono::milliseconds(400);
inline constexpr auto kLongPress = std::chrono::milliseconds(500);
inline constexpr double kClickSlop = 6.0;
inline constexpr double kLongPressSlop = 8.0;
inline constexpr auto kDropDwell = std::chrono::milliseconds(550);
inline constexpr auto kVelocityWindow = std::chrono::milliseconds(100);
inline constexpr float kMinVelocitySpan = 0.001f;
inline constexpr std::size_t kVelocitySamples = 8;

double distance(std::pair<double, double> a, std::pair<double, double> b);
}  // namespace gestures

// The last left press on a double-tap target that did not complete a double tap.
struct Tap {
  Instant t;
  double x = 0, y = 0;
};

// True when a press at `now`, (x, y) completes a double tap with `last` (400 ms and 16 px,
// both inclusive).
bool double_tap_qualifies(const std::optional<Tap>& last, Instant now, double x, double y);

// One pointer movement of a drag: its instant and the travel since the previous one.
struct VelocitySample {
  Instant t;
  double dx = 0, dy = 0;
};
// Appends, keeping only the newest eight.
void push_velocity_sample(std::deque<VelocitySample>& samples, VelocitySample s);
// Pixels per second over the samples of the last 100 ms, the span measured from the first
// kept sample to `now`; (0, 0) without samples or under a millisecond of span.
std::pair<float, float> compute_drag_velocity(const std::deque<VelocitySample>& samples, Instant now);

}  // namespace quandor_ui
