/*
 * Fills the table slice that starts at case kPorTrozo.
 */
#include "msg_tablas.hpp"

namespace morvex::model::tablas {

Trozo trozo_1() { return hacer_trozo<1>(); }

}  // namespace morvex::model::tablas
