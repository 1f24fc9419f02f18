#pragma once
// What the drift and gradient computations read from the world, behind one seam so tests can
// give their own clock, power source and recording state.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

#include "zett_config/config.hpp"
#include "zett_config/reloj.hpp"

namespace zett_config {

struct Fuentes {
  std::function<double()> pared;  // wall-clock seconds since the epoch; negative before it
  std::function<bool()> en_corriente;
  std::function<reloj::RelojDeGrabacion()> reloj;  // the recording state, as the cache gives it
};

const Fuentes& fuentes_del_sistema();

std::optional<std::uint32_t> paso_de_deriva_con(const ZettConfig& c, const Fuentes& f);
double tiempo_del_gradiente_con(const ZettConfig& c, const Fuentes& f);
// `deriva_paso_nuevo` over a given last-step cell (-1: none yet).
bool deriva_paso_nuevo_con(const ZettConfig& c, const Fuentes& f, std::atomic<std::int32_t>& ultimo);

// The power-supply scan over a given class directory.
bool en_corriente_en(const std::filesystem::path& dir);

// A value read at a monotonic instant and kept for a while.
template <typename T>
struct Cacheado {
  std::mutex m;
  std::optional<std::pair<std::uint64_t, T>> valor;
};

// The recording-state cache: a copy younger than 0.5 s, else `home`'s file read under the lock.
reloj::RelojDeGrabacion reloj_cacheado(Cacheado<reloj::RelojDeGrabacion>& cache, std::uint64_t ahora_ns,
                                       const reloj::Casa& home);

}  // namespace zett_config
