/*
 * Applies the messages of the brush, eraser, bucket, gradient and eyedropper, and of their
 * settings and modifier keys, to a model that is moved in and handed back. The brush paints during
 * the gesture: the press opens a stroke, drags extend it and the release settles thumbnails and
 * buffers. The gradient only remembers its two ends while dragged and paints once at the release,
 * and the bucket acts on a single press. A history step is closed only when the painting operation
 * reports a change.
 */
#include "ops/pintura/mensajes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "gesto.hpp"
#include "brazos.hpp"
#include "ops/pintura/incremental.hpp"
#include "ops/pintura/pintura.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "viewport.hpp"

namespace morvex::ops::pintura::mensajes {

namespace {

using gesto::a_imagen;
using gesto::con_signo;

// Brush and eraser share the same press and drag code; this flag is passed down to the painting
// calls to tell them apart.
bool borrador(const model::Model& m) { return m.herramienta == model::Herramienta::Borrador; }

}  // namespace

// Picks from the composite, not from the active layer, and does nothing while there is no
// composite. The colour found stays in the model as the one later strokes and fills use.
model::Model cuentagotas(model::Model&& m, const model::msg::Cuentagotas& p) {
  if (!m.compuesto) return std::move(m);
  const auto& img = *m.compuesto;
  auto c = viewport::recoger_color_en(img.pixels(), img.width(), img.height(), p.x, p.y, p.w, p.h, m.zoom,
                                      m.pan.first, m.pan.second);
  if (!c) {
    brazos::decir(m, vandu_localize::t("morvex-color-outside"));
    return std::move(m);
  }
  m.color = *c;
  // Six digits and the terminator take seven bytes. Alpha is reported apart: {255, 128, 0, 64}
  // gives FF8000 and 64.
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", (*c)[0], (*c)[1], (*c)[2]);
  brazos::decir(m, vandu_localize::t_args("morvex-color", {{"hex", hex}, {"alpha", std::to_string((*c)[3])}}));
  return std::move(m);
}

// With Shift held and an earlier point known, the press draws a line from that point instead of a
// single dab. The point can come from a previous stroke, since the release clears `trazo` but not
// `ultimo_punto`.
model::Model pincel_presionar(model::Model&& m, const model::msg::PincelPresionar& p) {
  const auto q = a_imagen(m, p.x, p.y, p.w, p.h);
  if (!q) return std::move(m);
  const auto px = con_signo(*q);
  m.trazo = model::Trazo{{p.x, p.y}, {p.w, p.h}, px};
  const bool cambio = m.mayus_pulsada && m.ultimo_punto
                          ? pincel_segmento_en_capa(m, (*m.ultimo_punto)[0], (*m.ultimo_punto)[1], px[0], px[1],
                                                    m.radio_pincel, borrador(m), m.dureza_pincel, m.simetria)
                          : pincel_punto_en_capa(m, px[0], px[1], m.radio_pincel, borrador(m), m.dureza_pincel,
                                                 m.simetria);
  if (cambio) brazos::cerrar(m, brazos::claves::pincel(m));
  // Kept even when nothing changed, so a later Shift press starts from where the pointer last was
  // on the image.
  m.ultimo_punto = px;
  return std::move(m);
}

model::Model pincel_arrastrar(model::Model&& m, const model::msg::PincelArrastrar& d) {
  if (!m.trazo) return std::move(m);
  auto& t = *m.trazo;
  // Deltas add up in view coordinates and the sum is converted anew at each step, so rounding to
  // pixels does not build up: a press at (100, 80) with drags (3, 0) and (2, 1) converts (105,
  // 81).
  t.punto[0] += d.dx;
  t.punto[1] += d.dy;
  const auto q = a_imagen(m, t.punto[0], t.punto[1], t.vista[0], t.vista[1]);
  if (!q) return std::move(m);
  const auto px = con_signo(*q);
  // Starting from the last resolved pixel joins the segments without gaps, however far the pointer
  // jumps between two messages.
  const auto desde = t.ultimo;
  if (pincel_segmento_en_capa(m, desde[0], desde[1], px[0], px[1], m.radio_pincel, borrador(m), m.dureza_pincel,
                              m.simetria))
    brazos::cerrar(m, brazos::claves::pincel(m));
  if (m.trazo) m.trazo->ultimo = px;
  m.ultimo_punto = px;
  return std::move(m);
}

// Forgetting the key keeps the next brush stroke out of this one's undo step, where soltar for the
// clone tool keeps its key so that strokes join.
model::Model pincel_soltar(model::Model&& m) {
  if (m.trazo) terminar_trazo(m);
  m.trazo.reset();
  soltar_enteras(m);
  brazos::olvidar_clave(m);
  return std::move(m);
}

model::Model balde(model::Model&& m, const model::msg::Balde& p) {
  const auto q = a_imagen(m, p.x, p.y, p.w, p.h);
  if (!q) {
    brazos::decir(m, vandu_localize::t("morvex-bucket-outside"));
    return std::move(m);
  }
  const auto px = gesto::sin_signo(*q);
  if (rellenar_flood_en_capa(m, px[0], px[1])) brazos::cerrar(m);
  return std::move(m);
}

// The start is stored as an image point, while the moving end stays in view coordinates, with the
// view's size, until degrade_soltar converts it.
model::Model degrade_presionar(model::Model&& m, const model::msg::DegradePresionar& p) {
  const auto q = a_imagen(m, p.x, p.y, p.w, p.h);
  if (!q) return std::move(m);
  m.degradado = model::Degradado{{float((*q)[0]), float((*q)[1])}, {p.x, p.y}, {p.w, p.h}};
  return std::move(m);
}

model::Model degrade_arrastrar(model::Model&& m, const model::msg::DegradeArrastrar& d) {
  if (!m.degradado) return std::move(m);
  m.degradado->punto[0] += d.dx;
  m.degradado->punto[1] += d.dy;
  return std::move(m);
}

model::Model degrade_soltar(model::Model&& m) {
  if (!m.degradado) return std::move(m);
  const auto g = *m.degradado;
  // Cleared before the end is converted, so a release that resolves to no image point cancels the
  // gradient instead of leaving it pending.
  m.degradado.reset();
  const auto q = a_imagen(m, g.punto[0], g.punto[1], g.vista[0], g.vista[1]);
  if (!q) return std::move(m);
  if (rellenar_gradiente_en_capa(m, g.inicio[0], g.inicio[1], float((*q)[0]), float((*q)[1]))) brazos::cerrar(m);
  return std::move(m);
}

model::Model radio_pincel(model::Model&& m, const model::msg::RadioPincel& r) {
  // The sum is made in 64 bits so that a large delta cannot overflow before the clamp. The message
  // shows the diameter: radius 0 reads 1 px and radius 64 reads 129 px.
  m.radio_pincel = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{m.radio_pincel} + r.delta, 0, 64));
  brazos::decir(m, "radio pincel " + std::to_string(2 * m.radio_pincel + 1) + " px");
  return std::move(m);
}

