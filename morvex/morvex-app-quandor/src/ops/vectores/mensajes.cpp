/*
 * Turns editor messages about vector shapes, the pen and text layers into changes of the model. A
 * handler receives the model by rvalue reference, runs an operation on it, usually calls
 * `brazos::cerrar` and sets a status text, and then moves the model out as its result. Style
 * messages share `estilo` and `trazo_estilo`, and new shapes share `forma`. Pen drags and text
 * typing span several messages: their state stays in the model between calls, and `cerrar` waits
 * for the release or the end of the edit.
 */
#include "ops/vectores/mensajes.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "gesto.hpp"
#include "brazos.hpp"
#include "morvex_core/formas.hpp"
#include "ops/vectores/vectores.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "viewport.hpp"

namespace morvex::ops::vectores::mensajes {

namespace {

using morvex_core::Color;

// Shared by the fill, stroke and gradient messages; `cerrar` follows without a test of what the
// edit did. Passing the model on with `std::move` only hands over a reference, so it is actually
// moved once, at this return.
model::Model estilo(model::Model&& m, const EdicionVector& e) {
  editar_vector_seleccionado(m, e);
  brazos::cerrar(m);
  return std::move(m);
}

model::Model trazo_estilo(model::Model&& m, const EdicionTrazo& e) {
  editar_estilo_trazo(m, e);
  brazos::cerrar(m);
  return std::move(m);
}

// Adds the layer, then calls `cerrar`, and sets the status last. Callers build the shape
// beforehand because its measures and colour are read from the model.
model::Model forma(model::Model&& m, morvex_core::ParamsVector p, std::string nombre, std::string estado) {
  agregar_capa_vector(m, std::move(p), std::move(nombre));
  brazos::cerrar(m);
  brazos::informar(m, std::move(estado));
  return std::move(m);
}

float ancho(const model::Model& m) { return float(m.lienzo.ancho); }
float alto(const model::Model& m) { return float(m.lienzo.alto); }
// Sizes that must not depend on the canvas being wide or tall are taken from the shorter side.
float lado_menor(const model::Model& m) { return std::min(ancho(m), alto(m)); }
Color color_o(const model::Model& m, Color defecto) { return m.color.value_or(defecto); }

}  // namespace

model::Model pluma_presionar(model::Model&& m, const model::msg::PlumaPresionar& e) {
  // A press that the pen operation turns down leaves out both `cerrar` and the text.
  if (pluma_press(m, e.x, e.y, e.w, e.h)) {
    brazos::cerrar(m);
    brazos::informar(m, vandu_localize::t("morvex-pen-vertex"));
  }
  return std::move(m);
}

model::Model pluma_arrastrar(model::Model&& m, const model::msg::PlumaArrastrar& e) {
  // The qualifier is needed: the bare name would find this handler before the operation of the
  // outer namespace. Nothing is closed here, so a drag of many moves ends in the single `cerrar`
  // of `pluma_soltar`.
  vectores::pluma_arrastrar(m, e.dx, e.dy);
  return std::move(m);
}

// Lets go of a held node or, failing that, a held handle. A release with neither held changes
// nothing and does not call `cerrar`.
model::Model pluma_soltar(model::Model&& m) {
  if (m.pluma_nodo) {
    m.pluma_nodo.reset();
    brazos::cerrar(m);
  } else if (m.pluma_asa) {
    m.pluma_asa.reset();
    brazos::cerrar(m);
  }
  return std::move(m);
}

model::Model pluma_cerrar(model::Model&& m) {
  vectores::pluma_cerrar(m);
  brazos::cerrar(m);
  brazos::informar(m, "pluma · path cerrado");
  return std::move(m);
}

// Switches between no grid and one of 16 px; a grid of any other size is also switched off, not
// replaced. No `cerrar` here, as the document itself is untouched.
model::Model alternar_snap(model::Model&& m) {
  if (m.rejilla) {
    m.rejilla.reset();
    brazos::decir(m, "snap libre");
  } else {
    m.rejilla = 16.0f;
    brazos::decir(m, "snap a grilla 16 px");
  }
  return std::move(m);
}

model::Model relleno_color(model::Model&& m) {
  const Color c = color_o(m, kRellenoPorDefecto);
  return estilo(std::move(m), edicion::relleno(c));
}
model::Model sin_relleno(model::Model&& m) { return estilo(std::move(m), edicion::sin_relleno()); }
// Strokes fall back to the ink default, while fills and gradients fall back to the fill default.
model::Model trazo_color(model::Model&& m) {
  const Color c = color_o(m, kTintaPorDefecto);
  return estilo(std::move(m), edicion::trazo(c));
}
model::Model sin_trazo(model::Model&& m) { return estilo(std::move(m), edicion::sin_trazo()); }
model::Model ancho_trazo(model::Model&& m, const model::msg::AnchoTrazo& e) {
  return estilo(std::move(m), edicion::ancho_trazo(e.delta));
}
model::Model gradiente_lineal(model::Model&& m) {
  const Color c = color_o(m, kRellenoPorDefecto);
  return estilo(std::move(m), edicion::gradiente_lineal(c));
}
model::Model gradiente_radial(model::Model&& m) {
  const Color c = color_o(m, kRellenoPorDefecto);
  return estilo(std::move(m), edicion::gradiente_radial(c));
}
model::Model sin_gradiente(model::Model&& m) { return estilo(std::move(m), edicion::sin_gradiente()); }
model::Model ciclo_extremo(model::Model&& m) { return trazo_estilo(std::move(m), edicion::ciclo_extremo()); }
model::Model ciclo_union(model::Model&& m) { return trazo_estilo(std::move(m), edicion::ciclo_union()); }
model::Model ciclo_guiones(model::Model&& m) { return trazo_estilo(std::move(m), edicion::ciclo_guiones()); }

model::Model combinar(model::Model&& m, const model::msg::CombinarVectores& e) {
  // `cerrar` is called only when the operation reports success; the flag becomes the operation's
  // mode, 1 for exclusion and 0 otherwise.
  if (combinar_vectores_seleccion(m, e.exclusion ? 1 : 0)) brazos::cerrar(m);
  return std::move(m);
}

model::Model clip(model::Model&& m, const model::msg::ClipVectores& e) {
  // Same pattern as `combinar`, with 1 standing for intersection.
  if (clip_vectores_seleccion(m, e.interseccion ? 1 : 0)) brazos::cerrar(m);
  return std::move(m);
}

// The rectangle takes half of each side and is centred: on 800 × 600 it starts at (200, 150) and
// measures 400 × 300.
model::Model agregar_rectangulo(model::Model&& m) {
  const float W = ancho(m), H = alto(m);
  auto p = morvex_core::rectangulo(0.25f * W, 0.25f * H, 0.5f * W, 0.5f * H, color_o(m, {60, 120, 220, 255}));
  return forma(std::move(m), std::move(p), vandu_localize::t("morvex-rect"), vandu_localize::t("morvex-vector-rect"));
}

model::Model agregar_elipse(model::Model&& m) {
  const float W = ancho(m), H = alto(m);
  auto p = morvex_core::elipse(0.5f * W, 0.5f * H, 0.3f * W, 0.3f * H, color_o(m, {220, 90, 60, 255}));
  return forma(std::move(m), std::move(p), "elipse", "vector · elipse agregada");
}

model::Model agregar_rect_redondeado(model::Model&& m) {
  const float W = ancho(m), H = alto(m);
  // The corner value comes from the shorter side, so 800 × 600 and 600 × 800 both give 0.08 × 600
  // = 48.
  auto p = morvex_core::rect_redondeado(0.25f * W, 0.25f * H, 0.5f * W, 0.5f * H, 0.08f * lado_menor(m),
                                        color_o(m, {90, 180, 130, 255}));
  return forma(std::move(m), std::move(p), "rect redondeado", "vector · rect redondeado");
}

model::Model agregar_estrella(model::Model&& m) {
  // The inner measure is a fraction of the outer one, so the star keeps its proportions on any
  // canvas: a shorter side of 600 gives 210 and 88.2.
  const float exterior = 0.35f * lado_menor(m);
  auto p = morvex_core::estrella(0.5f * ancho(m), 0.5f * alto(m), exterior, 0.42f * exterior, 5,
                                 color_o(m, {230, 200, 60, 255}));
  return forma(std::move(m), std::move(p), "estrella", "vector · estrella");
}

model::Model agregar_hexagono(model::Model&& m) {
  auto p = morvex_core::poligono_regular(0.5f * ancho(m), 0.5f * alto(m), 0.35f * lado_menor(m), 6,
                                         color_o(m, {120, 150, 230, 255}));
  return forma(std::move(m), std::move(p), vandu_localize::t("morvex-hexagon-msg"),
               vandu_localize::t("morvex-vector-hexagon"));
}

model::Model agregar_linea(model::Model&& m) {
  const float W = ancho(m), H = alto(m);
  // The width is 1% of the shorter side but at least 2: a side of 600 gives 6, while 150 would
  // give 1.5 and is raised to 2.
  auto p = morvex_core::linea(0.2f * W, 0.2f * H, 0.8f * W, 0.8f * H, color_o(m, kTintaPorDefecto),
                              std::max(0.01f * lado_menor(m), 2.0f));
  return forma(std::move(m), std::move(p), vandu_localize::t("morvex-line"), vandu_localize::t("morvex-vector-line"));
}

model::Model texto_clic(model::Model&& m, const model::msg::TextoClic& e) {
  const auto p = gesto::a_imagen(m, e.x, e.y, e.w, e.h);
  // A click that maps to no image point only sets a message; no layer is made and an edit already
  // open stays open.
  if (!p) {
    brazos::decir(m, vandu_localize::t("morvex-text-outside"));
    return std::move(m);
  }
  const auto px = gesto::sin_signo(*p);
  const model::Id id = agregar_capa_texto(m, px[0], px[1]);
  quandor_widget_text_input::TextInputState campo;
  campo.set_text("Texto");
  // The field is stored with its layer's id, so later keys reach this layer even if another one
  // becomes active.
  m.edicion_texto = model::CampoCapa{id, std::move(campo)};
  brazos::cerrar(m);
  brazos::informar(m, vandu_localize::t("morvex-text-typing"));
  return std::move(m);
}

// The key changes the field first, then the field's whole text replaces the layer's. There is no
// `cerrar` per key; `texto_listo` calls it when typing ends.
model::Model texto_tecla(model::Model&& m, const model::msg::TextoTecla& e) {
  if (!m.edicion_texto) return std::move(m);
  auto& [id, campo] = *m.edicion_texto;
  campo.apply_key(e.tecla);
  const model::Id capa = id;
  editar_params_texto(m, capa, edicion::texto(campo.text()));
  return std::move(m);
}

model::Model texto_tamano(model::Model&& m, const model::msg::TextoTamano& e) {
  std::optional<model::Id> objetivo;
  // The layer being typed in comes first; otherwise the active layer is used, but only if it is a
  // text layer. With neither, the message does nothing.
  if (m.edicion_texto) {
    objetivo = m.edicion_texto->first;
  } else if (const auto* c = model::capa_activa(m); c && std::holds_alternative<morvex_core::ClaseCapa::Texto>(c->clase)) {
    objetivo = c->id;
  }
  if (!objetivo) return std::move(m);
  editar_params_texto(m, *objetivo, edicion::tamano(e.delta));
  // The key is built from the layer's id, so size steps on the same layer pass the same key.
  brazos::cerrar(m, brazos::claves::texto_tamano(*objetivo));
  return std::move(m);
}

model::Model texto_listo(model::Model&& m) {
  // Without an open edit there is nothing to finish, so a repeated message neither calls `cerrar`
  // nor changes the status.
  if (!m.edicion_texto) return std::move(m);
  m.edicion_texto.reset();
  brazos::cerrar(m);
  brazos::informar(m, vandu_localize::t("morvex-text-done"));
  return std::move(m);
}

}  // namespace morvex::ops::vectores::mensajes
