// The parameter sliders of each kind of layer and the adjustment tooth's rows, and a slider drag
// carried through the message handler.
#include "editores_comun.hpp"

namespace {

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

}  // namespace
