// The adjustment editors as data: the histogram's bars, what the curves editor paints and
// sends, the parameter sliders of each kind of layer and the adjustment tooth's rows; a slider
// and a curve drag carried through the message handler; the curves section painted on the CPU
// and compared with its reviewed picture.
#include "vistas/editores.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "golden.hpp"
#include "historial.hpp"
#include "morvex_core/pixel.hpp"
#include "msg.hpp"
#include "ops/capas/parametros.hpp"
#include "quandor_widget_slider/slider.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "test_view.hpp"
#include "vistas/capas.hpp"
#include "vistas/ops_panel.hpp"
#include "vista_datos.hpp"

namespace {

using vista_datos::tema;
using vista_datos::color;
using vista_datos::texto;

using namespace morvex;
using morvex_core::Capa;
using morvex_core::OpLocal;
using morvex_core::PuntoCurva;
using morvex_core::TransformacionPixel;
using quandor_compositor::DragPhase;
using quandor_compositor::View;
namespace capas = morvex::view::capas;
namespace panel = morvex::view::ops_panel;
namespace fl = morvex_core::filtro;
namespace msg = model::msg;
using P = model::ParametroSlider;
using Caso = P::Caso;
using model::CampoFiltro;
using model::Diente;

// A copy of the message's case: handlers hand out temporaries.
template <class T>
std::optional<T> mensaje(const quandor_compositor::Mensaje& m) {
  const model::Msg* x = m.como<model::Msg>();
  const T* t = x ? std::get_if<T>(&x->variante()) : nullptr;
  return t ? std::optional<T>(*t) : std::nullopt;
}
std::string etiqueta(const View& v) { return v.semantics && v.semantics->label ? *v.semantics->label : std::string(); }
const View* buscar(const View& v, const std::function<bool(const View&)>& p) {
  if (p(v)) return &v;
  for (const View& k : v.kids)
    if (const View* r = buscar(k, p)) return r;
  return nullptr;
}
// The slider's track: the one node of a slider row with a plain drag handler.
const View& pista(const View& slider) {
  const View* p = buscar(slider, [](const View& v) { return v.rare && v.rare->draggable; });
  EXPECT_NE(p, nullptr);
  return p ? *p : slider;
}

// An 8×8 raster "base" and the given layer on top of it, active; nothing composed again.
model::Model con_capa(const std::function<Capa(const model::Id& base)>& hacer) {
  banco::Lienzo l;
  const model::Id base = l.raster("base", {90, 90, 90, 255});
  model::Model m = std::move(l).modelo();
  Capa c = hacer(base);
  m.capa_activa = c.id;
  m.lienzo.apilar(std::move(c));
  return m;
}
enum class Clase { Ajuste, Derivada };
model::Model con_op(Clase k, OpLocal op) {
  return con_capa([&](const model::Id& base) {
    return k == Clase::Ajuste ? Capa::ajuste("ajuste", op)
                              : Capa::derivada("derivada", base, TransformacionPixel::Local{op}, {});
  });
}
model::Model con_filtro(std::vector<fl::Clase> clases) {
  fl::Filtro f;
  for (auto& c : clases) f.primitivas.push_back(fl::Primitiva{std::nullopt, {}, false, std::move(c)});
  return con_capa([&](const model::Id& base) {
    return Capa::derivada("filtrada", base, TransformacionPixel::Filtro{std::move(f)}, {});
  });
}
OpLocal curva(std::vector<PuntoCurva> p) { return OpLocal::Curvas{std::move(p)}; }

class Editores : public vista_datos::EnEsPe {};

// Every channel scales against the one largest counter; bins narrower than a pixel still draw
// a pixel wide.
TEST_F(Editores, BarrasDelHistograma) {
  struct Barra {
    std::uint8_t canal;
    float x0, x1, y0;
  };
  struct Fila {
    const char* caso;
    std::vector<std::tuple<std::uint8_t, std::size_t, std::uint32_t>> cuentas;  // channel, bin, count
    float w;
    std::vector<Barra> barras;
  };
  const std::vector<Fila> filas = {
      {"máximo en el azul",
       {{0, 10, 50}, {1, 20, 25}, {2, 30, 100}},
       256,
       {{0, 10, 11, 36}, {1, 20, 21, 54}, {2, 30, 31, 0}}},
      {"un píxel de ancho", {{0, 0, 4}, {0, 255, 2}}, 1, {{0, 0, 1, 0}, {0, 255.0f / 256, 1 + 255.0f / 256, 36}}},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.caso);
    model::Histograma h{};
    for (auto [c, i, n] : f.cuentas) h[c][i] = n;
    const auto b = capas::barras_histograma(h, 0, 0, f.w, 72);
    ASSERT_EQ(b.size(), f.barras.size());
    for (std::size_t i = 0; i < b.size(); ++i) {
      EXPECT_EQ(b[i].canal, f.barras[i].canal) << i;
      EXPECT_FLOAT_EQ(b[i].x0, f.barras[i].x0) << i;
      EXPECT_FLOAT_EQ(b[i].x1, f.barras[i].x1) << i;
      EXPECT_FLOAT_EQ(b[i].y0, f.barras[i].y0) << i;
      EXPECT_FLOAT_EQ(b[i].y1, 72) << i;
    }
  }
}

