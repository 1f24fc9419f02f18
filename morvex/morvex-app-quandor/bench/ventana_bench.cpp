// The editor's frame over a 4000 × 3000 composite at 1180 × 720: the view built, mounted,
// laid out and painted into a scene, then rasterised on the CPU as the renderer does. The
// counters say whether an unchanged model paints the same scene (so the renderer's raster
// cache serves it without uploading again) and whether a new composite changes it.
#include <benchmark/benchmark.h>

#include <chrono>

#include "arranque.hpp"
#include "documento.hpp"
#include "platform/scene_raster.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_compositor/render/rango.hpp"
#include "ventana.hpp"
#include "vistas/medidas.hpp"

namespace {

using namespace morvex;
namespace qc = quandor_compositor;

constexpr std::uint32_t W = 4000, H = 3000;
constexpr float kVentanaW = 1180, kVentanaH = 720;

model::Model documento() {
  auto d = arranque::demo();
  auto m = model::modelo_inicial(std::move(d.lienzo), std::move(d.almacen), d.activa, "", model::DocAbierto{});
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 7);
  m.compuesto = model::imagen_de(W, H, std::move(px));
  return m;
}

qc::Typesetter& ts() {
  static qc::Typesetter t;
  return t;
}

platform::scene::Scene cuadro(const model::Model& m) {
  std::vector<qc::View> uno;
  uno.push_back(ventana::vista(m, std::chrono::steady_clock::now()));
  quandor_layout::LayoutTree arbol;
  auto montado = qc::montaje::mount(arbol, qc::View::new_().width_px(kVentanaW).height_px(kVentanaH).children(std::move(uno)));
  auto layout = arbol.compute_with_measure_reciclando(montado.root, kVentanaW, kVentanaH,
                                                      qc::medicion::standard_measure(montado, ts()), std::nullopt);
  platform::scene::Scene s;
  if (!layout) return s;
  platform::geometry::Affine xf;
  qc::rango::paint_range(s, montado.nodes, *layout, ts(), std::nullopt, std::nullopt, 0, montado.nodes.size(), xf);
  return s;
}

void BM_VistaMontajePintado(benchmark::State& state) {
  const auto m = documento();
  for (auto _ : state) benchmark::DoNotOptimize(cuadro(m));
  // The renderer converts and uploads an image once per identity: an unchanged model paints the
  // same image, a new composite a new one.
  const auto imagenes = [](const platform::scene::Scene& s) { return s.encoding().resources.images; };
  const auto a = imagenes(cuadro(m));
  state.counters["misma_imagen_sin_cambios"] = a == imagenes(cuadro(m));
  const auto otro = documento();
  state.counters["imagen_nueva_con_otro_compuesto"] = a != imagenes(cuadro(otro));
}
BENCHMARK(BM_VistaMontajePintado)->Unit(benchmark::kMillisecond);

// The first frame converts the composite's pixels (cold); later frames reuse them (warm).
void BM_CuadroRasterizado(benchmark::State& state) {
  const auto m = documento();
  platform::scene::Rasterizer r;
  const auto frio0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(r.render(cuadro(m), std::uint32_t(kVentanaW), std::uint32_t(kVentanaH), {0, 0, 0, 1}));
  state.counters["frio_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frio0).count();
  for (auto _ : state)
    benchmark::DoNotOptimize(r.render(cuadro(m), std::uint32_t(kVentanaW), std::uint32_t(kVentanaH), {0, 0, 0, 1}));
}
BENCHMARK(BM_CuadroRasterizado)->Unit(benchmark::kMillisecond);

// A frame redrawn over an undo's damage as the window saw it (the title strip, the histogram,
// the canvas's restored rows, the history list, the layer's thumbnail), over the whole frame
// drawn before: the backgrounds under those strips span the window.
void BM_CuadroParcial(benchmark::State& state) {
  const auto m = documento();
  platform::scene::Rasterizer r;
  const auto escena = cuadro(m);
  const std::uint32_t w = std::uint32_t(kVentanaW), h = std::uint32_t(kVentanaH);
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  benchmark::DoNotOptimize(r.render(escena, w, h, {0, 0, 0, 1}, px, std::size_t{w} * 4));
  const std::vector<platform::scene::PixelRect> dano{{368, 23, 530, 75},    {948, 426, 954, 432}, {738, 357, 833, 432},
                                                     {1066, 421, 1159, 432}, {1156, 357, 1162, 432}, {344, 326, 672, 346},
                                                     {2, 320, 294, 428},     {45, 243, 69, 268}};
  for (auto _ : state) benchmark::DoNotOptimize(r.render(escena, w, h, {0, 0, 0, 1}, px, std::size_t{w} * 4, dano));
}
BENCHMARK(BM_CuadroParcial)->Unit(benchmark::kMillisecond);

// The window's view alone, as its watchdog times it, over the 8,190 layers of a `use` fan-out's
// tree of groups with the document rail open: the first view (the rail's height not yet
// measured) and a later one.
void BM_VistaArbolDeGrupos(benchmark::State& state) {
  auto m = banco_bench::arbol_de_grupos(8190);
  m.cajon_docs_abierto = true;
  const bool primera = state.range(0) != 0;
  view::medidas::docs() = {};
  benchmark::DoNotOptimize(ventana::vista(m, std::chrono::steady_clock::now()));
  for (auto _ : state) {
    if (primera) view::medidas::docs() = {};
    benchmark::DoNotOptimize(ventana::vista(m, std::chrono::steady_clock::now()));
  }
}
BENCHMARK(BM_VistaArbolDeGrupos)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
