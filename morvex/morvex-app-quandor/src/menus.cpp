/*
 * Builds the menu bar and the canvas context menu from the model, and turns the command id of an
 * entry into an editor message. A pick travels as `ComandoMenu` carrying only the id;
 * `handle_menu_command` looks an id up with `comando_a_msg` and runs the result through `update`.
 * An id must therefore be spelled alike where an entry is built and in the command table, or the
 * pick finds no message. Enabled flags are computed while the entries are built; the lookup itself
 * checks only for an active layer.
 */
#include "menus.hpp"

#include <array>
#include <string>
#include <utility>

#include "mensaje.hpp"
#include "quandor_ui/geometria.hpp"
#include "update.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::menus {

using app_bus::Menu;
using app_bus::MenuItem;
using quandor_compositor::Message;
using quandor_widget_context_menu::ContextMenuItem;
using vandu_localize::t;

namespace {

// `sep` is a flag on the entry itself, whereas the context menu below uses separate separator
// entries that take up an index. A null `atajo` leaves the entry without a shortcut. `shortcut_`
// works on a moved item and hands it back, hence the reassignment.
MenuItem item(std::string label, std::string id, const char* atajo = nullptr, bool sep = false, bool activo = true) {
  MenuItem i = MenuItem::new_(std::move(label), std::move(id));
  if (atajo) i = std::move(i).shortcut_(atajo);
  i.separator = sep;
  i.enabled = activo;
  return i;
}

// Undo needs a parent of the current step, redo a remembered child; a cursor outside the
// list allows neither.
std::pair<bool, bool> deshacer_rehacer(const model::Model& m) {
  const auto& p = m.pasos;
  if (p.cursor >= p.pasos.size()) return {false, false};
  const auto& paso = p.pasos[p.cursor];
  return {paso.padre.has_value(), paso.recordado.has_value()};
}

}  // namespace

app_bus::AppMenu app_menu(const model::Model& m) {
  // A snapshot of the model: the menu has to be built again for a change of step, layer or
  // selection to show. Entries that name no flag are enabled by the default of `item`.
  const auto [deshacer, rehacer] = deshacer_rehacer(m);
  const bool activa = m.capa_activa.has_value();
  const bool sel = m.seleccion.has_value();

  Menu archivo{"Archivo", {}};
  archivo = std::move(archivo)
                .item(item(t("morvex-menu-open-image"), "file.abrir", "Ctrl+P"))
                .item(item("Exportar PNG", "file.png", "Ctrl+S", true))
                .item(item("Exportar JPEG", "file.jpeg"))
                .item(item("Exportar WebP", "file.webp", "Ctrl+Shift+S"))
                .item(item("Exportar PSD (capas)", "file.psd"))
                .item(item("Exportar SVG (vectores)", "file.svg"));

  // The two trailing booleans are the separator and then the enabled flag, so an entry with a flag
  // has to spell out the separator too: "Copiar" passes `true, sel`, a separator and enabled with
  // a selection, while "Cortar" passes `false, sel`.
  Menu editar{"Editar", {}};
  editar = std::move(editar)
               .item(item("Deshacer", "edit.undo", "Ctrl+Z", false, deshacer))
               .item(item("Rehacer", "edit.redo", "Ctrl+Shift+Z", false, rehacer))
               .item(item("Duplicar capa", "edit.duplicar", "Ctrl+D", false, activa))
               .item(item(t("morvex-menu-delete-layer"), "edit.eliminar", nullptr, false, activa))
               .item(item(t("morvex-menu-merge-down"), "edit.combinar", nullptr, false, activa))
               .item(item("Aplanar visibles", "edit.aplanar", nullptr, true))
               .item(item("Copiar", "edit.copiar", "Ctrl+C", true, sel))
               .item(item("Cortar", "edit.cortar", "Ctrl+X", false, sel))
               .item(item("Pegar", "edit.pegar", "Ctrl+V"))
               .item(item(t("morvex-menu-dup-sel"), "edit.dup_sel", "Ctrl+J", false, sel))
               .item(item(t("morvex-menu-select-all"), "sel.todo", "Ctrl+A", true))
               .item(item(t("morvex-menu-invert-sel"), "sel.invertir"))
               .item(item(t("morvex-menu-feather-sel"), "sel.desvanecer"))
               .item(item("Varita: contigua/global", "sel.varita_modo"))
               .item(item(t("morvex-menu-clear-sel"), "sel.limpiar", "Esc", false, sel))
               .item(item(t("morvex-menu-crop-sel"), "edit.recortar_sel", nullptr, false, sel));

  Menu capa{"Capa", {}};
  capa = std::move(capa)
             .item(item("Agrupar", "capa.agrupar"))
             .item(item(t("morvex-menu-clip-mask"), "capa.clipping"))
             .item(item("Voltear capa ↔", "capa.voltear_h"))
             .item(item("Voltear capa ↕", "capa.voltear_v"))
             .item(item("Transformar libre (Ctrl+T)", "capa.transformar", nullptr, true))
             .item(item("Ajuste: Brillo", "capa.ajuste.brillo"))
             .item(item("Ajuste: Contraste", "capa.ajuste.contraste"))
             .item(item("Ajuste: Niveles", "capa.ajuste.niveles"))
             .item(item("Ajuste: Curvas", "capa.ajuste.curvas"))
             .item(item(t("morvex-menu-adj-saturation"), "capa.ajuste.saturacion"))
             .item(item("Ajuste: Tonalidad", "capa.ajuste.tonalidad"))
             .item(item("Ajuste: Invertir", "capa.ajuste.invertir"));

  Menu ver{"Ver", {}};
  ver = std::move(ver)
            .item(item("Acercar", "view.zoom_in", "+"))
            .item(item("Alejar", "view.zoom_out", "-"))
            .item(item("Restablecer vista", "view.reset", "0", true))
            .item(item("Rotar horario", "view.rotar_cw"))
            .item(item("Rotar antihorario", "view.rotar_ccw"))
            .item(item(t("morvex-menu-autotrim"), "view.autotrim"));

  Menu ayuda{"Ayuda", {}};
  ayuda = std::move(ayuda).item(item(t("morvex-about"), "help.about"));

  return app_bus::AppMenu{}
      .menu(std::move(archivo))
      .menu(std::move(editar))
      .menu(std::move(capa))
      .menu(std::move(ver))
      .menu(std::move(ayuda));
}

