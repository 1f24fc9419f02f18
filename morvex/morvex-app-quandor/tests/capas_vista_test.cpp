// The header and the layers panel as data (which rows, in which order, with which texts,
// colours and messages), the opacity slider driven through the mounted view, and the panel
// painted on the CPU and compared with its reviewed picture.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "banco.hpp"
#include "golden.hpp"
#include "historial.hpp"
#include "msg.hpp"
#include "platform/sys.hpp"
#include "vandu_localize/vandu_localize.hpp"
#include "test_view.hpp"
#include "vistas/capas.hpp"
#include "vista_datos.hpp"

namespace {

using vista_datos::tema;
using vista_datos::color;
using vista_datos::tooltip;
using vista_datos::texto;

using namespace morvex;
using morvex_core::Capa;
using quandor_compositor::View;
namespace capas = morvex::view::capas;
namespace msg = model::msg;

// A name button holds its label in its one child.
const View& etiqueta(const View& boton) { return boton.kids.size() == 1 && boton.kids[0].text_spec ? boton.kids[0] : boton; }
float ancho(const View& v) { return v.style.size.width.fixed_px().value_or(-1); }
template <class T>
const T* mensaje(const quandor_compositor::Message& m) {
  const model::Msg* x = m.como<model::Msg>();
  return x ? std::get_if<T>(&x->variante()) : nullptr;
}

// A row's parts: the indent (when there is one), the fold button or its spacer, …, the name
// (button or field) and the visibility button.
struct Fila {
  const View* v;
  const View& nombre() const { return v->kids[v->kids.size() - 2]; }
  const View& ojo() const { return v->kids.back(); }
  // The thumbnail is the first part that is neither text nor an empty spacer.
  static bool es_miniatura(const View& k) { return !k.text_spec && (k.background_v || !k.kids.empty()); }
  bool con_sangria() const { return !es_miniatura(v->kids[1]); }
  float sangria() const { return con_sangria() ? ancho(v->kids[0]) : 0; }
  const View& plegado() const { return v->kids[con_sangria() ? 1 : 0]; }
};

// A memo row's parts come from its builder (the memo's content is one plain row holding them):
// put them in the row's place, as a frame mounts them.
View con_partes(View panel) {
  for (auto& fila : panel.kids) {
    if (!fila.rare || !fila.rare->memo || !fila.rare->memo->builder) continue;
    View contenido = (*fila.rare->memo->builder)();
    fila.rare->memo.reset();
    fila.kids = std::move(contenido.kids);
  }
  return panel;
}
View panel_de(const model::Model& m) { return con_partes(capas::panel_capas(tema(), m)); }

std::vector<Fila> filas(const View& panel) {
  std::vector<Fila> f;
  for (std::size_t i = 1; i < panel.kids.size(); ++i) f.push_back({&panel.kids[i]});
  return f;
}
const Fila* fila_de(const std::vector<Fila>& fs, const std::string& nombre) {
  for (const auto& f : fs)
    if (texto(etiqueta(f.nombre())).ends_with(nombre)) return &f;
  return nullptr;
}
std::vector<std::string> nombres(const View& panel) {
  std::vector<std::string> n;
  for (const auto& f : filas(panel)) n.push_back(texto(etiqueta(f.nombre())));
  return n;
}

constexpr model::Color kGris{90, 90, 90, 255};
constexpr model::Color kNaranja{255, 128, 0, 255};

// bottom → top: fondo, g1 { hijo, g2 { nieto } }, vacío (a group without children), oculta,
// deriv (derived from fondo), medio (α 0.5), casi (α 0.9995).
struct Escena {
  model::Id fondo, g1, hijo, g2, nieto, vacio, oculta, deriv, medio, casi;
  model::Model m;
  Escena() : Escena(banco::Lienzo(16, 16)) {}

 private:
  explicit Escena(banco::Lienzo l)
      : fondo(l.raster("fondo", kGris)),
        g1(l.grupo("g1")),
        hijo(l.raster("hijo", kNaranja, g1)),
        g2(l.grupo("g2")),
        nieto(l.raster("nieto", kNaranja, g2)),
        vacio(l.grupo("vacío")),
        oculta(l.raster("oculta", kGris)),
        deriv(l.derivada("deriv", fondo)),
        medio(l.raster("medio", kNaranja)),
        casi(l.raster("casi", kNaranja)),
        m(std::move(l).modelo()) {
    m.lienzo.capa(g2)->padre = g1;
    m.lienzo.capa(oculta)->visible = false;
    m.lienzo.capa(medio)->opacidad = 0.5f;
    m.lienzo.capa(casi)->opacidad = 0.9995f;
  }
};

class CapasVista : public vista_datos::EnEsPe {};

}  // namespace

