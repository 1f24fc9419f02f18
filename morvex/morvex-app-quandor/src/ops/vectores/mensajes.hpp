#pragma once
// The message handler's arms for the pen, the vector style controls, combining and clipping,
// the shape presets and text layers: each runs its operation, closes the history step as the
// message requires and writes the status line.
#include "model.hpp"
#include "msg/vectores.hpp"

namespace morvex::ops::vectores::mensajes {

model::Model pluma_presionar(model::Model&& m, const model::msg::PlumaPresionar& e);
model::Model pluma_arrastrar(model::Model&& m, const model::msg::PlumaArrastrar& e);
model::Model pluma_soltar(model::Model&& m);
model::Model pluma_cerrar(model::Model&& m);
model::Model alternar_snap(model::Model&& m);

// The style edits of the active vector layer; the step is closed (an empty one is not kept).
model::Model relleno_color(model::Model&& m);
model::Model sin_relleno(model::Model&& m);
model::Model trazo_color(model::Model&& m);
model::Model sin_trazo(model::Model&& m);
model::Model ancho_trazo(model::Model&& m, const model::msg::AnchoTrazo& e);
model::Model gradiente_lineal(model::Model&& m);
model::Model gradiente_radial(model::Model&& m);
model::Model sin_gradiente(model::Model&& m);
model::Model ciclo_extremo(model::Model&& m);
model::Model ciclo_union(model::Model&& m);
model::Model ciclo_guiones(model::Model&& m);

model::Model combinar(model::Model&& m, const model::msg::CombinarVectores& e);
model::Model clip(model::Model&& m, const model::msg::ClipVectores& e);

// Shapes sized from the canvas, in `color` or the shape's own default.
model::Model agregar_rectangulo(model::Model&& m);
model::Model agregar_elipse(model::Model&& m);
model::Model agregar_rect_redondeado(model::Model&& m);
model::Model agregar_estrella(model::Model&& m);
model::Model agregar_hexagono(model::Model&& m);
model::Model agregar_linea(model::Model&& m);

// A click opens a text field on a new text layer; keys edit it without closing the step (one
// edit, one undo step); the size steps coalesce per layer; done closes.
model::Model texto_clic(model::Model&& m, const model::msg::TextoClic& e);
model::Model texto_tecla(model::Model&& m, const model::msg::TextoTecla& e);
model::Model texto_tamano(model::Model&& m, const model::msg::TextoTamano& e);
model::Model texto_listo(model::Model&& m);

}  // namespace morvex::ops::vectores::mensajes
