/*
 * Instantiates cases from 3 * kPorTrozo up to, not including, 4 * kPorTrozo.
 */
#include "msg_tablas.hpp"

namespace morvex::model::tablas {

Trozo trozo_3() { return hacer_trozo<3>(); }

}  // namespace morvex::model::tablas
