/*
 * Builds the canvas view and paints the composite with its overlays. A build copies the needed
 * parts of the model into a Captura, which the paint closure shares, so painting never reads the
 * model. Each paint derives one scale and offset from the view's rectangle, zoom and pan, and uses
 * them for the image and for the overlay points alike, which keeps them aligned. Pointer input is
 * routed separately, through a table from the active tool to message builders, and an open
 * transform takes the place of that table. Drawing goes through the Dibujo interface, so the paint
 * pass does not depend on a scene.
 */
#include "vistas/lienzo.hpp"

#include <cmath>
#include <memory>

#include "mensaje.hpp"
#include "morvex_core/formas.hpp"
#include "ops/vectores/puntos_transform.hpp"
#include "quandor_icons/paint.hpp"
#include "quandor_icons/view.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "viewport.hpp"

namespace morvex::view::lienzo {

namespace {

using platform::geometry::BezPath;
using platform::geometry::Rect;
using platform::layout::Dimension;
using quandor_compositor::DragPhase;
using quandor_compositor::Message;
using quandor_icons::to_scene;
namespace msg = model::msg;

constexpr Color rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return Color::rgba8(r, g, b, a);
}

// ---- the pen overlay ----

void pluma(Captura& c, const model::Model& m) {
  // With the pen tool and no capa_pluma, the active layer's path is shown; in all other cases
  // capa_pluma decides, so its path stays visible under other tools. An unset id, an id without a
  // layer or a layer that is not a vector one leaves the overlay empty.
  const std::optional<model::Id>& id = m.herramienta == model::Herramienta::Pluma && !m.capa_pluma ? m.capa_activa
                                                                                                  : m.capa_pluma;
  if (!id) return;
  const morvex_core::Capa* capa = m.lienzo.capa(*id);
  if (!capa) return;
  const auto* v = std::get_if<morvex_core::ClaseCapa::Vector>(&capa->clase);
  if (!v) return;
  for (const auto& a : morvex_core::puntos_ancla(v->params)) c.anclas.push_back({a.x, a.y});
  // Tracks the end point of the previous command, because a curve command does not store its own
  // start.
  Punto actual{0, 0};
  for (const auto& cmd : v->params.comandos) {
    if (const auto* p = std::get_if<morvex_core::ComandoPath::MoverA>(&cmd)) {
      actual = {p->x, p->y};
    } else if (const auto* l = std::get_if<morvex_core::ComandoPath::LineaA>(&cmd)) {
      actual = {l->x, l->y};
    } else if (const auto* k = std::get_if<morvex_core::ComandoPath::CurvaA>(&cmd)) {
      // The first control point belongs to the curve's start and the second to its end. After a
      // move to (0, 0), a curve to (30, 0) with controls (10, 5) and (20, 5) ties (10, 5) to (0,
      // 0) and (20, 5) to (30, 0).
      c.asas.push_back({{k->x1, k->y1}, actual});
      c.asas.push_back({{k->x2, k->y2}, {k->x, k->y}});
      actual = {k->x, k->y};
    }
  }
}

// ---- pointer routing ----

using Presion = Message (*)(float, float, float, float);
using Paso = Message (*)(float, float);
using Suelta = Message (*)();

// Each instantiation is a plain function that builds one message type, so routes can be stored as
// function pointers with no captured state. The message must be constructible from the four values
// in this order.
template <class M>
Message presion(float x, float y, float w, float h) {
  return mensaje::a_mensaje(M{x, y, w, h});
}
template <class M>
Message paso(float dx, float dy) {
  return mensaje::a_mensaje(M{dx, dy});
}
template <class M>
Message suelta() {
  return mensaje::a_mensaje(M{});
}

// A null entry means the tool does not react to that gesture. A route with a drag also needs a
// release, except for the move tool, because con_manejadores calls the release without checking
// it.
struct Ruta {
  Presion presionar = nullptr;
  Paso arrastrar = nullptr;
  Suelta soltar = nullptr;
};

// Tools that share a case also share their messages, so the receiver has to tell them apart by the
// active tool. A tool added to the enum without a case here gets the empty route and ignores the
// pointer.
Ruta ruta_de(model::Herramienta h) {
  using H = model::Herramienta;
  switch (h) {
    case H::Mover: return {nullptr, paso<msg::Desplazar>, nullptr};
    case H::Cuentagotas: return {presion<msg::Cuentagotas>};
    case H::Marco: return {presion<msg::MarcoPresionar>, paso<msg::MarcoArrastrar>, suelta<msg::MarcoSoltar>};
    case H::Balde: return {presion<msg::Balde>};
    case H::Pincel:
    case H::Borrador: return {presion<msg::PincelPresionar>, paso<msg::PincelArrastrar>, suelta<msg::PincelSoltar>};
    case H::Degrade: return {presion<msg::DegradePresionar>, paso<msg::DegradeArrastrar>, suelta<msg::DegradeSoltar>};
    case H::Varita: return {presion<msg::VaritaClic>};
    case H::Lazo: return {presion<msg::LazoPresionar>, paso<msg::LazoArrastrar>, suelta<msg::LazoSoltar>};
    case H::LazoPoligonal: return {presion<msg::LazoPoligonalVertice>};
    case H::Texto: return {presion<msg::TextoClic>};
    case H::Clonar:
    case H::Sanar: return {presion<msg::ClonPresionar>, paso<msg::ClonArrastrar>, suelta<msg::ClonSoltar>};
    case H::Pluma: return {presion<msg::PlumaPresionar>, paso<msg::PlumaArrastrar>, suelta<msg::PlumaSoltar>};
    case H::Ninguna: break;
  }
  return {};
}

View con_manejadores(View v, const model::Model& m) {
  const bool mover = !m.transformacion.abierta() && m.herramienta == model::Herramienta::Mover;
  // An open transform takes all pointer input, whatever the tool. This is why mover is also false
  // then: the transform needs the press and the release that the move tool does without.
  const Ruta r = m.transformacion.abierta()
                     ? Ruta{presion<msg::TransformPresionar>, paso<msg::TransformArrastrar>, suelta<msg::TransformSoltar>}
                     : ruta_de(m.herramienta);
  if (r.presionar) v = std::move(v).on_click_at(r.presionar);
  if (!r.arrastrar) return v;
  // The move tool takes only the plain drag, so its press sends nothing.
  if (mover)
    return std::move(v).draggable([a = r.arrastrar](DragPhase f, float dx, float dy) {
      // The move route has no release function, so the other phases answer with an empty message.
      return f == DragPhase::Move ? a(dx, dy) : Message();
    });
  // Any phase other than Move calls the release, which is set for all the routes that reach this
  // point.
  return std::move(v).draggable_at([a = r.arrastrar, s = r.soltar](DragPhase f, float dx, float dy, float, float) {
    return f == DragPhase::Move ? a(dx, dy) : s();
  });
}

// ---- the notice without a composite ----

// While the start-up file opens, which file (and no invitation to open another).
View estado_vacio(const quandor_theme::Theme& tema, const model::Model& m) {
  const auto muted = tema.slot(10);
  // Theme colours hold alpha as a fraction, so the 0 to 255 value is divided: 140 becomes about
  // 0.55.
  auto con_alfa = [&](std::uint8_t a) { return quandor_theme::Color{muted.r, muted.g, muted.b, a / 255.0f}; };
  // The title doubles as the accessible label of the whole notice below, so both change together
  // while a file loads.
  const std::string titulo = m.carga ? m.carga->texto : vandu_localize::t("morvex-no-composition");
  const std::string ayuda = m.carga ? m.carga->avance : vandu_localize::t("morvex-empty-canvas-help");
  std::vector<View> hijos;
  hijos.push_back(View::new_().width_px(72).height_px(72).flex_shrink(0).children(
      [&] {
        std::vector<View> v;
        v.push_back(quandor_icons::icon_view(quandor_icons::Icon::image, con_alfa(96), 1.4f));
        return v;
      }()));
  hijos.push_back(View::new_()
                      .width(Dimension::percent(100))
                      .height_px(28)
                      .flex_shrink(0)
                      .text_aligned(titulo, 15.5f, to_scene(muted), 1)
                      .role(quandor_compositor::Role::Heading));
  // Without the invitation's fixed width, so the canvas keeps the width the document gets.
  if (!ayuda.empty())
    hijos.push_back(View::new_()
                        .width_px(360)
                        .height_px(40)
                        .flex_shrink(0)
                        .text_aligned(ayuda, 12, to_scene(con_alfa(140)), 1));
  return View::new_()
      .width(Dimension::percent(100))
      .height(Dimension::percent(100))
      .flex_direction(platform::layout::FlexDirection::column)
      .align_items(platform::layout::AlignItems::center)
      .justify_content(platform::layout::JustifyContent::center)
      .gap_px(14)
      .role(quandor_compositor::Role::Status)
      .aria_label(titulo)
      .children(std::move(hijos));
}

// ---- the paint pass ----

Shape segmento(Point a, Point b) {
  BezPath p;
  p.move_to(a);
  p.line_to(b);
  return p;
}
Shape cuadrado(Point c, double r) { return Rect{c.x - r, c.y - r, c.x + r, c.y + r}; }
Shape circulo(Point c, double r) { return platform::scene::Ellipse{c, r, r}; }

// The border is drawn after the fill, centred on the edge, so half of its width covers the fill.
void relleno_y_borde(Dibujo& d, const Shape& f, Color relleno, Color borde) {
  d.rellenar(f, relleno);
  d.trazar(f, 1, borde);
}

}  // namespace