// Asked anew at each call, so a menu built after a resize is placed by the new size.
TamanoVentana tamano_ventana() {
  if (const auto t = quandor_ui::geometria::tamano_ventana()) return {t->w, t->h};
  return {};
}

// Both handlers capture nothing, so they depend neither on `menus` nor on the theme and may be
// kept longer than either. An empty index from the bar goes through to `MenuOpen` as it is.
quandor_widget_menubar::MenuBarSpec menubar_spec(const app_bus::AppMenu& menus, std::optional<std::size_t> abierto,
                                                 const quandor_theme::Theme& tema) {
  return quandor_widget_menubar::MenuBarSpec{
      .open = abierto,
      .menus = menus,
      .theme = tema,
      .on_open = quandor_compositor::share<Message(std::optional<std::size_t>)>(
          [](std::optional<std::size_t> i) { return mensaje::a_mensaje(model::Msg::MenuOpen(i)); }),
      .on_command = quandor_compositor::share<Message(const std::string&)>(
          [](const std::string& id) { return mensaje::a_mensaje(model::msg::ComandoMenu{id}); }),
      .window_w = tamano_ventana().ancho,
      .window_h = tamano_ventana().alto,
      .bar_height = 30.0f,
  };
}

// Searches in three steps: the commands on the active layer, the table of those that need nothing
// from the model, then the view commands one by one. It only makes the message and changes
// nothing, so the first match decides and an id belongs in one place only.
std::optional<model::Msg> comando_a_msg(const model::Model& m, std::string_view id) {
  namespace msg = model::msg;
  using morvex_core::OpLocal;
  using quandor_module_file_picker::PickerMsg;
  // The commands on the active layer: none without one.
  struct ConCapa {
    std::string_view id;
    // A plain function pointer: the entries can be lambdas only as long as they capture nothing,
    // so the layer's id comes in as the argument.
    model::Msg (*hacer)(const model::Id&);
  };
  static const std::array<ConCapa, 5> con_capa{{
      {"edit.duplicar", [](const model::Id& c) { return model::Msg(msg::DuplicarCapa{c}); }},
      {"edit.eliminar", [](const model::Id& c) { return model::Msg(msg::BorrarCapa{c}); }},
      {"edit.combinar", [](const model::Id& c) { return model::Msg(msg::CombinarAbajo{c}); }},
      {"capa.agrupar", [](const model::Id& c) { return model::Msg(msg::AgruparCapa{c}); }},
      {"capa.clipping", [](const model::Id& c) { return model::Msg(msg::AlternarClipping{c}); }},
  }};
  for (const ConCapa& e : con_capa) {
    if (e.id != id) continue;
    // A known id without its layer ends here instead of going on to the other tables; the test
    // also has to come before the id is dereferenced below.
    if (!m.capa_activa) return std::nullopt;
    return e.hacer(*m.capa_activa);
  }
  struct Simple {
    std::string_view id;
    // Makers rather than finished messages: each call builds a fresh one, which
    // `handle_menu_command` can then move into `update`.
    model::Msg (*hacer)();
  };
  // The size must equal the number of rows. A row too many does not compile, but a size too large
  // leaves rows with an empty id and a null function, and the empty id of a separator would match
  // one and call it. "file.abrir" sends the picker's no-action message, which opens the picker
  // when it is closed.
  static const std::array<Simple, 29> simples{{
      {"file.abrir", [] { return model::Msg(msg::Picker{PickerMsg{PickerMsg::Noop{}}}); }},
      {"file.png", [] { return model::Msg(msg::ExportarImagen{0, 0}); }},
      {"file.jpeg", [] { return model::Msg(msg::ExportarImagen{1, 90}); }},
      {"file.webp", [] { return model::Msg(msg::ExportarImagen{2, 0}); }},
      {"file.psd", [] { return model::Msg(msg::ExportarPsd{}); }},
      {"file.svg", [] { return model::Msg(msg::ExportarSvg{}); }},
      {"edit.undo", [] { return model::Msg(msg::Deshacer{}); }},
      {"edit.redo", [] { return model::Msg(msg::Rehacer{}); }},
      {"edit.aplanar", [] { return model::Msg(msg::AplanarVisibles{}); }},
      {"edit.copiar", [] { return model::Msg(msg::Copiar{}); }},
      {"edit.cortar", [] { return model::Msg(msg::Cortar{}); }},
      {"edit.pegar", [] { return model::Msg(msg::Pegar{}); }},
      {"edit.dup_sel", [] { return model::Msg(msg::SeleccionACapa{}); }},
      {"edit.recortar_sel", [] { return model::Msg(msg::RecortarASeleccion{}); }},
      {"sel.todo", [] { return model::Msg(msg::SeleccionarTodo{}); }},
      {"sel.invertir", [] { return model::Msg(msg::InvertirSeleccion{}); }},
      {"sel.desvanecer", [] { return model::Msg(msg::DesvanecerSeleccion{3}); }},
      {"sel.varita_modo", [] { return model::Msg(msg::AlternarVaritaContigua{}); }},
      {"sel.limpiar", [] { return model::Msg(msg::Deseleccionar{}); }},
      {"capa.voltear_h", [] { return model::Msg(msg::VoltearCapa{true}); }},
      {"capa.voltear_v", [] { return model::Msg(msg::VoltearCapa{false}); }},
      {"capa.transformar", [] { return model::Msg(msg::IniciarTransform{}); }},
      {"capa.ajuste.brillo", [] { return model::Msg(msg::AgregarAjuste{OpLocal::Brillo{0.0f}}); }},
      {"capa.ajuste.contraste", [] { return model::Msg(msg::AgregarAjuste{OpLocal::Contraste{1.0f}}); }},
      {"capa.ajuste.niveles", [] { return model::Msg(msg::AgregarAjuste{OpLocal::Niveles{0.0f, 1.0f, 1.0f}}); }},
      {"capa.ajuste.curvas", [] { return model::Msg(msg::AgregarAjuste{OpLocal::curvas_identidad()}); }},
      {"capa.ajuste.saturacion", [] { return model::Msg(msg::AgregarAjuste{OpLocal::Saturacion{1.0f}}); }},
      {"capa.ajuste.tonalidad", [] { return model::Msg(msg::AgregarAjuste{OpLocal::Tonalidad{0.0f}}); }},
      {"capa.ajuste.invertir", [] { return model::Msg(msg::AgregarAjuste{OpLocal::Invertir{}}); }},
  }};
  for (const Simple& e : simples)
    if (e.id == id) return e.hacer();
  // Without a canvas rectangle the zoom moves about nothing: the pan stays.
  if (id == "view.zoom_in") return model::Msg(msg::ZoomCursor{std::nullopt, 0, 0, 1.1f});
  // The reciprocal of the step above, so that one step in and one out cancel up to rounding: 1.1 ×
  // 0.909… = 1.
  if (id == "view.zoom_out") return model::Msg(msg::ZoomCursor{std::nullopt, 0, 0, 1.0f / 1.1f});
  if (id == "view.reset") return model::Msg(msg::ResetearVista{});
  if (id == "view.rotar_cw") return model::Msg(msg::RotarLienzo{true});
  if (id == "view.rotar_ccw") return model::Msg(msg::RotarLienzo{false});
  if (id == "view.autotrim") return model::Msg(msg::RecortarAVisible{});
  return std::nullopt;
}

