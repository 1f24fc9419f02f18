/*
 * Turns pointer and command messages into changes of the selection, or of the pixels under it. A
 * gesture lives in the model between messages: a press creates its state, drags add their travel
 * to a stored view point, and the release clears it. View points are mapped to image pixels with
 * the view size stored at the press. Marquee and pixel move share the same three messages, and the
 * press decides which one runs. Lasso points are collected first and become a selection only on
 * closing. History steps are closed only for pixel edits that report a change.
 */
#include "ops/seleccion/mensajes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "gesto.hpp"
#include "brazos.hpp"
#include "ops/pintura/mover_seleccion.hpp"
#include "ops/seleccion/seleccion.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "viewport.hpp"

namespace morvex::ops::seleccion::mensajes {

namespace {

using gesto::a_imagen;
using gesto::con_signo;

// Rounded already; saturated to the signed 32-bit range, NaN is 0.
std::int32_t redondeado(double v) {
  // `clamp` would let a NaN through, and converting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<std::int32_t>(
      std::clamp(v, double(std::numeric_limits<std::int32_t>::min()), double(std::numeric_limits<std::int32_t>::max())));
}

// Narrows by saturating, so a large difference stays at the limit instead of changing sign.
std::int32_t i32(std::int64_t v) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}
std::int32_t i32(std::uint32_t v) { return i32(std::int64_t{v}); }

// The right and bottom edges are outside: with x0 = 10 and x1 = 20, column 19 is in and 20 is not.
// The widening keeps a negative point negative when compared with the unsigned edges.
bool dentro(const model::CajaPx& r, const model::PuntoPx& p) {
  return std::int64_t{r.x0} <= p[0] && p[0] < std::int64_t{r.x1} && std::int64_t{r.y0} <= p[1] &&
         p[1] < std::int64_t{r.y1};
}

// The marquee's report, also given by a release with no gesture in progress.
void informar_marco(model::Model& m) {
  if (!m.seleccion) {
    brazos::decir(m, vandu_localize::t("morvex-sel-empty-redrag"));
    return;
  }
  const auto& r = *m.seleccion;
  brazos::decir(m, vandu_localize::t_args("morvex-sel-at", {{"w", std::to_string(r.x1 - r.x0)},
                                                           {"h", std::to_string(r.y1 - r.y0)},
                                                           {"x", std::to_string(r.x0)},
                                                           {"y", std::to_string(r.y0)}}));
}

// Size only, for a selection that was resized, where `informar_marco` also gives the position.
void informar_tamano(model::Model& m, const model::CajaPx& r) {
  brazos::decir(m, vandu_localize::t_args("morvex-sel", {{"w", std::to_string(r.x1 - r.x0)},
                                                        {"h", std::to_string(r.y1 - r.y0)}}));
}

// Moves the selected pixels and closes the step under (active layer, "mover_sel"), the key
// read before the move, so that a drag or a run of nudges undoes as one step.
bool mover_y_cerrar(model::Model& m, std::int32_t dx, std::int32_t dy) {
  const auto clave = brazos::claves::mover_sel(m);
  // A move that reports no change closes no step.
  if (!pintura::mover_pixeles_seleccion(m, dx, dy)) return false;
  brazos::cerrar(m, clave);
  return true;
}

}  // namespace

model::Model marco_presionar(model::Model&& m, const model::msg::MarcoPresionar& p) {
  if (!m.compuesto) return std::move(m);
  const auto q = a_imagen(m, p.x, p.y, p.w, p.h);
  if (!q) return std::move(m);
  const auto px = con_signo(*q);
  // The test uses the selection's rectangle, so a press inside it but off an irregular mask still
  // starts a move.
  if (m.seleccion && dentro(*m.seleccion, px)) {
    // Start and current point are both the press, and nothing has been applied yet.
    m.mover_seleccion = model::MoverSeleccion{{p.x, p.y}, {p.x, p.y}, {p.w, p.h}, {0, 0}};
    return std::move(m);
  }
  // The anchor is kept in image pixels, while the moving end is followed in view coordinates.
  m.arrastre_marco = model::ArrastreMarco{px, {p.x, p.y}, {p.w, p.h}};
  quitar_seleccion(m);
  return std::move(m);
}

