#include "avisos.hpp"

#include <cstdio>
#include <mutex>
#include <set>

#include "platform/sys.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "zett_config/diagnostico.hpp"

namespace morvex::avisos {

namespace {

struct Estado {
  std::mutex m;
  std::set<std::string> escritas;  // every line written so far, so that each is written once
  std::vector<std::string> pendientes;
};
// Never destroyed: the settings watcher's thread may still warn while the process exits.
Estado& estado() {
  static Estado* e = new Estado;
  return *e;
}


}  // namespace

std::string linea(std::string_view mensaje, const std::vector<std::vector<std::string>>& valores) {
  std::string l(mensaje);
  for (const auto& v : valores) {
    if (v.empty() || v.front().empty()) continue;
    l += ": " + v.front();
    if (v.size() > 1) l += " (y " + std::to_string(v.size() - 1) + " más)";
  }
  // Paths and parser messages may quote the file itself.
  std::string seguro = platform::sys::terminal_safe(l);
  return platform::sys::cut_with_ellipsis(std::move(seguro), kMaxLinea);
}

void avisar(std::string l) {
  Estado& e = estado();
  {
    std::lock_guard lock(e.m);
    if (!e.escritas.insert(l).second) return;
    e.pendientes.push_back(l);
  }
  const std::string salida = "morvex: " + l + "\n";
  std::fwrite(salida.data(), 1, salida.size(), stderr);
  std::fflush(stderr);
}

std::string tomar_para_estado() {
  Estado& e = estado();
  std::lock_guard lock(e.m);
  std::string out;
  for (const auto& l : e.pendientes) out += (out.empty() ? "" : " · ") + l;
  e.pendientes.clear();
  return out;
}

std::string con_avisos(std::string estado) { return con_avisos(tomar_para_estado(), std::move(estado)); }

std::string con_avisos(const std::string& a, std::string estado) {
  if (a.empty()) return estado;
  return estado.empty() ? a : a + " · " + estado;
}

void instalar() {
  zett_config::diagnostico::instalar_oyente([](const zett_config::diagnostico::Evento& ev) {
    std::vector<std::vector<std::string>> valores;
    for (const auto& c : ev.campos) valores.push_back({c.valor});
    avisar(linea(ev.mensaje, valores));
  });
  // Runs with the localisation lock held: it must not look a text up.
  vandu_localize::instalar_receptor([](const vandu_localize::Diagnostico& d) { avisar(linea(d.mensaje, {d.valores})); });
}

}  // namespace morvex::avisos
