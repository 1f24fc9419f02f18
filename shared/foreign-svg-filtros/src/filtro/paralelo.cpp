// The kernels' thread split: a few threads per call, each taking whole pieces in turn.
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "foreign_svg_filtros/filtro.hpp"
#include "nucleos.hpp"
#include "platform/sys.hpp"

namespace foreign_svg_filtros::filtro {

namespace {
std::atomic<unsigned> g_hilos{0};
thread_local unsigned t_hilos = 0;  // 0: no limit of this thread's own
constexpr unsigned kMaxHilos = 64;
// Below this many pixels a pass is not worth the threads it would start.
constexpr std::uint64_t kMinPixeles = std::uint64_t{1} << 17;
}  // namespace

void fijar_hilos(unsigned hilos) noexcept { g_hilos = std::min(hilos, kMaxHilos); }

HilosEnEsteHilo::HilosEnEsteHilo(unsigned hilos) noexcept : previo_(t_hilos) {
  t_hilos = std::clamp(hilos, 1u, kMaxHilos);
}
HilosEnEsteHilo::~HilosEnEsteHilo() { t_hilos = previo_; }

bool vale_dividir(std::uint64_t pixeles) noexcept { return pixeles >= kMinPixeles; }

unsigned hilos() noexcept {
  if (t_hilos) return t_hilos;
  const unsigned h = g_hilos.load();
  return h ? h : std::min(platform::sys::usable_cores(), kMaxHilos);
}

void en_paralelo(std::size_t n, std::size_t grano, const std::function<void(std::size_t, std::size_t)>& f) {
  if (n == 0) return;
  grano = std::max<std::size_t>(grano, 1);
  const unsigned h = hilos();
  // About four pieces a thread evens out a loaded machine; never below the grain.
  const std::size_t piezas_deseadas = std::size_t{h} * 4;
  std::size_t pieza = (n + piezas_deseadas - 1) / piezas_deseadas;
  pieza = std::max(grano, (pieza + grano - 1) / grano * grano);
  const std::size_t piezas = (n + pieza - 1) / pieza;
  if (h == 1 || piezas == 1) {
    f(0, n);
    return;
  }
  std::atomic<std::size_t> siguiente{0};
  std::exception_ptr excepcion;
  std::mutex mutex;
  auto trabajar = [&] {
    try {
      for (;;) {
        const std::size_t k = siguiente.fetch_add(1);
        if (k >= piezas) return;
        f(k * pieza, std::min(n, (k + 1) * pieza));
      }
    } catch (...) {
      const std::lock_guard lock(mutex);
      if (!excepcion) excepcion = std::current_exception();
      siguiente = piezas;
    }
  };
  {
    std::vector<std::jthread> ayudantes;
    const std::size_t extra = std::min<std::size_t>(h, piezas) - 1;
    try {
      for (std::size_t i = 0; i < extra; ++i) ayudantes.emplace_back(trabajar);
    } catch (const std::system_error&) {
      // Fewer threads: the ones running take every piece.
    }
    trabajar();
  }
  if (excepcion) std::rethrow_exception(excepcion);
}

}  // namespace foreign_svg_filtros::filtro
