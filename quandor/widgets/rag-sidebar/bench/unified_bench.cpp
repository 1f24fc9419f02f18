// One frame's work for the sidebars and the quick-open panel: build the view, mount, lay out
// and paint into the scene (no rasterising). Two sidebars of 8 teeth with their drawers open,
// and the picker over 1,000 and 50,000 entries with 200 filtered (the panel draws nine rows
// whatever the entry count).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/testkit/fuentes.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_icons/view.hpp"
#include "quandor_module_file_picker/view.hpp"
#include "quandor_widget_rag_sidebar/unified.hpp"

namespace qc = quandor_compositor;
namespace u = quandor_widget_rag_sidebar::unified;
namespace rs = quandor_widget_rag_sidebar;
namespace qfp = quandor_module_file_picker;
namespace fs = std::filesystem;

namespace {

qc::Typesetter& ts() {
  static qc::Typesetter* t = [] {
    platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH);
    return new qc::Typesetter();
  }();
  return *t;
}

// Mounts, lays out and paints as a frame does, into a layout tree kept between frames as the
// runtime keeps its own; returns the number of mounted nodes.
std::size_t frame(qc::View v, float w, float h) {
  static quandor_layout::LayoutTree tree;
  tree.clear();
  qc::Mounted m = qc::montaje::mount(tree, std::move(v));
  auto r = tree.compute_with_measure_reciclando(m.root, w, h, qc::medicion::standard_measure(m, ts()), std::nullopt);
  platform::scene::Scene scene;
  platform::geometry::Affine xf;
  if (r) qc::rango::paint_range(scene, m.nodes, *r, ts(), std::nullopt, std::nullopt, 0, m.nodes.size(), xf);
  benchmark::DoNotOptimize(scene);
  return m.nodes.size();
}

u::RagSidebarSpec spec8() {
  u::RagSidebarSpec s;
  s.content = qc::View::new_().text_aligned("contenido del panel", 12, {0.8f, 0.8f, 0.85f, 1}, 0);
  s.wrap = qc::share<qc::Message(rs::RagSidebarMsg)>([](rs::RagSidebarMsg m) { return qc::Message(std::move(m)); });
  const quandor_icons::Icon ics[] = {quandor_icons::Icon::layers, quandor_icons::Icon::brush, quandor_icons::Icon::image,
                                     quandor_icons::Icon::wand,   quandor_icons::Icon::palette, quandor_icons::Icon::type,
                                     quandor_icons::Icon::crop,   quandor_icons::Icon::sparkle};
  for (std::uint64_t k = 0; k < 8; ++k) {
    auto t = u::RagTooth::new_(k + 1, "Diente " + std::to_string(k + 1),
                               qc::share<qc::View(float, qc::Color)>([ic = ics[k]](float, qc::Color c) {
                                 return quandor_icons::icon_view(ic, {c.r, c.g, c.b, c.a}, 1.9f);
                               }));
    t.divider_before = k == 5;
    s.teeth.push_back(std::move(t));
  }
  return s;
}

void BM_DosSidebarsAbiertos(benchmark::State& st) {
  const auto pal = rs::RagSidebarPalette::from_theme(quandor_theme::Theme::default_());
  rs::RagSidebarState left, right;
  left.selected = left.last = 2;
  right.selected = right.last = 5;
  std::size_t nodes = 0;
  for (auto _ : st) {
    std::vector<qc::View> row;
    row.push_back(u::rag_sidebar_view(left, spec8(), u::kLeft, pal));
    row.push_back(qc::View::new_().flex_grow(1));
    row.push_back(u::rag_sidebar_view(right, spec8(), u::kRight, pal));
    nodes = frame(qc::View::new_().width_px(1180).height_px(720).children(std::move(row)), 1180, 720);
  }
  st.counters["nodes"] = double(nodes);
}
BENCHMARK(BM_DosSidebarsAbiertos)->Unit(benchmark::kMicrosecond);

std::vector<fs::path> entradas(std::size_t n) {
  std::vector<fs::path> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    out.emplace_back("/home/usuario/imagenes/" + std::string(i % 7 == 0 ? "viaje/" : "") + "foto_" + std::to_string(i) +
                     (i % 250 == 0 ? "_mar.png" : ".jpg"));
  return out;
}

void BM_PickerPanel(benchmark::State& st) {
  const auto e = entradas(std::size_t(st.range(0)));
  const fs::path root = "/home/usuario/imagenes";
  qfp::PickerState s = qfp::PickerState::new_(e, root);  // the empty query keeps 200
  s.selected = 150;
  const auto style = qfp::PickerStyle::from_theme(quandor_theme::Theme::default_());
  for (auto _ : st)
    frame(qfp::view(s, e, root, style, [](qfp::PickerMsg m) { return qc::Message(std::move(m)); }), 520, 220);
  st.counters["filtered"] = double(s.filtered.size());
}
BENCHMARK(BM_PickerPanel)->Arg(1000)->Arg(50000)->Unit(benchmark::kMicrosecond);

}  // namespace
