#pragma once
// The message handler's arms for the layers panel: the row and active-layer bar commands, the
// rename field and the three arms that insert a derived, adjustment or AI layer on top.
#include "model.hpp"
#include "msg/capas.hpp"

namespace morvex::ops::capas::mensajes {

model::Model seleccionar(model::Model&& m, const model::msg::SeleccionarCapa& e);
// These close their step even when the layer is gone; with nothing sent no step is added.
model::Model alternar_visible(model::Model&& m, const model::msg::AlternarVisible& e);
// Adds the amount to the opacity the layer has now (the slider reports each step's travel);
// runs on one layer undo as one step.
model::Model cambiar_opacidad(model::Model&& m, const model::msg::CambiarOpacidad& e);
model::Model mezcla_siguiente(model::Model&& m, const model::msg::MezclaSiguiente& e);
model::Model mezcla_anterior(model::Model&& m, const model::msg::MezclaAnterior& e);
model::Model subir(model::Model&& m, const model::msg::SubirCapa& e);
model::Model bajar(model::Model&& m, const model::msg::BajarCapa& e);
// The copy becomes active.
model::Model duplicar(model::Model&& m, const model::msg::DuplicarCapa& e);
// When the active layer went, the top layer (or none) becomes active.
model::Model borrar(model::Model&& m, const model::msg::BorrarCapa& e);
model::Model agrupar(model::Model&& m, const model::msg::AgruparCapa& e);
model::Model alternar_clipping(model::Model&& m, const model::msg::AlternarClipping& e);
// Folding is panel state: no history.
model::Model plegar(model::Model&& m, const model::msg::PlegarGrupo& e);

model::Model empezar_renombrar(model::Model&& m, const model::msg::EmpezarRenombrar& e);
model::Model renombrar_tecla(model::Model&& m, const model::msg::RenombrarTecla& e);
// Only for the row being renamed.
model::Model renombrar_entrada(model::Model&& m, const model::msg::RenombrarEntrada& e);
// Stores the text as typed when, trimmed, it is not empty and differs from the name.
model::Model confirmar_renombrar(model::Model&& m);
model::Model cancelar_renombrar(model::Model&& m);

// Derived from the active layer (none: dropped), adjustment in the active layer's group, AI
// derived from the active layer; each goes on top and becomes active.
model::Model agregar_derivada(model::Model&& m, const model::msg::AgregarDerivada& e);
model::Model agregar_ajuste(model::Model&& m, const model::msg::AgregarAjuste& e);
model::Model agregar_derivada_ia(model::Model&& m, const model::msg::AgregarDerivadaIa& e);

}  // namespace morvex::ops::capas::mensajes
