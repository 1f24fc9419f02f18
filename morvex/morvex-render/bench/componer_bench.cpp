// Composition of a 4000 × 3000 canvas with 1, 10 and 50 layers (mixed modes, masks, a clipped
// layer, an adjustment layer and a group), and the three raster exports of its composite.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <thread>

#include "morvex_render/componer.hpp"
#include "morvex_render/exportar.hpp"
#include "morvex_render/recomponer.hpp"
#include "platform/large_blocks.hpp"

namespace {

using morvex_core::Capa;
using morvex_core::Lienzo;
using morvex_core::ModoFusion;
using morvex_tiles::AlmacenEnMemoria;

constexpr std::uint32_t W = 4000, H = 3000;

// A photo-like background: gradients with a little grain, opaque.
std::vector<std::uint8_t> fondo() {
  std::vector<std::uint8_t> b(std::size_t{W} * H * 4);
  std::uint32_t s = 1;
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      s = s * 1664525u + 1013904223u;
      std::uint8_t* p = &b[(std::size_t{y} * W + x) * 4];
      const std::uint8_t grano = static_cast<std::uint8_t>((s >> 24) & 7);
      p[0] = static_cast<std::uint8_t>(x * 255 / W + grano);
      p[1] = static_cast<std::uint8_t>(y * 255 / H + grano);
      p[2] = static_cast<std::uint8_t>((x + y) / 30 + grano);
      p[3] = 255;
    }
  return b;
}

// A layer painted in a 1200 × 900 area (soft-edged disc of colour), transparent elsewhere,
// as most layers of a real document are; its transparent tiles are shared in the store.
std::vector<std::uint8_t> trazo(std::uint32_t k) {
  std::vector<std::uint8_t> b(std::size_t{W} * H * 4, 0);
  const std::uint32_t cx = 600 + (k * 733) % (W - 1200), cy = 450 + (k * 377) % (H - 900);
  for (std::uint32_t y = cy - 450; y < cy + 450; ++y)
    for (std::uint32_t x = cx - 600; x < cx + 600; ++x) {
      const float dx = (float(x) - float(cx)) / 600.0f, dy = (float(y) - float(cy)) / 450.0f;
      const float r = dx * dx + dy * dy;
      if (r >= 1.0f) continue;
      std::uint8_t* p = &b[(std::size_t{y} * W + x) * 4];
      p[0] = static_cast<std::uint8_t>(40 + 23 * k), p[1] = static_cast<std::uint8_t>(200 - 11 * k);
      p[2] = static_cast<std::uint8_t>(90 + 57 * k), p[3] = static_cast<std::uint8_t>(255 * (1.0f - r));
    }
  return b;
}

std::vector<std::uint8_t> mascara() {
  std::vector<std::uint8_t> m(std::size_t{W} * H);
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) m[std::size_t{y} * W + x] = static_cast<std::uint8_t>(x * 255 / W);
  return m;
}

struct Documento {
  Lienzo lienzo{W, H, {}};
  AlmacenEnMemoria store;

  explicit Documento(int capas) {
    store.preparar(lienzo, {});  // tiling on, as the editor composes
    lienzo.apilar(Capa::raster("fondo", store.insertar(fondo())));
    const auto m = store.insertar(mascara());
    std::optional<morvex_core::Id> grupo;
    for (int k = 1; k < capas; ++k) {
      if (k == 4) {  // a group holding the next few layers
        Capa g = Capa::grupo("grupo");
        g.modo = ModoFusion::Pantalla;
        g.opacidad = 0.8f;
        grupo = g.id;
        lienzo.apilar(std::move(g));
        continue;
      }
      if (k == 7) {
        Capa a = Capa::ajuste("ajuste", morvex_core::OpLocal::Saturacion{1.4f});
        a.mascara = m;
        lienzo.apilar(std::move(a));
        continue;
      }
      Capa c = Capa::raster("capa", store.insertar(trazo(static_cast<std::uint32_t>(k))));
      c.modo = static_cast<ModoFusion>((k * 7) % morvex_core::kModosFusion);
      c.opacidad = 0.6f + 0.01f * static_cast<float>(k % 40);
      if (k % 3 == 0) c.mascara = m;
      if (k == 2) c.clipping = true;
      if (grupo && k < 8) c.padre = grupo;
      lienzo.apilar(std::move(c));
    }
    store.preparar(lienzo, {});  // only tiles stay, as after an editor step
  }
};

