#pragma once
// The one pixel box every component passes: the area a step changed, a routine's clip, a
// selection's bounds, a tile's window, what a shape or an alpha channel covers.
#include <algorithm>
#include <cstdint>

namespace morvex_core {

// Pixels [x0, x1) × [y0, y1) of an image (right and bottom exclusive); empty when either side
// is not positive. It may reach past an image: it is cut (`recortada`) before pixels are read.
struct CajaPx {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  constexpr bool vacia() const noexcept { return x0 >= x1 || y0 >= y1; }
  constexpr std::uint32_t ancho() const noexcept { return x1 > x0 ? x1 - x0 : 0; }
  constexpr std::uint32_t alto() const noexcept { return y1 > y0 ? y1 - y0 : 0; }
  constexpr bool contiene(std::int64_t x, std::int64_t y) const noexcept {
    return x >= x0 && x < x1 && y >= y0 && y < y1;
  }
  // The part inside an image of w × h; the empty box when none is.
  constexpr CajaPx recortada(std::uint32_t w, std::uint32_t h) const noexcept {
    const CajaPx r{std::min(x0, w), std::min(y0, h), std::min(x1, w), std::min(y1, h)};
    return r.vacia() ? CajaPx{} : r;
  }
  // The pixels in both; the empty box when there are none.
  constexpr CajaPx interseccion(const CajaPx& o) const noexcept {
    const CajaPx r{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    return r.vacia() ? CajaPx{} : r;
  }
  // The smallest box holding both; an empty one adds nothing.
  constexpr CajaPx unida(const CajaPx& o) const noexcept {
    if (o.vacia()) return *this;
    if (vacia()) return o;
    return {std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
  }
  // A box in signed coordinates, which may start left of or above the image or end past it,
  // cut to an image of w × h; the empty box when none of it is inside.
  static constexpr CajaPx cortar(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t w,
                                 std::uint32_t h) noexcept {
    auto en = [](std::int64_t v, std::uint32_t lado) {
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, lado));
    };
    const CajaPx r{en(x0, w), en(y0, h), en(x1, w), en(y1, h)};
    return r.vacia() ? CajaPx{} : r;
  }
  bool operator==(const CajaPx&) const = default;
};

}  // namespace morvex_core
