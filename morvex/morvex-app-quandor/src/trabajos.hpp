#pragma once
// Jobs of one kind running on worker threads, counted so that closing the window can wait for
// them: a detached thread still working while the process's statics are destroyed would crash
// it, or end a write half-way.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <utility>

namespace morvex::trabajos {

class Cuenta {
 public:
  // Held by a job from its start until its thread lets go of it, after its message.
  class Turno {
   public:
    explicit Turno(Cuenta& c) : c_(&c) {
      std::lock_guard lock(c_->mutex_);
      ++c_->n_;
    }
    Turno(const Turno&) = delete;
    Turno(Turno&& o) noexcept : c_(std::exchange(o.c_, nullptr)) {}
    Turno& operator=(Turno&&) = delete;
    ~Turno() {
      if (!c_) return;
      std::lock_guard lock(c_->mutex_);
      if (--c_->n_ == 0) c_->cv_.notify_all();
    }

   private:
    Cuenta* c_;
  };

  Turno turno() { return Turno(*this); }
  void esperar() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return n_ == 0; });
  }
  std::size_t en_curso() {
    std::lock_guard lock(mutex_);
    return n_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::size_t n_ = 0;
};

}  // namespace morvex::trabajos
