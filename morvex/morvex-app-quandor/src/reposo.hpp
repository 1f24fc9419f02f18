#pragma once
// Memory given back once the window has been idle for a second: the pooled pixel blocks (the
// big buffers of compositions, copies and strokes) and the heap the allocator keeps free (where
// the GPU compositor's staging and layer buffers live on a software device); the composite's
// spare buffer after three. The decision reads the time it is handed, so tests drive it
// without waiting.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace morvex::reposo {

using Reloj = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kEspera{1000};
// The composite's spare buffer (a whole composite's bytes, which the next show, hide or stroke
// writes into while the window still shows the one before) is kept longer: faulting a fresh
// one in costs that step several milliseconds, and a user's keys come seconds apart.
inline constexpr std::chrono::milliseconds kEsperaRepuesto{3000};

// large_pool_trim(0), then malloc_trim(0).
void recortar_memoria() noexcept;
// The composite's spare buffer dropped, then `recortar_memoria`.
void soltar_repuesto() noexcept;

class Reposo {
 public:
  explicit Reposo(std::chrono::milliseconds espera = kEspera) : espera_(espera) {}
  // A message was handled at `t`.
  void actividad(Reloj::time_point t) { ultima_ = t; }
  // When the next trim is due; none until more activity (one trim per idle spell).
  std::optional<Reloj::time_point> proximo() const {
    if (!ultima_) return std::nullopt;
    return *ultima_ + espera_;
  }
  // Whether to trim at `t`: true once `t` is the wait or more after the last activity.
  bool toca(Reloj::time_point t) {
    const auto cuando = proximo();
    if (!cuando || t < *cuando) return false;
    ultima_.reset();
    return true;
  }

 private:
  std::chrono::milliseconds espera_;
  std::optional<Reloj::time_point> ultima_;
};

// A thread that trims when `Reposo` says it is due, for the window's run: `recortar` after
// kEspera, `soltar` after kEsperaRepuesto.
class Vigilante {
 public:
  using Recortar = std::function<void()>;
  explicit Vigilante(Recortar recortar = &recortar_memoria, Recortar soltar = &soltar_repuesto);
  ~Vigilante();
  Vigilante(const Vigilante&) = delete;
  Vigilante& operator=(const Vigilante&) = delete;

  void actividad();

 private:
  void correr(std::stop_token parar);

  Recortar recortar_, soltar_;
  std::mutex cerrojo_;
  std::condition_variable_any aviso_;
  Reposo reposo_, repuesto_{kEsperaRepuesto};
  std::jthread hilo_;  // last: it starts once the rest is made
};

}  // namespace morvex::reposo
