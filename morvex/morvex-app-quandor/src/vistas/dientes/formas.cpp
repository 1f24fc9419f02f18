// The shapes tooth: the text and pen tools, the shapes to add, the active text layer's size
// and conversions, the active vector layer's paint, stroke style and booleans, and snapping
// and centring.
#include <charconv>
#include <string>
#include <variant>

#include "ops/pintura/pintura.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::ops_panel {

namespace {

namespace msg = model::msg;
using morvex_core::ClaseCapa;
using vandu_localize::t;
using vandu_localize::t_args;

// The shortest text that reads back as the same float: "24", "24.5".
std::string decimal_corto(float v) {
  // 32 bytes hold the shortest form of any float, so the conversion cannot run out of room.
  // to_chars writes no terminating zero, hence the string is built from the two pointers. It picks
  // the shorter of fixed and exponent notation, so 100000 reads "1e+05".
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

// The buttons that add a layer. They need no active layer: the labels take the active colour and
// the canvas size from the model, while the add messages carry no data, so whoever handles them
// must read the model again.
View agregar(const quandor_theme::Theme& tema, const model::Model& m) {
  const std::string c = ops::pintura::etiqueta_color_activo(m.color);
  const std::string w = std::to_string(m.lienzo.ancho), h = std::to_string(m.lienzo.alto);
  std::vector<View> b;
  b.reserve(8);
  b.push_back(boton(tema, Icon::bucket, t_args("morvex-fill-layer", {{"color", c}, {"w", w}, {"h", h}}), false, true,
                    msg::AgregarRelleno{}));
  b.push_back(boton(tema, Icon::square, t_args("morvex-vector-rect", {{"color", c}}), false, true,
                    msg::AgregarRectangulo{}));
  b.push_back(boton(tema, Icon::circle, t_args("morvex-vector-ellipse", {{"color", c}}), false, true,
                    msg::AgregarElipse{}));
  b.push_back(boton(tema, Icon::rounded_square, t("morvex-rounded-rect"), false, true, msg::AgregarRectRedondeado{}));
  b.push_back(boton(tema, Icon::star, t("morvex-star"), false, true, msg::AgregarEstrella{}));
  b.push_back(boton(tema, Icon::hexagon, t("morvex-hexagon"), false, true, msg::AgregarHexagono{}));
  b.push_back(boton(tema, Icon::line, t("morvex-line-stroke"), false, true, msg::AgregarLinea{}));
  using quandor_module_file_picker::PickerMsg;
  // The count in this label is the number of entries in archivos_picker, and the button is built
  // even when that is 0.
  b.push_back(boton(tema, Icon::image,
                    t_args("morvex-layer-from-file", {{"n", std::to_string(m.archivos_picker.size())}}), false,
                    true, msg::Picker{PickerMsg{PickerMsg::Noop{}}}));
  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(b)));
  return cuerpo_seccion(std::move(filas));
}

View texto(const quandor_theme::Theme& tema, const model::Model& m) {
  std::vector<View> filas;
  // There may be no active layer at all, so the pointer is tested before its kind is read. No
  // layer and a layer of another kind both end in the same note.
  const morvex_core::Capa* a = model::capa_activa(m);
  const auto* tx = a ? std::get_if<ClaseCapa::Texto>(&a->clase) : nullptr;
  if (!tx) {
    filas.push_back(nota(tema, t("morvex-pick-text-layer")));
    return cuerpo_seccion(std::move(filas));
  }
  // The messages carry a signed step, not a target size, so the buttons stay right whatever size
  // the label shows.
  std::vector<std::pair<std::string, model::Msg>> pasos;
  pasos.emplace_back("A−", msg::TextoTamano{-4.0f});
  pasos.emplace_back("A+", msg::TextoTamano{4.0f});
  filas.push_back(fila_pasos(tema, Icon::type,
                             t_args("morvex-text-size", {{"px", decimal_corto(tx->params.tamano)}}),
                             std::move(pasos), true));
  std::vector<View> b;
  b.push_back(boton(tema, Icon::pen, t("morvex-text-to-curves"), false, true, msg::TextoAVector{}));
  b.push_back(boton(tema, Icon::curve, t("morvex-text-on-path"), false, true, msg::TextoSobreForma{}));
  filas.push_back(fila_botones(std::move(b)));
  return cuerpo_seccion(std::move(filas));
}

