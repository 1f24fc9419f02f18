// Menus: the bar's entries and enabled rules, the command table, the canvas menu, and the arms
// of the menu bar, the canvas menu and the rename field's edit menu.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "banco.hpp"
#include "historial.hpp"
#include "brazos.hpp"
#include "menus.hpp"
#include "msg.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;

class Menus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vandu_localize::set_locale("es-PE")); }
};

const app_bus::MenuItem* buscar(const app_bus::AppMenu& bar, std::string_view id) {
  for (const auto& menu : bar.menus)
    for (const auto& it : menu.items)
      if (it.action == id) return &it;
  return nullptr;
}

// Every entry in display order: menu title, label, id, shortcut ("" for none), separator.
struct Entrada {
  const char* menu;
  const char* label;
  const char* id;
  const char* atajo;
  bool sep;
};
constexpr Entrada kBarra[] = {
    {"Archivo", "Abrir imagen…", "file.abrir", "Ctrl+P", false},
    {"Archivo", "Exportar PNG", "file.png", "Ctrl+S", true},
    {"Archivo", "Exportar JPEG", "file.jpeg", "", false},
    {"Archivo", "Exportar WebP", "file.webp", "Ctrl+Shift+S", false},
    {"Archivo", "Exportar PSD (capas)", "file.psd", "", false},
    {"Archivo", "Exportar SVG (vectores)", "file.svg", "", false},
    {"Editar", "Deshacer", "edit.undo", "Ctrl+Z", false},
    {"Editar", "Rehacer", "edit.redo", "Ctrl+Shift+Z", false},
    {"Editar", "Duplicar capa", "edit.duplicar", "Ctrl+D", false},
    {"Editar", "Eliminar capa", "edit.eliminar", "", false},
    {"Editar", "Combinar hacia abajo", "edit.combinar", "", false},
    {"Editar", "Aplanar visibles", "edit.aplanar", "", true},
    {"Editar", "Copiar", "edit.copiar", "Ctrl+C", true},
    {"Editar", "Cortar", "edit.cortar", "Ctrl+X", false},
    {"Editar", "Pegar", "edit.pegar", "Ctrl+V", false},
    {"Editar", "Duplicar selección a capa", "edit.dup_sel", "Ctrl+J", false},
    {"Editar", "Seleccionar todo", "sel.todo", "Ctrl+A", true},
    {"Editar", "Invertir selección", "sel.invertir", "", false},
    {"Editar", "Desvanecer selección", "sel.desvanecer", "", false},
    {"Editar", "Varita: contigua/global", "sel.varita_modo", "", false},
    {"Editar", "Limpiar selección", "sel.limpiar", "Esc", false},
    {"Editar", "Recortar a selección", "edit.recortar_sel", "", false},
    {"Capa", "Agrupar", "capa.agrupar", "", false},
    {"Capa", "Máscara de recorte", "capa.clipping", "", false},
    {"Capa", "Voltear capa ↔", "capa.voltear_h", "", false},
    {"Capa", "Voltear capa ↕", "capa.voltear_v", "", false},
    {"Capa", "Transformar libre (Ctrl+T)", "capa.transformar", "", true},
    {"Capa", "Ajuste: Brillo", "capa.ajuste.brillo", "", false},
    {"Capa", "Ajuste: Contraste", "capa.ajuste.contraste", "", false},
    {"Capa", "Ajuste: Niveles", "capa.ajuste.niveles", "", false},
    {"Capa", "Ajuste: Curvas", "capa.ajuste.curvas", "", false},
    {"Capa", "Ajuste: Saturación", "capa.ajuste.saturacion", "", false},
    {"Capa", "Ajuste: Tonalidad", "capa.ajuste.tonalidad", "", false},
    {"Capa", "Ajuste: Invertir", "capa.ajuste.invertir", "", false},
    {"Ver", "Acercar", "view.zoom_in", "+", false},
    {"Ver", "Alejar", "view.zoom_out", "-", false},
    {"Ver", "Restablecer vista", "view.reset", "0", true},
    {"Ver", "Rotar horario", "view.rotar_cw", "", false},
    {"Ver", "Rotar antihorario", "view.rotar_ccw", "", false},
    {"Ver", "Recorte automático", "view.autotrim", "", false},
    {"Ayuda", "Acerca de", "help.about", "", false},
};