// cold: every composition starts from memory given back to the kernel, as the first one of a
// session does; warm: the pool hands the last composite's block back.
void BM_Componer(benchmark::State& state) {
  const Documento doc(static_cast<int>(state.range(0)));
  const morvex_render::Reparto reparto{static_cast<unsigned>(state.range(1)), 0};
  const bool frio = state.range(2) != 0;
  for (auto _ : state) {
    if (frio) {
      state.PauseTiming();
      platform::sys::large_pool_trim(0);
      state.ResumeTiming();
    }
    auto img = morvex_render::componer(doc.lienzo, doc.store, reparto);
    if (!img) state.SkipWithError(img.error().mensaje().c_str());
    benchmark::DoNotOptimize(img);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{W} * H * state.range(0));
  state.counters["layers"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_Componer)
    ->ArgNames({"layers", "threads", "cold"})
    ->Args({1, 0, 1})
    ->Args({1, 0, 0})
    ->Args({10, 0, 1})
    ->Args({10, 0, 0})
    ->Args({50, 0, 1})
    ->Args({50, 0, 0})
    ->Args({10, 1, 0})
    ->Args({10, 6, 0})  // beside `vips composite` on six cores (contra_vips.py)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Ten normal layers of one value each (alpha 10 to 190, so no result alpha is 1 and every
// pixel of every layer blends and divides), as the editor's uniform document: the blend loop
// at its densest, on one thread and on all.
void BM_ComponerUniforme(benchmark::State& state) {
  Lienzo lienzo{W, H, {}};
  AlmacenEnMemoria store;
  store.preparar(lienzo, {});
  for (int k = 0; k < 10; ++k)
    lienzo.apilar(Capa::raster("c", store.insertar(std::vector<std::uint8_t>(std::size_t{W} * H * 4,
                                                                           static_cast<std::uint8_t>(20 * k + 10)))));
  store.preparar(lienzo, {});
  const morvex_render::Reparto reparto{static_cast<unsigned>(state.range(0)), 0};
  for (auto _ : state) {
    auto img = morvex_render::componer(lienzo, store, reparto);
    if (!img) state.SkipWithError(img.error().mensaje().c_str());
    benchmark::DoNotOptimize(img);
  }
  state.SetItemsProcessed(state.iterations() * std::int64_t{W} * H * 10);
}
BENCHMARK(BM_ComponerUniforme)->ArgNames({"threads"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A change confined to 256 × 256 pixels of a 10-layer canvas: the kept composite is patched
// over that area only.
void BM_ComponerArea(benchmark::State& state) {
  const Documento doc(10);
  auto img = morvex_render::componer(doc.lienzo, doc.store);
  if (!img) {
    state.SkipWithError(img.error().mensaje().c_str());
    return;
  }
  const morvex_render::CajaPx area{1800, 1200, 2056, 1456};
  const morvex_render::Reparto reparto{static_cast<unsigned>(state.range(0)), 0};
  for (auto _ : state) {
    auto hecho = morvex_render::componer_area(doc.lienzo, doc.store, area, *img, reparto);
    if (!hecho) state.SkipWithError(hecho.error().mensaje().c_str());
    benchmark::DoNotOptimize(img->pixels.data());
  }
}
BENCHMARK(BM_ComponerArea)->ArgNames({"threads"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One layer of each blend mode over the background, recomposed over 256 × 256 on one thread:
// the cost of the mode's loop beside the fixed cost of a patch.
void BM_ComponerAreaModo(benchmark::State& state) {
  static const auto base = fondo();
  static const auto capa = trazo(3);
  Lienzo lienzo{W, H, {}};
  AlmacenEnMemoria store;
  store.preparar(lienzo, {});
  lienzo.apilar(Capa::raster("fondo", store.insertar(base)));
  Capa c = Capa::raster("capa", store.insertar(capa));
  c.modo = static_cast<ModoFusion>(state.range(0));
  c.opacidad = 0.8f;
  lienzo.apilar(std::move(c));
  store.preparar(lienzo, {});
  auto img = morvex_render::componer(lienzo, store);
  if (!img) {
    state.SkipWithError(img.error().mensaje().c_str());
    return;
  }
  // Inside the painted area of the layer, so that every pixel blends.
  const morvex_render::CajaPx area{1400, 900, 1656, 1156};
  for (auto _ : state) {
    auto hecho = morvex_render::componer_area(lienzo, store, area, *img, {1, 0});
    if (!hecho) state.SkipWithError(hecho.error().mensaje().c_str());
    benchmark::DoNotOptimize(img->pixels.data());
  }
  state.SetLabel(std::string(morvex_core::nombre_depuracion(static_cast<ModoFusion>(state.range(0)))));
}
BENCHMARK(BM_ComponerAreaModo)->ArgNames({"mode"})->DenseRange(0, morvex_core::kModosFusion - 1)->Unit(benchmark::kMicrosecond);

// An A4 page at 300 dpi: a white sheet under page-spanning strokes, each from the top left to
// the bottom right in 40 strides that wander off the diagonal, 1 to 4 pixels wide, as a drawing
// of polylines imports (each its own layer, stored by the tiles it crosses).
void BM_ComponerTrazos(benchmark::State& state) {
  constexpr std::uint32_t AW = 2480, AH = 3508;
  Lienzo lienzo{AW, AH, {}};
  AlmacenEnMemoria store;
  store.preparar(lienzo, {});
  lienzo.apilar(Capa::raster("hoja", store.insertar(std::vector<std::uint8_t>(std::size_t{AW} * AH * 4, 255))));
  std::uint32_t s = 113;
  const auto azar = [&s](float a, float b) {
    s = s * 1664525u + 1013904223u;
    return a + (b - a) * static_cast<float>(s >> 8) / 16777216.0f;
  };
  std::vector<std::uint8_t> bytes;
  std::vector<morvex_tiles::Trozo> trozos;
  for (int k = 0; k < state.range(0); ++k) {
    constexpr int kPasos = 40;
    float xs[kPasos + 1];
    for (int i = 0; i <= kPasos; ++i)
      xs[i] = std::clamp(10.0f + float(i) / kPasos * float(AW - 20) + azar(-120, 120), 10.0f, float(AW - 10));
    const float media = azar(0.5f, 2.0f);
    const std::uint8_t r = static_cast<std::uint8_t>(azar(0, 255)), g = static_cast<std::uint8_t>(azar(0, 255)),
                       b = static_cast<std::uint8_t>(azar(0, 255));
    bytes.clear();
    trozos.clear();
    std::vector<std::pair<std::size_t, morvex_tiles::Ventana>> filas;
    for (std::uint32_t y = 0; y < AH; ++y) {
      const float t = float(y) / float(AH) * kPasos, t1 = float(y + 1) / float(AH) * kPasos;
      const auto en = [&](float u) {
        const int i = std::min(kPasos - 1, static_cast<int>(u));
        return xs[i] + (xs[i + 1] - xs[i]) * (u - float(i));
      };
      const float a = std::min(en(t), en(t1)) - media, z = std::max(en(t), en(t1)) + media;
      const auto x0 = static_cast<std::uint32_t>(std::max(0.0f, std::floor(a))),
                 x1 = static_cast<std::uint32_t>(std::min(float(AW), std::ceil(z) + 1));
      filas.push_back({bytes.size(), {x0, y, x1, y + 1, AW, AH}});
      for (std::uint32_t x = x0; x < x1; ++x) {
        // Coverage of the pixel by [a, z]: soft at both ends.
        const float cubre = std::clamp(std::min(float(x) + 1.0f, z) - std::max(float(x), a), 0.0f, 1.0f);
        bytes.insert(bytes.end(), {r, g, b, static_cast<std::uint8_t>(255.0f * cubre + 0.5f)});
      }
    }
    for (const auto& [pos, v] : filas)
      trozos.push_back({v, std::span<const std::uint8_t>(bytes).subspan(pos, std::size_t{v.x1 - v.x0} * 4)});
    const auto h = store.insertar_trozos(trozos);
    if (!h) {
      state.SkipWithError("insertar_trozos");
      return;
    }
    lienzo.apilar(Capa::raster("trazo", *h));
  }
  store.preparar(lienzo, {});
  const morvex_render::Reparto reparto{static_cast<unsigned>(state.range(1)), 0};
  for (auto _ : state) {
    auto img = morvex_render::componer(lienzo, store, reparto);
    if (!img) state.SkipWithError(img.error().mensaje().c_str());
    benchmark::DoNotOptimize(img);
  }
  state.counters["layers"] = static_cast<double>(state.range(0) + 1);
}
BENCHMARK(BM_ComponerTrazos)
    ->ArgNames({"strokes", "threads"})
    ->Args({200, 0})
    ->Args({200, 4})
    ->Args({200, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_Exportar(benchmark::State& state) {
  const Documento doc(1);
  const auto formato = static_cast<morvex_render::FormatoExport>(state.range(0));
  std::string plantilla = (std::filesystem::temp_directory_path() / "morvex-render-XXXXXX").string();
  if (!::mkdtemp(plantilla.data())) {
    state.SkipWithError("mkdtemp");
    return;
  }
  const std::filesystem::path dir = plantilla;
  const auto ruta = dir / ("x." + std::string(morvex_render::extension(formato)));
  for (auto _ : state) {
    auto img = morvex_render::exportar(doc.lienzo, doc.store, ruta, formato, 90);
    if (!img) state.SkipWithError(img.error().mensaje().c_str());
    benchmark::DoNotOptimize(img);
  }
  std::error_code ec;
  state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(ruta, ec)) / 1e6;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_Exportar)
    ->ArgNames({"format"})  // 0 PNG, 1 JPEG q90, 2 lossless WebP
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
