#include <system_error>
#include <thread>

#include "quandor_motion/motion.hpp"

namespace quandor_motion {

TickerClock TickerClock::real() {
  return {[] { return std::chrono::steady_clock::now(); }, [](Duracion d) { std::this_thread::sleep_for(d); }};
}

void run_ticker(Duracion how_long, const std::function<void()>& enviar, const TickerClock& reloj) {
  const Duracion tope = how_long > Duracion::max() - kGrace ? Duracion::max() : how_long + kGrace;
  const Instant start = reloj.ahora();
  while (reloj.ahora() - start <= tope) {
    enviar();
    reloj.sleep(kPeriod);
  }
}

bool start_ticker(Duracion how_long, std::function<void()> enviar) {
  try {
    std::thread([how_long, enviar = std::move(enviar)] { run_ticker(how_long, enviar, TickerClock::real()); })
        .detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quandor_motion
