/*
 * Turns pointer presses, drags and releases into clone or heal marks on the active layer, with the
 * tool read afresh at each step. A press resolves the pointer to an image pixel and then either
 * fixes the source or opens a stroke with its offset and paints the first dab. Drags need both
 * stroke and offset in the model and extend the mark from the last resolved pixel. The release
 * drops both and frees the buffers used for editing.
 */
#include "ops/pintura/clon_mensajes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "gesto.hpp"
#include "brazos.hpp"
#include "ops/pintura/clon.hpp"
#include "ops/pintura/incremental.hpp"
#include "platform/numeric.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "viewport.hpp"

namespace morvex::ops::pintura::mensajes_clon {

namespace {

using gesto::pixel;

// Subtracts in 64 bits because two 32-bit coordinates can lie further apart than 32 bits hold; a
// double carries that difference exactly.
std::int32_t resta(std::int32_t a, std::int32_t b) {
  return platform::numeric::saturar<std::int32_t>(static_cast<double>(std::int64_t{a} - b));
}

bool sanando(const model::Model& m) { return m.herramienta == model::Herramienta::Sanar; }

}  // namespace

model::Model presionar(model::Model&& m, const model::msg::ClonPresionar& p) {
  const auto px = pixel(m, p.x, p.y, p.w, p.h);
  if (!px) return std::move(m);
  if (m.alt_pulsado) {
    m.origen_clon = *px;
    // Without an offset arrastrar returns at once, so the drags that follow an Alt press paint
    // nothing.
    m.desplazamiento_clon.reset();
    brazos::decir(m, "clon · origen fijado");
    return std::move(m);
  }
  if (!m.origen_clon) {
    brazos::decir(m, vandu_localize::t("morvex-clone-alt"));
    return std::move(m);
  }
  // Recomputed at every press, so every stroke starts sampling at the fixed source.
  const model::PuntoPx off{resta((*m.origen_clon)[0], (*px)[0]), resta((*m.origen_clon)[1], (*px)[1])};
  // Source minus press: a source at (100, 50) and a press at (130, 60) give (-30, -10), which the
  // stroke's drags reuse unchanged.
  m.desplazamiento_clon = off;
  m.trazo = model::Trazo{{p.x, p.y}, {p.w, p.h}, *px};
  const bool cambio = sanando(m) ? sanar_punto_en_capa(m, (*px)[0], (*px)[1], off[0], off[1], m.radio_pincel, m.dureza_pincel)
                                 : clonar_punto_en_capa(m, (*px)[0], (*px)[1], off[0], off[1], m.radio_pincel, m.dureza_pincel);
  if (cambio) brazos::cerrar(m, brazos::claves::clon(m));
  return std::move(m);
}

model::Model arrastrar(model::Model&& m, const model::msg::ClonArrastrar& d) {
  if (!m.trazo || !m.desplazamiento_clon) return std::move(m);
  auto& t = *m.trazo;
  // The point moves before the pixel test, so a step that resolves to no pixel still counts;
  // `ultimo` stays behind, and the next step that resolves draws from there.
  t.punto[0] += d.dx;
  t.punto[1] += d.dy;
  const auto px = pixel(m, t.punto[0], t.punto[1], t.vista[0], t.vista[1]);
  if (!px) return std::move(m);
  const auto desde = t.ultimo;
  const auto off = *m.desplazamiento_clon;
  const bool cambio =
      sanando(m) ? sanar_segmento_en_capa(m, desde[0], desde[1], (*px)[0], (*px)[1], off[0], off[1], m.radio_pincel, m.dureza_pincel)
                 : clonar_segmento_en_capa(m, desde[0], desde[1], (*px)[0], (*px)[1], off[0], off[1], m.radio_pincel, m.dureza_pincel);
  if (cambio) brazos::cerrar(m, brazos::claves::clon(m));
  if (m.trazo) m.trazo->ultimo = *px;
  return std::move(m);
}

// The remembered key is kept: the next clone stroke on the same layer joins this undo step.
model::Model soltar(model::Model&& m) {
  // Thumbnails are synced only if a stroke was open, while the buffers are let go either way.
  if (m.trazo) terminar_trazo(m);
  m.trazo.reset();
  soltar_enteras(m);
  m.desplazamiento_clon.reset();
  return std::move(m);
}

}  // namespace morvex::ops::pintura::mensajes_clon
