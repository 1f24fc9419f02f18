#pragma once
// Vector and text layers of the active document: creating them, re-rasterising them after an
// edit, the paint, stroke and text edits, the pen tool, clipping and combining with the vector
// layer below, and path boxes. Every change is recorded in the open history step; the caller
// closes the step.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "model.hpp"

namespace morvex::ops::vectores {

using EdicionVector = std::function<void(morvex_core::ParamsVector&)>;
using EdicionTrazo = std::function<void(std::optional<morvex_core::EstiloTrazo>&)>;
using EdicionTexto = std::function<void(morvex_core::ParamsTexto&)>;

inline constexpr morvex_core::Color kRellenoPorDefecto{60, 120, 220, 255};
inline constexpr morvex_core::Color kTintaPorDefecto{20, 20, 20, 255};

// Rasterised for the canvas and inserted above the active layer in its group; it becomes the
// active layer. Answers its id.
model::Id agregar_capa_vector(model::Model& m, morvex_core::ParamsVector params, std::string nombre);
// "texto" with "Texto" at 48 px in `color` (else near black) at the point, clamped into the canvas.
model::Id agregar_capa_texto(model::Model& m, std::uint32_t x, std::uint32_t y);

// Stores and records the layer's pixels anew from its parameters and recomposes; the layers
// derived from it go stale. Layers of another class, or none, are left alone.
void rerasterizar_vector(model::Model& m, const model::Id& capa);
void rerasterizar_texto(model::Model& m, const model::Id& capa);

// The edit applied to the active vector layer (or to the given layer), recorded as a class
// change and its new pixels. Missing layers and layers of another class are left alone.
void editar_vector_seleccionado(model::Model& m, const EdicionVector& edicion);
void editar_estilo_trazo(model::Model& m, const EdicionTrazo& edicion);
void editar_params_vector(model::Model& m, const model::Id& capa, const EdicionVector& edicion);
void editar_params_texto(model::Model& m, const model::Id& capa, const EdicionTexto& edicion);

// The edits the style and text messages apply.
namespace edicion {
EdicionVector relleno(morvex_core::Color color);
EdicionVector sin_relleno();
EdicionVector trazo(morvex_core::Color color);  // a width below 1 becomes 2
EdicionVector sin_trazo();
EdicionVector ancho_trazo(float delta);  // kept within 0..200
// Across the path's box, from `color` to the same colour transparent.
EdicionVector gradiente_lineal(morvex_core::Color color);
EdicionVector gradiente_radial(morvex_core::Color color);
EdicionVector sin_gradiente();
EdicionTrazo ciclo_extremo();
EdicionTrazo ciclo_union();
EdicionTrazo ciclo_guiones();  // solid ↔ dash 12, gap 7
EdicionTexto texto(std::string contenido);
EdicionTexto tamano(float delta);  // kept within 4..512
}  // namespace edicion

// The corner/smooth toggle of the node ending command `indice`: a curve becomes a line, a line
// after a drawn point a curve with its controls at a third and two thirds along it.
void alternar_esquina(morvex_core::ParamsVector& p, std::size_t indice);

// Image pixels per view pixel for a view of w × h showing the canvas at `zoom`; ≤ 0 or NaN
// when the view or the canvas is empty.
double escala_vista(const model::Model& m, float w, float h);
// The view-local point in image pixels, snapped to `rejilla` when set.
std::array<float, 2> punto_imagen(const model::Model& m, float x, float y, float w, float h);

// The pen: a press adds, splits, removes, toggles or grabs (true when the path changed); a drag
// moves what the press grabbed; closing ends the path.
bool pluma_press(model::Model& m, float x, float y, float w, float h);
void pluma_arrastrar(model::Model& m, float dx, float dy);
void pluma_cerrar(model::Model& m);

// With the nearest vector layer below the active one, which is deleted: clip 0 subtracts it,
// 1 intersects; combine 0 unites (non-zero), 1 excludes (even-odd). False, with the reason in
// `estado`, when there is nothing to do.
bool clip_vectores_seleccion(model::Model& m, std::uint8_t operacion);
bool combinar_vectores_seleccion(model::Model& m, std::uint8_t operacion);

// The box of the anchors (x0, y0, x1, y1), at least 1 × 1; (0, 0, 1, 1) without anchors.
std::array<float, 4> bbox_path(const morvex_core::ParamsVector& p);

}  // namespace morvex::ops::vectores
