/*
 * Fills the third slice: slot j holds case 2 * kPorTrozo + j.
 */
#include "msg_tablas.hpp"

namespace morvex::model::tablas {

Trozo trozo_2() { return hacer_trozo<2>(); }

}  // namespace morvex::model::tablas
