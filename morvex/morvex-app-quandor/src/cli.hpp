#pragma once
// The command line: `morvex [<file>...]`, `morvex info <file>`, `-h`/`--help`.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "carga.hpp"

namespace morvex::cli {

namespace casos {
struct Abrir {
  std::vector<std::string> args;
};
struct Verbo {
  std::string verbo;
  std::optional<std::string> archivo;
};
struct Ayuda {};
}  // namespace casos

struct Orden : std::variant<casos::Abrir, casos::Verbo, casos::Ayuda> {
  using variant::variant;
  using Abrir = casos::Abrir;
  using Verbo = casos::Verbo;
  using Ayuda = casos::Ayuda;
};

// The usage text, 283 bytes, ending with a line feed.
extern const char* const kUso;

// Only the first argument decides. `hay_info` says whether an entry named "info" exists in the
// current directory; when it does and the verb is "info", `aviso` receives the collision text.
Orden parsear(const std::vector<std::string>& args, bool hay_info, std::optional<std::string>& aviso);

// The `info` report: the summary line and one line per layer.
std::string informe(const carga::Cargado& c);

// Runs `info` on a path: the report on success, else the error text (without line feed).
struct ResultadoInfo {
  bool ok = false;
  std::string texto;
};
ResultadoInfo info(const std::optional<std::string>& archivo);

// The whole program after localisation is set up; answers the process status.
int principal(const std::vector<std::string>& args);

}  // namespace morvex::cli
