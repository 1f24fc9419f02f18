// The comparing modes: difference, exclusion, subtract, divide. Their blend loops, each in its four copies.
#include "fusion_bucles.hpp"

namespace morvex_render::interno {

template struct Bucles<ModoFusion::Diferencia, Bytes>;
template struct Bucles<ModoFusion::Diferencia, Floats>;
template struct Bucles<ModoFusion::Exclusion, Bytes>;
template struct Bucles<ModoFusion::Exclusion, Floats>;
template struct Bucles<ModoFusion::Resta, Bytes>;
template struct Bucles<ModoFusion::Resta, Floats>;
template struct Bucles<ModoFusion::Division, Bytes>;
template struct Bucles<ModoFusion::Division, Floats>;

}  // namespace morvex_render::interno
