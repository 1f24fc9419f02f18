#pragma once
// Photoshop's adjustment layers carried onto the editor's own where its operation draws the
// same picture.
#include <optional>
#include <string>
#include <string_view>

#include "morvex_core/capa.hpp"
#include "platform/psd.hpp"

namespace foreign_psd {

struct AjustePsd {
  std::string nombre;                      // the adjustment's Spanish name, for the report
  std::optional<morvex_core::OpLocal> op;  // none: the editor has no exact form for it
};

// `clave_fusion` is the layer's blend key: the editor applies adjustments in Normal mode alone.
AjustePsd traducir_ajuste(const platform::psd::Adjustment& a, std::string_view clave_fusion);

}  // namespace foreign_psd
