#pragma once
// The library's one pixel box: the clip of a painting routine, the box a routine changed, the
// reach of a transform.
#include <cstdint>

namespace morvex_paint {

// Pixels [x0, x1) × [y0, y1) of an image (right and bottom exclusive); a routine cuts it to
// its buffer before use.
struct CajaPx {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool vacia() const noexcept { return x0 >= x1 || y0 >= y1; }
  bool operator==(const CajaPx&) const = default;
};
// The clip boxes' former name.
using RectRecorte = CajaPx;

}  // namespace morvex_paint
