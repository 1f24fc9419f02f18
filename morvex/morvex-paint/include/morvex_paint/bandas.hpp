#pragma once
// Work over the rows of a large image shared out in bands of consecutive rows, one band a thread.
// Routines whose every output row depends only on their inputs give the same bytes for any split,
// so the split is a matter of speed alone.
#include <cstdint>
#include <functional>

namespace morvex_paint {

// Below this many pixels the threads cost more than they save: one band on the calling thread.
inline constexpr std::uint64_t kPixelesParaBandas = std::uint64_t{1} << 18;
// Threads for one call at most (the calling thread among them).
inline constexpr unsigned kMaxHilosBandas = 8;

// Calls hacer(desde, hasta) for consecutive bands that cover [0, filas) once, the first on the
// calling thread, the others on threads of their own, and returns when all are done. `pixeles`
// is the work's size (rows × pixels a row) that decides whether it is split; `hilos` caps the
// threads (0: the hardware's concurrency), as does a `HilosEnBandas` of the calling thread and
// kMaxHilosBandas. A thread that cannot be started leaves its band to the calling thread. The
// first exception a band throws is rethrown here once every band has ended.
void en_bandas(std::uint64_t filas, std::uint64_t pixeles,
               const std::function<void(std::uint64_t desde, std::uint64_t hasta)>& hacer, unsigned hilos = 0);

// While alive, `en_bandas` called from the thread that made it uses at most `hilos` threads
// (at least 1): a caller that already runs on several threads, or a test that compares splits.
class HilosEnBandas {
 public:
  explicit HilosEnBandas(unsigned hilos) noexcept;
  ~HilosEnBandas();
  HilosEnBandas(const HilosEnBandas&) = delete;
  HilosEnBandas& operator=(const HilosEnBandas&) = delete;

 private:
  unsigned previo_;
};

}  // namespace morvex_paint
