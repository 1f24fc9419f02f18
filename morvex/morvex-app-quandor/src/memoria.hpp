#pragma once
// A diagnostic for the window's memory: with MORVEX_MEMORIA set, the bytes each structure of
// the editor holds (the store's tiles and whole copies, the composite, the canvas view's
// conversions, thumbnails, the pool of large blocks) and the process's resident size and peak,
// printed to standard error as one line whenever a figure has moved by a mebibyte, with the
// largest each structure has been at those moments.
#include "model.hpp"

namespace morvex::memoria {

void informar(const model::Model& m);

}  // namespace morvex::memoria
