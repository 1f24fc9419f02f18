#include <system_error>
#include <thread>

#include "quandor_motion/motion.hpp"

namespace quandor_motion {

TickerClock TickerClock::real() {
  return {[] { return std::chrono::steady_clock::now(); }, [](Duracion d) { std::this_thread::sleep_for(d); }};
}

void correr_ticker(Duracion duracion, const std::function<void()>& enviar, const TickerClock& reloj) {
  const Duracion tope = duracion > Duracion::max() - kGracia ? Duracion::max() : duracion + kGracia;
  const Instante inicio = reloj.ahora();
  while (reloj.ahora() - inicio <= tope) {
    enviar();
    reloj.dormir(kPeriodo);
  }
}

bool start_ticker(Duracion duracion, std::function<void()> enviar) {
  try {
    std::thread([duracion, enviar = std::move(enviar)] { correr_ticker(duracion, enviar, TickerClock::real()); })
        .detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace quandor_motion