// The lookup reads the model before it is moved into `update`, so the order of the two calls
// matters. The caller gives its model up in either case and must use the one returned.
model::Model handle_menu_command(model::Model&& m, std::string_view id, quandor_ui::Handle& h) {
  std::optional<model::Msg> msg = comando_a_msg(m, id);
  if (!msg) return std::move(m);
  return update::update(std::move(m), std::move(*msg), h);
}

// Parallel to `entradas_contexto`, separators included, because a pick arrives as an index: row 6
// is "Pegar" and gives "edit.pegar", rows 3 and 8 are separators. Inserting, removing or moving a
// row in one list alone makes the later rows run the wrong commands.
const std::array<std::string_view, 12> kIdsContexto{
    "edit.duplicar", "edit.combinar", "edit.aplanar", "",         "edit.copiar", "edit.cortar",
    "edit.pegar",    "edit.dup_sel",  "",             "sel.todo", "sel.limpiar", "edit.eliminar",
};

// Goes by the layer the lookup finds, so a null result gives the plain canvas title, while the
// entries' flags below go by the active id alone.
std::string titulo_contexto(const model::Model& m) {
  if (const morvex_core::Capa* c = model::capa_activa(m)) return "capa · " + c->nombre;
  return "lienzo";
}

// The order is tied to `kIdsContexto`. "Pegar" asks for a filled clipboard here, and only the
// delete entry is marked as dangerous. Flags do not travel with a pick: the command goes through
// by id alone.
std::vector<ContextMenuItem> entradas_contexto(const model::Model& m) {
  const bool activa = m.capa_activa.has_value();
  const bool sel = m.seleccion.has_value();
  auto e = [](std::string label, const char* atajo, bool activo, bool peligro = false) {
    ContextMenuItem i = ContextMenuItem::item(std::move(label));
    if (atajo) i = std::move(i).with_shortcut(atajo);
    i.enabled = activo;
    i.danger = peligro;
    return i;
  };
  return {
      e("Duplicar capa", "Ctrl+D", activa),
      e(t("morvex-menu-merge-down"), nullptr, activa),
      e("Aplanar visibles", nullptr, true),
      ContextMenuItem::separator_(),
      e("Copiar", "Ctrl+C", sel),
      e("Cortar", "Ctrl+X", sel),
      e("Pegar", "Ctrl+V", m.portapapeles.has_value()),
      e(t("morvex-menu-dup-sel"), "Ctrl+J", sel),
      ContextMenuItem::separator_(),
      e(t("morvex-menu-select-all"), "Ctrl+A", true),
      e(t("morvex-menu-clear-sel"), nullptr, sel),
      e(t("morvex-menu-delete-layer"), nullptr, activa, true),
  };
}