TEST_F(Menus, LaBarraTieneCadaEntradaEnSuOrden) {
  banco::Banco b;
  const app_bus::AppMenu bar = menus::app_menu(b.m);
  std::vector<Entrada> vistas;
  std::size_t k = 0;
  for (const auto& menu : bar.menus)
    for (const auto& it : menu.items) {
      ASSERT_LT(k, std::size(kBarra)) << it.action;
      const Entrada& e = kBarra[k++];
      SCOPED_TRACE(e.id);
      EXPECT_EQ(menu.label, e.menu);
      EXPECT_EQ(it.label, e.label);
      EXPECT_EQ(it.action, e.id);
      EXPECT_EQ(it.shortcut.value_or(""), e.atajo);
      EXPECT_EQ(it.shortcut.has_value(), *e.atajo != '\0');
      EXPECT_EQ(it.separator, e.sep);
      EXPECT_FALSE(it.icon.has_value());
    }
  EXPECT_EQ(k, std::size(kBarra));
}

// The entries with a condition; every other entry is always enabled.
TEST_F(Menus, HabilitadasSegunCapaActivaSeleccionEHistoria) {
  struct Estado {
    const char* nombre;
    std::function<void(model::Model&)> preparar;
    std::vector<std::string> activas;  // the conditional entries enabled
  };
  const std::vector<std::string> condicionales = {"edit.undo",   "edit.redo",   "edit.duplicar", "edit.eliminar",
                                                  "edit.combinar", "edit.copiar", "edit.cortar", "edit.dup_sel",
                                                  "sel.limpiar", "edit.recortar_sel"};
  const std::vector<Estado> casos = {
      {"inicio sin capa activa", [](model::Model& m) { m.capa_activa.reset(); }, {}},
      {"inicio con capa activa", [](model::Model&) {}, {"edit.duplicar", "edit.eliminar", "edit.combinar"}},
      {"con selección",
       [](model::Model& m) {
         m.capa_activa.reset();
         m.seleccion = model::CajaPx{0, 0, 2, 2};
       },
       {"edit.copiar", "edit.cortar", "edit.dup_sel", "sel.limpiar", "edit.recortar_sel"}},
      {"cursor fuera de la lista",
       [](model::Model& m) {
         m.capa_activa.reset();
         m.pasos.cursor = m.pasos.pasos.size() + 3;
       },
       {}},
  };
  for (const Estado& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b;
    c.preparar(b.m);
    const app_bus::AppMenu bar = menus::app_menu(b.m);
    for (const Entrada& e : kBarra) {
      const auto* it = buscar(bar, e.id);
      ASSERT_NE(it, nullptr) << e.id;
      const bool condicional = std::ranges::find(condicionales, e.id) != condicionales.end();
      const bool esperada = !condicional || std::ranges::find(c.activas, e.id) != c.activas.end();
      EXPECT_EQ(it->enabled, esperada) << e.id;
    }
  }
}

TEST_F(Menus, DeshacerYRehacerSiguenALaHistoria) {
  banco::Banco b;
  ASSERT_TRUE(b.m.capa_activa);
  ASSERT_TRUE(historial::insertar_capa(b.m, morvex_core::Capa::grupo("g"), 1));
  brazos::cerrar(b.m);
  ASSERT_EQ(b.m.lienzo.capas.size(), 2u);
  auto bar = menus::app_menu(b.m);
  EXPECT_TRUE(buscar(bar, "edit.undo")->enabled);
  EXPECT_FALSE(buscar(bar, "edit.redo")->enabled);
  b.m.pasos.deshacer();
  bar = menus::app_menu(b.m);
  EXPECT_FALSE(buscar(bar, "edit.undo")->enabled);
  EXPECT_TRUE(buscar(bar, "edit.redo")->enabled);
}

template <class T>
std::size_t indice() {
  return model::IndiceCaso<T>::value;
}

