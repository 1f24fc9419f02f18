#pragma once
// The message arms of the clone stamp and the healing brush: an Alt press fixes the source
// point, every other press starts a stroke that samples from that point at the stroke's own
// offset, drag steps paint segments, the release ends the stroke and keeps the source.
#include "model.hpp"
#include "msg/pintura.hpp"

namespace morvex::ops::pintura::mensajes_clon {

model::Model presionar(model::Model&& m, const model::msg::ClonPresionar& p);
model::Model arrastrar(model::Model&& m, const model::msg::ClonArrastrar& d);
model::Model soltar(model::Model&& m);

}  // namespace morvex::ops::pintura::mensajes_clon
