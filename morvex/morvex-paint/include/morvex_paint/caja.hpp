#pragma once
// The paint routines' clips, the boxes they changed and a transform's reach are the editor's one
// pixel box.
#include "morvex_core/caja_px.hpp"

namespace morvex_paint {

using morvex_core::CajaPx;

}  // namespace morvex_paint
