#pragma once
// The message arms of the painting tools and their settings: how a gesture's view-local
// points become image pixels, what the model keeps between press, drag and release, which
// painting operation runs and how the history step is closed.
#include "model.hpp"
#include "msg/pintura.hpp"

namespace morvex::ops::pintura::mensajes {

model::Model cuentagotas(model::Model&& m, const model::msg::Cuentagotas& p);
model::Model pincel_presionar(model::Model&& m, const model::msg::PincelPresionar& p);
model::Model pincel_arrastrar(model::Model&& m, const model::msg::PincelArrastrar& d);
model::Model pincel_soltar(model::Model&& m);
model::Model balde(model::Model&& m, const model::msg::Balde& p);
model::Model degrade_presionar(model::Model&& m, const model::msg::DegradePresionar& p);
model::Model degrade_arrastrar(model::Model&& m, const model::msg::DegradeArrastrar& d);
model::Model degrade_soltar(model::Model&& m);
model::Model radio_pincel(model::Model&& m, const model::msg::RadioPincel& r);
model::Model dureza_pincel(model::Model&& m, const model::msg::DurezaPincel& d);
model::Model ciclo_simetria(model::Model&& m);
// The symmetry mode's symbol: "✕" none, "↔", "↕", "✛" both (a mode past 3 counts modulo 4).
const char* glifo_simetria(std::uint8_t simetria);
model::Model alt_pulsado(model::Model&& m, const model::msg::AltPulsado& a);
model::Model mayus_pulsada(model::Model&& m, const model::msg::MayusPulsada& s);

}  // namespace morvex::ops::pintura::mensajes
