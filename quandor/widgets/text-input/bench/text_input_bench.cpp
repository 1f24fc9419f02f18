// One keystroke into a field (event, view, paint), the pointer-to-column mapping, and a
// frame of a field holding a long paste.
#include <benchmark/benchmark.h>

#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_widget_text_input/view.hpp"

using namespace quandor_widget_text_input;
namespace qc = quandor_compositor;

namespace {

// One instance serves layout and painting, and it is kept between calls so that later frames do
// not pay for building it.
qc::Typesetter& ts() {
  static qc::Typesetter t;
  return t;
}

// Runs one whole frame by hand: build the view, mount it, lay it out in a 300 by 34 box, then
// paint the full node range into a fresh scene.
void frame(const TextInputState& s, const TextInputPalette& pal) {
  View v = build_input(s, "", true, pal, sink::Click{}, true);
  quandor_layout::LayoutTree tree;
  qc::Mounted m = qc::montaje::mount(tree, std::move(v));
  auto r = tree.compute_with_measure_reciclando(m.root, 300, 34, qc::medicion::standard_measure(m, ts()), std::nullopt);
  platform::scene::Scene scene;
  platform::geometry::Affine xf;
  qc::rango::paint_range(scene, m.nodes, *r, ts(), std::nullopt, std::nullopt, 0, m.nodes.size(), xf);
  // The paint_over hooks run after the whole range so that what they draw lands on top of it; a
  // node without a layout rectangle is skipped.
  for (const auto& n : m.nodes)
    if (n.raro().paint_over)
      if (auto b = r->get(n.layout_id)) (*n.raro().paint_over)(scene, ts(), qc::PaintRect{b->x, b->y, b->w, b->h});
  benchmark::DoNotOptimize(scene);
}

KeyEvent key(const char* c) {
  KeyEvent k;
  k.key = std::string(c);
  k.text = std::string(c);
  return k;
}

void BM_Keystroke40(benchmark::State& st) {
  TextInputState s;
  s.set_text(std::string(39, 'a'));
  const TextInputPalette pal;
  quandor_widget_text_editor::core::MemClipboard cb;
  for (auto _ : st) {
    s.handle_at(evento::KeyInput{key("b")}, cb, 0);
    frame(s, pal);
    // Going back to 39 chars is left out of the timing; without it the text would grow with each
    // iteration instead of going from 39 to 40.
    st.PauseTiming();
    s.set_text(std::string(39, 'a'));
    st.ResumeTiming();
  }
}
BENCHMARK(BM_Keystroke40)->Unit(benchmark::kMicrosecond);

void BM_ColAtX200(benchmark::State& st) {
  TextInputState s;
  s.set_text(std::string(200, 'x'));
  float x = 0;
  for (auto _ : st) {
    benchmark::DoNotOptimize(s.col_at_x(x));
    // The pointer sweeps 0, 37, 74 and so on up to 1221, then starts again at 0.
    x = x > 1200 ? 0 : x + 37;
  }
  // each call lays out about log2(200) + 2 = 10 prefixes
}
BENCHMARK(BM_ColAtX200)->Unit(benchmark::kMicrosecond);

void BM_Frame10000(benchmark::State& st) {
  TextInputState s;
  std::string t;
  // Ten chars a thousand times give the 10,000 of the name.
  for (int i = 0; i < 1000; ++i) t += "pegado xyz";
  s.set_text(t);
  s.ancho_caja->set(290);
  const TextInputPalette pal;
  for (auto _ : st) frame(s, pal);
}
BENCHMARK(BM_Frame10000)->Unit(benchmark::kMillisecond);

}  // namespace