TEST_F(Menus, CadaComandoDaSuMensaje) {
  banco::Banco b;
  const model::Id capa = *b.m.capa_activa;
  using morvex_core::OpLocal;
  using Mira = std::function<bool(const model::Msg&)>;
  auto ajuste = [](OpLocal op) -> Mira {
    return [op](const model::Msg& x) { return std::get<msg::AgregarAjuste>(x).op == op; };
  };
  auto exportar = [](std::uint8_t f, std::uint8_t q) -> Mira {
    return [f, q](const model::Msg& x) {
      const auto& e = std::get<msg::ExportarImagen>(x);
      return e.formato == f && e.calidad == q;
    };
  };
  auto zoom = [](float factor) -> Mira {
    return [factor](const model::Msg& x) {
      const auto& z = std::get<msg::ZoomCursor>(x);
      return !z.rect && z.factor == factor;
    };
  };
  auto con_capa = [capa]<class T>(T*) -> Mira {
    return [capa](const model::Msg& x) { return std::get<T>(x).capa == capa; };
  };
  struct Caso {
    const char* id;
    std::size_t caso;
    Mira mira;
  };
  const std::vector<Caso> casos = {
      {"file.abrir", indice<msg::Picker>(), [](const model::Msg& x) { return std::get<msg::Picker>(x).msg.tag() == 0; }},
      {"file.png", indice<msg::ExportarImagen>(), exportar(0, 0)},
      {"file.jpeg", indice<msg::ExportarImagen>(), exportar(1, 90)},
      {"file.webp", indice<msg::ExportarImagen>(), exportar(2, 0)},
      {"file.psd", indice<msg::ExportarPsd>(), {}},
      {"file.svg", indice<msg::ExportarSvg>(), {}},
      {"edit.undo", indice<msg::Deshacer>(), {}},
      {"edit.redo", indice<msg::Rehacer>(), {}},
      {"edit.duplicar", indice<msg::DuplicarCapa>(), con_capa((msg::DuplicarCapa*)nullptr)},
      {"edit.eliminar", indice<msg::BorrarCapa>(), con_capa((msg::BorrarCapa*)nullptr)},
      {"edit.combinar", indice<msg::CombinarAbajo>(), con_capa((msg::CombinarAbajo*)nullptr)},
      {"edit.aplanar", indice<msg::AplanarVisibles>(), {}},
      {"edit.copiar", indice<msg::Copiar>(), {}},
      {"edit.cortar", indice<msg::Cortar>(), {}},
      {"edit.pegar", indice<msg::Pegar>(), {}},
      {"edit.dup_sel", indice<msg::SeleccionACapa>(), {}},
      {"edit.recortar_sel", indice<msg::RecortarASeleccion>(), {}},
      {"sel.todo", indice<msg::SeleccionarTodo>(), {}},
      {"sel.invertir", indice<msg::InvertirSeleccion>(), {}},
      {"sel.desvanecer", indice<msg::DesvanecerSeleccion>(),
       [](const model::Msg& x) { return std::get<msg::DesvanecerSeleccion>(x).radio == 3; }},
      {"sel.varita_modo", indice<msg::AlternarVaritaContigua>(), {}},
      {"sel.limpiar", indice<msg::Deseleccionar>(), {}},
      {"capa.agrupar", indice<msg::AgruparCapa>(), con_capa((msg::AgruparCapa*)nullptr)},
      {"capa.clipping", indice<msg::AlternarClipping>(), con_capa((msg::AlternarClipping*)nullptr)},
      {"capa.voltear_h", indice<msg::VoltearCapa>(), [](const model::Msg& x) { return std::get<msg::VoltearCapa>(x).horizontal; }},
      {"capa.voltear_v", indice<msg::VoltearCapa>(), [](const model::Msg& x) { return !std::get<msg::VoltearCapa>(x).horizontal; }},
      {"capa.transformar", indice<msg::IniciarTransform>(), {}},
      {"capa.ajuste.brillo", indice<msg::AgregarAjuste>(), ajuste(OpLocal::Brillo{0.0f})},
      {"capa.ajuste.contraste", indice<msg::AgregarAjuste>(), ajuste(OpLocal::Contraste{1.0f})},
      {"capa.ajuste.niveles", indice<msg::AgregarAjuste>(), ajuste(OpLocal::Niveles{0.0f, 1.0f, 1.0f})},
      {"capa.ajuste.curvas", indice<msg::AgregarAjuste>(), ajuste(OpLocal::curvas_identidad())},
      {"capa.ajuste.saturacion", indice<msg::AgregarAjuste>(), ajuste(OpLocal::Saturacion{1.0f})},
      {"capa.ajuste.tonalidad", indice<msg::AgregarAjuste>(), ajuste(OpLocal::Tonalidad{0.0f})},
      {"capa.ajuste.invertir", indice<msg::AgregarAjuste>(), ajuste(OpLocal::Invertir{})},
      {"view.zoom_in", indice<msg::ZoomCursor>(), zoom(1.1f)},
      {"view.zoom_out", indice<msg::ZoomCursor>(), zoom(0.9090909f)},
      {"view.reset", indice<msg::ResetearVista>(), {}},
      {"view.rotar_cw", indice<msg::RotarLienzo>(), [](const model::Msg& x) { return std::get<msg::RotarLienzo>(x).horario; }},
      {"view.rotar_ccw", indice<msg::RotarLienzo>(), [](const model::Msg& x) { return !std::get<msg::RotarLienzo>(x).horario; }},
      {"view.autotrim", indice<msg::RecortarAVisible>(), {}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.id);
    const auto x = menus::comando_a_msg(b.m, c.id);
    ASSERT_TRUE(x.has_value());
    EXPECT_EQ(x->index(), c.caso);
    if (c.mira) {
      EXPECT_TRUE(c.mira(*x));
    }
  }
  // Every entry of the bar but the about box has a command, and the table has no other.
  const app_bus::AppMenu bar = menus::app_menu(b.m);
  std::size_t con_comando = 0;
  for (const auto& menu : bar.menus)
    for (const auto& it : menu.items) {
      const bool tiene = menus::comando_a_msg(b.m, it.action).has_value();
      EXPECT_EQ(tiene, it.action != "help.about") << it.action;
      con_comando += tiene;
    }
  EXPECT_EQ(con_comando, casos.size());
}