model::Model marco_arrastrar(model::Model&& m, const model::msg::MarcoArrastrar& d) {
  // A marquee in progress takes the drag before a pixel move does.
  if (m.arrastre_marco) {
    auto& a = *m.arrastre_marco;
    a.punto[0] += d.dx;
    a.punto[1] += d.dy;
    // The marquee's result is a plain rectangle, so a mask and overlay of another shape must not
    // outlive it.
    m.mascara_seleccion.reset();
    m.overlay_seleccion.reset();
    // Recomputed from the anchor and the current point at each report, so the rectangle can shrink
    // or flip as well as grow.
    m.seleccion = viewport::rect_imagen_desde_drag(a, m.lienzo.ancho, m.lienzo.alto, m.zoom, m.pan.first, m.pan.second);
    return std::move(m);
  }
  if (!m.mover_seleccion) return std::move(m);
  auto& mv = *m.mover_seleccion;
  mv.punto[0] += d.dx;
  mv.punto[1] += d.dy;
  const auto t = viewport::transform_lienzo(m.lienzo.ancho, m.lienzo.alto, mv.vista[0], mv.vista[1], m.zoom,
                                            m.pan.first, m.pan.second);
  // Written as a negated test so that a NaN scale is refused along with zero and negative ones.
  // The point has already advanced, so this travel counts in the next report.
  if (!t || !(t->s > 0)) return std::move(m);
  // The target is the total travel since the press, rounded once, so rounding errors do not add
  // up. At scale 2, three drags of one view pixel give totals 0.5, 1 and 1.5, rounded to 1, 1 and
  // 2; rounding each drag by itself would give 3.
  const model::PuntoPx quiero{
      redondeado(std::round((double(mv.punto[0]) - mv.inicio[0]) / t->s)),
      redondeado(std::round((double(mv.punto[1]) - mv.inicio[1]) / t->s)),
  };
  if (quiero == mv.aplicado) return std::move(m);
  // Only the part not yet applied is moved; the subtraction is done in 64 bits because two
  // saturated values can differ by more than 32 bits hold.
  const std::int32_t dx = i32(std::int64_t{quiero[0]} - mv.aplicado[0]);
  const std::int32_t dy = i32(std::int64_t{quiero[1]} - mv.aplicado[1]);
  // `aplicado` advances only when the move happened, so after a refusal the next drag asks for the
  // whole remaining distance. The gesture is looked up again because the move had the whole model
  // to change.
  if (mover_y_cerrar(m, dx, dy) && m.mover_seleccion) m.mover_seleccion->aplicado = quiero;
  return std::move(m);
}

model::Model marco_soltar(model::Model&& m) {
  // Nothing to close here: each applied drag already closed its step under the shared key.
  if (m.mover_seleccion) {
    m.mover_seleccion.reset();
    if (m.seleccion)
      brazos::decir(m, "movida a (" + std::to_string(m.seleccion->x0) + "," + std::to_string(m.seleccion->y0) + ")");
    return std::move(m);
  }
  m.arrastre_marco.reset();
  informar_marco(m);
  return std::move(m);
}

model::Model mover_seleccion(model::Model&& m, const model::msg::MoverSeleccion& d) {
  mover_y_cerrar(m, d.dx, d.dy);
  return std::move(m);
}

model::Model deseleccionar(model::Model&& m) {
  quitar_seleccion(m);
  // Without this, a later drag report would build a new rectangle from the old anchor.
  m.arrastre_marco.reset();
  brazos::decir(m, vandu_localize::t("morvex-sel-cleared"));
  return std::move(m);
}

model::Model seleccionar_todo(model::Model&& m) {
  const std::uint32_t w = m.lienzo.ancho, h = m.lienzo.alto;
  // An empty canvas keeps the current selection and gestures.
  if (w == 0 || h == 0) return std::move(m);
  quitar_seleccion(m);
  m.seleccion = model::CajaPx{0, 0, w, h};
  // Both gestures end, or the next drag would replace the full rectangle or move its pixels.
  m.arrastre_marco.reset();
  m.mover_seleccion.reset();
  brazos::decir(m, vandu_localize::t_args("morvex-sel-all", {{"w", std::to_string(w)}, {"h", std::to_string(h)}}));
  return std::move(m);
}

model::Model expandir(model::Model&& m, const model::msg::ExpandirSeleccion& e) {
  // The mask gets the first try; the rectangle below is adjusted only when that answers false.
  if (expandir_seleccion_mascara(m, e.pixeles)) return std::move(m);
  if (!m.seleccion) {
    brazos::decir(m, vandu_localize::t("morvex-no-sel-to-adjust"));
    return std::move(m);
  }
  const auto r = *m.seleccion;
  // Worked out from a copy of the rectangle before the old selection is removed. An empty result
  // means nothing is left, and the document is then without a selection.
  const auto nuevo = pintura::expandir_rect(i32(r.x0), i32(r.y0), i32(r.x1), i32(r.y1), e.pixeles, i32(m.lienzo.ancho),
                                            i32(m.lienzo.alto));
  quitar_seleccion(m);
  m.seleccion = nuevo;
  if (nuevo)
    informar_tamano(m, *nuevo);
  else
    brazos::decir(m, vandu_localize::t("morvex-sel-collapsed"));
  return std::move(m);
}

model::Model invertir(model::Model&& m) {
  invertir_seleccion(m);
  return std::move(m);
}

model::Model desvanecer(model::Model&& m, const model::msg::DesvanecerSeleccion& d) {
  desvanecer_seleccion(m, d.radio);
  return std::move(m);
}

model::Model limpiar(model::Model&& m) {
  // Closed without a key, unlike the pixel moves, which share one.
  if (limpiar_seleccion_en_capa(m)) brazos::cerrar(m);
  return std::move(m);
}

