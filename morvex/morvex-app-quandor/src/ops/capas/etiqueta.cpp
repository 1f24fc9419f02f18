#include "ops/capas/etiqueta.hpp"

namespace morvex::ops::capas {

// One table serves both: the document model's label of a local transformation.
std::string op_etiqueta(const morvex_core::OpLocal& op) {
  return morvex_core::TransformacionPixel{morvex_core::TransformacionPixel::Local{op}}.etiqueta();
}

}  // namespace morvex::ops::capas