model::Model dureza_pincel(model::Model&& m, const model::msg::DurezaPincel& d) {
  const float suma = m.dureza_pincel + d.delta;
  // A NaN would pass through std::clamp and stay in the model, so the old hardness is kept
  // instead. Otherwise 0.9 with a delta of 0.25 ends at 1.0, shown as 100%.
  m.dureza_pincel = std::isnan(suma) ? m.dureza_pincel : std::clamp(suma, 0.0f, 1.0f);
  brazos::decir(m, "dureza pincel " + std::to_string(std::lround(m.dureza_pincel * 100.0f)) + "%");
  return std::move(m);
}

const char* glifo_simetria(std::uint8_t simetria) {
  static constexpr const char* kGlifos[] = {"✕", "↔", "↕", "✛"};
  return kGlifos[simetria % 4];
}

model::Model ciclo_simetria(model::Model&& m) {
  // Runs 0, 1, 2, 3 and back to 0, the modes ejes_simetria turns into mirror copies.
  m.simetria = static_cast<std::uint8_t>((m.simetria + 1) % 4);
  brazos::decir(m, vandu_localize::t_args("morvex-symmetry", {{"cual", glifo_simetria(m.simetria)}}));
  return std::move(m);
}

model::Model alt_pulsado(model::Model&& m, const model::msg::AltPulsado& a) {
  m.alt_pulsado = a.pulsado;
  return std::move(m);
}

// Only the key's state is stored; pincel_presionar reads it at the next press, so a change during
// a drag does not alter the stroke.
model::Model mayus_pulsada(model::Model&& m, const model::msg::MayusPulsada& s) {
  m.mayus_pulsada = s.pulsada;
  return std::move(m);
}

}  // namespace morvex::ops::pintura::mensajes
