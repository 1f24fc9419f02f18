#include "modos.hpp"

#include <array>

#include "foreign_psd/export.hpp"

namespace foreign_psd {

namespace {

using morvex_core::kModosFusion;
using morvex_core::ModoFusion;

struct Modo {
  std::string_view clave;
  std::string_view informe;
};

// Indexed by ModoFusion.
constexpr std::array<Modo, kModosFusion> kModos = {{
    {"norm", "Normal"},      {"mul ", "Multiply"},    {"scrn", "Screen"},
    {"over", "Overlay"},     {"lite", "Lighten"},     {"dark", "Darken"},
    {"diff", "Difference"},  {"lddg", "LinearDodge"}, {"idiv", "ColorBurn"},
    {"lbrn", "LinearBurn"},  {"div ", "ColorDodge"},  {"hLit", "HardLight"},
    {"sLit", "SoftLight"},   {"vLit", "VividLight"},  {"lLit", "LinearLight"},
    {"pLit", "PinLight"},    {"hMix", "HardMix"},     {"smud", "Exclusion"},
    {"fsub", "Subtract"},    {"fdiv", "Divide"},      {"hue ", "Hue"},
    {"sat ", "Saturation"},  {"colr", "Color"},       {"lum ", "Luminosity"},
    {"dkCl", "DarkerColor"}, {"lgCl", "LighterColor"}, {"diss", "Dissolve"},
}};

std::size_t indice(ModoFusion m) noexcept {
  const auto i = static_cast<std::size_t>(m);
  return i < kModos.size() ? i : 0;
}

}  // namespace

std::optional<ModoFusion> modo_de_clave(std::string_view clave) noexcept {
  if (clave == "pass") return ModoFusion::Normal;
  for (std::size_t i = 0; i < kModos.size(); ++i)
    if (kModos[i].clave == clave) return static_cast<ModoFusion>(i);
  return std::nullopt;
}

std::string_view nombre_informe(ModoFusion modo) noexcept { return kModos[indice(modo)].informe; }

std::string_view export_::clave(ModoFusion modo) noexcept { return kModos[indice(modo)].clave; }

}  // namespace foreign_psd
