// One drag step of a free transform (move, scale, rotate) on a 4000 × 3000 document of ten
// layers, through `update` as the window runs it and on the CPU compositor as the window
// composes: the change of the transform, the bilinear resampling of the untransformed pixels,
// storing (in place over the boxes the step changes), recording and recomposing. The transform
// is opened once; every step drags a little further. Beside it the same step cut into its stages.
#include <benchmark/benchmark.h>

#include "documento.hpp"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "compose.hpp"
#include "historial.hpp"
#include "morvex_paint/geometria.hpp"
#include "update.hpp"

namespace {

using namespace morvex;
namespace msg = model::msg;
using banco_bench::percentil;

constexpr std::uint32_t W = banco_bench::kAncho, H = banco_bench::kAlto, kBorde = 200;

// Nine uniform opaque layers under the active one, which is opaque but for a clear border (78 %
// of the canvas), so the transform's box is inside the canvas.
model::Model documento(std::uint32_t borde_x = kBorde, std::uint32_t borde_y = kBorde) {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  for (int i = 0; i < 9; ++i)
    l.apilar(morvex_core::Capa::raster(
        "c" + std::to_string(i),
        a.insertar(std::vector<std::uint8_t>(std::size_t{W} * H * 4, static_cast<std::uint8_t>(20 * i + 10)))));
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4, 0);
  for (std::size_t y = borde_y; y < H - borde_y; ++y)
    for (std::size_t x = borde_x; x < W - borde_x; ++x) {
      auto* p = px.data() + (y * W + x) * 4;
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(y), p[2] = std::uint8_t(x ^ y), p[3] = 255;
    }
  l.apilar(morvex_core::Capa::raster("capa", a.insertar(std::move(px))));
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

model::Model paso(model::Model&& m, model::Msg mensaje) {
  static quandor_ui::Handle h;
  return update::update(std::move(m), std::move(mensaje), h);
}

double ms_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

struct Arrastre {
  float x, y, dx, dy;
};
// Move from the middle; the middle-right handle at (3800, 1500); the rotation handle 26 px above
// the top-middle handle (2000, 200). Press points in view pixels of a view the canvas's size
// (zoom 1: view = image pixels).
constexpr Arrastre kArrastres[] = {{2000, 1500, 1.5f, 0.5f}, {3800, 1500, -1.0f, 0.0f}, {2000, 174, 3.0f, 0.0f}};

// The document with the transform open and the press done; false when the press grabbed nothing.
bool abrir(model::Model& m, const Arrastre& a) {
  m = paso(std::move(m), msg::IniciarTransform{});
  m = paso(std::move(m), msg::TransformPresionar{a.x, a.y, float(W), float(H)});
  return m.transformacion.fase != model::FaseTransform::Abierta;
}

// A 500 × 500 object in the middle of the clear layer: move from its middle, its middle-right
// handle at (2250, 1500), its rotation handle at (2000, 1224).
constexpr Arrastre kArrastresObjeto[] = {{2000, 1500, 1.5f, 0.5f}, {2250, 1500, -1.0f, 0.0f}, {2000, 1224, 3.0f, 0.0f}};

void paso_medido(benchmark::State& st, std::uint32_t borde_x, std::uint32_t borde_y, const Arrastre& a) {
  const banco_bench::ComoElEditor cpu;
  auto m = documento(borde_x, borde_y);
  if (!abrir(m, a)) {
    st.SkipWithError("la presión no agarró nada");
    return;
  }
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::TransformArrastrar{a.dx, a.dy});
    benchmark::DoNotOptimize(m.lienzo.capas.back().hash);
    ms.push_back(ms_desde(t0));
    // The history would keep every step's buffer; a real drag closes one step at the end.
    st.PauseTiming();
    m.pasos.cerrar(std::nullopt);
    st.ResumeTiming();
  }
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
}

// args: the drag (0 move, 1 scale, 2 rotate).
void BM_TransformPaso(benchmark::State& st) { paso_medido(st, kBorde, kBorde, kArrastres[st.range(0)]); }

