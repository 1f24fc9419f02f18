// The header and the layers panel of a document with 100, 1,000, 5,000 and 20,000 layers (a group every
// ten, every other layer inside one), built, mounted and laid out as a frame does (memo subtrees
// spliced from the frames' registry).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "cuadro.hpp"
#include "documento.hpp"
#include "platform/scene_raster.hpp"
#include "quandor_compositor/anim.hpp"
#include "quandor_compositor/hero.hpp"
#include "quandor_compositor/render/cache.hpp"
#include "quandor_compositor/render/hit.hpp"
#include "quandor_ui/handle.hpp"
#include "update.hpp"
#include "ventana.hpp"
#include "vistas/capas.hpp"

namespace {

using namespace morvex;
namespace qc = quandor_compositor;

void BM_HeaderYPanel(benchmark::State& st) {
  const model::Model m = banco_bench::capas_en_grupos(int(st.range(0)));
  const auto tema = quandor_theme::Theme::default_();
  banco_bench::Cuadro cuadro;
  auto uno = [&] {
    std::vector<qc::View> partes;
    partes.push_back(view::capas::header(tema, m.lienzo, m.estado, m.etiqueta_proveedor, m.zoom, m.herramienta, m.color));
    partes.push_back(view::capas::panel_capas(tema, m));
    auto raiz = qc::View::new_()
                    .width_px(300)
                    .flex_direction(platform::layout::FlexDirection::column)
                    .children(std::move(partes));
    benchmark::DoNotOptimize(cuadro(std::move(raiz), 300, 720));
  };
  uno();  // fonts, text layouts and memo subtrees warm, as in a running window
  for (auto _ : st) uno();
  st.counters["nodos"] = double(cuadro.nodos);
}
BENCHMARK(BM_HeaderYPanel)->Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMicrosecond);

