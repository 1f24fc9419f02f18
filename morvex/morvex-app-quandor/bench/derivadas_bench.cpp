// One step of a derived layer's parameter slider (the arm `update` calls for it) on 4000 × 3000
// × 10 layers with its regeneration and recomposition: a filter's blur deviation and a local
// blur's radius, the derived layer above the top layer; and a drop shadow of a disc. On the CPU
// compositor, the one a machine without a GPU composes with (another bench of this program asks
// for the software GPU device, which the editor never takes unasked) and the only one whose
// composite is patched.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <chrono>
#include <thread>
#include <vector>

#include "compose.hpp"
#include "historial.hpp"
#include "ops/capas/estructura.hpp"
#include "ops/capas/parametros_mensajes.hpp"

namespace {

using namespace morvex;
using banco_bench::percentil;
namespace fm = morvex_core::filtro;

// Ten raster layers, the top one a half-transparent disc on a clear field, and above it a layer
// derived from it: a filter blur (filtro) or a local blur; none without `con_derivada`.
model::Model documento(bool filtro, bool con_derivada = true) {
  const std::uint32_t W = banco_bench::kAncho, H = banco_bench::kAlto;
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  for (int i = 0; i < 9; ++i)
    l.apilar(morvex_core::Capa::raster(
        "c" + std::to_string(i), a.insertar(std::vector<std::uint8_t>(std::size_t{W} * H * 4, std::uint8_t(20 * i + 10)))));
  std::vector<std::uint8_t> disco(std::size_t{W} * H * 4, 0);
  for (std::size_t y = 0; y < H; ++y)
    for (std::size_t x = 0; x < W; ++x) {
      const long dx = long(x) - W / 2, dy = long(y) - H / 2;
      if (dx * dx + dy * dy < 900L * 900L) {
        auto* q = disco.data() + (y * W + x) * 4;
        q[0] = 20, q[1] = 40, q[2] = 220, q[3] = 180;
      }
    }
  l.apilar(morvex_core::Capa::raster("disco", a.insertar(std::move(disco))));
  const auto activa = l.capas.back().id;
  if (!con_derivada) return banco_bench::preparado(std::move(l), std::move(a), activa);
  morvex_core::TransformacionPixel t{morvex_core::TransformacionPixel::Local{morvex_core::OpLocal::Blur{4.0f}}};
  if (filtro)
    t = morvex_core::TransformacionPixel::Filtro{fm::Filtro{
        {0, 0, float(W), float(H)},
        {fm::Primitiva{std::nullopt, "", false, fm::Clase::Desenfoque{fm::Entrada::FuenteGrafica{}, 4.0f, 4.0f}}}}};
  auto derivada = morvex_core::Capa::derivada("blur", activa, std::move(t), l.capas.back().hash);
  const auto id = derivada.id;
  l.apilar(std::move(derivada));
  return banco_bench::preparado(std::move(l), std::move(a), id);
}

struct Cpu {
  Cpu() { compose::solo_cpu(true); }
  ~Cpu() { compose::solo_cpu(false); }
};

// arg: the filter's deviation (1) or the local blur's radius (0). Steps go up and down by 0.5,
// each a new value, as a drag does.
void BM_PasoParametroDerivada(benchmark::State& st) {
  const Cpu cpu;
  const bool filtro = st.range(0) != 0;
  model::Model m = documento(filtro);
  const model::Id capa = m.lienzo.capas.back().id;
  const auto p = filtro ? model::ParametroSlider::filtro(model::CampoFiltro::BlurX, 0)
                        : model::ParametroSlider::de(model::ParametroSlider::Caso::Blur);
  std::vector<double> ms;
  float cantidad = 0.5f;
  int n = 0;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    m = ops::capas::mensajes_parametros::parametro_derivada(std::move(m), {p, capa, cantidad});
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (++n % 4 == 0) cantidad = -cantidad;
  }
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
  st.counters["hilos"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_PasoParametroDerivada)->ArgNames({"filtro"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(16);

// The drop shadow of the disc on the same ten layers (without the derived one), recorded and
// recomposed; undone between steps, untimed.
void BM_SombraDiezCapas(benchmark::State& st) {
  const Cpu cpu;
  model::Model m = documento(false, false);
  const model::Id disco = *m.capa_activa;
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    if (!ops::capas::agregar_sombra(m, disco)) st.SkipWithError("the shadow refused");
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    st.PauseTiming();
    m.pasos.cerrar(std::nullopt);
    historial::aplicar_undo(m);
    compose::actualizar(m, compose::cambio::Todo{});
    st.ResumeTiming();
  }
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
  st.counters["hilos"] = std::thread::hardware_concurrency();
}
BENCHMARK(BM_SombraDiezCapas)->Unit(benchmark::kMillisecond)->Iterations(12)->UseRealTime();

}  // namespace
