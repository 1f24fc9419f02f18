// The local-operation tooth: one derived layer over the active layer per button or step.
#include <string>

#include "vandu_localize/vandu_localize.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::ops_panel {

namespace {

namespace msg = model::msg;
using morvex_core::OpLocal;

// One button of the row: what it shows and the operation it sends with its parameters already
// fixed.
struct Operacion {
  Icon icono;
  // A bare pointer is enough because the labels stored here are literals. A translated label would
  // need an owning string, or the pointer would outlive its text.
  const char* etiqueta;
  OpLocal op;
};

// Pairs the two operations with their step labels, minus first. The arguments are taken by value
// so that each can be moved into its own message.
std::vector<std::pair<std::string, model::Msg>> menos_mas(OpLocal menos, OpLocal mas) {
  std::vector<std::pair<std::string, model::Msg>> pasos;
  pasos.emplace_back("−", msg::AgregarDerivada{std::move(menos)});
  pasos.emplace_back("+", msg::AgregarDerivada{std::move(mas)});
  return pasos;
}

// The button row comes from a table, and the three step rows below it from menos_mas. A step sends
// a fixed operation, not a change to a stored amount, so the model's current state does not alter
// what it carries.
View aplicar(const quandor_theme::Theme& tema, const model::Model& m) {
  const bool a = m.capa_activa.has_value();
  const Operacion ops[] = {
      {Icon::invert, "Invertir", OpLocal::Invertir{}},
      {Icon::color_wheel, "Tonalidad 90°", OpLocal::Tonalidad{90.0f}},
      {Icon::mirror, "Espejar en horizontal", OpLocal::EspejarH{}},
      {Icon::mirror_v, "Espejar en vertical", OpLocal::EspejarV{}},
      {Icon::blur, "Desenfocar (radio 4)", OpLocal::Blur{4.0f}},
      {Icon::levels, "Niveles 0.1–0.9 γ1.2", OpLocal::Niveles{0.1f, 0.9f, 1.2f}},
      {Icon::curve, "Curvas", OpLocal::curvas_identidad()},
  };
  std::vector<View> b;
  b.reserve(std::size(ops));
  // The table is const, so o.op is copied into the message and the entry stays intact.
  for (const Operacion& o : ops) b.push_back(boton(tema, o.icono, o.etiqueta, a, msg::AgregarDerivada{o.op}));
  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(b)));
  // The steps stay clickable without a layer; the handler drops them then.
  filas.push_back(fila_pasos(tema, Icon::brightness, "Brillo", menos_mas(OpLocal::Brillo{-0.15f}, OpLocal::Brillo{0.15f}), a));
  // These amounts lie evenly around 1, whereas the brightness steps lie evenly around 0.
  filas.push_back(
      fila_pasos(tema, Icon::contrast, "Contraste", menos_mas(OpLocal::Contraste{0.7f}, OpLocal::Contraste{1.3f}), a));
  filas.push_back(fila_pasos(tema, Icon::droplet, vandu_localize::t("morvex-saturation"),
                             menos_mas(OpLocal::Saturacion{0.0f}, OpLocal::Saturacion{1.5f}), a));
  if (!a) filas.push_back(nota(tema, vandu_localize::t("morvex-pick-layer-first")));
  return cuerpo_seccion(std::move(filas));
}

}  // namespace

// Section 0 is the only one with content.
View secciones_locales(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion) {
  return seccion == 0 ? aplicar(tema, m) : cuerpo_seccion({});
}

}  // namespace morvex::view::ops_panel
