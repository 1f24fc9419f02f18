// The darkening modes: multiply, darken, colour and linear burn, darker colour. Their blend loops, each in its four copies.
#include "fusion_bucles.hpp"

namespace morvex_render::interno {

template struct Bucles<ModoFusion::Multiplicar, Bytes>;
template struct Bucles<ModoFusion::Multiplicar, Floats>;
template struct Bucles<ModoFusion::Oscurecer, Bytes>;
template struct Bucles<ModoFusion::Oscurecer, Floats>;
template struct Bucles<ModoFusion::SubExpQuemado, Bytes>;
template struct Bucles<ModoFusion::SubExpQuemado, Floats>;
template struct Bucles<ModoFusion::SubLinealQuemado, Bytes>;
template struct Bucles<ModoFusion::SubLinealQuemado, Floats>;
template struct Bucles<ModoFusion::ColorMasOscuro, Bytes>;
template struct Bucles<ModoFusion::ColorMasOscuro, Floats>;

}  // namespace morvex_render::interno