// The same drags of a small object on the large canvas: the step's boxes are the object's.
void BM_TransformPasoObjeto(benchmark::State& st) {
  paso_medido(st, (W - 500) / 2, (H - 500) / 2, kArrastresObjeto[st.range(0)]);
}

// The parameters of the next drag step, as the editor's step works them out.
void avanzar(model::EstadoTransform& e, float dx, float dy) {
  e.acumulado[0] += e.unidad * double(dx);
  e.acumulado[1] += e.unidad * double(dy);
  if (e.fase == model::FaseTransform::Mover) {
    e.traslacion = {e.inicio[0] + e.acumulado[0], e.inicio[1] + e.acumulado[1]};
  } else if (e.fase == model::FaseTransform::Escalar) {
    const double qx = e.punto[0] + e.acumulado[0] - e.centro[0] - e.traslacion[0];
    const double qy = e.punto[1] + e.acumulado[1] - e.centro[1] - e.traslacion[1];
    const double c = std::cos(-e.angulo), s = std::sin(-e.angulo);
    const double u = qx * c - qy * s, v = qx * s + qy * c;
    if (std::abs(e.inicio[0]) > 0.000001) e.escala[0] = u / e.inicio[0];
    if (std::abs(e.inicio[1]) > 0.000001) e.escala[1] = v / e.inicio[1];
  } else {
    const double px = e.centro[0] + e.traslacion[0], py = e.centro[1] + e.traslacion[1];
    e.angulo = e.inicio[0] + (std::atan2(e.punto[1] + e.acumulado[1] - py, e.punto[0] + e.acumulado[0] - px) -
                              std::atan2(e.punto[1] - py, e.punto[0] - px));
  }
}

// The step's stages one after another, each timed: the resampling, storing (the tiles and tree
// leaves under the step's boxes, or the whole first step against the untransformed pixels), recording in the history, recomposing what changed.
// args: the drag.
void BM_TransformEtapas(benchmark::State& st) {
  const banco_bench::ComoElEditor cpu;
  const Arrastre& a = kArrastres[st.range(0)];
  auto m = documento();
  if (!abrir(m, a)) {
    st.SkipWithError("la presión no agarró nada");
    return;
  }
  std::vector<double> remuestreo, guardar, registrar, recomponer, total;
  std::optional<morvex_paint::CajaPx> caja_fuente;
  model::Digest hash_paso{};
  morvex_paint::CajaPx caja_paso{};
  for (auto _ : st) {
    auto& e = m.transformacion;
    const auto t0 = std::chrono::steady_clock::now();
    avanzar(e, a.dx, a.dy);
    const auto fuente = m.almacen.traer(e.hash_inicial);
    if (!caja_fuente) caja_fuente = morvex_paint::caja_no_nula(*fuente, W, H);
    const morvex_paint::Afin afin{e.centro[0], e.centro[1], e.escala[0], e.escala[1], e.angulo, e.traslacion[0],
                                  e.traslacion[1]};
    const auto alcance = morvex_paint::alcance_afin(*caja_fuente, W, H, afin);
    // As the editor's step: in place over the last step's box and the new one once there is a
    // last step, the whole pass stored against the untransformed pixels before.
    const model::Digest base = m.lienzo.capas.back().hash;
    std::optional<model::Digest> hash;
    auto t1 = t0;
    if (base == hash_paso && base != e.hash_inicial) {
      const morvex_tiles::Ventana cajas[] = {{caja_paso, W, H},
                                             {alcance, W, H}};
      hash = m.almacen.editar_en_sitio(base, cajas, [&](std::span<std::uint8_t> px) {
        for (std::uint32_t y = caja_paso.y0; y < caja_paso.y1; ++y)
          std::memset(px.data() + (std::size_t{y} * W + caja_paso.x0) * 4, 0,
                      std::size_t{caja_paso.x1 - caja_paso.x0} * 4);
        morvex_paint::transformar_afin_en(*fuente, px, W, H, alcance, afin);
        t1 = std::chrono::steady_clock::now();
      });
    }
    if (!hash) {
      auto px = morvex_paint::transformar_afin(*fuente, W, H, afin);
      t1 = std::chrono::steady_clock::now();
      hash = m.almacen.insertar(std::move(px), base);
    }
    hash_paso = *hash;
    caja_paso = alcance;
    const auto t2 = std::chrono::steady_clock::now();
    if (historial::mandar(m, morvex_core::Carga::ReemplazarContenido{e.capa, *hash}))
      historial::propagar_stale(m, e.capa);
    const auto t3 = std::chrono::steady_clock::now();
    compose::actualizar(m, compose::cambio::Contenidos{});
    const auto t4 = std::chrono::steady_clock::now();
    auto ms = [](auto a0, auto a1) { return std::chrono::duration<double, std::milli>(a1 - a0).count(); };
    remuestreo.push_back(ms(t0, t1));
    guardar.push_back(ms(t1, t2));
    registrar.push_back(ms(t2, t3));
    recomponer.push_back(ms(t3, t4));
    total.push_back(ms(t0, t4));
    st.PauseTiming();
    m.pasos.cerrar(std::nullopt);
    st.ResumeTiming();
  }
  for (auto [nombre, v] : {std::pair{"remuestreo", &remuestreo}, std::pair{"guardar", &guardar},
                           std::pair{"registrar", &registrar}, std::pair{"recomponer", &recomponer},
                           std::pair{"total", &total}}) {
    st.counters[std::string(nombre) + "_mediana_ms"] = percentil(*v, 0.5);
    st.counters[std::string(nombre) + "_p95_ms"] = percentil(*v, 0.95);
  }
}