constexpr float X = 10, Y = 20, W = 200, H = 170;

TEST_F(Editores, LaCurvaIdentidadVaPorLaDiagonal) {
  const std::vector<PuntoCurva> p{{0, 0}, {1, 1}};
  const auto d = capas::dibujo_curva(std::nullopt, morvex_core::pixel::lut_curva(p), p, std::nullopt, X, Y, W, H);
  ASSERT_EQ(d.curva.size(), 256u);
  for (const auto& q : d.curva) EXPECT_NEAR(q.y, Y + H - (q.x - X) / W * H, 1e-3) << q.x;
  EXPECT_DOUBLE_EQ(d.curva.front().x, X);
  EXPECT_DOUBLE_EQ(d.curva.back().x, X + W);
  ASSERT_TRUE(d.diagonal);
  EXPECT_EQ(d.diagonal->a, (platform::geometry::Point{X, Y + H}));
  EXPECT_EQ(d.diagonal->b, (platform::geometry::Point{X + W, Y}));
  EXPECT_TRUE(d.barras.empty());  // no histogram, no background bars
}

TEST_F(Editores, RejillaBordeYBarrasSumadas) {
  std::array<std::uint64_t, 256> s{};
  s[0] = 30;
  s[128] = 15;
  const std::vector<PuntoCurva> p{{0, 0}, {1, 1}};
  const auto lut = morvex_core::pixel::lut_curva(p);
  const auto d = capas::dibujo_curva(s, lut, p, std::nullopt, X, Y, W, H);
  ASSERT_EQ(d.barras.size(), 2u);
  EXPECT_EQ(d.barras[0], (platform::geometry::Rect{X, Y, X + 1, Y + H}));
  EXPECT_DOUBLE_EQ(d.barras[1].x0, X + 128 * W / 256);
  EXPECT_DOUBLE_EQ(d.barras[1].y0, Y + H / 2);
  ASSERT_EQ(d.rejilla.size(), 6u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_DOUBLE_EQ(d.rejilla[i].a.x, X + W * (i + 1) / 4);
    EXPECT_DOUBLE_EQ(d.rejilla[i].b.y, Y + H);
    EXPECT_DOUBLE_EQ(d.rejilla[3 + i].a.y, Y + H * (i + 1) / 4);
    EXPECT_DOUBLE_EQ(d.rejilla[3 + i].b.x, X + W);
  }
  EXPECT_EQ(d.borde, (platform::geometry::Rect{X, Y, X + W, Y + H}));
  // A box of one pixel or less draws nothing, not even the grid.
  for (auto [w, h] : {std::pair{1.0f, H}, {W, 1.0f}, {0.0f, 0.0f}}) {
    const auto v = capas::dibujo_curva(s, lut, p, 0, X, Y, w, h);
    EXPECT_TRUE(v.barras.empty() && v.rejilla.empty() && v.curva.empty() && v.puntos.empty() && !v.borde);
  }
}

