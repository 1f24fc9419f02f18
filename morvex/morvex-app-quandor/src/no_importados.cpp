// The notice of what an import left out, counted by kind.
#include <algorithm>
#include <string_view>

#include "carga.hpp"

namespace morvex::carga {

namespace {

// The noun phrase a kind is counted with.
std::string singular(std::string_view tipo) {
  if (tipo == "ajuste") return "capa de ajuste";
  if (tipo == "efecto") return "efecto de capa";
  if (tipo == "relleno") return "capa de relleno";
  return std::string(tipo);
}

bool vocal_final(std::string_view p) {
  return !p.empty() && std::string_view("aeiou").find(p.back()) != std::string_view::npos;
}

// Spanish plural of the words before the first "de" ("capa de ajuste" → "capas de ajuste",
// "máscara vectorial" → "máscaras vectoriales"): a vowel takes -s, -z becomes -ces, -ión loses
// its accent before -es, any other consonant takes -es.
std::string plural(const std::string& frase) {
  std::string out;
  bool cabeza = true;
  std::size_t i = 0;
  while (i <= frase.size()) {
    const std::size_t fin = std::min(frase.find(' ', i), frase.size());
    std::string palabra = frase.substr(i, fin - i);
    if (palabra == "de" || palabra == "del") cabeza = false;
    if (cabeza && !palabra.empty()) {
      if (vocal_final(palabra) || palabra.back() == 's') {
        if (palabra.back() != 's') palabra += 's';
      } else if (palabra.back() == 'z') {
        palabra.back() = 'c', palabra += "es";
      } else if (palabra.ends_with("ión")) {
        palabra.replace(palabra.size() - std::string_view("ión").size(), std::string_view::npos, "iones");
      } else {
        palabra += "es";
      }
    }
    if (!out.empty()) out += ' ';
    out += palabra;
    i = fin + 1;
  }
  return out;
}

}  // namespace

std::string frase_no_importados(const std::vector<std::pair<std::string, std::string>>& fuera) {
  struct Grupo {
    std::string tipo;
    std::size_t cuenta = 0;
    std::vector<std::string> nombres;
  };
  std::vector<Grupo> grupos;
  for (const auto& [tipo, nombre] : fuera) {
    auto g = std::find_if(grupos.begin(), grupos.end(), [&](const Grupo& x) { return x.tipo == tipo; });
    if (g == grupos.end()) g = grupos.insert(grupos.end(), Grupo{tipo, 0, {}});
    ++g->cuenta;
    if (!nombre.empty() && std::find(g->nombres.begin(), g->nombres.end(), nombre) == g->nombres.end())
      g->nombres.push_back(nombre);
  }
  if (grupos.empty()) return {};
  std::string s;
  for (std::size_t i = 0; i < grupos.size(); ++i) {
    if (i > 0) s += i + 1 == grupos.size() ? " y " : ", ";
    const Grupo& g = grupos[i];
    s += std::to_string(g.cuenta) + " " + (g.cuenta == 1 ? singular(g.tipo) : plural(singular(g.tipo)));
    if (!g.nombres.empty()) {
      s += " (";
      for (std::size_t k = 0; k < g.nombres.size(); ++k) s += (k ? ", " : "") + g.nombres[k];
      s += ")";
    }
  }
  s += fuera.size() == 1 ? " no se importa" : " no se importan";
  return s;
}

}  // namespace morvex::carga
