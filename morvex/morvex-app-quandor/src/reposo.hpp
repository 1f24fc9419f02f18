#pragma once
// Memory given back once the window has been idle for a second: the pooled pixel blocks (the
// big buffers of compositions, copies and strokes) and the heap the allocator keeps free (where
// the GPU compositor's staging and layer buffers live on a software device). The decision
// reads the time it is handed, so tests drive it without waiting.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace morvex::reposo {

using Reloj = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kEspera{1000};

// large_pool_trim(0), then malloc_trim(0).
void recortar_memoria() noexcept;

class Reposo {
 public:
  // A message was handled at `t`.
  void actividad(Reloj::time_point t) { ultima_ = t; }
  // When the next trim is due; none until more activity (one trim per idle spell).
  std::optional<Reloj::time_point> proximo() const {
    if (!ultima_) return std::nullopt;
    return *ultima_ + kEspera;
  }
  // Whether to trim at `t`: true once `t` is kEspera or more after the last activity.
  bool toca(Reloj::time_point t) {
    const auto cuando = proximo();
    if (!cuando || t < *cuando) return false;
    ultima_.reset();
    return true;
  }

 private:
  std::optional<Reloj::time_point> ultima_;
};

// A thread that trims when `Reposo` says it is due, for the window's run.
class Vigilante {
 public:
  using Recortar = std::function<void()>;
  explicit Vigilante(Recortar recortar = &recortar_memoria);
  ~Vigilante();
  Vigilante(const Vigilante&) = delete;
  Vigilante& operator=(const Vigilante&) = delete;

  void actividad();

 private:
  void correr(std::stop_token parar);

  Recortar recortar_;
  std::mutex cerrojo_;
  std::condition_variable_any aviso_;
  Reposo reposo_;
  std::jthread hilo_;  // last: it starts once the rest is made
};

}  // namespace morvex::reposo