model::Model rellenar(model::Model&& m) {
  if (rellenar_seleccion_en_capa(m)) brazos::cerrar(m);
  return std::move(m);
}

model::Model varita_clic(model::Model&& m, const model::msg::VaritaClic& p) {
  const auto q = a_imagen(m, p.x, p.y, p.w, p.h);
  // A click that cannot be mapped to the image gets a text and keeps the selection.
  if (!q) {
    brazos::decir(m, vandu_localize::t("morvex-wand-outside"));
    return std::move(m);
  }
  // Left of or above the canvas counts as column or row 0.
  const auto px = gesto::sin_signo(*q);
  seleccionar_por_color(m, px[0], px[1]);
  return std::move(m);
}

model::Model alternar_varita_contigua(model::Model&& m) {
  // Changes only the setting; the present selection is not recomputed.
  m.varita_contigua = !m.varita_contigua;
  brazos::decir(m, m.varita_contigua ? std::string("varita: contigua") : vandu_localize::t("morvex-wand-global-msg"));
  return std::move(m);
}

model::Model lazo_presionar(model::Model&& m, const model::msg::LazoPresionar& p) {
  model::Lazo lazo{{}, {p.x, p.y}, {p.w, p.h}};
  // A press that cannot be mapped still starts the lasso, with no points; the first drag that maps
  // supplies one.
  if (const auto q = a_imagen(m, p.x, p.y, p.w, p.h)) lazo.puntos.push_back(con_signo(*q));
  m.lazo = std::move(lazo);
  return std::move(m);
}

model::Model lazo_arrastrar(model::Model&& m, const model::msg::LazoArrastrar& d) {
  if (!m.lazo) return std::move(m);
  auto& l = *m.lazo;
  // The view point advances even when it cannot be mapped, so the outline resumes at the right
  // place once the pointer is back.
  l.punto[0] += d.dx;
  l.punto[1] += d.dy;
  const auto q = a_imagen(m, l.punto[0], l.punto[1], l.vista[0], l.vista[1]);
  if (!q) return std::move(m);
  const auto px = con_signo(*q);
  // When zoomed in, several reports can land on the same pixel, and consecutive repeats are
  // dropped. The empty test must come first, since `back()` needs an element.
  if (l.puntos.empty() || l.puntos.back() != px) l.puntos.push_back(px);
  return std::move(m);
}

model::Model lazo_soltar(model::Model&& m) {
  if (!m.lazo) return std::move(m);
  // The points are taken out and the gesture ended before selecting, so the lasso is over whatever
  // the selection's outcome.
  const auto puntos = std::move(m.lazo->puntos);
  m.lazo.reset();
  seleccionar_lazo(m, puntos);
  return std::move(m);
}

model::Model lazo_poligonal_vertice(model::Model&& m, const model::msg::LazoPoligonalVertice& p) {
  const auto q = a_imagen(m, p.x, p.y, p.w, p.h);
  if (!q) return std::move(m);
  const auto px = con_signo(*q);
  // The list leaves the model here, so the path that keeps the lasso open has to put it back.
  auto vertices = m.lazo_poligonal ? std::move(*m.lazo_poligonal) : std::vector<model::PuntoPx>{};
  m.lazo_poligonal.reset();
  // A click within 2 pixels of the first vertex on both axes closes the polygon and is not added
  // itself. With the first at (100, 50), a click at (102, 49) closes and one at (103, 50) adds a
  // vertex. Below three vertices a near click is an ordinary one; the size test also guards
  // `vertices[0]`.
  if (vertices.size() >= 3 && std::llabs(std::int64_t{px[0]} - vertices[0][0]) <= 2 &&
      std::llabs(std::int64_t{px[1]} - vertices[0][1]) <= 2) {
    seleccionar_lazo(m, vertices);
    return std::move(m);
  }
  // A second click on the last vertex's pixel adds nothing, though the count is still reported.
  if (vertices.empty() || vertices.back() != px) vertices.push_back(px);
  const auto n = vertices.size();
  m.lazo_poligonal = std::move(vertices);
  brazos::decir(m, vandu_localize::t_args("morvex-lasso", {{"n", std::to_string(n)}}));
  return std::move(m);
}

model::Model lazo_poligonal_cerrar(model::Model&& m) {
  if (!m.lazo_poligonal) return std::move(m);
  const auto vertices = std::move(*m.lazo_poligonal);
  // Cleared before the count is checked, so closing with fewer than three vertices discards them
  // and leaves the existing selection alone.
  m.lazo_poligonal.reset();
  if (vertices.size() < 3) {
    brazos::decir(m, vandu_localize::t("morvex-lasso-few-vertices"));
    return std::move(m);
  }
  seleccionar_lazo(m, vertices);
  return std::move(m);
}

model::Model lazo_poligonal_cancelar(model::Model&& m) {
  // With no polygon open, cancelling is silent.
  if (!m.lazo_poligonal) return std::move(m);
  m.lazo_poligonal.reset();
  brazos::decir(m, "lazo poligonal cancelado");
  return std::move(m);
}

}  // namespace morvex::ops::seleccion::mensajes
