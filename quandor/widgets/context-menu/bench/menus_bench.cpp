// One frame's work for the menus and the accordion: build the view, mount, lay out and paint
// into the scene (no rasterising). A 40-entry menu with an open 20-entry submenu, the menu
// bar of 8 menus with one open (bar and overlay), and an accordion of 16 sections with 2 open
// whose closed sections would be light or heavy: the heavy ones are never built.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/testkit/fuentes.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_widget_accordion/accordion.hpp"
#include "quandor_widget_context_menu/context_menu.hpp"
#include "quandor_widget_menubar/menubar.hpp"

namespace qc = quandor_compositor;
namespace cm = quandor_widget_context_menu;
namespace ac = quandor_widget_accordion;

namespace {

constexpr float kW = 1180, kH = 720;

qc::Typesetter& ts() {
  static qc::Typesetter* t = [] {
    platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH);
    return new qc::Typesetter();
  }();
  return *t;
}

const quandor_theme::Theme& dark() {
  static const quandor_theme::Theme t = *quandor_theme::Theme::by_name("Dark");
  return t;
}

// Mount, layout and paint into a layout tree kept between frames, as the runtime keeps its own.
void cuadro(benchmark::State& state, qc::View v) {
  static quandor_layout::LayoutTree tree;
  tree.clear();
  qc::Mounted m = qc::montaje::mount(tree, std::move(v));
  auto r = tree.compute_with_measure_reciclando(m.root, kW, kH, qc::medicion::standard_measure(m, ts()), std::nullopt);
  platform::scene::Scene scene;
  platform::geometry::Affine xf;
  if (r) qc::rango::paint_range(scene, m.nodes, *r, ts(), std::nullopt, std::nullopt, 0, m.nodes.size(), xf);
  benchmark::DoNotOptimize(scene);
  state.counters["nodes"] = double(m.nodes.size());
}

std::vector<cm::ContextMenuItem> entradas(std::size_t n, const char* prefix) {
  std::vector<cm::ContextMenuItem> out;
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 7 == 6) {
      out.push_back(cm::ContextMenuItem::separator_());
      continue;
    }
    auto e = cm::ContextMenuItem::item(prefix + std::to_string(i)).with_shortcut("Ctrl+" + std::to_string(i % 10));
    e.icon = i % 3 == 0 ? std::optional<std::string>("\u2398") : std::nullopt;
    e.checked = i % 5 == 0 ? 1 : 2;
    e.enabled = i % 4 != 3;
    out.push_back(std::move(e));
  }
  return out;
}

void BM_ContextMenuWithSubmenu(benchmark::State& state) {
  const auto items = [] {
    auto v = entradas(40, "Entrada ");
    v[4] = cm::submenu(std::move(v[4]), entradas(20, "Sub "));
    return v;
  }();
  const auto palette = cm::ContextMenuPalette::from_theme(dark());
  for (auto _ : state) {
    cm::ContextMenuSpec s;
    s.title = "Capa";
    s.items = items;
    s.on_pick = qc::share<qc::Message(std::size_t)>([](std::size_t i) { return qc::Message(i); });
    s.x = 200;
    s.y = 40;
    s.window_w = kW;
    s.window_h = kH;
    s.highlighted = 2;
    s.palette = palette;
    cm::ContextMenuOptions o;
    o.open_submenu = 4;
    o.on_pick_sub = qc::share<qc::Message(std::size_t, std::size_t)>([](std::size_t, std::size_t j) { return qc::Message(j); });
    o.on_hover = qc::share<qc::Message(bool, std::size_t)>([](bool, std::size_t i) { return qc::Message(i); });
    cuadro(state, cm::context_menu_view_ex(std::move(s), std::move(o)));
  }
}
BENCHMARK(BM_ContextMenuWithSubmenu)->Unit(benchmark::kMicrosecond);

void BM_MenuBarWithOneOpen(benchmark::State& state) {
  app_bus::AppMenu bar;
  for (int k = 0; k < 8; ++k) {
    app_bus::Menu m{"Menú " + std::to_string(k), {}};
    for (int i = 0; i < 12; ++i) {
      auto it = app_bus::MenuItem::new_("Orden " + std::to_string(i), "m" + std::to_string(k) + "." + std::to_string(i));
      it.separator = i % 5 == 4;
      m = std::move(m).item(std::move(it).shortcut_("Ctrl+" + std::to_string(i)));
    }
    bar = std::move(bar).menu(std::move(m));
  }
  const auto on_open = qc::share<qc::Message(std::optional<std::size_t>)>([](std::optional<std::size_t> i) { return qc::Message(i); });
  const auto on_command = qc::share<qc::Message(const std::string&)>([](const std::string& s) { return qc::Message(s); });
  for (auto _ : state) {
    const quandor_widget_menubar::MenuBarSpec spec{3, bar, dark(), on_open, on_command, kW, kH, 30};
    std::vector<qc::View> kids;
    kids.push_back(quandor_widget_menubar::titles_row(spec, false));
    auto o = quandor_widget_menubar::menubar_overlay_core(spec, 2, 1);
    std::vector<qc::View> over;
    over.push_back(std::move(*o));
    kids.push_back(qc::View::new_()
                       .position(platform::layout::Position::absolute)
                       .width_px(kW)
                       .height_px(kH)
                       .children(std::move(over)));
    cuadro(state, qc::View::new_()
                      .flex_direction(platform::layout::FlexDirection::column)
                      .width_px(kW)
                      .height_px(kH)
                      .children(std::move(kids)));
  }
}
BENCHMARK(BM_MenuBarWithOneOpen)->Unit(benchmark::kMicrosecond);

// Rows of text: what a closed section's content would cost if it were built.
qc::View contenido(int rows) {
  std::vector<qc::View> v;
  for (int i = 0; i < rows; ++i)
    v.push_back(qc::View::new_().height_px(20).text_aligned("Fila " + std::to_string(i), 12, {0.8f, 0.8f, 0.85f, 1}, 0));
  return qc::View::new_().flex_direction(platform::layout::FlexDirection::column).children(std::move(v));
}

// Sections 0 and 5 open with 10 rows each; the closed ones would hold state.range(0) rows.
void BM_AccordionHeavyClosed(benchmark::State& state) {
  const int closed_rows = int(state.range(0));
  const std::vector<std::size_t> open{0, 5};
  const auto palette = ac::AccordionPalette::from_theme(dark());
  for (auto _ : state) {
    std::vector<ac::Seccion> s;
    for (int i = 0; i < 16; ++i) {
      const int rows = i == 0 || i == 5 ? 10 : closed_rows;
      s.push_back(ac::Seccion::new_("Sección " + std::to_string(i), [rows] { return contenido(rows); }));
      s.back().resumen = "resumen";
    }
    cuadro(state, ac::accordion_view({std::move(s), open, palette, true, [](std::size_t i) { return qc::Message(i); }}));
  }
}
BENCHMARK(BM_AccordionHeavyClosed)->Arg(1)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