TEST_F(Menus, IdsSinComandoNoCambianNada) {
  struct Caso {
    const char* id;
    bool sin_capa;
  };
  const Caso casos[] = {{"help.about", false},    {"", false},          {"edit.duplicar", true},
                        {"edit.eliminar", true},  {"edit.combinar", true}, {"capa.agrupar", true},
                        {"capa.clipping", true},  {"file.png ", false},  {"FILE.PNG", false},
                        {"file.pn", false}};
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string("«") + c.id + "»");
    banco::Banco b;
    if (c.sin_capa) b.m.capa_activa.reset();
    const std::string estado = b.m.estado;
    const auto capas = b.m.lienzo.capas;
    const auto cursor = b.m.pasos.cursor;
    b.enviar(msg::ComandoMenu{c.id});
    EXPECT_EQ(b.m.estado, estado);
    EXPECT_EQ(b.m.lienzo.capas, capas);
    EXPECT_EQ(b.m.pasos.cursor, cursor);
    EXPECT_EQ(b.m.siguiente_toast, 0u);
    EXPECT_EQ(b.buzon.pendientes(), 0u);
  }
  // The id is compared with its length: an embedded NUL makes another id.
  banco::Banco b;
  EXPECT_FALSE(menus::comando_a_msg(b.m, std::string_view("file.png\0", 9)).has_value());
}

TEST_F(Menus, AcercarDesdeTreintaSeQuedaEnTreintaYDosSinMoverElPan) {
  banco::Banco b;
  b.m.zoom = 30.0f;
  b.m.pan = {12.5f, -7.0f};
  b.enviar(msg::MenuOpen{3});
  b.m.menu_contexto = model::PuntoVista{5, 5};
  b.enviar(msg::ComandoMenu{"view.zoom_in"});
  EXPECT_FLOAT_EQ(b.m.zoom, 32.0f);
  EXPECT_EQ(b.m.pan, (std::pair<float, float>{12.5f, -7.0f}));
  EXPECT_FALSE(b.m.menu_abierto);
  EXPECT_EQ(b.m.menu_resaltado, model::kSinResaltado);
  EXPECT_FALSE(b.m.menu_contexto);
}

