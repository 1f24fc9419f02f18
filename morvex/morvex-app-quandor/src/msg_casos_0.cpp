/*
 * Instantiates the copy and move functions of the first kPorTrozo cases.
 */
#include "msg_tablas.hpp"

namespace morvex::model::tablas {

Trozo trozo_0() { return hacer_trozo<0>(); }

}  // namespace morvex::model::tablas