TEST_F(Editores, ElPuntoArrastradoEsMayorYAmbar) {
  const std::vector<PuntoCurva> p{{0, 0}, {0.5f, 0.75f}, {1, 1}};
  const auto d = capas::dibujo_curva(std::nullopt, morvex_core::pixel::lut_curva(p), p, 1, X, Y, W, H);
  ASSERT_EQ(d.puntos.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& c = d.puntos[i].caja;
    const double lado = i == 1 ? 10 : 8;
    EXPECT_DOUBLE_EQ(c.width(), lado) << i;
    EXPECT_DOUBLE_EQ(c.height(), lado) << i;
    EXPECT_NEAR(c.center().x, X + p[i].x * W, 1e-4) << i;
    EXPECT_NEAR(c.center().y, Y + (1 - p[i].y) * H, 1e-4) << i;
    EXPECT_EQ(d.puntos[i].relleno, i == 1 ? platform::scene::Color::rgba8(255, 200, 80, 255)
                                          : platform::scene::Color::rgba8(240, 240, 245, 255))
        << i;
  }
}

// Which layers get a curves editor, and what the editor and its button send.
TEST_F(Editores, EditorDeCurvaYSusMensajes) {
  struct Fila {
    const char* caso;
    model::Model m;
    bool editor;
  };
  std::vector<Fila> filas;
  filas.push_back({"capa de ajuste de curvas", con_op(Clase::Ajuste, OpLocal::curvas_identidad()), true});
  filas.push_back({"derivada de curvas", con_op(Clase::Derivada, OpLocal::curvas_identidad()), true});
  filas.push_back({"ajuste de brillo", con_op(Clase::Ajuste, OpLocal::Brillo{0.2f}), false});
  filas.push_back({"grupo", con_capa([](const model::Id&) { return Capa::grupo("g"); }), false});
  model::Model sin = con_op(Clase::Ajuste, OpLocal::curvas_identidad());
  sin.capa_activa.reset();
  filas.push_back({"sin capa activa", std::move(sin), false});
  for (Fila& f : filas) {
    SCOPED_TRACE(f.caso);
    const auto v = capas::vista_editor_curva(tema(), f.m);
    ASSERT_EQ(v.has_value(), f.editor);
    if (!v) continue;
    const model::Id id = *f.m.capa_activa;
    ASSERT_EQ(v->size(), 2u);
    const View& e = (*v)[0];
    EXPECT_EQ(e.style.size.height, platform::layout::Dimension::px(170));
    EXPECT_EQ(e.style.size.width, platform::layout::Dimension::percent(100));
    EXPECT_EQ(e.background_v, color(3));
    EXPECT_TRUE(e.painter);
    ASSERT_TRUE(e.rare && e.rare->on_click_at && e.rare->draggable_at);
    const auto p = mensaje<msg::CurvaPresionar>((*e.rare->on_click_at)(30, 40, 200, 170));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->capa, id);
    EXPECT_EQ((std::array{p->x, p->y, p->w, p->h}), (std::array{30.0f, 40.0f, 200.0f, 170.0f}));
    const auto a = mensaje<msg::CurvaArrastrar>((*e.rare->draggable_at)(DragPhase::Move, 3, -4, 33, 36));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->capa, id);
    EXPECT_EQ((std::pair{a->dx, a->dy}), (std::pair{3.0f, -4.0f}));
    const auto s = mensaje<msg::CurvaSoltar>((*e.rare->draggable_at)(DragPhase::End, 0, 0, 33, 36));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->capa, id);

    const View& fila = (*v)[1];
    EXPECT_EQ(fila.style.size.height, platform::layout::Dimension::px(32));  // the wrapping row
    ASSERT_EQ(fila.kids.size(), 1u);
    const View& b = fila.kids[0];
    EXPECT_EQ(texto(b), "↺ reset curva");
    EXPECT_EQ(b.style.size.height, platform::layout::Dimension::px(30));
    const auto r = mensaje<msg::CurvaReset>(b.on_click_msg);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->capa, id);
  }
}