TEST_F(Menus, ComandoSinMenuAbiertoTambienCorre) {
  banco::Banco b;
  ASSERT_FALSE(b.m.menu_abierto);
  b.enviar(msg::ComandoMenu{"view.zoom_out"});
  EXPECT_FLOAT_EQ(b.m.zoom, 1.0f / 1.1f);
}

TEST_F(Menus, ContextualTituloYEntradas) {
  struct Caso {
    const char* nombre;
    std::function<void(model::Model&)> preparar;
    std::string titulo;
    std::array<bool, 12> activas;
  };
  const std::vector<Caso> casos = {
      {"capa activa", [](model::Model&) {}, "", {true, true, true, false, false, false, false, false, false, true, false, true}},
      {"sin capa activa", [](model::Model& m) { m.capa_activa.reset(); }, "lienzo",
       {false, false, true, false, false, false, false, false, false, true, false, false}},
      {"id que no está en el lienzo", [](model::Model& m) { m.capa_activa = model::Id{}; }, "lienzo",
       {true, true, true, false, false, false, false, false, false, true, false, true}},
      {"selección y portapapeles",
       [](model::Model& m) {
         m.capa_activa.reset();
         m.seleccion = model::CajaPx{0, 0, 1, 1};
         m.portapapeles = model::Portapapeles{};
       },
       "lienzo",
       {false, false, true, false, true, true, true, true, false, true, true, false}},
  };
  const std::array<const char*, 12> etiquetas = {"Duplicar capa", "Combinar hacia abajo", "Aplanar visibles", "",
                                                 "Copiar", "Cortar", "Pegar", "Duplicar selección a capa", "",
                                                 "Seleccionar todo", "Limpiar selección", "Eliminar capa"};
  const std::array<const char*, 12> atajos = {"Ctrl+D", "", "", "", "Ctrl+C", "Ctrl+X", "Ctrl+V", "Ctrl+J", "", "Ctrl+A", "", ""};
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    banco::Banco b;
    c.preparar(b.m);
    const std::string titulo = c.titulo.empty() ? "capa · " + model::capa_activa(b.m)->nombre : c.titulo;
    EXPECT_EQ(menus::titulo_contexto(b.m), titulo);
    const auto e = menus::entradas_contexto(b.m);
    ASSERT_EQ(e.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(e[i].label, etiquetas[i]);
      EXPECT_EQ(e[i].shortcut.value_or(""), atajos[i]);
      EXPECT_EQ(e[i].separator, menus::kIdsContexto[i].empty());
      EXPECT_EQ(e[i].danger, i == 11);
      EXPECT_EQ(e[i].checked, 2);
      if (!e[i].separator) {
        EXPECT_EQ(e[i].enabled, c.activas[i]);
      }
    }
  }
}

TEST_F(Menus, NavegacionDaLaVueltaYSaltaSeparadores) {
  banco::Banco b;
  b.enviar(msg::NavegarMenu{1});  // nothing open: nothing moves
  EXPECT_EQ(b.m.menu_resaltado, model::kSinResaltado);
  b.enviar(msg::MenuOpen{0});  // Archivo: 0 open, 1 separator, 2..6 exports
  EXPECT_EQ(b.m.anim_menu.from, 0.0f);
  EXPECT_EQ(b.m.anim_menu.duration, std::chrono::milliseconds(80));
  struct Paso {
    std::int32_t dir;
    std::size_t esperado;
  };
  for (const Paso p : {Paso{1, 0}, Paso{1, 2}, Paso{-1, 0}, Paso{-1, 6}, Paso{1, 0}}) {
    b.enviar(msg::NavegarMenu{p.dir});
    EXPECT_EQ(b.m.menu_resaltado, p.esperado) << p.dir;
  }
  // In Editar on a fresh start undo and redo are disabled: the first usable entry is 2.
  b.enviar(msg::MenuOpen{1});
  EXPECT_EQ(b.m.menu_resaltado, model::kSinResaltado);
  b.enviar(msg::NavegarMenu{1});
  EXPECT_EQ(b.m.menu_resaltado, 2u);
  // Ver: the first entry is Acercar, which the activation runs.
  b.enviar(msg::MenuOpen{3});
  b.enviar(msg::NavegarMenu{1});
  b.enviar(msg::ActivarMenu{});
  EXPECT_FLOAT_EQ(b.m.zoom, 1.1f);
  EXPECT_FALSE(b.m.menu_abierto);
  EXPECT_EQ(b.m.menu_resaltado, model::kSinResaltado);
}