// One step of the panel as the window shows it (the rows in view built, the others boxes of
// their height), over 20,000 layers in groups and over a `use` fan-out's 8,190: scrolling by a
// row, selecting another layer, folding a group and unfolding it, each step a frame's view,
// mount and layout of the panel.
enum class Paso { desplazar, seleccionar, plegar };
void BM_PasoDelPanel(benchmark::State& st) {
  model::Model m = st.range(0) == 0 ? banco_bench::capas_en_grupos(20000) : banco_bench::arbol_de_grupos(8190);
  const auto paso = static_cast<Paso>(st.range(1));
  const auto tema = quandor_theme::Theme::default_();
  banco_bench::Cuadro cuadro;
  float desde = 0;
  std::size_t k = 0;
  const auto grupo = std::find_if(m.lienzo.capas.rbegin(), m.lienzo.capas.rend(), [](const morvex_core::Capa& c) {
                       return std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase);
                     })->id;
  auto uno = [&] {
    auto raiz = qc::View::new_().width_px(300).flex_direction(platform::layout::FlexDirection::column);
    std::vector<qc::View> partes;
    partes.push_back(view::capas::panel_capas(tema, m, view::capas::Franja{desde, desde + 720}));
    benchmark::DoNotOptimize(cuadro(std::move(raiz).children(std::move(partes)), 300, 720));
  };
  uno();
  for (auto _ : st) {
    ++k;
    if (paso == Paso::desplazar) desde = float(k % 50) * 30;
    if (paso == Paso::seleccionar) m.capa_activa = m.lienzo.capas[m.lienzo.capas.size() - 1 - k % 20].id;
    if (paso == Paso::plegar && !m.grupos_plegados.erase(grupo)) m.grupos_plegados.insert(grupo);
    uno();
  }
  st.counters["nodos"] = double(cuadro.nodos);
}
BENCHMARK(BM_PasoDelPanel)
    ->ArgsProduct({{0, 1}, {int(Paso::desplazar), int(Paso::seleccionar), int(Paso::plegar)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

using namespace morvex;
namespace qc = quandor_compositor;

// One step of the panel through everything the window's frame does for it, at the window's
// 1180 × 720: the message through the editor's update, the whole window's view, memo builders
// out, retained mount, layout, memo splice, the enter-animation and hero reconciles, the hover
// hit test, the paint through the repaint cache and the raster of the rail's strip (the
// window's damage for a step of its rows). Over 20,000 layers in groups: scrolling by a notch,
// selecting another layer, folding a group and unfolding it.
void BM_PasoDeVentana(benchmark::State& st) {
  constexpr float W = 1180, H = 720;
  model::Model m = banco_bench::capas_en_grupos(int(st.range(1)));
  m.cajon_docs_abierto = true;
  const auto paso = static_cast<Paso>(st.range(0));
  quandor_ui::Handle h;
  banco_bench::Cuadro cuadro;
  qc::AnimRegistry anims;
  qc::HeroRegistry heroes;
  qc::SizeAnimRegistry tamanos;
  qc::RepaintCache repintado;
  platform::scene::Rasterizer raster;
  std::vector<std::uint8_t> px(std::size_t(W) * std::size_t(H) * 4);
  const std::vector<platform::scene::PixelRect> franja{{0, 100, 300, std::uint32_t(H)}};
  std::vector<morvex_core::Id> grupos, hojas;
  for (const auto& c : m.lienzo.capas)
    (std::holds_alternative<morvex_core::ClaseCapa::Grupo>(c.clase) ? grupos : hojas).push_back(c.id);
  std::size_t k = 0;
  // Seconds in the stages the window's frame goes through, summed over the timed steps.
  using reloj = std::chrono::steady_clock;
  double t_vista = 0, t_reconciliar = 0, t_pintar = 0, t_raster = 0;
  const auto desde = [](reloj::time_point t) { return std::chrono::duration<double>(reloj::now() - t).count(); };
  auto uno = [&] {
    const auto ahora = std::chrono::steady_clock::now();
    auto t = reloj::now();
    qc::View raiz = ventana::vista(m, ahora);
    (void)qc::anim::reconcile_size_anim(raiz, tamanos, ahora);
    t_vista += desde(t);
    cuadro(std::move(raiz), W, H);
    t = reloj::now();
    auto& montado = *cuadro.previo;
    const auto& layout = *cuadro.previo_layout;
    benchmark::DoNotOptimize(anims.reconcile(montado.nodes, ahora, &cuadro.resumen.enter, montado.memo_runs));
    anims.prepare_underlays(montado.nodes, ahora, &cuadro.resumen.enter);
    benchmark::DoNotOptimize(heroes.reconcile(montado.nodes, layout, ahora, &cuadro.resumen.hero));
    const auto hover = qc::hit::hit_test_hover(std::span<const qc::MountedNode>(montado.nodes), layout, 150, 400);
    t_reconciliar += desde(t);
    t = reloj::now();
    platform::scene::Scene escena;
    qc::cache::paint_cached(escena, montado, layout, cuadro.ts, hover, std::nullopt, repintado);
    t_pintar += desde(t);
    t = reloj::now();
    benchmark::DoNotOptimize(raster.render(escena, std::uint32_t(W), std::uint32_t(H), {0, 0, 0, 1}, px,
                                           std::size_t(W) * 4, franja));
    t_raster += desde(t);
  };
  uno();
  uno();  // the rail's height measured, fonts and memo subtrees warm, as in a running window
  t_vista = t_reconciliar = t_pintar = t_raster = 0;
  cuadro.t_montar = cuadro.t_layout = cuadro.t_empalmar = cuadro.t_resumen = 0;
  for (auto _ : st) {
    ++k;
    model::Msg msj = model::msg::PanelIzqScroll{(k / 20) % 2 ? -40.0f : 40.0f};
    if (paso == Paso::seleccionar) msj = model::msg::SeleccionarCapa{hojas[hojas.size() - 1 - k % 12]};
    if (paso == Paso::plegar) msj = model::msg::PlegarGrupo{grupos.back()};
    m = update::update(std::move(m), std::move(msj), h);
    uno();
  }
  st.counters["nodos"] = double(cuadro.nodos);
  // Milliseconds a step in each stage.
  const double pasos = double(std::max<std::size_t>(k, 1)) / 1000;
  for (const auto& [nombre, s] : {std::pair{"vista_ms", t_vista}, {"montar_ms", cuadro.t_montar},
                                  {"layout_ms", cuadro.t_layout}, {"empalmar_ms", cuadro.t_empalmar},
                                  {"resumen_ms", cuadro.t_resumen}, {"reconciliar_ms", t_reconciliar},
                                  {"pintar_ms", t_pintar}, {"raster_ms", t_raster}})
    st.counters[nombre] = s / pasos;
}
BENCHMARK(BM_PasoDeVentana)
    ->ArgsProduct({{int(Paso::desplazar), int(Paso::seleccionar), int(Paso::plegar)}, {40, 20000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
