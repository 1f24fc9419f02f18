/*
 * Builds the short label of a filter from its last primitive and, when there are several, their
 * number.
 */
#include "morvex_core/filtro.hpp"

#include <array>
#include <string_view>

namespace morvex_core::filtro {

namespace {
// By `Clase` index.
constexpr std::array<std::string_view, 17> kEtiquetasClase = {
    "desenfoque", "correr",        "inundar",   "embaldosar",   "apilar",
    "mezclar",    "componer",      "matriz de color", "transferencia", "morfología",
    "convolución", "desplazar",    "ruido",     "luz difusa",   "luz especular",
    "sombra",     "imagen",
};
// Catches a kind added without a label; the order of the labels is still up to whoever edits the
// table.
static_assert(kEtiquetasClase.size() == std::variant_size_v<Clase::variant>);
}  // namespace

std::string Filtro::etiqueta() const {
  if (primitivas.empty()) return "filtro vacío";
  std::string_view ultima = kEtiquetasClase[primitivas.back().clase.index()];
  if (primitivas.size() == 1) return std::string("filtro: ").append(ultima);
  // Three primitives ending in a shadow give "filtro de 3: …sombra".
  return "filtro de " + std::to_string(primitivas.size()) + ": …" + std::string(ultima);
}

}  // namespace morvex_core::filtro