TEST_F(Menus, ActivarSinResaltadoNoCambiaNada) {
  banco::Banco b;
  b.enviar(msg::MenuOpen{1});
  b.enviar(msg::ActivarMenu{});
  EXPECT_EQ(b.m.menu_abierto, std::optional<std::size_t>(1));
  EXPECT_EQ(b.m.lienzo.capas.size(), 1u);
  EXPECT_EQ(b.m.pasos.pasos.size(), 1u);
  b.enviar(msg::CerrarMenus{});
  EXPECT_FALSE(b.m.menu_abierto);
  b.enviar(msg::ActivarMenu{});  // closed: nothing
  EXPECT_EQ(b.m.lienzo.capas.size(), 1u);
}

// A rename of the active layer in progress, as the layers panel starts it.
void renombrar(model::Model& m) {
  m.renombrar = model::CampoCapa{*m.capa_activa, quandor_widget_text_input::TextInputState{}};
  m.renombrar->second.set_text(model::capa_activa(m)->nombre);
}

TEST_F(Menus, ClicDerechoDuranteRenombrarAbreElMenuDeEdicion) {
  banco::Banco b;
  b.enviar(msg::AbrirMenuContextual{40, 50});
  EXPECT_EQ(b.m.menu_contexto, (model::PuntoVista{40, 50}));
  EXPECT_FALSE(b.m.menu_edicion);
  b.enviar(msg::CerrarMenus{});
  EXPECT_FALSE(b.m.menu_contexto);

  renombrar(b.m);
  b.m.contexto_resaltado = 4;
  b.enviar(msg::AbrirMenuContextual{70, 80});
  EXPECT_FALSE(b.m.menu_contexto);
  EXPECT_EQ(b.m.menu_edicion, (model::PuntoVista{70, 80}));
  EXPECT_EQ(b.m.contexto_resaltado, model::kSinResaltado);
  EXPECT_EQ(b.m.anim_contexto.duration, std::chrono::milliseconds(80));
  EXPECT_EQ(b.m.anim_contexto.from, 0.0f);
}

TEST_F(Menus, MenuDeEdicionCopiaYPegaConElPortapapelesDelSistema) {
  banco::Banco b;
  renombrar(b.m);
  b.m.renombrar->second.set_text("hola");
  b.m.renombrar->second.select_all();
  b.enviar(msg::AbrirMenuContextual{10, 10});
  // The field has a selection: the first usable entry is cut (undo and redo are disabled).
  b.enviar(msg::NavegarMenuEdicion{1});
  const std::size_t primero = b.m.contexto_resaltado;
  ASSERT_NE(primero, model::kSinResaltado);
  b.enviar(msg::NavegarMenuEdicion{1});  // copy
  b.enviar(msg::ActivarMenuEdicion{});
  EXPECT_FALSE(b.m.menu_edicion);
  EXPECT_EQ(b.m.contexto_resaltado, model::kSinResaltado);
  EXPECT_EQ(b.portapapeles().get(), std::optional<std::string>("hola"));
  EXPECT_EQ(b.m.renombrar->second.text(), "hola");

  b.portapapeles().set("mundo");
  b.enviar(msg::EditMenuAction{quandor_widget_edit_menu::EditAction::Paste});
  EXPECT_EQ(b.m.renombrar->second.text(), "mundo");

  // Without a rename the action only closes the menu.
  b.m.renombrar.reset();
  b.m.menu_edicion = model::PuntoVista{1, 1};
  b.enviar(msg::EditMenuAction{quandor_widget_edit_menu::EditAction::Paste});
  EXPECT_FALSE(b.m.menu_edicion);
}

}  // namespace
