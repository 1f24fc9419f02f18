#pragma once
// Warning-level diagnostic events (a target, a message, named fields). Nothing is printed
// unless a receiver is installed: a program that tells its user of ignored settings files
// installs one, and so do tests.
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zett_config::diagnostico {

struct Campo {
  std::string nombre;
  std::string valor;
};

struct Evento {
  std::string target;
  std::string mensaje;
  std::vector<Campo> campos;
};

using Oyente = std::function<void(const Evento&)>;

// Replaces the receiver (an empty one silences); safe from any thread.
void instalar_oyente(Oyente oyente);
void avisar(std::string_view target, std::string_view mensaje, std::initializer_list<Campo> campos);

// A path in its quoted debug form: "\"/a/b\"", with quotes, backslashes and controls escaped.
std::string ruta_depurada(std::string_view ruta);

}  // namespace zett_config::diagnostico
