#pragma once
// The arms for how the canvas is viewed and which tool and tooth are active, ticks and toast
// expiry. None records history or recomposes.
#include "model.hpp"
#include "msg/vista.hpp"

namespace morvex::ops::vista::mensajes {

inline constexpr float kZoomMin = 0.05f;
inline constexpr float kZoomMax = 32.0f;

model::Model zoom_cursor(model::Model&& m, const model::msg::ZoomCursor& z);
model::Model desplazar(model::Model&& m, const model::msg::Desplazar& d);
model::Model resetear(model::Model&& m);
model::Model elegir_herramienta(model::Model&& m, model::Herramienta h);
model::Model elegir_diente(model::Model&& m, model::Diente d);
model::Model alternar_seccion(model::Model&& m, const model::msg::AlternarSeccion& s);
model::Model animar(model::Model&& m);
model::Model toast_expira(model::Model&& m, std::uint64_t id);

}  // namespace morvex::ops::vista::mensajes
