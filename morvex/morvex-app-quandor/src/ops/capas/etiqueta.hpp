#pragma once
// The label of a local adjustment, which names the derived and adjustment layers made from it.
#include <string>

#include "morvex_core/capa.hpp"

namespace morvex::ops::capas {

// "invertir", "brillo", …, "curvas": the same text a derived layer shows as its class word.
std::string op_etiqueta(const morvex_core::OpLocal& op);

}  // namespace morvex::ops::capas
