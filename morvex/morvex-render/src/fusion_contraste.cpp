// The contrast modes: overlay, hard, soft, vivid, linear and pin light, hard mix. Their blend loops, each in its four copies.
#include "fusion_bucles.hpp"

namespace morvex_render::interno {

template struct Bucles<ModoFusion::Superponer, Bytes>;
template struct Bucles<ModoFusion::Superponer, Floats>;
template struct Bucles<ModoFusion::LuzFuerte, Bytes>;
template struct Bucles<ModoFusion::LuzFuerte, Floats>;
template struct Bucles<ModoFusion::LuzSuave, Bytes>;
template struct Bucles<ModoFusion::LuzSuave, Floats>;
template struct Bucles<ModoFusion::LuzViva, Bytes>;
template struct Bucles<ModoFusion::LuzViva, Floats>;
template struct Bucles<ModoFusion::LuzLineal, Bytes>;
template struct Bucles<ModoFusion::LuzLineal, Floats>;
template struct Bucles<ModoFusion::LuzPunto, Bytes>;
template struct Bucles<ModoFusion::LuzPunto, Floats>;
template struct Bucles<ModoFusion::MezclaDura, Bytes>;
template struct Bucles<ModoFusion::MezclaDura, Floats>;

}  // namespace morvex_render::interno
