// links: platform_geometry
// dict: svg_path
// SVG path data is outside input: parsing must never crash or hang, what it writes back must
// read back to the same path, and flattening must stay bounded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/geometry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform::geometry;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const SvgPathParse r = parse_svg_path(text);
  const BezPath& p = r.path;
  if (p.is_finite()) {
    auto back = BezPath::from_svg(p.to_svg());
    if (!back || !(*back == p)) std::abort();
  }
  (void)p.bounding_box();
  (void)p.control_box();
  const BezPath f = p.flatten(0.25);
  if (f.size() > p.size() * 4097) std::abort();
  return 0;
}