// A quarter turn of the whole canvas as the window runs it (`update` with the message: every
// layer turned and stored, the history step closed, the composite turned), each from a fresh
// document built outside the timing. args: 0 the ten-layer document above, 1 one photo-like
// layer (every pixel different, so no two tiles are alike).
model::Model foto() {
  morvex_tiles::AlmacenEnMemoria a;
  morvex_core::Lienzo l;
  l.ancho = W;
  l.alto = H;
  std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
  std::uint32_t s = 2463534242u;
  for (std::size_t i = 0; i < px.size(); i += 4) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    std::memcpy(px.data() + i, &s, 3);
    px[i + 3] = 255;
  }
  l.apilar(morvex_core::Capa::raster("foto", a.insertar(std::move(px))));
  const auto activa = l.capas.back().id;
  return banco_bench::preparado(std::move(l), std::move(a), activa);
}

// A flip of the active layer as the window sends it (its buffer flipped and stored, the step
// closed, the canvas recomposed), on the ten-layer document; each flip undoes the one before.
void BM_VoltearCapaMensaje(benchmark::State& st) {
  const banco_bench::ComoElEditor cpu;
  auto m = documento();
  std::vector<double> ms;
  for (auto _ : st) {
    const auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::VoltearCapa{st.range(0) == 1});
    benchmark::DoNotOptimize(m.lienzo.capas.back().hash);
    ms.push_back(ms_desde(t0));
  }
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
}

void BM_RotarLienzoMensaje(benchmark::State& st) {
  const banco_bench::ComoElEditor cpu;
  std::vector<double> ms;
  for (auto _ : st) {
    st.PauseTiming();
    auto m = st.range(0) == 0 ? documento() : foto();
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::RotarLienzo{true});
    benchmark::DoNotOptimize(m.lienzo.capas.back().hash);
    ms.push_back(ms_desde(t0));
    st.PauseTiming();
    m = model::Model{};
    st.ResumeTiming();
  }
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
}

