#pragma once
// Settings and localisation files that were ignored (unreadable, too large, malformed): the
// user is told once, on standard error, and by the window's first status line.
#include <string>
#include <string_view>
#include <vector>

namespace morvex::avisos {

// Receives the warnings of the settings and localisation services from now on; call before
// either reads a file.
void instalar();

// One warning as one line: the message, then each field's value after ": ". Values with
// several entries give the first and how many more; the line is escaped for a terminal and
// kept under `kMaxLinea` bytes.
inline constexpr std::size_t kMaxLinea = 512;
std::string linea(std::string_view mensaje, const std::vector<std::vector<std::string>>& valores);

// Writes the line to standard error, unless the same line was written before, and keeps it
// for the status line.
void avisar(std::string linea);

// The lines kept since the start and not taken yet, joined by " · " (empty when none); each is
// taken once.
std::string tomar_para_estado();
// A status line with those lines first: what the window's first status line says.
std::string con_avisos(std::string estado);
// A status line with the given lines (taken earlier) first.
std::string con_avisos(const std::string& lineas, std::string estado);

}  // namespace morvex::avisos
