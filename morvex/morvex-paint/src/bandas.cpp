// Bands of rows on several threads.
#include "morvex_paint/bandas.hpp"

#include <algorithm>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sys.hpp"

namespace morvex_paint {

namespace {
thread_local unsigned t_hilos = 0;  // 0: no cap of this thread's own
}  // namespace

// Keeps the previous cap for the destructor to put back, so nested scopes unwind in order; 0 is
// raised to 1 because a stored 0 would mean no cap.
HilosEnBandas::HilosEnBandas(unsigned hilos) noexcept : previo_(t_hilos) { t_hilos = std::max(hilos, 1u); }
HilosEnBandas::~HilosEnBandas() { t_hilos = previo_; }

void en_bandas(std::uint64_t filas, std::uint64_t pixeles,
               const std::function<void(std::uint64_t, std::uint64_t)>& hacer, unsigned hilos) {
  if (filas == 0) return;
  unsigned n = hilos ? hilos : platform::sys::usable_cores();
  if (t_hilos) n = std::min(n, t_hilos);
  n = std::min(n, kMaxHilosBandas);
  if (pixeles < kPixelesParaBandas) n = 1;
  // Never more bands than rows.
  n = static_cast<unsigned>(std::min<std::uint64_t>(n, filas));
  if (n <= 1) {
    hacer(0, filas);
    return;
  }
  // Rounded up, so the last bands may be short or missing: 5 rows over 4 threads give bands of 2,
  // 2 and 1, and the fourth start, 6, ends the loop below.
  const std::uint64_t banda = (filas + n - 1) / n;
  std::exception_ptr excepcion;
  std::mutex mutex;
  auto correr = [&](std::uint64_t desde, std::uint64_t hasta) {
    // An exception leaving a thread's function would end the process, so the first is kept and the
    // other bands still run.
    try {
      hacer(desde, hasta);
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!excepcion) excepcion = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> ayudantes;  // joined before anything they use goes away
    ayudantes.reserve(n - 1);
    for (unsigned i = 1; i < n; ++i) {
      const std::uint64_t desde = banda * i, hasta = std::min(filas, banda * (i + 1));
      if (desde >= hasta) break;
      try {
        ayudantes.emplace_back(correr, desde, hasta);
      } catch (const std::system_error&) {
        correr(desde, hasta);  // no thread to be had: this one does the band
      }
    }
    correr(0, std::min(filas, banda));
  }
  // The helpers have joined by here, so no lock is needed.
  if (excepcion) std::rethrow_exception(excepcion);
}

}  // namespace morvex_paint
