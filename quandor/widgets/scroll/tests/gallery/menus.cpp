// The menu bar with its Editar menu open inside a small window of its own, and a card of
// sliders above an accordion.
#include "quandor_widget_accordion/accordion.hpp"
#include "quandor_widget_menubar/menubar.hpp"
#include "quandor_widget_slider/slider.hpp"
#include "sections.hpp"

namespace gallery {

namespace lay = platform::layout;
using quandor_compositor::Message;

namespace {

app_bus::AppMenu bar() {
  app_bus::MenuItem deshacer = app_bus::MenuItem::new_("Deshacer", "edit.undo").shortcut_("Ctrl+Z");
  deshacer.icon = "\u21BA";
  app_bus::MenuItem paste = app_bus::MenuItem::new_("Pegar", "edit.paste").shortcut_("Ctrl+V");
  paste.enabled = false;
  app_bus::MenuItem all = app_bus::MenuItem::new_("Seleccionar todo", "edit.select_all").shortcut_("Ctrl+A");
  all.separator = true;
  return app_bus::AppMenu{}
      .menu(app_bus::Menu{"Archivo", {}}.item(app_bus::MenuItem::new_("Abrir…", "file.open")))
      .menu(app_bus::Menu{"Editar", {}}
                .item(std::move(deshacer))
                .item(app_bus::MenuItem::new_("Copiar", "edit.copy").shortcut_("Ctrl+C"))
                .item(std::move(paste))
                .item(std::move(all)))
      .menu(app_bus::Menu{"Capa", {}}.item(app_bus::MenuItem::new_("Nueva capa", "layer.new")))
      .menu(app_bus::Menu{"Ayuda", {}}.item(app_bus::MenuItem::new_("Acerca de", "help.about")));
}

View column(std::vector<View> kids, float gap) {
  return View::new_()
      .flex_direction(lay::FlexDirection::column)
      .width(lay::Dimension::percent(100))
      .gap_px(gap)
      .children(std::move(kids));
}

}  // namespace

View menus_section(const Theme& t) {
  constexpr float w = 392, h = 262;
  static const app_bus::AppMenu menus = bar();
  const quandor_widget_menubar::MenuBarSpec spec{
      1,
      menus,
      t,
      quandor_compositor::share<Message(std::optional<std::size_t>)>(
          [](std::optional<std::size_t> i) { return Message(Pressed{int(i.value_or(99))}); }),
      quandor_compositor::share<Message(const std::string&)>([](const std::string&) { return Message(Pressed{0}); }),
      w,
      h,
      30};
  std::vector<View> over;
  if (auto o = quandor_widget_menubar::menubar_overlay_core(spec, 0, 1)) over.push_back(std::move(*o));
  std::vector<View> kids;
  kids.push_back(quandor_widget_menubar::titles_row(spec, false));
  kids.push_back(View::new_()
                     .position(lay::Position::absolute)
                     .inset({lay::Dimension::px(0), lay::Dimension::autom(), lay::Dimension::px(0), lay::Dimension::autom()})
                     .width_px(w)
                     .height_px(h)
                     .children(std::move(over)));
  return View::new_()
      .flex_direction(lay::FlexDirection::column)
      .width_px(w)
      .height_px(h)
      .flex_shrink(0)
      .clip(true)
      .background({t.bg_app.r, t.bg_app.g, t.bg_app.b, 1})
      .children(std::move(kids));
}

View controls_section(const Theme& t) {
  using quandor_widget_slider::SliderPalette;
  const auto change = [](float d) { return Message(Pressed{int(d)}); };
  SliderPalette degradado;
  degradado.gradient = std::vector<quandor_theme::Color>{quandor_theme::rgba8(40, 40, 220), quandor_theme::rgba8(40, 200, 200),
                                                         quandor_theme::rgba8(230, 220, 60), quandor_theme::rgba8(230, 60, 50)};
  std::vector<View> kids;
  kids.push_back(quandor_widget_slider::slider_view("Opacidad", 80, 0, 100, SliderPalette{}, change));
  kids.push_back(quandor_widget_slider::slider_view("Dureza", 0.5f, 0, 1, SliderPalette{}, change));
  kids.push_back(quandor_widget_slider::slider_view("Tono", 120, 0, 360, degradado, change));

  namespace ac = quandor_widget_accordion;
  const auto p = ac::AccordionPalette::from_theme(t);
  std::vector<ac::Seccion> s;
  s.push_back(ac::Seccion::new_("Capa y fusión", [p] {
    return View::new_().text_aligned("Multiplicar · 80 %", 12, {p.title_open.r, p.title_open.g, p.title_open.b, 1}, 0);
  }));
  s.back().insignia = "2";
  s.push_back(ac::Seccion::new_("Filtros", [] { return View::new_(); }));
  s.back().resumen = "3 activos";
  s.push_back(ac::Seccion::new_("Máscara", [] { return View::new_(); }));
  s.back().habilitada = false;
  static const std::vector<std::size_t> abiertas{0};
  kids.push_back(ac::accordion_view({std::move(s), abiertas, p, true, [](std::size_t i) { return Message(Pressed{int(i)}); }}));
  return column(std::move(kids), 8);
}

}  // namespace gallery
