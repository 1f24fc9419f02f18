/*
 * Fills the last slice; slots whose case would reach kCasos stay null.
 */
#include "msg_tablas.hpp"

namespace morvex::model::tablas {

Trozo trozo_4() { return hacer_trozo<4>(); }

}  // namespace morvex::model::tablas
