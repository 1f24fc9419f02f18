// The curves editor as data: the histogram's bars, what the curves editor paints and sends, a
// curve drag carried through the message handler, and the curves section painted on the CPU and
// compared with its reviewed picture.
#include "editores_comun.hpp"

namespace {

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
  auto enviar = [&](const quandor_compositor::Message& k) {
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