// Everything taken from the model and the theme is worked out here, and the pick handler captures
// nothing: it finds the command through the constant table of ids.
quandor_compositor::View context_menu_canvas(const model::Model& m, float x, float y, const quandor_theme::Theme& tema) {
  quandor_widget_context_menu::ContextMenuSpec spec;
  spec.title = titulo_contexto(m);
  spec.items = entradas_contexto(m);
  // Past the end (or a separator) picks the empty id, which only closes the menu.
  spec.on_pick = quandor_compositor::share<Message(std::size_t)>([](std::size_t i) {
    // The bound is tested before the table is read: with twelve ids, index 11 gives
    // "edit.eliminar" and index 12 the empty id.
    const std::string_view id = i < kIdsContexto.size() ? kIdsContexto[i] : std::string_view{};
    return mensaje::a_mensaje(model::msg::ComandoMenu{std::string(id)});
  });
  spec.close = mensaje::a_mensaje(model::msg::CerrarMenus{});
  spec.x = x;
  spec.y = y;
  const TamanoVentana v = tamano_ventana();
  spec.window_w = v.ancho;
  spec.window_h = v.alto;
  spec.palette = quandor_widget_context_menu::ContextMenuPalette::from_theme(tema);
  return quandor_widget_context_menu::context_menu_view_ex(std::move(spec), {});
}

}  // namespace morvex::menus
