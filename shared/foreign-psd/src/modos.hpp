#pragma once
// The one table of PSD blend keys, read by the import and the export alike.
#include <optional>
#include <string_view>

#include "morvex_core/capa.hpp"

namespace foreign_psd {

// The mode of a key; pass-through reads as Normal, a key outside the table as none.
std::optional<morvex_core::ModoFusion> modo_de_clave(std::string_view clave) noexcept;
// The English name the import report gives a mode ("Multiply", "ColorBurn", …).
std::string_view nombre_informe(morvex_core::ModoFusion modo) noexcept;

}  // namespace foreign_psd
