#pragma once
// Short animations of a message-driven application: a tween computes how far along an
// animation is, and `animate` keeps sending a message while it runs so frames get drawn.
#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

namespace quandor_motion {

using Instant = std::chrono::steady_clock::time_point;
using Duracion = std::chrono::nanoseconds;

template <typename T>
struct Tween {
  Instant start;
  Duracion duration{0};
  float (*easing)(float) = nullptr;
  T from{};
  T to{};

  // easing(elapsed / duration capped at 1); 1 for a zero duration.
  float progress_at(Instant now) const {
    if (duration.count() <= 0) return 1.0f;
    const float t = std::min(segundos(now - start) / segundos(duration), 1.0f);
    return easing ? easing(t) : t;
  }
  float progress() const { return progress_at(std::chrono::steady_clock::now()); }

 private:
  // Whole seconds plus nanoseconds / 10^9, as f32.
  static float segundos(Duracion d) {
    if (d.count() < 0) d = Duracion{0};
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(d);
    return static_cast<float>(s.count()) + static_cast<float>((d - s).count()) / 1e9f;
  }
};

// The ticker's clock, injectable so the schedule can be checked without real time.
struct TickerClock {
  std::function<Instant()> ahora;
  std::function<void(Duracion)> sleep;
  static TickerClock real();
};

inline constexpr Duracion kPeriod = std::chrono::milliseconds(16);
inline constexpr Duracion kGrace = std::chrono::milliseconds(32);

// The ticker's loop: until more than duration + 32 ms (saturating) has passed since it began,
// send once and sleep 16 ms. The first message goes out at once.
void run_ticker(Duracion how_long, const std::function<void()>& enviar, const TickerClock& reloj);

// Runs the ticker on a detached thread with the real clock. False, with nothing sent, when the
// thread cannot be started.
bool start_ticker(Duracion how_long, std::function<void()> enviar);

// `d` is anything with `despachar(msg)`; it and `f` move to the ticker thread and are released
// there when the animation ends. Returns at once; nothing is sent when no thread can start.
template <typename Dispatcher, typename F>
void animate(Dispatcher d, Duracion how_long, F f) {
  start_ticker(how_long, [d = std::move(d), f = std::move(f)]() mutable { d.despachar(f()); });
}

}  // namespace quandor_motion
