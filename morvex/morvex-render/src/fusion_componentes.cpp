// The component modes: hue, saturation, colour, luminosity. Their blend loops, each in its four copies.
#include "fusion_bucles.hpp"

namespace morvex_render::interno {

template struct Bucles<ModoFusion::HslTono, Bytes>;
template struct Bucles<ModoFusion::HslTono, Floats>;
template struct Bucles<ModoFusion::HslSaturacion, Bytes>;
template struct Bucles<ModoFusion::HslSaturacion, Floats>;
template struct Bucles<ModoFusion::HslColor, Bytes>;
template struct Bucles<ModoFusion::HslColor, Floats>;
template struct Bucles<ModoFusion::HslLuminosidad, Bytes>;
template struct Bucles<ModoFusion::HslLuminosidad, Floats>;

}  // namespace morvex_render::interno
