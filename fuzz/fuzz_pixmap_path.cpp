// links: platform_pixmap platform_geometry
// dict: svg_path
// Paths from SVG path data, filled and stroked with parameters from the first bytes: any
// coordinates, widths and dash lists must draw without crashing, hanging or running away.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/pixmap.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::pixmap;
  namespace geo = platform::geometry;
  if (size < 12) return 0;
  auto f32 = [&](std::size_t at) {
    float v;
    std::memcpy(&v, data + at, 4);
    return v;
  };
  Stroke s;
  s.width = f32(0);
  s.miter_limit = f32(4);
  s.cap = LineCap(data[8] % 3);
  s.join = LineJoin(data[9] % 3);
  const int dashes = data[10] % 5;
  const FillRule rule = data[11] & 1 ? FillRule::EvenOdd : FillRule::NonZero;
  std::size_t at = 12;
  for (int i = 0; i < dashes && at + 4 <= size; ++i, at += 4) s.dash.push_back(f32(at));
  const std::string_view text(reinterpret_cast<const char*>(data + at), size - at);
  const geo::BezPath path = geo::parse_svg_path(text).path;

  Pixmap p = Pixmap::try_create(48, 40).value();
  const LinearGradient g{{0, 0}, {48, 40}, {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 0.5f}}}, geo::Affine::rotate(0.3)};
  p.fill_path(path, g, rule);
  p.stroke_path(path, Color{0, 1, 0, 0.7f}, s);
  // The result must stay premultiplied.
  const auto d = p.data();
  for (std::size_t i = 0; i < d.size(); i += 4)
    if (d[i] > d[i + 3] || d[i + 1] > d[i + 3] || d[i + 2] > d[i + 3]) __builtin_trap();
  return 0;
}
