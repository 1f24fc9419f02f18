#include "reposo.hpp"

#include <malloc.h>

#include "platform/large_blocks.hpp"
#include "platform/scene.hpp"

namespace morvex::reposo {

void recortar_memoria() noexcept {
  // The composite's second buffer, kept aside while a stroke revises it frame after frame, goes
  // first, so that the pool's trim returns it too.
  platform::scene::ImageData::drop_released();
  platform::sys::large_pool_trim(0);
  malloc_trim(0);
}

Vigilante::Vigilante(Recortar recortar)
    : recortar_(std::move(recortar)), hilo_([this](std::stop_token parar) { correr(std::move(parar)); }) {}

Vigilante::~Vigilante() {
  hilo_.request_stop();
  aviso_.notify_all();
}

void Vigilante::actividad() {
  {
    const std::lock_guard<std::mutex> l(cerrojo_);
    reposo_.actividad(Reloj::now());
  }
  aviso_.notify_all();
}

void Vigilante::correr(std::stop_token parar) {
  std::unique_lock<std::mutex> l(cerrojo_);
  while (!parar.stop_requested()) {
    const auto cuando = reposo_.proximo();
    if (!cuando) {
      aviso_.wait(l, parar, [&] { return reposo_.proximo().has_value(); });
      continue;
    }
    // Woken early by activity, the deadline moves on; the stop request ends the wait too.
    aviso_.wait_until(l, parar, *cuando, [&] { return reposo_.proximo() != cuando; });
    if (!reposo_.toca(Reloj::now())) continue;
    // The trim runs without the lock, so a message handled meanwhile never waits on it.
    l.unlock();
    recortar_();
    l.lock();
  }
}

}  // namespace morvex::reposo
