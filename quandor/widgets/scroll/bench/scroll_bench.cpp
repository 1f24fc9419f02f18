// One 1180 × 720 frame of the widgets: 5 toasts over a scroll_y of 1,000 rows holding 100
// buttons, 10 segmented controls and 50 badges. Building the view, mounting and layout,
// painting into the scene and rasterising it on the CPU are measured apart.
#include <benchmark/benchmark.h>

#include "platform/scene_raster.hpp"
#include "platform/testkit/fuentes.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "quandor_widget_badge/badge.hpp"
#include "quandor_widget_button/button.hpp"
#include "quandor_widget_scroll/view.hpp"
#include "quandor_widget_segmented/segmented.hpp"
#include "quandor_widget_toast/view.hpp"

namespace {

namespace qc = quandor_compositor;
namespace lay = platform::layout;
using qc::Message;
using qc::View;

constexpr float kW = 1180, kH = 720, kRow = 32;
constexpr int kRows = 1000;

struct Msg {
  int k;
};

qc::Typesetter& ts() {
  platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH);
  static qc::Typesetter t;
  return t;
}

View frame(float offset) {
  const auto theme = *quandor_theme::Theme::by_name("Dark");
  const quandor_widget_button::ButtonStyle estilo{theme.bg_button, theme.bg_button_hover, theme.fg_text, 6};
  const quandor_widget_segmented::SegmentedPalette palette{theme.bg_button, theme.bg_panel, theme.fg_text,
                                                          theme.fg_muted, theme.bg_row_hover};
  const std::vector<std::string> segmentos{"Uno", "Dos", "Tres"};
  const qc::Color texto{theme.fg_text.r, theme.fg_text.g, theme.fg_text.b, 1};
  std::vector<View> filas;
  filas.reserve(kRows);
  for (int i = 0; i < kRows; ++i) {
    std::vector<View> kids;
    kids.push_back(View::new_().text_aligned("Fila " + std::to_string(i), 13, texto, 0).width_px(120).flex_shrink(0));
    if (i < 100) {
      lay::Style s;
      s.size.width = lay::Dimension::px(140);
      s.size.height = lay::Dimension::px(26);
      s.align_items = lay::AlignItems::center;
      s.justify_content = lay::JustifyContent::center;
      kids.push_back(quandor_widget_button::button_styled("Botón " + std::to_string(i), s, 1, estilo, Message(Msg{i})));
    }
    if (i % 100 == 50) {
      std::vector<View> one;
      one.push_back(quandor_widget_segmented::segmented_view(segmentos, std::size_t(i % 3),
                                                             [](std::size_t k) { return Message(Msg{int(k)}); }, palette));
      kids.push_back(View::new_().width_px(240).children(std::move(one)));
    }
    if (i % 20 == 10)
      kids.push_back(quandor_widget_badge::count_badge_view(std::uint32_t(i), quandor_widget_badge::BadgeTone(i % 5)));
    filas.push_back(View::new_()
                        .width(lay::Dimension::percent(100))
                        .height_px(kRow)
                        .flex_shrink(0)
                        .align_items(lay::AlignItems::center)
                        .gap_px(10)
                        .children(std::move(kids)));
  }
  View contenido = View::new_()
                       .flex_direction(lay::FlexDirection::column)
                       .width(lay::Dimension::percent(100))
                       .children(std::move(filas));
  std::vector<quandor_widget_toast::Toast> toasts(5);
  for (int i = 0; i < 5; ++i) {
    toasts[i].id = std::uint64_t(i);
    toasts[i].kind = quandor_widget_toast::ToastKind(i % 4);
    toasts[i].title = i % 2 ? "Aviso" : "";
    toasts[i].body = "Mensaje número " + std::to_string(i);
  }
  std::vector<View> kids;
  kids.push_back(quandor_widget_scroll::scroll_y(offset, kRows * kRow, kH, std::move(contenido),
                                                 quandor_widget_scroll::ScrollPalette::default_(),
                                                 [](float d) { return Message(Msg{int(d)}); }));
  kids.push_back(quandor_widget_toast::toast_stack_view(toasts, kW, kH, [](std::uint64_t id) {
    return Message(Msg{int(id)});
  }));
  return View::new_()
      .width_px(kW)
      .height_px(kH)
      .background({theme.bg_app.r, theme.bg_app.g, theme.bg_app.b, 1})
      .children(std::move(kids));
}

