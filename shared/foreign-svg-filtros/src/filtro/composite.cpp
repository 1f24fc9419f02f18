// The arithmetic operator of feComposite, on premultiplied colour.
#include <algorithm>

#include "nucleos.hpp"

namespace foreign_svg_filtros::filtro::composite {

void arithmetic(float k1, float k2, float k3, float k4, RgbaView src1, RgbaView src2, RgbaViewMut dest) {
  const std::size_t n = std::min({src1.data.size(), src2.data.size(), dest.data.size()}) / 4;
  auto calc = [&](std::uint8_t a8, std::uint8_t b8, float max) {
    const float i1 = static_cast<float>(a8) / 255.0f, i2 = static_cast<float>(b8) / 255.0f;
    const float r = k1 * i1 * i2 + k2 * i1 + k3 * i2 + k4;
    return std::clamp(r, 0.0f, max);
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p1 = src1.data.data() + i * 4;
    const std::uint8_t* p2 = src2.data.data() + i * 4;
    const float a = calc(p1[3], p2[3], 1.0f);
    if (casi_cero(a)) continue;
    std::uint8_t* d = dest.data.data() + i * 4;
    d[0] = byte_truncado(calc(p1[0], p2[0], a));
    d[1] = byte_truncado(calc(p1[1], p2[1], a));
    d[2] = byte_truncado(calc(p1[2], p2[2], a));
    d[3] = byte_truncado(a);
  }
}

}  // namespace foreign_svg_filtros::filtro::composite