// A layer without a stroke style reads as "plano", the same as one whose cap is explicitly Plano.
std::string nombre_cap(const std::optional<morvex_core::EstiloTrazo>& e) {
  switch (e ? e->cap : morvex_core::CapTrazo::Plano) {
    case morvex_core::CapTrazo::Redondo: return "redondo";
    case morvex_core::CapTrazo::Cuadrado: return "cuadrado";
    default: return "plano";
  }
}

// Works like `nombre_cap`: without a style the join counts as Inglete and reads "punta".
std::string nombre_union(const std::optional<morvex_core::EstiloTrazo>& e) {
  switch (e ? e->join : morvex_core::JoinTrazo::Inglete) {
    case morvex_core::JoinTrazo::Redondo: return "redondo";
    case morvex_core::JoinTrazo::Bisel: return "bisel";
    default: return "punta";
  }
}

// Rows appear in the order they are pushed: paint buttons, stroke width, stroke style, vector
// booleans, then raster booleans. Without an active vector layer the whole section is one note,
// raster booleans included.
View vectorial(const quandor_theme::Theme& tema, const model::Model& m) {
  std::vector<View> filas;
  const morvex_core::Capa* a = model::capa_activa(m);
  const auto* vc = a ? std::get_if<ClaseCapa::Vector>(&a->clase) : nullptr;
  if (!vc) {
    filas.push_back(nota(tema, t("morvex-pick-vector-layer")));
    return cuerpo_seccion(std::move(filas));
  }
  const morvex_core::ParamsVector& p = vc->params;
  // Each flag serves two buttons: it picks the label and state of the one that sets the paint, and
  // tells the one that removes it whether there is anything to remove. The gradient has no such
  // pair, so only its remove button looks at the model.
  const bool relleno = p.relleno.has_value(), trazo = p.trazo.has_value();
  std::vector<View> b;
  b.reserve(7);
  b.push_back(boton(tema, Icon::square, t(relleno ? "morvex-fill-set" : "morvex-fill-unset"), relleno, true,
                    msg::RellenoColor{}));
  b.push_back(boton(tema, Icon::x, t("morvex-remove-fill"), false, relleno, msg::SinRelleno{}));
  b.push_back(boton(tema, Icon::line, t(trazo ? "morvex-stroke-set" : "morvex-stroke-unset"), trazo, true,
                    msg::TrazoColor{}));
  b.push_back(boton(tema, Icon::x, t("morvex-remove-stroke"), false, trazo, msg::SinTrazo{}));
  b.push_back(boton(tema, Icon::gradient, std::string("Gradiente lineal"), false, true, msg::GradienteLineal{}));
  b.push_back(boton(tema, Icon::color_wheel, std::string("Gradiente radial"), false, true, msg::GradienteRadial{}));
  b.push_back(boton(tema, Icon::x, t("morvex-remove-gradient"), false, p.gradiente.has_value(), msg::SinGradiente{}));
  filas.push_back(fila_botones(std::move(b)));

  // As with the text size, these are signed steps, here of one unit. The row is built even when
  // the layer has no stroke, since the width is stored apart from the optional paint.
  std::vector<std::pair<std::string, model::Msg>> pasos;
  pasos.emplace_back("−", msg::AnchoTrazo{-1.0f});
  pasos.emplace_back("+", msg::AnchoTrazo{1.0f});
  filas.push_back(fila_pasos(tema, Icon::line, t_args("morvex-stroke-width", {{"px", decimal_corto(p.ancho_trazo)}}),
                             std::move(pasos), true));

  // Appends one full-width text row per call, so the order of the calls below is the order on
  // screen. It captures `filas` by reference and must not outlive this function.
  const auto fila = [&](std::string etiqueta, model::Msg mensaje) {
    filas.push_back(envolver_fila(boton_texto(tema, std::move(etiqueta), std::move(mensaje))));
  };
  // The style is tested before its dash list is read; no style and an empty list both count as a
  // solid line.
  const bool guiones = p.estilo && !p.estilo->guiones.empty();
  fila("remate: " + nombre_cap(p.estilo), msg::CicloExtremo{});
  fila(t_args("morvex-join", {{"cual", nombre_union(p.estilo)}}), msg::CicloUnion{});
  fila(t_args("morvex-dash", {{"cual", t(guiones ? "morvex-dashed" : "morvex-solid")}}), msg::CicloGuiones{});
  filas.push_back(nota(tema, t("morvex-bool-vector")));
  // Two messages cover four operations, and the flag chooses within each: CombinarVectores is
  // union on false and exclusion on true, ClipVectores is subtraction on false and intersection on
  // true. Swapping a flag would leave the label naming the wrong operation.
  fila("∪ unir", msg::CombinarVectores{false});
  fila("⊕ excluir", msg::CombinarVectores{true});
  fila("− restar", msg::ClipVectores{false});
  fila("∩ intersecar", msg::ClipVectores{true});
  filas.push_back(nota(tema, t("morvex-bool-raster")));
  // The suffix carries its own leading space, so the subtraction reads "− resta (vivo)" in live
  // mode and plain "− resta" otherwise. Only the raster booleans take it; the vector ones above do
  // not depend on this mode.
  const std::string sufijo = m.booleana_viva ? " (vivo)" : "";
  fila(t(m.booleana_viva ? "morvex-live" : "morvex-baked"), msg::AlternarBooleanoVivo{});
  fila(t_args("morvex-bool-union", {{"sufijo", sufijo}}), msg::BooleanoUnion{});
  fila(t_args("morvex-bool-inter", {{"sufijo", sufijo}}), msg::BooleanoInterseccion{});
  fila("− resta" + sufijo, msg::BooleanoResta{});
  return cuerpo_seccion(std::move(filas));
}