// A press in the middle adds a point and grabs it, the drag raises it by the editor's travel,
// the release ends the grab; the whole gesture undoes as one step.
TEST_F(Editores, UnGestoSobreElEditorEditaLaCurva) {
  banco::Banco b(con_op(Clase::Ajuste, OpLocal::curvas_identidad()));
  b.m.pasos.reiniciar(b.m.lienzo);
  const model::Id id = *b.m.capa_activa;
  auto puntos = [&] {
    return std::get<OpLocal::Curvas>(std::get<morvex_core::ClaseCapa::Ajuste>(b.m.lienzo.capa(id)->clase).op).puntos;
  };
  auto editor = [&] { return std::move((*capas::vista_editor_curva(tema(), b.m))[0]); };
  auto enviar = [&](const quandor_compositor::Mensaje& k) {
    const model::Msg* x = k.como<model::Msg>();
    ASSERT_TRUE(x);
    b.enviar(*x);
  };
  enviar((*editor().rare->on_click_at)(100, 85, 200, 170));
  ASSERT_EQ(puntos().size(), 3u);
  EXPECT_NEAR(puntos()[1].y, 0.5f, 1e-6);
  ASSERT_TRUE(b.m.curva_punto);
  EXPECT_EQ(b.m.curva_punto->indice, 1u);
  const View e = editor();
  enviar((*e.rare->draggable_at)(DragPhase::Move, 0, -17, 100, 85));
  enviar((*e.rare->draggable_at)(DragPhase::End, 0, 0, 100, 85));
  EXPECT_NEAR(puntos()[1].y, 0.6f, 1e-5);
  EXPECT_FALSE(b.m.curva_punto);
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_EQ(puntos(), (std::vector<PuntoCurva>{{0, 0}, {1, 1}}));
}

// The sliders of each local adjustment, for an adjustment layer and a derived one alike: their
// labels and parameters in order, and what a 14-px drag of each track sends (14/140 of the range).
TEST_F(Editores, SlidersPorOperacion) {
  struct Fila {
    const char* caso;
    OpLocal op;
    std::vector<std::string> etiquetas;
    std::vector<Caso> casos;
    std::vector<float> valores;
  };
  const std::vector<Fila> filas = {
      {"brillo", OpLocal::Brillo{0.25f}, {"brillo"}, {Caso::Brillo}, {0.25f}},
      {"contraste", OpLocal::Contraste{1.5f}, {"contraste"}, {Caso::Contraste}, {1.5f}},
      {"niveles",
       OpLocal::Niveles{0.1f, 0.9f, 1.2f},
       {"niveles γ", "niveles blanco", "niveles negro"},
       {Caso::NivelesGamma, Caso::NivelesMax, Caso::NivelesMin},
       {1.2f, 0.9f, 0.1f}},
      {"blur", OpLocal::Blur{4}, {"radio blur"}, {Caso::Blur}, {4}},
      {"opacidad", OpLocal::Opacidad{0.5f}, {"opacidad op"}, {Caso::Opacidad}, {0.5f}},
      {"saturación", OpLocal::Saturacion{1.5f}, {"saturación"}, {Caso::Saturacion}, {1.5f}},
      {"tonalidad", OpLocal::Tonalidad{90}, {"tonalidad"}, {Caso::Tonalidad}, {90}},
      {"invertir", OpLocal::Invertir{}, {}, {}, {}},
      {"espejo horizontal", OpLocal::EspejarH{}, {}, {}, {}},
      {"espejo vertical", OpLocal::EspejarV{}, {}, {}, {}},
      {"curvas", OpLocal::curvas_identidad(), {}, {}, {}},
  };
  for (Clase k : {Clase::Ajuste, Clase::Derivada})
    for (const Fila& f : filas) {
      SCOPED_TRACE(std::string(f.caso) + (k == Clase::Ajuste ? " (ajuste)" : " (derivada)"));
      const model::Model m = con_op(k, f.op);
      const auto s = capas::sliders_parametros_capa(tema(), m);
      ASSERT_EQ(s.has_value(), !f.etiquetas.empty());  // no sliders: none rather than an empty list
      if (!s) continue;
      ASSERT_EQ(s->size(), f.etiquetas.size());
      for (std::size_t i = 0; i < s->size(); ++i) {
        const View& v = (*s)[i];
        EXPECT_EQ(etiqueta(v), f.etiquetas[i]) << i;
        EXPECT_EQ(v.style.size.height, platform::layout::Dimension::px(28)) << i;
        EXPECT_EQ(*v.semantics->value, quandor_widget_slider::format_value(f.valores[i])) << i;
        const View& p = pista(v);
        EXPECT_EQ(p.style.size.width, platform::layout::Dimension::px(140)) << i;
        EXPECT_EQ(p.background_v, color(5)) << i;
        const auto x = mensaje<msg::ParametroDerivada>((*p.rare->draggable)(DragPhase::Move, 14, 0));
        ASSERT_TRUE(x) << i;
        EXPECT_EQ(x->parametro, P::de(f.casos[i])) << i;
        EXPECT_EQ(x->capa, *m.capa_activa) << i;
        const auto [lo, hi] = ops::capas::rango(P::de(f.casos[i]));
        EXPECT_NEAR(x->cantidad, (hi - lo) / 10, 1e-5) << i;
      }
    }
}