// The same turn as the window makes it, on a worker: the UI thread's two shares, starting it
// (the copy of the canvas's tiles the worker reads) and taking its result (storing the turned
// tiles, the step, the composite's histogram and thumbnails), beside the worker's own time.
void BM_RotarLienzoEnHilo(benchmark::State& st) {
  const banco_bench::ComoElEditor cpu;
  std::mutex mu;
  std::condition_variable cv;
  std::optional<model::Msg> llegado;
  quandor_ui::Handle h = quandor_ui::Handle::callback([&](quandor_ui::Msg x) {
    const auto* e = x.como<model::Msg>();
    if (!e) return;
    std::lock_guard l(mu);
    llegado = *e;
    cv.notify_all();
  });
  std::vector<double> lanzar, recibir, hilo;
  for (auto _ : st) {
    st.PauseTiming();
    auto m = st.range(0) == 0 ? documento() : foto();
    llegado.reset();
    st.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    m = update::update(std::move(m), model::Msg(msg::RotarLienzo{true}), h);
    lanzar.push_back(ms_desde(t0));
    t0 = std::chrono::steady_clock::now();
    {
      std::unique_lock l(mu);
      cv.wait(l, [&] { return llegado.has_value(); });
    }
    hilo.push_back(ms_desde(t0));
    t0 = std::chrono::steady_clock::now();
    m = update::update(std::move(m), std::move(*llegado), h);
    recibir.push_back(ms_desde(t0));
    benchmark::DoNotOptimize(m.lienzo.capas.back().hash);
    if (m.giro || m.lienzo.ancho != H) st.SkipWithError("the turn did not land");
    st.PauseTiming();
    m = model::Model{};
    st.ResumeTiming();
  }
  st.counters["lanzar_ms"] = percentil(lanzar, 0.5);
  st.counters["recibir_ms"] = percentil(recibir, 0.5);
  st.counters["recibir_p95_ms"] = percentil(recibir, 0.95);
  st.counters["hilo_ms"] = percentil(hilo, 0.5);
}

// Duplicating a layer through `update`: 0, the ten-layer document's bottom layer (opaque: the
// composite stays); 1, its top layer (clear at the border: the canvas is composed again); 2, the
// photograph's only layer (opaque).
void BM_DuplicarCapaMensaje(benchmark::State& st) {
  const banco_bench::ComoElEditor cpu;
  std::vector<double> ms;
  for (auto _ : st) {
    st.PauseTiming();
    auto m = st.range(0) == 2 ? foto() : documento();
    const model::Id id = st.range(0) == 0 ? m.lienzo.capas.front().id : m.lienzo.capas.back().id;
    const std::size_t antes = m.lienzo.capas.size();
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    m = paso(std::move(m), msg::DuplicarCapa{id});
    ms.push_back(ms_desde(t0));
    if (m.lienzo.capas.size() != antes + 1) st.SkipWithError("nothing was duplicated");
    st.PauseTiming();
    m = model::Model{};
    st.ResumeTiming();
  }
  st.counters["mediana_ms"] = percentil(ms, 0.5);
  st.counters["p95_ms"] = percentil(ms, 0.95);
}

BENCHMARK(BM_TransformPaso)->Unit(benchmark::kMillisecond)->Iterations(20)->ArgName("arrastre")->DenseRange(0, 2);
BENCHMARK(BM_TransformPasoObjeto)->Unit(benchmark::kMillisecond)->Iterations(20)->ArgName("arrastre")->DenseRange(0, 2);
BENCHMARK(BM_VoltearCapaMensaje)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime()->ArgName("horizontal")->DenseRange(0, 1);
BENCHMARK(BM_RotarLienzoMensaje)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime()->ArgName("documento")->DenseRange(0, 1);
BENCHMARK(BM_DuplicarCapaMensaje)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime()->ArgName("caso")->DenseRange(0, 2);
BENCHMARK(BM_RotarLienzoEnHilo)->Unit(benchmark::kMillisecond)->Iterations(7)->UseRealTime()->ArgName("documento")->DenseRange(0, 1);
BENCHMARK(BM_TransformEtapas)->Unit(benchmark::kMillisecond)->Iterations(20)->ArgName("arrastre")->DenseRange(0, 2);

}  // namespace
