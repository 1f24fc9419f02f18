#pragma once
// The drag ghost: a small box with the payload's label, and a count badge for two or more
// items, 14 pixels below and to the right of the pointer.
#include "quandor_compositor/view.hpp"
#include "quandor_layout/layout.hpp"

namespace quandor_ui::fantasma {

float ancho_contenido(const quandor_compositor::CargaArrastre& carga);
quandor_layout::Rect caja(float x, float y, float contenido, float vw, float vh);
quandor_compositor::View vista(const quandor_compositor::CargaArrastre& carga, quandor_layout::Rect caja);

// Mounts, lays out (viewport vw × vh) and paints the ghost for the pointer at (x, y) on top of
// what `scene` holds; nothing of it outlives the call.
void pintar(platform::scene::Scene& scene, quandor_text::Typesetter& ts, const quandor_compositor::CargaArrastre& carga,
            float x, float y, float vw, float vh);

}  // namespace quandor_ui::fantasma
