/*
 * Builds the controls that edit the active layer's adjustment: a curve editor for a curves layer,
 * and sliders for other local operations and for filters. Each build copies what painting and
 * input will need, so the closures handed to the views keep no reference to the model. On paint,
 * the copied data and the current box go through dibujo_curva, which only computes geometry, and
 * pintar_curva then fills and strokes the result. Nothing is edited here: presses, drags and
 * slider steps become messages that carry the layer's id.
 */
#include "vistas/editores.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "herramientas.hpp"
#include "mensaje.hpp"
#include "morvex_core/pixel.hpp"
#include "ops/capas/parametros.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "vistas/ops_panel.hpp"

namespace morvex::view::capas {

namespace {

namespace lay = platform::layout;
namespace msg = model::msg;
namespace sc = platform::scene;
using morvex_core::Capa;
using morvex_core::OpLocal;
using morvex_core::OrigenCapa;
using morvex_core::TransformacionPixel;
using platform::geometry::Point;
using platform::geometry::Rect;
using quandor_compositor::DragPhase;
using quandor_compositor::Message;
using Caso = model::ParametroSlider::Caso;

constexpr sc::Color kBarra = sc::Color::rgba8(150, 150, 160, 60);
constexpr sc::Color kRejilla = sc::Color::rgba8(120, 120, 130, 90);
constexpr sc::Color kGuia = sc::Color::rgba8(120, 120, 130, 120);  // diagonal and outline
constexpr sc::Color kAgarrado = sc::Color::rgba8(255, 200, 80, 255);
constexpr sc::Color kPunto = sc::Color::rgba8(240, 240, 245, 255);
constexpr sc::Color kBordePunto = sc::Color::rgba8(30, 30, 35, 255);

sc::Color escena(quandor_theme::Color c) { return {c.r, c.g, c.b, c.a}; }

// The pointer leads into the layer itself and is null when the layer has no local operation or has
// one other than curves. It must not outlive the layer, so the editor copies the points before it
// builds its closures.
const std::vector<morvex_core::PuntoCurva>* puntos_curva(const Capa& c) {
  const OpLocal* op = ops::capas::op_local(c);
  const auto* k = op ? std::get_if<OpLocal::Curvas>(op) : nullptr;
  return k ? &k->puntos : nullptr;
}

// Everything the painter needs, copied when the view is built.
struct DatosCurva {
  // Empty when the model has no histogram; the curve is then drawn without bars.
  std::optional<std::array<std::uint64_t, 256>> sumas;
  // Computed from the control points when the view is built, so a repaint only has to map 256
  // ready values into the box.
  std::array<std::uint8_t, 256> lut;
  std::vector<morvex_core::PuntoCurva> puntos;
  std::optional<std::size_t> agarrado;
};

void trazar(sc::Scene& s, double ancho, sc::Color c, const sc::Shape& forma) {
  sc::Stroke st;  // round joins and caps, miter limit 4, no dashes
  st.width = ancho;
  s.stroke(st, platform::geometry::Affine(), c, std::nullopt, forma);
}

void linea(sc::Scene& s, const Segmento& l, sc::Color c) {
  platform::geometry::BezPath p;
  p.move_to(l.a);
  p.line_to(l.b);
  trazar(s, 1, c, p);
}

// The geometry is worked out again from the box of each paint, so the drawing follows a resize
// without new data. Later shapes cover earlier ones, which keeps the control points visible on top
// of the curve.
void pintar_curva(sc::Scene& s, const DatosCurva& d, sc::Color color_curva, quandor_compositor::PaintRect r) {
  const DibujoCurva k = dibujo_curva(d.sumas, d.lut, d.puntos, d.agarrado, r.x, r.y, r.w, r.h);
  const platform::geometry::Affine id;
  for (const Rect& b : k.barras) s.fill(sc::Fill::NonZero, id, kBarra, std::nullopt, b);
  for (const Segmento& l : k.rejilla) linea(s, l, kRejilla);
  if (k.diagonal) linea(s, *k.diagonal, kGuia);
  if (k.borde) trazar(s, 1, kGuia, *k.borde);
  // A box that is too small yields an empty drawing, and front() on an empty vector is undefined
  // behaviour.
  if (!k.curva.empty()) {
    platform::geometry::BezPath p;
    p.move_to(k.curva.front());
    for (std::size_t i = 1; i < k.curva.size(); ++i) p.line_to(k.curva[i]);
    trazar(s, 2, color_curva, p);
  }
  for (const CuadroPunto& q : k.puntos) {
    s.fill(sc::Fill::NonZero, id, q.relleno, std::nullopt, q.caja);
    trazar(s, 1, kBordePunto, q.caja);
  }
}

// The closure copies p and capa, so a drag reports to the layer the slider was built for even if
// another one has become active since. The amount is forwarded as a step, not as the new value.
View slider(const quandor_theme::Theme& tema, std::string_view etiqueta, float valor, model::ParametroSlider p,
            const model::Id& capa) {
  const auto [lo, hi] = ops::capas::rango(p);
  return quandor_widget_slider::slider_view(etiqueta, valor, lo, hi, paleta_slider(tema, 80, 50, 140),
                                            [p, capa](float cantidad) {
                                              return mensaje::a_mensaje(msg::ParametroDerivada{p, capa, cantidad});
                                            });
}

// The label and current value of one row, with the case that tells which parameter its message
// will change.
struct Deslizador {
  std::string etiqueta;
  Caso caso;
  float valor;
};

// The sliders of a local adjustment, in display order; none for the operations without any.
std::vector<Deslizador> deslizadores(const OpLocal& op) {
  // There is one overload per operation and no generic fallback, so an alternative added to the
  // variant fails to compile until its sliders are decided here.
  struct Visita {
    std::vector<Deslizador> operator()(const OpLocal::Brillo& o) const { return {{"brillo", Caso::Brillo, o.valor}}; }
    std::vector<Deslizador> operator()(const OpLocal::Contraste& o) const {
      return {{"contraste", Caso::Contraste, o.valor}};
    }
    std::vector<Deslizador> operator()(const OpLocal::Niveles& o) const {
      return {{"niveles γ", Caso::NivelesGamma, o.gamma},
              {"niveles blanco", Caso::NivelesMax, o.max},
              {"niveles negro", Caso::NivelesMin, o.min}};
    }
    std::vector<Deslizador> operator()(const OpLocal::Blur& o) const { return {{"radio blur", Caso::Blur, o.valor}}; }
    std::vector<Deslizador> operator()(const OpLocal::Opacidad& o) const {
      return {{"opacidad op", Caso::Opacidad, o.valor}};
    }
    // The one label that follows the locale.
    std::vector<Deslizador> operator()(const OpLocal::Saturacion& o) const {
      return {{vandu_localize::t("morvex-saturation-lc"), Caso::Saturacion, o.valor}};
    }
    std::vector<Deslizador> operator()(const OpLocal::Tonalidad& o) const {
      return {{"tonalidad", Caso::Tonalidad, o.valor}};
    }
    std::vector<Deslizador> operator()(const OpLocal::Invertir&) const { return {}; }
    std::vector<Deslizador> operator()(const OpLocal::EspejarH&) const { return {}; }
    std::vector<Deslizador> operator()(const OpLocal::EspejarV&) const { return {}; }
    // A curve is edited through its points in vista_editor_curva, so it has no numeric rows.
    std::vector<Deslizador> operator()(const OpLocal::Curvas&) const { return {}; }
  };
  // OpLocal derives from its variant; the cast hands std::visit that base directly.
  return std::visit(Visita{}, static_cast<const OpLocal::variant&>(op));
}

}  // namespace

quandor_widget_slider::SliderPalette paleta_slider(const quandor_theme::Theme& tema, float ancho_etiqueta,
                                                   float ancho_valor, float ancho_pista) {
  quandor_widget_slider::SliderPalette p;
  p.track = tema.slot(5);
  p.fill = tema.slot(15);
  p.track_hover = tema.slot(6);
  p.label_color = tema.slot(10);
  p.value_color = tema.slot(9);
  p.radius = 5;
  p.height = 28;
  p.label_width = ancho_etiqueta;
  p.value_width = ancho_valor;
  p.track_width = ancho_pista;
  p.track_height = 24;
  return p;
}

DibujoCurva dibujo_curva(const std::optional<std::array<std::uint64_t, 256>>& sumas,
                         const std::array<std::uint8_t, 256>& lut, std::span<const morvex_core::PuntoCurva> puntos,
                         std::optional<std::size_t> agarrado, float x, float y, float w, float h) {
  DibujoCurva d;
  // Written as negations so that a NaN size is rejected too. The empty result is valid input for
  // pintar_curva, which checks each optional part.
  if (!(w > 1) || !(h > 1)) return d;
  const double X = x, Y = y, W = w, H = h;
  if (sumas) {
    // Bars are scaled to the fullest bin, which reaches the top: with S = 400 and H = 170, a bin
    // of 100 stands 42.5 high. When all bins are zero there is no scale, and skipping the bars
    // avoids a division by zero.
    const std::uint64_t S = *std::max_element(sumas->begin(), sumas->end());
    if (S > 0) {
      // Bars start every W / 256 but are at least 1 wide, so in a narrow box they overlap instead
      // of fading out. W = 512 gives steps of 2 and bars of 2; W = 128 gives steps of 0.5 and bars
      // of 1.
      const double b = W / 256, ancho = std::max(b, 1.0);
      for (std::size_t i = 0; i < 256; ++i) {
        const double v = double((*sumas)[i]) / double(S) * H;
        if (v > 0) d.barras.push_back({X + double(i) * b, Y + H - v, X + double(i) * b + ancho, Y + H});
      }
    }
  }
  for (double f : {0.25, 0.5, 0.75}) d.rejilla.push_back({{X + W * f, Y}, {X + W * f, Y + H}});
  for (double f : {0.25, 0.5, 0.75}) d.rejilla.push_back({{X, Y + H * f}, {X + W, Y + H * f}});
  d.diagonal = Segmento{{X, Y + H}, {X + W, Y}};
  d.borde = Rect{X, Y, X + W, Y + H};
  d.curva.reserve(256);
  // Dividing by 255 puts entry 0 on the left edge and entry 255 on the right edge. Since y grows
  // downwards the output is inverted: in a box 170 high, an output of 51 lies 136 below the top.
  for (std::size_t i = 0; i < 256; ++i)
    d.curva.push_back({X + double(i) / 255 * W, Y + (1 - double(lut[i]) / 255) * H});
  d.puntos.reserve(puntos.size());
  for (std::size_t i = 0; i < puntos.size(); ++i) {
    // An empty optional equals no index, so without a drag all points get the plain colour and the
    // smaller radius.
    const bool es = agarrado == i;
    const double r = es ? 5 : 4;
    // Coordinates from 0 to 1 span the box, with y pointing up. In a 200 by 170 box at the origin,
    // the point (0.25, 0.75) lands at (50, 42.5), and its ungrabbed square runs from (46, 38.5) to
    // (54, 46.5).
    const double px = X + double(puntos[i].x) * W, py = Y + (1 - double(puntos[i].y)) * H;
    d.puntos.push_back({{px - r, py - r, px + r, py + r}, es ? kAgarrado : kPunto});
  }
  return d;
}

std::optional<std::vector<View>> vista_editor_curva(const quandor_theme::Theme& tema, const model::Model& m) {
  const Capa* c = model::capa_activa(m);
  const auto* puntos = c ? puntos_curva(*c) : nullptr;
  if (!puntos) return std::nullopt;
  // The handlers below take the id by value, because the layer pointer may no longer be valid when
  // they run.
  const model::Id id = c->id;

  auto datos = std::make_shared<DatosCurva>();
  if (m.histograma) {
    std::array<std::uint64_t, 256> s{};
    // Widening the first term makes the whole sum run in 64 bits, so three large channel counts
    // cannot wrap.
    for (std::size_t i = 0; i < 256; ++i)
      s[i] = std::uint64_t((*m.histograma)[0][i]) + (*m.histograma)[1][i] + (*m.histograma)[2][i];
    datos->sumas = s;
  }
  datos->lut = morvex_core::pixel::lut_curva(*puntos);
  datos->puntos = *puntos;
  if (m.curva_punto) datos->agarrado = m.curva_punto->indice;
  const sc::Color curva = escena(tema.slot(9));

  View editor = View::new_()
                    .width(lay::Dimension::percent(100))
                    .height_px(kAltoEditorCurva)
                    .flex_shrink(0)
                    .background(escena(tema.slot(3)))
                    .paint_with([d = std::shared_ptr<const DatosCurva>(std::move(datos)), curva](
                                    sc::Scene& s, quandor_text::Typesetter&, quandor_compositor::PaintRect r) {
                      pintar_curva(s, *d, curva, r);
                    })
                    .on_click_at([id](float x, float y, float w, float h) {
                      return mensaje::a_mensaje(msg::CurvaPresionar{id, x, y, w, h});
                    })
                    .draggable_at([id](DragPhase f, float dx, float dy, float, float) {
                      // Any phase other than Move counts as the release, and the release carries
                      // no distance.
                      return f == DragPhase::Move ? mensaje::a_mensaje(msg::CurvaArrastrar{id, dx, dy})
                                                  : mensaje::a_mensaje(msg::CurvaSoltar{id});
                    });

  std::vector<View> v;
  v.push_back(std::move(editor));
  v.push_back(ops_panel::envolver_fila(ops_panel::boton_texto(tema, "↺ reset curva", msg::CurvaReset{id})));
  return v;
}

std::optional<std::vector<View>> sliders_de_filtro(const quandor_theme::Theme& tema, const model::Id& capa,
                                                   const morvex_core::filtro::Filtro& filtro) {
  const auto& prims = filtro.primitivas;
  // The message names the primitive by a 16-bit index: primitives past it get no slider
  // rather than one that would edit another primitive.
  const std::size_t n = std::min<std::size_t>(prims.size(), std::size_t(std::numeric_limits<std::uint16_t>::max()) + 1);
  std::vector<View> v;
  // Walks the primitives in filter order and, within each, the fields in the order
  // campos_de_primitiva gives them.
  for (std::size_t k = 0; k < n; ++k)
    for (const auto& [campo, valor] : model::campos_de_primitiva(prims[k])) {
      const std::string nombre = vandu_localize::t(model::id_etiqueta(campo));
      // A lone primitive needs no number. With several, the label counts from 1 while the message
      // index counts from 0: the second primitive is labelled 2 and sent as 1.
      const std::string etiqueta =
          prims.size() == 1
              ? nombre
              : vandu_localize::t_args("morvex-filter-step", {{"n", std::to_string(k + 1)}, {"campo", nombre}});
      // The cast loses nothing, since n is at most 65536 and k therefore at most 65535.
      v.push_back(slider(tema, etiqueta, valor, model::ParametroSlider::filtro(campo, std::uint16_t(k)), capa));
    }
  if (v.empty()) return std::nullopt;
  return v;
}

std::optional<std::vector<View>> sliders_parametros_capa(const quandor_theme::Theme& tema, const model::Model& m) {
  const Capa* c = model::capa_activa(m);
  if (!c) return std::nullopt;
  // A local operation settles the answer by itself: when it has no sliders the result is none, and
  // the filter branch below is not tried.
  if (const OpLocal* op = ops::capas::op_local(*c)) {
    const std::vector<Deslizador> ds = deslizadores(*op);
    if (ds.empty()) return std::nullopt;
    std::vector<View> v;
    v.reserve(ds.size());
    for (const Deslizador& d : ds)
      v.push_back(slider(tema, d.etiqueta, d.valor, model::ParametroSlider::de(d.caso), c->id));
    return v;
  }
  // The origin must be a derived one and its transformation a filter; other combinations fall
  // through to none.
  if (const auto* d = std::get_if<OrigenCapa::Derivada>(&c->origen))
    if (const auto* f = std::get_if<TransformacionPixel::Filtro>(&d->transformacion))
      return sliders_de_filtro(tema, c->id, f->filtro);
  return std::nullopt;
}

}  // namespace morvex::view::capas