// The optional grid size doubles as the switch: having a value means snapping is on, which is what
// the first button's state shows.
View precision(const quandor_theme::Theme& tema, const model::Model& m) {
  // The catalogue's grid text takes no argument: the size is passed but never shown.
  const std::string rejilla =
      m.rejilla ? t_args("morvex-snap-grid", {{"g", decimal_corto(*m.rejilla)}}) : t("morvex-snap-grid");
  std::vector<View> b;
  b.reserve(4);
  b.push_back(boton(tema, Icon::grid, rejilla, m.rejilla.has_value(), true, msg::AlternarSnap{}));
  // The two flags are the horizontal and vertical axes: {true, true} centres on both, and the two
  // buttons after it on one each.
  b.push_back(boton(tema, Icon::contract, t("morvex-center-canvas"), false, true, msg::AlinearCentro{true, true}));
  b.push_back(boton(tema, Icon::mirror, "Centrar en horizontal", true, msg::AlinearCentro{true, false}));
  b.push_back(boton(tema, Icon::mirror_v, "Centrar en vertical", true, msg::AlinearCentro{false, true}));
  std::vector<View> filas;
  filas.push_back(fila_botones(std::move(b)));
  return cuerpo_seccion(std::move(filas));
}

}  // namespace

// Sections are chosen by position, so inserting a case renumbers those after it for every caller.
// Sections 2 and 3 depend on the active layer and fall back to a note, whereas 1 and 4 offer the
// same buttons whatever layer is active. An index past the last gives an empty body, not an error.
View secciones_formas(const quandor_theme::Theme& tema, const model::Model& m, std::size_t seccion) {
  switch (seccion) {
    case 0: {
      std::vector<View> filas;
      filas.push_back(herramientas_de(tema, m, model::Diente::Formas));
      return cuerpo_seccion(std::move(filas));
    }
    case 1: return agregar(tema, m);
    case 2: return texto(tema, m);
    case 3: return vectorial(tema, m);
    case 4: return precision(tema, m);
    default: return cuerpo_seccion({});
  }
}

}  // namespace morvex::view::ops_panel
