#include "foreign_svg_filtros/registro.hpp"

#include <atomic>
#include <mutex>

namespace foreign_svg_filtros::registro {

namespace {

std::mutex g_mutex;
Receptor g_receptor;
// The most detailed level accepted, or −1 while nothing is attached; read without the lock
// so that a detached log costs one load.
std::atomic<int> g_maximo{-1};

}  // namespace

void conectar(Nivel maximo, Receptor receptor) {
  std::lock_guard lock(g_mutex);
  const bool hay = static_cast<bool>(receptor);
  g_receptor = std::move(receptor);
  g_maximo.store(hay ? static_cast<int>(maximo) : -1, std::memory_order_release);
}

void desconectar() { conectar(Nivel::Error, {}); }

bool acepta(Nivel nivel) noexcept { return static_cast<int>(nivel) <= g_maximo.load(std::memory_order_acquire); }

void escribir(Nivel nivel, std::string_view fuente, std::string_view texto) noexcept {
  if (!acepta(nivel)) return;
  // Lines are handed over one at a time; the receiver must not attach or detach itself.
  std::lock_guard lock(g_mutex);
  if (!g_receptor || static_cast<int>(nivel) > g_maximo.load(std::memory_order_relaxed)) return;
  try {
    g_receptor(nivel, fuente, texto);
  } catch (...) {
    // A receiver that fails loses its line; the filter goes on.
  }
}

}  // namespace foreign_svg_filtros::registro
