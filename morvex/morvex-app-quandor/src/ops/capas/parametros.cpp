/*
 * Turns curve-editor gestures and slider steps into a new value for a layer's parameter and sends
 * it through the history. Each edit finds the current operation or origin, changes a copy of it
 * and hands the copy to `enviar_op` or `enviar_origen`, which pick the command for the kind of
 * layer. Curve edits recompose here, while slider edits leave that to their caller. A press stores
 * the grabbed point's index and the editor's size in `curva_punto`, and drags depend on that until
 * it is cleared.
 */
#include "ops/capas/parametros.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "compose.hpp"
#include "historial.hpp"

namespace morvex::ops::capas {

namespace {

using morvex_core::Capa;
using morvex_core::Carga;
using morvex_core::ClaseCapa;
using morvex_core::OpLocal;
using morvex_core::OrigenCapa;
using morvex_core::PuntoCurva;
using morvex_core::TransformacionPixel;
using Caso = model::ParametroSlider::Caso;
using model::CampoFiltro;

// The result points into the layer held by the canvas, so callers copy the points before sending a
// command that may replace them. Null covers a missing layer as well as one whose operation is not
// a curve.
const std::vector<PuntoCurva>* curva_de(const model::Model& m, const model::Id& id) {
  const Capa* c = m.lienzo.capa(id);
  const OpLocal* op = c ? op_local(*c) : nullptr;
  const auto* k = op ? std::get_if<OpLocal::Curvas>(op) : nullptr;
  return k ? &k->puntos : nullptr;
}

// A derived layer's new origin, stale, then the layers computed from it.
bool enviar_origen(model::Model& m, const model::Id& id, OrigenCapa::Derivada origen) {
  // The pixels on hand were computed with the previous origin, so the new one goes out marked
  // stale. Dependent layers are marked only after the history accepts it; a refusal leaves them as
  // they were.
  origen.frescura = morvex_core::Frescura::Stale;
  if (!historial::cambiar_origen(m, id, OrigenCapa{std::move(origen)})) return false;
  historial::propagar_stale(m, id);
  return true;
}

// Sends the layer's new local adjustment, the way its kind of layer takes it.
bool enviar_op(model::Model& m, const model::Id& id, OpLocal op) {
  const Capa* c = m.lienzo.capa(id);
  if (!c) return false;
  // An adjustment layer takes the operation directly, with no origin to mark stale.
  if (std::holds_alternative<ClaseCapa::Ajuste>(c->clase)) return historial::mandar(m, Carga::Ajustar{id, std::move(op)});
  const auto* d = std::get_if<OrigenCapa::Derivada>(&c->origen);
  if (!d) return false;
  // Copying the whole derivation keeps its other fields; only the transformation is replaced.
  auto nuevo = *d;
  nuevo.transformacion = TransformacionPixel::Local{std::move(op)};
  return enviar_origen(m, id, std::move(nuevo));
}

// Recomposes even when the history refuses the curve; the result reports only whether it was
// accepted.
bool enviar_curva(model::Model& m, const model::Id& id, std::vector<PuntoCurva> puntos) {
  const bool ok = enviar_op(m, id, OpLocal::Curvas{std::move(puntos)});
  compose::actualizar(m, compose::cambio::Todo{});
  return ok;
}

// NaN passes through so that callers can test for it after limiting; infinities end at a bound.
float limitar(float v, float lo, float hi) { return std::isnan(v) ? v : std::clamp(v, lo, hi); }

// The slider's new value, or none when the sum is not a number or changes nothing.
std::optional<float> sumado(float actual, float cantidad, std::pair<float, float> r) {
  // With brightness at 0.9, adding 0.3 gives 1.0; adding 0.1 again gives 1.0 once more, which
  // equals the current value, so no command is sent.
  const float v = limitar(actual + cantidad, r.first, r.second);
  if (std::isnan(v) || v == actual) return std::nullopt;
  return v;
}

// Serves the operations that keep their single number in `valor`; null when `op` holds another
// alternative.
template <class T>
float* valor_de(OpLocal& op) {
  auto* k = std::get_if<T>(&op);
  return k ? &k->valor : nullptr;
}

// The local parameter's value inside the operation, or null when the operation is not the one
// the parameter edits.
float* valor_local(OpLocal& op, Caso caso) {
  switch (caso) {
    case Caso::Brillo: return valor_de<OpLocal::Brillo>(op);
    case Caso::Contraste: return valor_de<OpLocal::Contraste>(op);
    case Caso::Saturacion: return valor_de<OpLocal::Saturacion>(op);
    case Caso::Tonalidad: return valor_de<OpLocal::Tonalidad>(op);
    case Caso::Blur: return valor_de<OpLocal::Blur>(op);
    case Caso::Opacidad: return valor_de<OpLocal::Opacidad>(op);
    case Caso::NivelesMin:
    case Caso::NivelesMax:
    case Caso::NivelesGamma: {
      auto* k = std::get_if<OpLocal::Niveles>(&op);
      if (!k) return nullptr;
      return caso == Caso::NivelesMin ? &k->min : caso == Caso::NivelesMax ? &k->max : &k->gamma;
    }
    case Caso::Filtro: return nullptr;
  }
  return nullptr;
}

bool ajustar_local(model::Model& m, const Capa& c, model::ParametroSlider p, float cantidad) {
  const OpLocal* actual = op_local(c);
  if (!actual) return false;
  OpLocal op = *actual;
  // `v` points into the local copy `op`, so writing through it leaves the canvas untouched until
  // the command is sent.
  float* v = valor_local(op, p.caso);
  if (!v) return false;
  const auto nuevo = sumado(*v, cantidad, rango(p));
  if (!nuevo) return false;
  *v = *nuevo;
  const model::Id id = c.id;  // `c` lives in the canvas that the command changes
  return enviar_op(m, id, std::move(op));
}

bool ajustar_filtro(model::Model& m, const Capa& c, model::ParametroSlider p, float cantidad) {
  const auto* d = std::get_if<OrigenCapa::Derivada>(&c.origen);
  const auto* f = d ? std::get_if<TransformacionPixel::Filtro>(&d->transformacion) : nullptr;
  // The index comes with the message, so it is checked against the filter the layer holds now
  // before it is used below.
  if (!f || p.primitiva >= f->filtro.primitivas.size()) return false;
  auto origen = *d;
  // Taken from the copy `origen`, not from `*d`, so the write below does not reach the layer.
  auto& prim = std::get<TransformacionPixel::Filtro>(origen.transformacion).filtro.primitivas[p.primitiva];
  float* v = model::campo_en(prim, p.campo);
  if (!v) return false;
  const auto nuevo = sumado(*v, cantidad, rango(p));
  if (!nuevo) return false;
  *v = *nuevo;
  const model::Id id = c.id;
  return enviar_origen(m, id, std::move(origen));
}

}  // namespace

// The pointer refers to storage inside `c` and lasts only as long as that layer keeps its present
// operation.
const OpLocal* op_local(const Capa& c) noexcept {
  if (const auto* aj = std::get_if<ClaseCapa::Ajuste>(&c.clase)) return &aj->op;
  if (const auto* d = std::get_if<OrigenCapa::Derivada>(&c.origen))
    if (const auto* l = std::get_if<TransformacionPixel::Local>(&d->transformacion)) return &l->op;
  return nullptr;
}

std::pair<float, float> rango(model::ParametroSlider p) noexcept {
  switch (p.caso) {
    case Caso::Brillo: return {-1.0f, 1.0f};
    case Caso::Contraste:
    case Caso::Saturacion: return {0.0f, 3.0f};
    case Caso::Tonalidad: return {-180.0f, 180.0f};
    case Caso::Blur: return {0.0f, 20.0f};
    case Caso::Opacidad:
    case Caso::NivelesMin:
    case Caso::NivelesMax: return {0.0f, 1.0f};
    case Caso::NivelesGamma: return {0.1f, 4.0f};
    // Filter parameters take their range from the field, in the second switch; the other cases
    // have already returned.
    case Caso::Filtro: break;
  }
  switch (p.campo) {
    case CampoFiltro::BlurX:
    case CampoFiltro::BlurY:
    case CampoFiltro::ShadowSx:
    case CampoFiltro::ShadowSy: return {0.0f, 40.0f};
    case CampoFiltro::OffsetX:
    case CampoFiltro::OffsetY:
    case CampoFiltro::ShadowDx:
    case CampoFiltro::ShadowDy: return {-100.0f, 100.0f};
    case CampoFiltro::MorphX:
    case CampoFiltro::MorphY: return {0.0f, 20.0f};
    case CampoFiltro::Displace: return {-200.0f, 200.0f};
    case CampoFiltro::NoiseX:
    case CampoFiltro::NoiseY: return {0.0f, 0.5f};
    case CampoFiltro::LightSurface: return {0.0f, 50.0f};
    case CampoFiltro::LightK: return {0.0f, 5.0f};
    case CampoFiltro::LightExp: return {1.0f, 128.0f};
    case CampoFiltro::Saturate: return {0.0f, 3.0f};
    case CampoFiltro::Hue: return {-180.0f, 180.0f};
  }
  return {0.0f, 0.0f};
}

bool curva_press(model::Model& m, const model::Id& capa, float x, float y, float w, float h) {
  // Written as a negated comparison so that a NaN size is refused too; it also keeps the divisions
  // below away from zero.
  if (!(w > 0.0f) || !(h > 0.0f)) return false;
  const auto* curva = curva_de(m, capa);
  if (!curva) return false;
  // In a 200 × 100 editor, a press at (50, 25) becomes (0.25, 0.75) on the curve.
  const PuntoCurva p{limitar(x / w, 0.0f, 1.0f), limitar(1.0f - y / h, 0.0f, 1.0f)};
  if (std::isnan(p.x) || std::isnan(p.y)) return false;
  auto puntos = *curva;
  std::optional<std::size_t> agarre;
  // Starting at the radius makes one strict comparison do both jobs: reject points too far away
  // and keep the first of equally near ones.
  float mejor = kRadioAgarre;
  for (std::size_t i = 0; i < puntos.size(); ++i) {
    const float d = std::hypot(puntos[i].x - p.x, puntos[i].y - p.y);
    if (d < mejor) mejor = d, agarre = i;
  }
  if (!agarre) {
    // Inserts before the first point with a larger x: on the curve (0, 0), (1, 1), a press at x =
    // 0.5 gets index 1. A point with the same x as an existing one goes after it.
    const auto pos = std::find_if(puntos.begin(), puntos.end(), [&](const PuntoCurva& q) { return q.x > p.x; });
    // The index is worked out before the insertion, which invalidates `pos`.
    agarre = static_cast<std::size_t>(pos - puntos.begin());
    puntos.insert(pos, p);
  }
  if (!enviar_curva(m, capa, std::move(puntos))) return false;
  // Stored only once the curve is accepted. The editor's size is kept because drags arrive in view
  // units without it.
  m.curva_punto = model::CurvaPunto{*agarre, w, h};
  return true;
}

bool curva_arrastrar(model::Model& m, const model::Id& capa, float dx, float dy) {
  if (!m.curva_punto) return false;
  const auto* curva = curva_de(m, capa);
  const auto [i, w, h] = *m.curva_punto;
  // The curve may have changed since the press, for instance through a reset to two points, so the
  // stored index is checked again.
  if (!curva || i >= curva->size()) return false;
  auto puntos = *curva;
  auto& p = puntos[i];
  if (i == 0) {
    p.x = 0.0f;
  } else if (i + 1 == puntos.size()) {
    p.x = 1.0f;
  } else {
    // With neighbours at 0.2 and 0.6 the point may move within 0.201 to 0.599, which keeps the
    // points in x order and the stored index valid.
    const float lo = puntos[i - 1].x, hi = puntos[i + 1].x;
    // Neighbours too close for the margin on both sides: the point keeps its x between them.
    const float a = hi - lo < 2 * kSeparacionCurva ? lo : lo + kSeparacionCurva;
    const float b = hi - lo < 2 * kSeparacionCurva ? hi : hi - kSeparacionCurva;
    const float x = hi - lo < 2 * kSeparacionCurva ? p.x : p.x + dx / w;
    // `std::clamp` needs its lower bound first; ordering `a` and `b` guarantees that even if the
    // neighbours' x values are reversed. A NaN leaves x unchanged.
    if (!std::isnan(x)) p.x = std::clamp(x, std::min(a, b), std::max(a, b));
  }
  // Subtracted because the view's y grows downwards: dragging 10 down in an editor 100 high lowers
  // the point by 0.1.
  const float y = limitar(p.y - dy / h, 0.0f, 1.0f);
  if (!std::isnan(y)) p.y = y;
  return enviar_curva(m, capa, std::move(puntos));
}

bool curva_reset(model::Model& m, const model::Id& capa) {
  if (!curva_de(m, capa)) return false;
  return enviar_curva(m, capa, std::get<OpLocal::Curvas>(OpLocal::curvas_identidad()).puntos);
}

// Sending the same curve again marks a derived layer and its dependents stale. Without a curve
// there is nothing to record, and only the recomposition remains.
void marcar_stale_curva_y_recomponer(model::Model& m, const model::Id& capa) {
  if (const auto* curva = curva_de(m, capa))
    enviar_curva(m, capa, *curva);
  else
    compose::actualizar(m, compose::cambio::Todo{});
}

// Filter parameters exist only on derived layers, while the local ones may belong to either kind,
// hence the two paths.
bool ajustar_parametro_derivada(model::Model& m, const model::Id& capa, model::ParametroSlider p, float cantidad) {
  const Capa* c = m.lienzo.capa(capa);
  if (!c) return false;
  return p.caso == Caso::Filtro ? ajustar_filtro(m, *c, p, cantidad) : ajustar_local(m, *c, p, cantidad);
}

}  // namespace morvex::ops::capas
