#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "quandor_motion/motion.hpp"
#include "quandor_theme/theme.hpp"

using namespace quandor_motion;
using namespace std::chrono_literals;

namespace {

// Time moves only when the ticker sleeps; every send records the fake time.
struct FakeClock {
  Instant t{};
  std::vector<Duracion> sends;
  std::vector<Duracion> sueños;
  TickerClock reloj() {
    return {[this] { return t; }, [this](Duracion d) {
              sueños.push_back(d);
              t += d;
            }};
  }
  Duracion desde_inicio() const { return t - Instant{}; }
};

std::vector<Duracion> every_16ms_until(Duracion ultimo) {
  std::vector<Duracion> out;
  for (Duracion d{0}; d <= ultimo; d += 16ms) out.push_back(d);
  return out;
}

struct Collector {
  struct Estado {
    std::mutex m;
    std::vector<int> msgs;
  };
  std::shared_ptr<Estado> estado = std::make_shared<Estado>();
  void despachar(int msg) {
    std::lock_guard l(estado->m);
    estado->msgs.push_back(msg);
  }
};

}  // namespace

TEST(Tween, Progress) {
  const Instant t0{};
  Tween<float> zero{t0, 0ns, quandor_theme::motion::linear, 0.0f, 1.0f};
  EXPECT_EQ(zero.progress_at(t0), 1.0f);
  EXPECT_EQ(zero.progress(), 1.0f);

  Tween<float> lin{t0, 80ms, quandor_theme::motion::linear, 0.0f, 1.0f};
  struct {
    Duracion at;
    float want;
  } cases[] = {{0ms, 0}, {40ms, 0.5f}, {80ms, 1}, {500ms, 1}, {3s, 1}};
  for (auto c : cases) EXPECT_FLOAT_EQ(lin.progress_at(t0 + c.at), c.want) << c.at.count();

  Tween<float> cubic{t0, 2s, quandor_theme::motion::ease_out_cubic, 0.0f, 1.0f};
  EXPECT_FLOAT_EQ(cubic.progress_at(t0 + 1s), 0.875f);
  // Whole seconds and nanoseconds are added as f32.
  Tween<float> long_one{t0, 4s, quandor_theme::motion::linear, 0.0f, 1.0f};
  EXPECT_FLOAT_EQ(long_one.progress_at(t0 + 1s + 500ms), 0.375f);
}

TEST(Ticker, ScheduleOnTheFakeClock) {
  struct {
    Duracion d;
    Duracion last;
  } cases[] = {{80ms, 112ms}, {0ms, 32ms}, {1ms, 32ms}, {17ms, 48ms}};
  for (auto c : cases) {
    FakeClock f;
    std::function<void()> enviar = [&f] { f.sends.push_back(f.desde_inicio()); };
    run_ticker(c.d, enviar, f.reloj());
    EXPECT_EQ(f.sends, every_16ms_until(c.last)) << c.d.count();
    for (Duracion s : f.sueños) EXPECT_EQ(s, 16ms);
  }
}

TEST(Ticker, HugeDurationSaturates) {
  // D + 32 ms would overflow into a negative bound and end the ticker before its first
  // message; saturated, it keeps sending (this fake sender stops it by throwing).
  struct Enough {};
  FakeClock f;
  int n = 0;
  std::function<void()> enviar = [&] {
    if (++n == 3) f.t += 1000h;
    if (n == 5) throw Enough{};
  };
  EXPECT_THROW(run_ticker(Duracion::max() - 10ms, enviar, f.reloj()), Enough);
  EXPECT_EQ(n, 5);
}

TEST(Animate, RealClockEndsAndReleasesItsCopies) {
  Collector r;
  std::weak_ptr<Collector::Estado> alive = r.estado;
  auto estado = r.estado;
  animate(std::move(r), 80ms, [] { return 7; });
  // The ticker owns the only other reference: it is released when the thread ends.
  estado.reset();
  // Waiting for the end is a liveness check, not a timing assertion: polled until the copy is
  // released, within a deadline generous for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!alive.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(alive.expired());
}

TEST(Animate, SendsTheMessages) {
  Collector r;
  auto estado = r.estado;
  std::atomic<int> n{0};
  // Handed over, not copied: a copy left here kept the count above one, and the wait for the
  // ticker's end always ran to its limit of 10 s.
  animate(std::move(r), 0ms, [&n] { return ++n; });
  for (int i = 0; i < 1000 && estado.use_count() > 1; ++i) std::this_thread::sleep_for(10ms);
  std::lock_guard l(estado->m);
  ASSERT_FALSE(estado->msgs.empty());
  EXPECT_EQ(estado->msgs.front(), 1);
}