struct MountedView {
  quandor_layout::LayoutTree tree;
  qc::Mounted m;
  quandor_layout::ComputedLayout layout;
};

// As the runtime does: the tree cleared, only its storage kept.
void montar(MountedView& out, View v) {
  out.tree.clear();
  out.m = qc::montaje::mount(out.tree, std::move(v));
  auto r = out.tree.compute_with_measure_reciclando(out.m.root, kW, kH, qc::medicion::standard_measure(out.m, ts()),
                                                    std::nullopt);
  if (r) out.layout = std::move(*r);
}

void pintar(platform::scene::Scene& s, const MountedView& p) {
  platform::geometry::Affine xf;
  qc::rango::paint_range(s, p.m.nodes, p.layout, ts(), std::nullopt, std::nullopt, 0, p.m.nodes.size(), xf);
}

void BM_Build(benchmark::State& state) {
  for (auto _ : state) {
    View v = frame(float(state.range(0)));
    benchmark::DoNotOptimize(v.kids.data());
  }
}
BENCHMARK(BM_Build)->Arg(0)->Arg(15000)->Unit(benchmark::kMillisecond);

// A fresh layout tree every frame, as a rebuilt view gets.
void BM_MountLayout(benchmark::State& state) {
  ts();
  for (auto _ : state) {
    state.PauseTiming();
    View v = frame(float(state.range(0)));
    MountedView p;
    state.ResumeTiming();
    montar(p, std::move(v));
    benchmark::DoNotOptimize(p.layout.size());
  }
}
BENCHMARK(BM_MountLayout)->Arg(0)->Arg(15000)->Unit(benchmark::kMillisecond);

// The same layout tree frame after frame, as the runtime keeps it.
void BM_MountLayoutRetained(benchmark::State& state) {
  ts();
  MountedView p;
  for (auto _ : state) {
    state.PauseTiming();
    View v = frame(0);
    state.ResumeTiming();
    montar(p, std::move(v));
    benchmark::DoNotOptimize(p.layout.size());
  }
}
BENCHMARK(BM_MountLayoutRetained)->Unit(benchmark::kMillisecond);

void BM_Paint(benchmark::State& state) {
  MountedView p;
  montar(p, frame(float(state.range(0))));
  for (auto _ : state) {
    platform::scene::Scene s;
    pintar(s, p);
    benchmark::DoNotOptimize(s.encoding().draw_tags.data());
  }
}
BENCHMARK(BM_Paint)->Arg(0)->Arg(15000)->Unit(benchmark::kMillisecond);

// Warm: one rasteriser and one frame buffer for every iteration.
void BM_Raster(benchmark::State& state) {
  MountedView p;
  montar(p, frame(float(state.range(0))));
  platform::scene::Scene s;
  pintar(s, p);
  platform::scene::Rasterizer r;
  std::vector<std::uint8_t> px(std::size_t(kW) * std::size_t(kH) * 4);
  for (auto _ : state) {
    auto ok = r.render(s, std::uint32_t(kW), std::uint32_t(kH), {0, 0, 0, 1}, px, std::size_t(kW) * 4);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(px.data());
  }
}
BENCHMARK(BM_Raster)->Arg(0)->Arg(15000)->Unit(benchmark::kMillisecond);

// Cold: a new rasteriser and a new frame buffer each time.
void BM_RasterCold(benchmark::State& state) {
  MountedView p;
  montar(p, frame(0));
  platform::scene::Scene s;
  pintar(s, p);
  for (auto _ : state) {
    platform::scene::Rasterizer r;
    auto px = r.render(s, std::uint32_t(kW), std::uint32_t(kH), {0, 0, 0, 1});
    benchmark::DoNotOptimize(px);
  }
}
BENCHMARK(BM_RasterCold)->Unit(benchmark::kMillisecond);

}  // namespace
