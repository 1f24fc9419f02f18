// The lightening modes: screen, lighten, add, colour dodge, lighter colour. Their blend loops, each in its four copies.
#include "fusion_bucles.hpp"

namespace morvex_render::interno {

template struct Bucles<ModoFusion::Pantalla, Bytes>;
template struct Bucles<ModoFusion::Pantalla, Floats>;
template struct Bucles<ModoFusion::Aclarar, Bytes>;
template struct Bucles<ModoFusion::Aclarar, Floats>;
template struct Bucles<ModoFusion::Aditivo, Bytes>;
template struct Bucles<ModoFusion::Aditivo, Floats>;
template struct Bucles<ModoFusion::SobreExpAclarado, Bytes>;
template struct Bucles<ModoFusion::SobreExpAclarado, Floats>;
template struct Bucles<ModoFusion::ColorMasClaro, Bytes>;
template struct Bucles<ModoFusion::ColorMasClaro, Floats>;

}  // namespace morvex_render::interno
