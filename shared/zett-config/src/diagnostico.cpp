#include "diagnostico.hpp"

#include <memory>
#include <mutex>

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
  auto nuevo = oyente ? std::make_shared<const Oyente>(std::move(oyente)) : nullptr;
  std::lock_guard l(estado().m);
  estado().oyente = std::move(nuevo);
}

void avisar(std::string_view target, std::string_view mensaje, std::initializer_list<Campo> campos) {
  std::shared_ptr<const Oyente> o;
  {
    std::lock_guard l(estado().m);
    o = estado().oyente;
  }
  if (!o) return;
  (*o)(Evento{std::string(target), std::string(mensaje), std::vector<Campo>(campos)});
}

std::string ruta_depurada(std::string_view ruta) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : ruta) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c < 0x20 || c == 0x7f) {
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace zett_config::diagnostico
