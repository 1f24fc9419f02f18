/*
 * Passes warnings to a single installed listener and drops them when there is none.
 */
#include "zett_config/diagnostico.hpp"

#include <memory>
#include <mutex>

#include "platform/json.hpp"

namespace zett_config::diagnostico {

namespace {
struct Estado {
  std::mutex m;
  std::shared_ptr<const Oyente> oyente;
};
// Never destroyed: the watcher's thread may still report while the process exits.
Estado& estado() {
  static Estado* e = new Estado;
  return *e;
}
}  // namespace

void instalar_oyente(Oyente oyente) {
  // An empty function is stored as null, which makes avisar return early.
  auto nuevo = oyente ? std::make_shared<const Oyente>(std::move(oyente)) : nullptr;
  std::lock_guard l(estado().m);
  estado().oyente = std::move(nuevo);
}

void avisar(std::string_view target, std::string_view mensaje, std::initializer_list<Campo> campos) {
  std::shared_ptr<const Oyente> o;
  {
    std::lock_guard l(estado().m);
    // Copied under the lock but called outside it: the listener may report or install another
    // without deadlock, and stays alive if replaced meanwhile.
    o = estado().oyente;
  }
  if (!o) return;
  (*o)(Evento{std::string(target), std::string(mensaje), std::vector<Campo>(campos)});
}

std::string ruta_depurada(std::string_view ruta) { return platform::json::quote(ruta); }

}  // namespace zett_config::diagnostico