// Takes everything a paint needs, since the closure holding it can run after the model has moved
// on. A field that pintar starts to use must be copied here as well.
Captura capturar(const model::Model& m) {
  Captura c;
  // A display's reference: the next stroke or composition may then reuse the composite's bytes
  // instead of copying them while the frame that shows it is kept.
  c.compuesto = platform::scene::ImageData::shown(m.compuesto);
  c.overlay = m.overlay_seleccion;
  c.seleccion = m.seleccion;
  c.ancho = m.lienzo.ancho;
  c.alto = m.lienzo.alto;
  c.zoom = m.zoom;
  c.pan = m.pan;
  c.rejilla = m.rejilla;
  c.lazo = m.lazo_poligonal;
  // Left empty when no transform is open, so the painter only has to test whether it is present.
  if (m.transformacion.abierta()) c.transformacion = m.transformacion;
  pluma(c, m);
  return c;
}

void pintar(Dibujo& d, const Captura& c, PaintRect r) {
  // Recorded before any early return, so the stored rectangle follows the view even when nothing
  // can be drawn.
  viewport::lienzo_rect_set(r);
  if (!c.compuesto) return;
  const std::uint32_t iw = c.compuesto->width(), ih = c.compuesto->height();
  const auto t = viewport::transform_lienzo(iw, ih, r.w, r.h, c.zoom, c.pan.first, c.pan.second);
  // From here on the scale is usable and the rectangle has an area; the negated comparisons also
  // reject NaN.
  if (!t || !(r.w > 0) || !(r.h > 0)) return;
  // The offset from the transform is relative to the view, so the view's own origin is added to
  // get scene coordinates.
  const double s = t->s, ox = double(r.x) + t->ox, oy = double(r.y) + t->oy;
  // Turns image pixels into scene coordinates. With s = 2 and an origin of (10, 20), the image
  // point (5, 5) lands at (20, 30).
  auto map = [&](double u, double v) { return Point{u * s + ox, v * s + oy}; };
  // The same mapping as map, in matrix form: the scale applies first and the translation second.
  // The two must stay equal, or the overlays drift away from the image.
  const Affine imagen = Affine::translate(ox, oy) * Affine::scale(s);

  // No return may be added between this call and soltar_recorte at the end, or the clip layer
  // would stay open.
  d.recortar(Rect::from_xywh(r.x, r.y, r.w, r.h));
  d.imagen(c.compuesto, imagen);

  // The grid is hidden when its lines would be less than 6 units apart on screen. At s = 0.5, a
  // spacing of 8 gives 4 and is skipped, while 16 gives 8 and is drawn.
  if (c.rejilla && *c.rejilla > 0 && double(*c.rejilla) * s >= 6.0) {
    const float g = *c.rejilla;
    const Color color = rgba(255, 255, 255, 40);
    // Only the lines inside the view are drawn, so a deep zoom does not fill the scene with
    // lines nobody sees; and the running coordinate stops when adding g no longer moves it (a
    // spacing below the float's resolution there), so a tiny spacing never loops for ever.
    for (float x = 0; x <= float(iw); x += g) {
      // Lines left of the view are skipped but still stepped over; the first one past the right
      // edge ends the loop, since later ones lie further out.
      const double vx = x * s + ox;
      if (vx > double(r.x) + r.w) break;
      if (vx >= r.x) d.trazar(segmento(map(x, 0), map(x, ih)), 1, color);
      if (x + g == x) break;
    }
    for (float y = 0; y <= float(ih); y += g) {
      const double vy = y * s + oy;
      if (vy > double(r.y) + r.h) break;
      if (vy >= r.y) d.trazar(segmento(map(0, y), map(iw, y)), 1, color);
      if (y + g == y) break;
    }
  }

  // Drawn under the composite's own matrix, so each overlay pixel covers the composite pixel with
  // the same coordinates.
  if (c.overlay) d.imagen(c.overlay, imagen);

  if (c.seleccion && c.ancho != 0 && c.alto != 0) {
    const auto& q = *c.seleccion;
    const Shape caja = Rect::from_points(map(q.x0, q.y0), map(q.x1, q.y1));
    // The wide dark stroke leaves a rim of 1 on each side of the light one, so the outline shows
    // on bright and dark images. The lasso and the transform box use the same pairing.
    d.trazar(caja, 3, rgba(0, 0, 0, 220));
    d.trazar(caja, 1, rgba(255, 255, 255, 240));
  }

  // Handles come before the anchors, so an anchor's square covers the ends of the lines that meet
  // at it. Marker sizes are applied after mapping and so do not grow with the zoom.
  for (const auto& a : c.asas) {
    const Point pc = map(a.control[0], a.control[1]);
    d.trazar(segmento(map(a.ancla[0], a.ancla[1]), pc), 1, rgba(180, 180, 180, 200));
    relleno_y_borde(d, circulo(pc, 3.5), rgba(255, 230, 140, 255), rgba(0, 0, 0, 200));
  }
  for (const auto& p : c.anclas)
    relleno_y_borde(d, cuadrado(map(p[0], p[1]), 4), rgba(120, 200, 255, 255), rgba(0, 0, 0, 220));

  if (c.lazo && !c.lazo->empty()) {
    const auto& v = *c.lazo;
    // Vertices are whole pixel indices, and the added half aims at the pixel's centre: (10, 20) is
    // drawn at image position (10.5, 20.5).
    auto centro = [&](const model::PuntoPx& p) { return map(double(p[0]) + 0.5, double(p[1]) + 0.5); };
    for (std::size_t i = 1; i < v.size(); ++i) {
      const Shape l = segmento(centro(v[i - 1]), centro(v[i]));
      d.trazar(l, 2.5, rgba(0, 0, 0, 180));
      d.trazar(l, 1, rgba(40, 180, 255, 255));
    }
    // The first vertex is larger and of another colour, which marks where the polygon began. The
    // path is drawn open, with no segment from the last vertex back to it.
    relleno_y_borde(d, circulo(centro(v[0]), 5), rgba(255, 210, 90, 255), rgba(0, 0, 0, 220));
    for (std::size_t i = 1; i < v.size(); ++i)
      relleno_y_borde(d, circulo(centro(v[i]), 3.5), rgba(40, 180, 255, 255), rgba(0, 0, 0, 220));
  }

  if (c.transformacion) {
    // 1 / s is the length of one screen unit in image pixels, 0.5 at s = 2. The points come back
    // in image coordinates and still have to go through mp.
    const auto g = ops::vectores::puntos_transform(*c.transformacion, 1.0 / s);
    auto mp = [&](const ops::vectores::Punto2& p) { return map(p[0], p[1]); };
    BezPath caja;
    caja.move_to(mp(g.esquinas[0]));
    for (std::size_t i = 1; i < g.esquinas.size(); ++i) caja.line_to(mp(g.esquinas[i]));
    caja.close_path();
    d.trazar(caja, 2.5, rgba(0, 0, 0, 200));
    d.trazar(caja, 1, rgba(255, 255, 255, 240));
    // The stem is drawn before the rotation handle, so the handle's square hides its end.
    d.trazar(segmento(mp(g.arriba), mp(g.rotacion)), 1.5, rgba(255, 255, 255, 220));
    relleno_y_borde(d, cuadrado(mp(g.rotacion), 5), rgba(120, 200, 255, 255), rgba(0, 0, 0, 220));
    for (const auto& a : g.asas)
      relleno_y_borde(d, cuadrado(mp(a.posicion), 4), rgba(255, 255, 255, 255), rgba(0, 0, 0, 220));
  }

  d.soltar_recorte();
}