TEST_F(Editores, SinCapaQueEditarNoHaySliders) {
  model::Model m = con_capa([](const model::Id&) { return Capa::grupo("g"); });
  EXPECT_FALSE(capas::sliders_parametros_capa(tema(), m));  // a group
  m.capa_activa = m.lienzo.capas[0].id;
  EXPECT_FALSE(capas::sliders_parametros_capa(tema(), m));  // a plain raster
  m.capa_activa.reset();
  EXPECT_FALSE(capas::sliders_parametros_capa(tema(), m));
  m.capa_activa = model::Id{};  // names no layer
  EXPECT_FALSE(capas::sliders_parametros_capa(tema(), m));
}

// A filter's sliders come primitive by primitive; with two primitives each label carries the
// primitive's number, with one the label is the field's alone; fields of the second primitive
// send its index.
TEST_F(Editores, SlidersDeFiltro) {
  const fl::Clase blur = fl::Clase::Desenfoque{{}, 2, 3};
  const fl::Clase correr = fl::Clase::Correr{{}, 5, -5};
  struct Esperado {
    std::string etiqueta;
    P parametro;
    float paso;  // what 14 px of travel send
  };
  struct Fila {
    const char* caso;
    std::vector<fl::Clase> clases;
    std::vector<Esperado> sliders;
  };
  const std::vector<Fila> filas = {
      {"dos primitivas",
       {blur, correr},
       {{"1 · desenfoque x", P::filtro(CampoFiltro::BlurX, 0), 4},
        {"1 · desenfoque y", P::filtro(CampoFiltro::BlurY, 0), 4},
        {"2 · corrimiento x", P::filtro(CampoFiltro::OffsetX, 1), 20},
        {"2 · corrimiento y", P::filtro(CampoFiltro::OffsetY, 1), 20}}},
      {"una primitiva",
       {correr},
       {{"corrimiento x", P::filtro(CampoFiltro::OffsetX, 0), 20},
        {"corrimiento y", P::filtro(CampoFiltro::OffsetY, 0), 20}}},
      {"sin campos", {fl::Clase::Inundar{}}, {}},
      {"sin primitivas", {}, {}},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.caso);
    const model::Model m = con_filtro(f.clases);
    const auto s = capas::sliders_parametros_capa(tema(), m);
    ASSERT_EQ(s.has_value(), !f.sliders.empty());
    if (!s) continue;
    ASSERT_EQ(s->size(), f.sliders.size());
    for (std::size_t i = 0; i < s->size(); ++i) {
      EXPECT_EQ(etiqueta((*s)[i]), f.sliders[i].etiqueta) << i;
      const auto x = mensaje<msg::ParametroDerivada>((*pista((*s)[i]).rare->draggable)(DragPhase::Move, 14, 0));
      ASSERT_TRUE(x) << i;
      EXPECT_EQ(x->parametro, f.sliders[i].parametro) << i;
      EXPECT_NEAR(x->cantidad, f.sliders[i].paso, 1e-4) << i;
    }
  }
}