TEST_F(CapasVista, TextoDelHeader) {
  struct Caso {
    const char* locale;
    float zoom;
    std::optional<model::Color> color;
    const char* medio;  // between the provider and the tool
    const char* color_texto;
  };
  const Caso casos[] = {
      {"es-PE", 1.0f, std::nullopt, "", ""},
      {"es-PE", 1.5f, std::nullopt, " · vista 150%", ""},
      {"es-PE", 0.625f, std::nullopt, " · vista 62.5%", ""},
      {"es-PE", 1.00005f, model::Color{255, 128, 0, 255}, "", " · 🎨 #FF8000 α=255"},
      {"en-US", 1.5f, model::Color{1, 2, 254, 7}, " · vista 150%", " · 🎨 #0102FE α=7"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(testing::Message() << c.locale << " zoom " << c.zoom);
    ASSERT_TRUE(vandu_localize::set_locale(c.locale));
    banco::Banco b;  // the demonstration canvas
    b.m.herramienta = model::Herramienta::Pincel;
    const std::string capas_ia = std::string(c.locale) == "es-PE" ? " capas · IA: " : " layers · AI: ";
    const std::string esperado = "morvex · 512×320 · 1" + capas_ia + b.m.etiqueta_proveedor + c.medio + " · ⌨ pincel" +
                                 c.color_texto + " · listo";
    EXPECT_EQ(capas::texto_header(b.m.lienzo, "listo", b.m.etiqueta_proveedor, c.zoom, b.m.herramienta, c.color),
              esperado);
    const View h = capas::header(tema(), b.m.lienzo, "listo", b.m.etiqueta_proveedor, c.zoom, b.m.herramienta, c.color);
    ASSERT_EQ(h.kids.size(), 1u);
    EXPECT_EQ(texto(h.kids[0]), esperado);
    EXPECT_EQ(h.kids[0].text_spec->size, 12);
    EXPECT_EQ(h.kids[0].text_spec->color, color(10));
    EXPECT_EQ(h.background_v, color(1));
    EXPECT_EQ(h.style.size.height.fixed_px(), 28);
  }
}

TEST_F(CapasVista, QueFilasYEnQueOrden) {
  struct Caso {
    const char* nombre;
    std::function<void(Escena&)> preparar;
    std::vector<std::string> filas;
  };
  const std::vector<std::string> todas = {"casi", "medio", "deriv", "oculta", "📁 vacío", "nieto",
                                          "📁 g2", "hijo",  "📁 g1", "fondo"};
  const Caso casos[] = {
      {"nada plegado: la de arriba primero", [](Escena&) {}, todas},
      {"g1 plegado esconde a sus descendientes, no a sí mismo",
       [](Escena& e) { e.m.grupos_plegados.insert(e.g1); },
       {"casi", "medio", "deriv", "oculta", "📁 vacío", "📁 g1", "fondo"}},
      {"g2 plegado: solo el nieto", [](Escena& e) { e.m.grupos_plegados.insert(e.g2); },
       {"casi", "medio", "deriv", "oculta", "📁 vacío", "📁 g2", "hijo", "📁 g1", "fondo"}},
      {"un ciclo de padres se corta sin colgarse",
       [](Escena& e) {
         e.m.lienzo.capa(e.g1)->padre = e.g2;
         e.m.grupos_plegados.insert(e.vacio);
       },
       todas},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Escena e;
    c.preparar(e);
    EXPECT_EQ(nombres(panel_de(e.m)), c.filas);
  }
}

TEST_F(CapasVista, PartesDeCadaFila) {
  Escena e;
  e.m.capa_activa = e.medio;
  e.m.grupos_plegados.insert(e.g2);
  const View panel = panel_de(e.m);
  const auto fs = filas(panel);

  // Folding: the folded group with children shows ▸ and folds on click, the open one ▾, the
  // childless group and the plain layers a 28-wide spacer.
  const Fila* g1 = fila_de(fs, "g1");
  const Fila* g2 = fila_de(fs, "g2");
  const Fila* vacio = fila_de(fs, "vacío");
  const Fila* hijo = fila_de(fs, "hijo");
  ASSERT_TRUE(g1 && g2 && vacio && hijo);
  EXPECT_EQ(texto(g1->plegado()), "▾");
  EXPECT_EQ(texto(g2->plegado()), "▸");
  const auto* plegar = mensaje<msg::PlegarGrupo>(g2->plegado().on_click_msg);
  ASSERT_NE(plegar, nullptr);
  EXPECT_EQ(plegar->capa, e.g2);
  for (const Fila* f : {vacio, hijo}) {
    EXPECT_EQ(ancho(f->plegado()), 28);
    EXPECT_TRUE(texto(f->plegado()).empty());
    EXPECT_FALSE(f->plegado().on_click_msg.has_value());
  }
  // Indent: 14 per level.
  EXPECT_EQ(g1->sangria(), 0);
  EXPECT_EQ(hijo->sangria(), 14);
  EXPECT_EQ(g2->sangria(), 14);
  e.m.grupos_plegados.clear();
  const View abierto = panel_de(e.m);
  const auto fa = filas(abierto);
  ASSERT_NE(fila_de(fa, "nieto"), nullptr);
  EXPECT_EQ(fila_de(fa, "nieto")->sangria(), 28);

  // Hidden: the name in colour 10 and "—"; visible: colour 9 and "👁".
  const Fila* oculta = fila_de(fs, "oculta");
  const Fila* casi = fila_de(fs, "casi");
  ASSERT_TRUE(oculta && casi);
  EXPECT_EQ(etiqueta(oculta->nombre()).text_spec->color, color(10));
  EXPECT_EQ(texto(oculta->ojo()), "—");
  EXPECT_EQ(etiqueta(casi->nombre()).text_spec->color, color(9));
  EXPECT_EQ(texto(casi->ojo()), "👁\uFE0F");  // emoji presentation: the colour eye, not a symbol font's outline
  const auto* ver = mensaje<msg::AlternarVisible>(oculta->ojo().on_click_msg);
  ASSERT_NE(ver, nullptr);
  EXPECT_EQ(ver->capa, e.oculta);

  // The active row's name on colour 2, the others on colour 1; a click selects.
  const Fila* medio = fila_de(fs, "medio");
  ASSERT_NE(medio, nullptr);
  EXPECT_EQ(medio->nombre().background_v, color(2));
  EXPECT_EQ(casi->nombre().background_v, color(1));
  const auto* sel = mensaje<msg::SeleccionarCapa>(casi->nombre().on_click_msg);
  ASSERT_NE(sel, nullptr);
  EXPECT_EQ(sel->capa, e.casi);

  // Details in the tooltip.
  EXPECT_EQ(tooltip(casi->nombre()), "raster");
  EXPECT_EQ(tooltip(medio->nombre()), "raster  ·  α 0.50");
  EXPECT_EQ(tooltip(g1->nombre()), "grupo");
  EXPECT_EQ(tooltip(fila_de(fs, "deriv")->nombre()), "invertir");

  // Every row enters with the animation keyed by its id.
  ASSERT_TRUE(medio->v->rare && medio->v->rare->enter);
  EXPECT_EQ(medio->v->rare->enter->key, capas::clave_fila(e.medio));
  EXPECT_EQ(medio->v->rare->enter->duration, quandor_compositor::Duracion::ms(160));
}

TEST_F(CapasVista, TextosDeUnaFila) {
  const Capa base = Capa::raster("capa", {});
  struct Caso {
    const char* nombre;
    std::function<void(Capa&)> preparar;
    const char* linea;
    const char* detalles;
  };
  const Caso casos[] = {
      {"raster opaca", [](Capa&) {}, "capa", "raster"},
      {"casi opaca: sin α", [](Capa& c) { c.opacidad = 0.9995f; }, "capa", "raster"},
      {"α y modo", [](Capa& c) { c.opacidad = 0.5f; c.modo = morvex_core::ModoFusion::HslSaturacion; }, "capa",
       "raster  ·  α 0.50  ·  hsl-saturación"},
      {"recorte, máscara y texto",
       [](Capa& c) {
         c.clipping = true;
         c.mascara = morvex_core::Digest{};
         c.clase = morvex_core::ClaseCapa::Texto{};
       },
       "↳ T 🎭 capa", "texto"},
      {"vector", [](Capa& c) { c.clase = morvex_core::ClaseCapa::Vector{}; }, "⬡ capa", "vector"},
      {"ajuste", [](Capa& c) { c.clase = morvex_core::ClaseCapa::Ajuste{}; }, "◫ capa", "ajuste"},
      {"derivada vieja",
       [](Capa& c) {
         c.origen = morvex_core::OrigenCapa::Derivada{
             {}, morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Blur{2}}, morvex_core::Frescura::Stale};
       },
       "capa", "blur · stale"},
      {"compuesta",
       [](Capa& c) {
         c.origen = morvex_core::OrigenCapa::Compuesta{
             {{}, {}}, morvex_core::OpCompuesta::Booleano{morvex_core::OpBooleano::Diferencia},
             morvex_core::Frescura::Fresca};
       },
       "capa", "booleano − ×2"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Capa x = base;
    c.preparar(x);
    const auto t = capas::fila_capa(x);
    EXPECT_EQ(t.nombre, c.linea);
    EXPECT_EQ(t.detalles, c.detalles);
  }
  ASSERT_TRUE(vandu_localize::set_locale("en-US"));
  Capa g = Capa::grupo("g");
  EXPECT_EQ(capas::fila_capa(g).detalles, "group");
}

TEST_F(CapasVista, EtiquetasDeModoYClave) {
  EXPECT_EQ(capas::etiqueta_modo(morvex_core::ModoFusion::Normal), "normal");
  EXPECT_EQ(capas::etiqueta_modo(morvex_core::ModoFusion::SubLinealQuemado), "sublineal-quemado");
  EXPECT_EQ(capas::etiqueta_modo(morvex_core::ModoFusion::Division), "división");
  EXPECT_EQ(capas::etiqueta_modo(morvex_core::ModoFusion::Disolver), "disolver");
  morvex_core::Id id{};
  id[7] = 0xFF;  // outside the last eight bytes
  id[8] = 0x01;
  id[15] = 0x02;
  EXPECT_EQ(capas::clave_fila(id), 0x0100000000000002ull);
}

TEST_F(CapasVista, BarraDeLaCapaActiva) {
  struct Caso {
    const char* nombre;
    bool activa;   // else none
    bool ida;      // an active id that names no layer
  };
  const Caso casos[] = {{"con activa", true, false}, {"sin activa", false, false}, {"activa que no existe", true, true}};
  for (const auto& c : casos) {
    SCOPED_TRACE(c.nombre);
    Escena e;
    e.m.capa_activa.reset();
    if (c.activa) e.m.capa_activa = c.ida ? platform::sys::uuid_v4() : e.medio;
    const View panel = panel_de(e.m);
    const View& primero = panel.kids.at(0);
    EXPECT_EQ(panel.kids.size(), 11u);  // first child, then ten rows
    if (!c.activa || c.ida) {
      EXPECT_TRUE(primero.kids.empty());
      EXPECT_FALSE(primero.text_spec.has_value());
      continue;
    }
    ASSERT_EQ(primero.kids.size(), 2u);
    const View& botones = primero.kids[1];
    ASSERT_EQ(botones.kids.size(), 11u);
    EXPECT_EQ(texto(botones.kids[0]), "normal");
    EXPECT_EQ(ancho(botones.kids[0]), 78);
    EXPECT_EQ(tooltip(botones.kids[0]), "Cambiar el modo de fusión");
    const std::vector<std::string> glifos = {"↳", "↑", "↓", "⎘", "⊕", "📁", "◫", "⇋", "⇵", "✕"};
    for (std::size_t i = 0; i < glifos.size(); ++i) {
      EXPECT_EQ(texto(botones.kids[i + 1]), glifos[i]);
      EXPECT_EQ(ancho(botones.kids[i + 1]), 28);
    }
    EXPECT_NE(mensaje<msg::MezclaSiguiente>(botones.kids[0].on_click_msg), nullptr);
    EXPECT_NE(mensaje<msg::CombinarAbajo>(botones.kids[5].on_click_msg), nullptr);
    const auto* aj = mensaje<msg::AgregarAjuste>(botones.kids[7].on_click_msg);
    ASSERT_NE(aj, nullptr);
    EXPECT_TRUE(std::holds_alternative<morvex_core::OpLocal::Invertir>(aj->op));
    const auto* v = mensaje<msg::VoltearCapa>(botones.kids[9].on_click_msg);
    ASSERT_NE(v, nullptr);
    EXPECT_FALSE(v->horizontal);
    const auto* borrar = mensaje<msg::BorrarCapa>(botones.kids[10].on_click_msg);
    ASSERT_NE(borrar, nullptr);
    EXPECT_EQ(borrar->capa, e.medio);
    // The clip button is filled while the layer clips.
    EXPECT_EQ(botones.kids[1].background_v, color(1));
    e.m.lienzo.capa(e.medio)->clipping = true;
    EXPECT_EQ(panel_de(e.m).kids[0].kids[1].kids[1].background_v, color(7));
  }
}

TEST_F(CapasVista, LaFilaQueSeRenombraTieneElCampo) {
  Escena e;
  quandor_widget_text_input::TextInputState campo;
  campo.set_text("nuevo");
  e.m.renombrar = model::CampoCapa{e.hijo, std::move(campo)};
  const View panel = panel_de(e.m);
  std::size_t con_campo = 0;
  for (const auto& f : filas(panel)) {
    const bool es_boton = f.nombre().semantics && f.nombre().semantics->role == quandor_compositor::Role::Button;
    if (!es_boton) {
      ++con_campo;
      EXPECT_EQ(f.nombre().style.size.height.fixed_px(), 26);
      EXPECT_EQ(f.nombre().style.flex_grow, 1);
    }
  }
  EXPECT_EQ(con_campo, 1u);
  EXPECT_EQ(nombres(panel).size(), 10u);
  // The field sits in the renamed row, between its thumbnail and its visibility button.
  const auto fs = filas(panel);
  const Fila& f = fs[7];  // hijo
  EXPECT_FALSE(f.nombre().semantics && f.nombre().semantics->role == quandor_compositor::Role::Button);
  EXPECT_EQ(mensaje<msg::AlternarVisible>(f.ojo().on_click_msg)->capa, e.hijo);
}

// Drags of +12 px then +6 px on the 150-px track add 18/150 to the opacity; one undo restores it.
TEST_F(CapasVista, ElDeslizadorMueveLaOpacidadPorElRecorrido) {
  banco::Lienzo l;
  l.raster("a", kGris);
  const auto b_id = l.raster("b", kNaranja);
  banco::Banco b(std::move(l).modelo());
  b.m.lienzo.capa(b_id)->opacidad = 0.5f;
  b.m.pasos = morvex_core::Pasos::nuevo(b.m.lienzo, 64);
  const auto vista = prueba::montar(prueba::ventana(capas::panel_capas(tema(), b.m), 300, 400), 300, 400);
  const auto pista = vista.buscar([](const quandor_compositor::MountedNode& n) { return bool(n.raro().draggable); });
  ASSERT_TRUE(pista.has_value());
  const auto caja = vista.caja(*pista);
  ASSERT_TRUE(caja.has_value());
  EXPECT_FLOAT_EQ(caja->w, 150);
  const auto enviados = vista.drag(caja->x + 10, caja->y + caja->h / 2, {{12, 0}, {6, 0}});
  ASSERT_GE(enviados.size(), 2u);
  for (const auto& x : enviados) {
    const auto* c = mensaje<msg::CambiarOpacidad>(x);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->capa, b_id);
    b.enviar(*c);
  }
  EXPECT_NEAR(b.m.lienzo.capa(b_id)->opacidad, 0.5f + 18.0f / 150, 1e-5);
  ASSERT_TRUE(historial::aplicar_undo(b.m));
  EXPECT_FLOAT_EQ(b.m.lienzo.capa(b_id)->opacidad, 0.5f);
}

// A group with a child, a masked layer and a hidden layer, the masked one active, painted on
// the CPU; the picture was reviewed by eye (MORVEX_UPDATE_GOLDENS=1 writes it afresh).
TEST_F(CapasVista, PanelPintado) {
  banco::Lienzo l(32, 32);
  const auto g = l.grupo("carpeta");
  l.raster("dentro", kNaranja, g);
  const auto mascara = l.con_mascara("con máscara", {40, 160, 220, 255}, 128);
  const auto oculta = l.raster("oculta", {200, 60, 60, 255});
  model::Model m = std::move(l).modelo(mascara);
  m.lienzo.capa(oculta)->visible = false;
  m.lienzo.capa(mascara)->opacidad = 0.5f;
  const float w = 300, h = 240;
  auto vista = prueba::montar(prueba::ventana(capas::panel_capas(tema(), m), w, h), w, h);
  golden::compare(vista.raster(color(0)), std::filesystem::path(TEST_DATA_DIR) / "capas_panel.png");
}