namespace {

// Forwards each call to the scene. It keeps only a reference, so it must not outlive the scene;
// the paint closure creates one per paint.
class DibujoEscena final : public Dibujo {
 public:
  explicit DibujoEscena(platform::scene::Scene& s) : s_(s) {}
  void recortar(const Rect& r) override { s_.push_layer({}, 1.0f, Affine(), r); }
  void soltar_recorte() override { s_.pop_layer(); }
  // The rectangle is in image pixels and t places it in the scene. The other shapes arrive already
  // mapped, so they use the identity and their stroke widths stay constant at any zoom.
  void imagen(const model::Imagen& img, const Affine& t) override {
    s_.fill(platform::scene::Fill::NonZero, t, platform::scene::ImageBrush{img}, std::nullopt,
            Rect{0, 0, double(img->width()), double(img->height())});
  }
  void rellenar(const Shape& f, Color c) override { s_.fill(platform::scene::Fill::NonZero, Affine(), c, std::nullopt, f); }
  void trazar(const Shape& f, double ancho, Color c) override {
    platform::scene::Stroke st;
    st.width = ancho;
    s_.stroke(st, Affine(), c, std::nullopt, f);
  }

 private:
  platform::scene::Scene& s_;
};

}  // namespace

View panel_lienzo(const quandor_theme::Theme& tema, const model::Model& m) {
  View dentro;
  // The handlers are attached only when there is a composite, so the notice does not react to the
  // tools.
  if (m.compuesto) {
    // Shared and const: copies of the paint closure refer to one capture instead of duplicating
    // its vectors.
    auto captura = std::make_shared<const Captura>(capturar(m));
    dentro = con_manejadores(View::new_()
                                 .width(Dimension::percent(100))
                                 .height(Dimension::percent(100))
                                 .flex_grow(1)
                                 .padding_px(12)
                                 .paint_with([captura](platform::scene::Scene& s, quandor_text::Typesetter&,
                                                       PaintRect r) {
                                   DibujoEscena d(s);
                                   pintar(d, *captura, r);
                                 }),
                             m);
  } else {
    dentro = estado_vacio(tema, m);
  }
  std::vector<View> hijos;
  hijos.push_back(std::move(dentro));
  return View::new_()
      .width(Dimension::percent(100))
      .height(Dimension::percent(100))
      .flex_grow(1)
      .background(to_scene(tema.slot(0)))
      .radius(0)
      .children(std::move(hijos));
}

}  // namespace morvex::view::lienzo
