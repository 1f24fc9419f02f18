#pragma once
// The message arms of the selection tools (marquee and the pixel move it starts inside the
// selection, freehand and polygonal lasso, magic wand) and of the selection commands.
#include "model.hpp"
#include "msg/seleccion.hpp"

namespace morvex::ops::seleccion::mensajes {

model::Model marco_presionar(model::Model&& m, const model::msg::MarcoPresionar& p);
model::Model marco_arrastrar(model::Model&& m, const model::msg::MarcoArrastrar& d);
model::Model marco_soltar(model::Model&& m);
model::Model mover_seleccion(model::Model&& m, const model::msg::MoverSeleccion& d);

model::Model deseleccionar(model::Model&& m);
model::Model seleccionar_todo(model::Model&& m);
model::Model expandir(model::Model&& m, const model::msg::ExpandirSeleccion& e);
model::Model invertir(model::Model&& m);
model::Model desvanecer(model::Model&& m, const model::msg::DesvanecerSeleccion& d);
model::Model limpiar(model::Model&& m);
model::Model rellenar(model::Model&& m);

model::Model varita_clic(model::Model&& m, const model::msg::VaritaClic& p);
model::Model alternar_varita_contigua(model::Model&& m);

model::Model lazo_presionar(model::Model&& m, const model::msg::LazoPresionar& p);
model::Model lazo_arrastrar(model::Model&& m, const model::msg::LazoArrastrar& d);
model::Model lazo_soltar(model::Model&& m);
model::Model lazo_poligonal_vertice(model::Model&& m, const model::msg::LazoPoligonalVertice& p);
model::Model lazo_poligonal_cerrar(model::Model&& m);
model::Model lazo_poligonal_cancelar(model::Model&& m);

}  // namespace morvex::ops::seleccion::mensajes