// The adjustment tooth's two sections: the editors' rows, or the note of each section.
TEST_F(Editores, SeccionesDelDienteDeAjustes) {
  struct Fila {
    const char* caso;
    OpLocal op;
    std::size_t seccion;
    std::size_t filas;  // 0: the note instead
    const char* nota;
  };
  const std::vector<Fila> filas = {
      {"brillo, parámetros", OpLocal::Brillo{0}, 0, 1, nullptr},
      {"niveles, parámetros", OpLocal::Niveles{0, 1, 1}, 0, 3, nullptr},
      {"curvas, parámetros", OpLocal::curvas_identidad(), 0, 0, "la capa elegida no tiene parámetros que tocar"},
      {"invertir, parámetros", OpLocal::Invertir{}, 0, 0, "la capa elegida no tiene parámetros que tocar"},
      {"curvas, curva", OpLocal::curvas_identidad(), 1, 2, nullptr},
      {"brillo, curva", OpLocal::Brillo{0}, 1, 0, "elegí una capa de curvas"},
      {"sección de más", OpLocal::Brillo{0}, 2, 0, nullptr},
  };
  for (const Fila& f : filas) {
    SCOPED_TRACE(f.caso);
    const View s = panel::seccion_view(tema(), con_op(Clase::Ajuste, f.op), Diente::Ajustes, f.seccion);
    EXPECT_EQ(s.style.padding.bottom, platform::layout::Length::px(6));  // the section column
    if (f.filas == 0) {
      if (!f.nota) {
        EXPECT_TRUE(s.kids.empty());
        continue;
      }
      ASSERT_EQ(s.kids.size(), 1u);
      EXPECT_EQ(texto(s.kids[0]), f.nota);
      continue;
    }
    ASSERT_EQ(s.kids.size(), f.filas);
    if (f.seccion == 0)
      for (const View& r : s.kids) {  // each slider in its own wrapping row
        EXPECT_EQ(r.style.size.height, platform::layout::Dimension::px(32));
        ASSERT_EQ(r.kids.size(), 1u);
        EXPECT_EQ(r.kids[0].semantics->role, quandor_compositor::Role::Slider);
      }
    else
      EXPECT_EQ(s.kids[0].style.size.height, platform::layout::Dimension::px(170));
  }
  // Without a layer of its own the note follows the locale.
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  const View s = panel::seccion_view(tema(), con_op(Clase::Ajuste, OpLocal::Invertir{}), Diente::Ajustes, 1);
  EXPECT_EQ(texto(s.kids.at(0)), "pick a curves layer");
}

// Two drags of 14 and 7 px on the mounted brightness slider add 21/140 of its range once; one
// undo restores the value.
TEST_F(Editores, ElSliderMueveElParametroPorElRecorrido) {
  banco::Banco b(con_op(Clase::Ajuste, OpLocal::Brillo{0.2f}));
  b.m.pasos.reiniciar(b.m.lienzo);
  const model::Id id = *b.m.capa_activa;
  auto brillo = [&] {
    return std::get<OpLocal::Brillo>(std::get<morvex_core::ClaseCapa::Ajuste>(b.m.lienzo.capa(id)->clase).op).valor;
  };
  const auto vista =
      prueba::montar(prueba::ventana(panel::seccion_view(tema(), b.m, Diente::Ajustes, 0), 300, 60), 300, 60);
  const auto i = vista.buscar([](const quandor_compositor::MountedNode& n) { return bool(n.raro().draggable); });
  ASSERT_TRUE(i.has_value());
  const auto caja = vista.caja(*i);
  ASSERT_TRUE(caja.has_value());
  EXPECT_FLOAT_EQ(caja->w, 140);
  const auto enviados = vista.drag(caja->x + 5, caja->y + caja->h / 2, {{14, 0}, {7, 0}});
  ASSERT_EQ(enviados.size(), 2u);  // the release reports nothing
  for (const auto& x : enviados) {
    const auto p = mensaje<msg::ParametroDerivada>(x);
    ASSERT_TRUE(p);
    b.enviar(*p);
  }
  EXPECT_NEAR(brillo(), 0.2f + 0.3f, 1e-5);
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_FLOAT_EQ(brillo(), 0.2f);
}

// The curve section of a four-point curve with its second inner point being dragged, over a
// histogram of two bumps, painted on the CPU; the picture was reviewed by eye
// (MORVEX_UPDATE_GOLDENS=1 writes it afresh).
TEST_F(Editores, CurvaPintada) {
  model::Model m = con_op(Clase::Ajuste, curva({{0, 0}, {0.3f, 0.18f}, {0.65f, 0.8f}, {1, 1}}));
  m.curva_punto = model::CurvaPunto{2, 260, 170};
  model::Histograma h{};
  for (std::size_t i = 0; i < 256; ++i) {
    const double t = double(i);
    h[0][i] = std::uint32_t(900 * std::exp(-std::pow((t - 70) / 30, 2)));
    h[1][i] = std::uint32_t(700 * std::exp(-std::pow((t - 150) / 40, 2)));
    h[2][i] = std::uint32_t(500 * std::exp(-std::pow((t - 200) / 25, 2)));
  }
  m.histograma = h;
  const float w = 268, alto = 214;
  const auto vista =
      prueba::montar(prueba::ventana(panel::seccion_view(tema(), m, Diente::Ajustes, 1), w, alto), w, alto);
  golden::compare(vista.raster(color(1)), std::filesystem::path(TEST_DATA_DIR) / "editor_curva.png");
}

}  // namespace
