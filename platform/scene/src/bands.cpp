// The pool behind in_bands: workers started once, on the first pass that needs them, and kept
// blocked on a condition variable between passes (an idle program wakes none of them). Starting
// threads for every pass cost more than the conversion of an undo's band itself.
#include "bands.hpp"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/sys.hpp"

namespace platform::scene::detail {

namespace {

class Pool {
 public:
  explicit Pool(std::size_t workers) {
    threads_.reserve(workers);
    for (std::size_t i = 0; i < workers; ++i)
      threads_.emplace_back([this] {
        pthread_setname_np(pthread_self(), "escena-bandas");
        work();
      });
  }
  ~Pool() {
    {
      std::lock_guard l(m_);
      stop_ = true;
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
  }

  // False when another pass holds the pool.
  bool run(std::size_t n, void (*band)(void*, std::size_t), void* ctx) {
    if (busy_.exchange(true, std::memory_order_acquire)) return false;
    Job job{band, ctx, n};
    {
      std::lock_guard l(m_);
      job_ = &job;
      ++generation_;
    }
    wake_.notify_all();
    take(job);
    std::unique_lock l(m_);
    // Workers that joined may still run a band; those that did not will find no job.
    done_.wait(l, [&] { return inside_ == 0; });
    job_ = nullptr;
    busy_.store(false, std::memory_order_release);
    return true;
  }

 private:
  struct Job {
    void (*band)(void*, std::size_t);
    void* ctx;
    std::size_t n;
    std::atomic<std::size_t> next{0};
  };

  static void take(Job& job) {
    for (std::size_t i; (i = job.next.fetch_add(1, std::memory_order_relaxed)) < job.n;) job.band(job.ctx, i);
  }

  void work() {
    std::uint64_t seen = 0;
    std::unique_lock l(m_);
    for (;;) {
      wake_.wait(l, [&] { return stop_ || generation_ != seen; });
      if (stop_) return;
      seen = generation_;
      Job* job = job_;
      if (!job) continue;
      ++inside_;
      l.unlock();
      take(*job);
      l.lock();
      if (--inside_ == 0) done_.notify_all();
    }
  }

  std::atomic<bool> busy_{false};  // a pass is using the pool
  std::mutex m_;
  std::condition_variable wake_, done_;
  Job* job_ = nullptr;
  std::uint64_t generation_ = 0;
  std::size_t inside_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

Pool& pool() {
  static Pool p(band_threads() - 1);
  return p;
}

}  // namespace

std::size_t band_threads() {
  static const std::size_t n = std::clamp<std::size_t>(platform::sys::usable_cores(), 1, 8);
  return n;
}

void run_bands(std::size_t n, void (*band)(void*, std::size_t), void* ctx) {
  if (n > 1 && band_threads() > 1 && pool().run(n, band, ctx)) return;
  for (std::size_t i = 0; i < n; ++i) band(ctx, i);
}

}  // namespace platform::scene::detail
