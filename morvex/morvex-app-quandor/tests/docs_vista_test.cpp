// The document rail as data: its teeth, close and add buttons and what they send, the drawer's
// clamped scroll and the height the scroll arm clamps against, the accordion's closed sections,
// the section bits, and the rail painted on the CPU and compared with its reviewed picture.
#include "docs_comun.hpp"

namespace {

// The teeth send CambiarDocumento with their index, never the rail's own tooth click; the close
// button exists only beside other documents and closes the active one; "+" opens the picker.
TEST_F(DocsVista, DientesCerrarYAbrir) {
  struct Caso {
    std::size_t documentos, activo;
  };
  for (const Caso c : {Caso{1, 0}, Caso{2, 0}, Caso{3, 2}}) {
    SCOPED_TRACE(std::to_string(c.documentos) + " documents");
    model::Model m = modelo();
    con_documentos(m, c.documentos);
    m.doc_activo = c.activo;
    const View v = docs::sidebar_izquierdo(tema(), m);
    std::vector<std::size_t> dientes;
    std::vector<std::size_t> cierres;
    int picker = 0;
    recorrer(v, [&](const View& k) {
      if (k.rare && k.rare->on_click_at) {
        const qc::Message x = (*k.rare->on_click_at)(0, 0, 1, 1);
        if (const auto* d = caso<msg::CambiarDocumento>(x)) dientes.push_back(d->indice);
        if (const auto* s = caso<msg::SidebarIzq>(x)) {
          EXPECT_FALSE(std::holds_alternative<rag::RagSidebarMsg::ToothClicked>(s->msg.v));
        }
      }
      if (const auto* x = caso<msg::CerrarDocumento>(k)) {
        cierres.push_back(x->indice);
        EXPECT_EQ(tooltip(k), "Cerrar el documento");
      }
      if (caso<msg::AbrirPicker>(k)) {
        ++picker;
        EXPECT_EQ(tooltip(k), "Abrir un archivo como documento nuevo");
      }
    });
    std::vector<std::size_t> todos;
    for (std::size_t i = 0; i < c.documentos; ++i) todos.push_back(i);
    EXPECT_EQ(dientes, todos);
    EXPECT_EQ(cierres, c.documentos > 1 ? std::vector<std::size_t>{c.activo} : std::vector<std::size_t>{});
    EXPECT_EQ(picker, 1);
  }
}

// The active document's tooth is marked whether or not its drawer is open; a closed drawer
// holds neither the accordion nor its panels, and the rail's options go to SidebarIzq.
TEST_F(DocsVista, ElResaltadoSinCajon) {
  for (bool abierto : {true, false}) {
    SCOPED_TRACE(abierto);
    model::Model m = modelo();
    con_documentos(m, 3);
    m.doc_activo = 1;
    m.cajon_docs_abierto = abierto;
    m.sidebar_izquierdo.selected = 2;  // whatever the rail recorded, the model's document shows
    m.sidebar_izquierdo.last = 0;
    const View v = docs::sidebar_izquierdo(tema(), m);
    std::vector<std::string> marcados;
    recorrer(v, [&](const View& k) {
      if (k.semantics && k.semantics->role == qc::Role::Tab && k.semantics->pressed == qc::Tri::True && k.semantics->label)
        marcados.push_back(*k.semantics->label);
    });
    EXPECT_EQ(marcados, std::vector<std::string>{m.docs[1].titulo});
    EXPECT_EQ(cuantos<msg::SeccionDoc>(v), abierto ? 2 : 0);
    EXPECT_EQ(cuantos<msg::SeleccionarCapa>(v), abierto ? 3 : 0);
    if (!abierto) {
      int opciones = 0;
      recorrer(v, [&](const View& k) {
        if (const auto* s = caso<msg::SidebarIzq>(k))
          opciones += std::holds_alternative<rag::RagSidebarMsg::ToggleLayoutOptions>(s->msg.v);
      });
      EXPECT_EQ(opciones, 1);
    }
  }
}

// Short content: offset 0 and no bar whatever is stored. Tall content: a stored offset beyond
// the end is drawn at the end.
TEST_F(DocsVista, ElDesplazamientoDelCajonSeLimita) {
  model::Model corto = modelo(2);
  const float h_corto = docs::alto_del_panel_documento(corto);
  ASSERT_LE(h_corto, view::ops_panel::alto_visible());
  model::Model largo = modelo(40);
  const float h_largo = docs::alto_del_panel_documento(largo);
  ASSERT_GT(h_largo, view::ops_panel::alto_visible());
  struct Caso {
    model::Model* m;
    float guardado, visto;
    bool barra;
  };
  for (const Caso& c : {Caso{&corto, 0, 0, false}, Caso{&corto, 200, 0, false}, Caso{&corto, -50, 0, false},
                        Caso{&largo, 0, 0, true}, Caso{&largo, 100, 100, true},
                        Caso{&largo, 1e6f, h_largo - view::ops_panel::alto_visible(), true}}) {
    SCOPED_TRACE(std::to_string(c.m->lienzo.capas.size()) + " layers, stored " + std::to_string(c.guardado));
    c.m->scroll_docs = 0;
    const float y0 = cajon(*c.m).y_cabecera;
    c.m->scroll_docs = c.guardado;
    const Cajon k = cajon(*c.m);
    EXPECT_NEAR(y0 - k.y_cabecera, c.visto, 0.5);
    EXPECT_EQ(k.barra, c.barra);
  }
}

// The measure: both sections closed measure the headers alone, whatever the panels would hold;
// a drawer narrower than 88 measures at 80.
TEST_F(DocsVista, AlturaDelAcordeon) {
  model::Model m = modelo(3);
  m.secciones_doc = 0;
  const float cerradas = docs::alto_del_panel_documento(m);
  m = modelo(30);
  m.secciones_doc = 0;
  EXPECT_EQ(docs::alto_del_panel_documento(m), cerradas);
  m.secciones_doc = 1;
  const float capas = docs::alto_del_panel_documento(m);
  EXPECT_GT(capas, cerradas + 30 * 30);
  m.secciones_doc = 3;
  EXPECT_GE(docs::alto_del_panel_documento(m), capas + 26);  // the base row at least

  m.sidebar_izquierdo.width = 88;
  const float en_80 = docs::alto_del_panel_documento(m);
  for (float w : {87.0f, 20.0f, 0.0f, -300.0f, std::nanf("")}) {
    m.sidebar_izquierdo.width = w;
    EXPECT_EQ(docs::alto_del_panel_documento(m), en_80) << w;
  }
}

// Both sections closed: the two headers alone, neither panel built.
TEST_F(DocsVista, SeccionesCerradasNoSeConstruyen) {
  struct Caso {
    std::uint16_t bits;
    bool capas, historial;
  };
  for (const Caso c : {Caso{0, false, false}, Caso{1, true, false}, Caso{2, false, true}, Caso{3, true, true},
                       Caso{0xfffc, false, false}}) {
    model::Model m = modelo(3);
    m.secciones_doc = c.bits;
    const View a = docs::acordeon_documento(tema(), m);
    EXPECT_EQ(cuantos<msg::SeccionDoc>(a), 2) << c.bits;
    EXPECT_EQ(cuantos<msg::SeleccionarCapa>(a) > 0, c.capas) << c.bits;
    EXPECT_EQ(cuantos<msg::IrAPaso>(a) > 0, c.historial) << c.bits;
  }
}

// The arms: the section bit is taken modulo 16; rail messages reach the rail's state.
TEST_F(DocsVista, BrazosDeSeccionYRiel) {
  struct Caso {
    std::uint8_t seccion;
    std::uint16_t antes, despues;
  };
  for (const Caso c : {Caso{0, 3, 2}, Caso{1, 3, 1}, Caso{17, 3, 1}, Caso{17, 0, 2}, Caso{16, 2, 3}, Caso{15, 0, 0x8000}}) {
    banco::Banco b(modelo(1));
    b.m.secciones_doc = c.antes;
    b.enviar(msg::SeccionDoc{c.seccion});
    EXPECT_EQ(b.m.secciones_doc, c.despues) << int(c.seccion);
  }
  banco::Banco b(modelo(1));
  const float w = b.m.sidebar_izquierdo.width;
  b.enviar(msg::SidebarIzq{rag::RagSidebarMsg{rag::RagSidebarMsg::Resize{40}}});
  EXPECT_EQ(b.m.sidebar_izquierdo.width, w + 40);
  b.enviar(msg::SidebarIzq{rag::RagSidebarMsg{rag::RagSidebarMsg::ToggleLayoutOptions{}}});
  EXPECT_TRUE(b.m.sidebar_izquierdo.options_open);
  EXPECT_FALSE(b.m.sidebar_derecho.options_open);
}

// PanelIzqScroll adds and clamps; the height the last frame measured serves it only while what
// the height depends on is unchanged, so a scroll right after a change clamps to the new height.
TEST_F(DocsVista, ElBrazoDeDesplazamiento) {
  struct Cambio {
    const char* nombre;
    std::function<void(model::Model&)> hacer;
  };
  const std::vector<Cambio> cambios = {
      {"nothing", [](model::Model&) {}},
      {"sections closed", [](model::Model& m) { m.secciones_doc = 0; }},
      {"history closed", [](model::Model& m) { m.secciones_doc = 1; }},
      {"layers removed", [](model::Model& m) { m.lienzo.capas.erase(m.lienzo.capas.begin() + 5, m.lienzo.capas.end()); }},
      {"narrower drawer", [](model::Model& m) { m.sidebar_izquierdo.width = 120; }},
      {"longer history", [](model::Model& m) { con_historia(m, std::vector<PasoDado>(40, PasoDado{}), 0); }},
      {"no active layer", [](model::Model& m) { m.capa_activa.reset(); }},
  };
  for (const Cambio& c : cambios) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b(modelo(30));
    con_historia(b.m, {{{1}}, {{2}, 1}, {{}, 1}}, 2);
    (void)docs::sidebar_izquierdo(tema(), b.m);  // a frame
    c.hacer(b.m);
    const float fin = std::max(docs::alto_del_panel_documento(b.m) - view::ops_panel::alto_visible(), 0.0f);
    struct Paso {
      float delta, esperado;
    };
    for (const Paso p : {Paso{1e6f, fin}, Paso{-50, std::max(fin - 50, 0.0f)}, Paso{-1e6f, 0}, Paso{30, std::min(30.0f, fin)}}) {
      b.enviar(msg::PanelIzqScroll{p.delta});
      EXPECT_FLOAT_EQ(b.m.scroll_docs, p.esperado) << p.delta;
    }
  }
}

// The rail with a group, a hidden layer and a branching history, painted on the CPU; the
// picture was reviewed by eye (MORVEX_UPDATE_GOLDENS=1 writes it afresh).
TEST_F(DocsVista, RielPintado) {
  banco::Lienzo l(32, 32);
  const auto g = l.grupo("carpeta");
  l.raster("dentro", {255, 128, 0, 255}, g);
  const auto oculta = l.raster("oculta", {200, 60, 60, 255});
  const auto activa = l.raster("arriba", {40, 160, 220, 255});
  model::Model m = std::move(l).modelo(activa);
  m.lienzo.capa(oculta)->visible = false;
  con_documentos(m, 2);
  con_historia(m, {{{1}}, {{2, 4}, 1}, {{3}, 2, "opacidad"}, {{}, 1}, {{}, 3, "pincel"}}, 3);
  const float w = 344, h = 640;
  auto vista = prueba::montar(prueba::ventana(docs::sidebar_izquierdo(tema(), m), w, h), w, h);
  golden::compare(vista.raster(color(0)), std::filesystem::path(TEST_DATA_DIR) / "docs_riel.png");
}

}  // namespace
