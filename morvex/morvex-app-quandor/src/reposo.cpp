#include "reposo.hpp"

#include <malloc.h>

#include "compose.hpp"
#include "platform/large_blocks.hpp"
#include "platform/scene.hpp"

namespace morvex::reposo {

void recortar_memoria() noexcept {
  platform::sys::large_pool_trim(0);
  malloc_trim(0);
}

void soltar_repuesto() noexcept {
  // First, so that the pool's trim returns them too (the kept composite's bytes may become the
  // spare buffer as it goes).
  compose::soltar_otra_cara();
  platform::scene::ImageData::drop_released();
  recortar_memoria();
}

Vigilante::Vigilante(Recortar recortar, Recortar soltar)
    : recortar_(std::move(recortar)),
      soltar_(std::move(soltar)),
      hilo_([this](std::stop_token parar) { correr(std::move(parar)); }) {}

Vigilante::~Vigilante() {
  hilo_.request_stop();
  aviso_.notify_all();
}

void Vigilante::actividad() {
  {
    const std::lock_guard<std::mutex> l(cerrojo_);
    const auto ahora = Reloj::now();
    reposo_.actividad(ahora);
    repuesto_.actividad(ahora);
  }
  aviso_.notify_all();
}

void Vigilante::correr(std::stop_token parar) {
  std::unique_lock<std::mutex> l(cerrojo_);
  // The earlier of the two deadlines; none when neither is due.
  const auto proximo = [&]() -> std::optional<Reloj::time_point> {
    const auto a = reposo_.proximo(), b = repuesto_.proximo();
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
  };
  while (!parar.stop_requested()) {
    const auto cuando = proximo();
    if (!cuando) {
      aviso_.wait(l, parar, [&] { return proximo().has_value(); });
      continue;
    }
    // Woken early by activity, the deadline moves on; the stop request ends the wait too.
    aviso_.wait_until(l, parar, *cuando, [&] { return proximo() != cuando; });
    const auto ahora = Reloj::now();
    const bool recortar = reposo_.toca(ahora), soltar = repuesto_.toca(ahora);
    if (!recortar && !soltar) continue;
    // The trim runs without the lock, so a message handled meanwhile never waits on it.
    l.unlock();
    if (soltar)
      soltar_();
    else
      recortar_();
    l.lock();
  }
}

}  // namespace morvex::reposo
