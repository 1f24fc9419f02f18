/*
 * Decides from the first argument whether to print the usage, describe a file or open the editor,
 * and carries that out. The arguments become an `Orden` in `parsear`, and `principal` acts on the
 * case it holds. For a description, `info` loads the file and `informe` turns it into text; both
 * hand strings back, so `principal` alone picks the stream and the exit status.
 */
#include "cli.hpp"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "app.hpp"
#include "morvex_core/capa.hpp"
#include "platform/large_blocks.hpp"
#include "platform/numeric.hpp"
#include "platform/sys.hpp"
#include "platform/unicode.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::cli {

const char* const kUso =
    "morvex — the layered image editor, and what it can tell you without opening.\n"
    "\n"
    "USAGE:\n"
    "    morvex [<file>...]      open the editor\n"
    "    morvex info <file>      what is inside: canvas size, layers, blend modes\n"
    "\n"
    "    morvex ./info           open a file whose name collides with the verb\n";

namespace {
using vandu_localize::t_args;

void escribir(std::FILE* f, const std::string& s) {
  std::fwrite(s.data(), 1, s.size(), f);
  std::fflush(f);
}

// Trailing white space removed, one line feed added; the file name inside may hold any byte,
// so what reaches the terminal is escaped.
void error_linea(const std::string& s) {
  std::string t(s);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\n' || t.back() == '\t' || t.back() == '\r')) t.pop_back();
  t = platform::sys::terminal_safe(t);
  t.push_back('\n');
  escribir(stderr, t);
}

// `lstat` does not follow links, so a dangling symbolic link with this name counts as an entry
// too.
bool existe_entrada(const char* nombre) {
  struct stat st {};
  return ::lstat(nombre, &st) == 0;
}
}  // namespace

Orden parsear(const std::vector<std::string>& args, bool hay_info, std::optional<std::string>& aviso) {
  if (args.empty()) return Orden::Abrir{};
  const std::string& a = args[0];
  if (a == "--help" || a == "-h") return Orden::Ayuda{};
  if (a == "info") {
    // The notice changes nothing in the decision: the verb still wins over the entry of the same
    // name.
    if (hay_info) aviso = t_args("zubo-cli-colision", {{"nombre", "info"}});
    Orden::Verbo v{"info", {}};
    // Arguments after the path are ignored; with no path `archivo` stays empty, which `info`
    // reports as an error.
    if (args.size() > 1) v.archivo = args[1];
    return v;
  }
  // The first argument is kept as a path too: "./info" differs from "info" and so arrives here.
  return Orden::Abrir{args};
}

std::string informe(const carga::Cargado& c) {
  std::string out = t_args("morvex-cli-lienzo", {{"ancho", std::to_string(c.lienzo.ancho)},
                                                 {"alto", std::to_string(c.lienzo.alto)},
                                                 {"capas", std::to_string(c.lienzo.capas.size())},
                                                 {"formato", platform::sys::terminal_safe(c.descripcion)}});
  out.push_back('\n');
  for (const auto& a : c.avisos) out += "  " + platform::sys::terminal_safe(a) + "\n";
  for (const auto& capa : c.lienzo.capas) {
    out += "  ";
    // A hidden layer gets a dot and a visible one a space, so the names stay aligned.
    out += capa.visible ? " " : "·";
    out += ' ';
    // Names come from the file: printed escaped, stored as they are.
    const std::string nombre = platform::sys::terminal_safe(capa.nombre);
    out += nombre;
    // The width is counted on the escaped name, in scalars rather than bytes: 5 scalars get 23
    // spaces, 28 or more get none, and the space added next still parts the columns.
    for (std::size_t n = platform::unicode::scalar_count(nombre); n < 28; ++n) out.push_back(' ');
    out += ' ';
    out += morvex_core::nombre_depuracion(capa.modo);
    out += "  ";
    // Opacity is held as a fraction: 0.5 prints as "50%".
    out += platform::numeric::fijo(static_cast<double>(capa.opacidad * 100.0f), 0);
    out += "%\n";
  }
  return out;
}

ResultadoInfo info(const std::optional<std::string>& archivo) {
  if (!archivo) return {false, t_args("zubo-cli-falta-archivo", {{"verbo", "info"}})};
  struct stat st {};
  // Checked before loading so that a path that cannot be reached gets its own message.
  if (::stat(archivo->c_str(), &st) != 0) return {false, t_args("morvex-cli-sin-archivo", {{"archivo", *archivo}})};
  // One load and no edits after it: a freed block will not be asked for again, so none is pooled.
  platform::sys::large_pool_set_limit(0);
  auto cargado = carga::cargar_arg(*archivo);
  if (!cargado) return {false, t_args("morvex-cli-no-se-pudo", {{"archivo", *archivo}})};
  return {true, informe(*cargado)};
}

int principal(const std::vector<std::string>& args) {
  std::optional<std::string> aviso;
  // The directory is looked at only when the verb is "info", the one case where the answer
  // matters.
  const bool hay_info = !args.empty() && args[0] == "info" && existe_entrada("info");
  Orden orden = parsear(args, hay_info, aviso);
  if (aviso) escribir(stderr, *aviso + "\n");
  if (std::holds_alternative<Orden::Ayuda>(orden)) {
    escribir(stdout, kUso);
    return 0;
  }
  if (auto* v = std::get_if<Orden::Verbo>(&orden)) {
    auto r = info(v->archivo);
    if (!r.ok) {
      error_linea(r.texto);
      return 1;
    }
    escribir(stdout, r.texto);
    return 0;
  }
  auto* abrir = std::get_if<Orden::Abrir>(&orden);
  // The program name goes back in front, since `args` starts at the first real argument.
  std::vector<std::string> argumentos{"morvex"};
  if (abrir) argumentos.insert(argumentos.end(), abrir->args.begin(), abrir->args.end());
  return correr_ventana(std::move(argumentos));
}

}  // namespace morvex::cli
