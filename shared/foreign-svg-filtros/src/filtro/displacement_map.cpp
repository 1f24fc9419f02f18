// feDisplacementMap: each pixel takes the source pixel that two channels of the map point
// at, without interpolation.
#include <algorithm>
#include <cmath>

#include "nucleos.hpp"
#include "platform/numeric.hpp"

namespace foreign_svg_filtros::filtro::displacement_map {

void apply(const fl::DisplacementMap& fe, float sx, float sy, RgbaView src, RgbaView map, RgbaViewMut dest) {
  // Equal sizes are the frame's promise; the smaller one bounds the loop all the same.
  const std::uint32_t w = std::min(map.width, dest.width), h = std::min(map.height, dest.height);
  const int cx = static_cast<int>(fe.x_channel), cy = static_cast<int>(fe.y_channel);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* m = map.data.data() + (std::size_t{y} * map.width + x) * 4;
      const float dx = (static_cast<float>(m[cx]) / 255.0f - 0.5f) * sx * fe.scale + static_cast<float>(x);
      const float dy = (static_cast<float>(m[cy]) / 255.0f - 0.5f) * sy * fe.scale + static_cast<float>(y);
      const std::int32_t ox = platform::numeric::saturar<std::int32_t>(std::round(dx));
      const std::int32_t oy = platform::numeric::saturar<std::int32_t>(std::round(dy));
      if (ox < 0 || oy < 0 || static_cast<std::uint32_t>(ox) >= src.width || static_cast<std::uint32_t>(oy) >= src.height)
        continue;
      const std::uint8_t* s = src.data.data() + (std::size_t(oy) * src.width + std::size_t(ox)) * 4;
      std::uint8_t* d = dest.data.data() + (std::size_t{y} * dest.width + x) * 4;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = s[3];
    }
  }
}

}  // namespace foreign_svg_filtros::filtro::displacement_map
