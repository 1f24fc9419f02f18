// Time and memory of a full composition: 10 layers of 4000 × 3000, 1 and 10 layers of
// 8192 × 8192 and 1 layer of 16384 × 16384; and what the kept accumulators below a layer hold.
// Memory is the process's resident set read from /proc/self/status around the run, its high
// water mark reset first through /proc/self/clear_refs: `pico_B_px` is the growth at the peak
// beyond the composite's own 4 bytes a pixel, `queda_B_px` what stays once the composite is
// freed (all of it the compositor's, since nothing else runs), both per canvas pixel.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "morvex_render/componer.hpp"
#include "morvex_render/recomponer.hpp"
#include "platform/large_blocks.hpp"

namespace {

using morvex_core::Capa;
using morvex_core::Lienzo;
using morvex_core::ModoFusion;
using morvex_tiles::AlmacenEnMemoria;

// kB fields of /proc/self/status, in bytes; 0 when missing.
std::uint64_t campo_status(const char* nombre) {
  std::ifstream f("/proc/self/status");
  std::string l;
  const std::size_t n = std::strlen(nombre);
  while (std::getline(f, l))
    if (l.compare(0, n, nombre) == 0 && l.size() > n && l[n] == ':') return std::stoull(l.substr(n + 1)) * 1024;
  return 0;
}

// Resets the high water mark to the current resident set; false where the kernel refuses.
bool reiniciar_pico() {
  std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
  if (!f) return false;
  const bool ok = std::fputs("5", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

// A photo-like opaque background, gradients with a little grain, and layers painted in a
// quarter-by-quarter area (a soft disc), clear elsewhere, as most layers of a real document are.
struct Documento {
  Lienzo lienzo;
  AlmacenEnMemoria store;

  Documento(std::uint32_t w, std::uint32_t h, int capas) : lienzo{w, h, {}} {
    store.preparar(lienzo, {});
    {
      std::vector<std::uint8_t> b(std::size_t{w} * h * 4);
      std::uint32_t s = 1;
      for (std::uint32_t y = 0; y < h; ++y) {
        std::uint8_t* p = &b[std::size_t{y} * w * 4];
        for (std::uint32_t x = 0; x < w; ++x, p += 4) {
          s = s * 1664525u + 1013904223u;
          const std::uint8_t grano = static_cast<std::uint8_t>((s >> 24) & 7);
          p[0] = static_cast<std::uint8_t>(std::uint64_t{x} * 255 / w + grano);
          p[1] = static_cast<std::uint8_t>(std::uint64_t{y} * 255 / h + grano);
          p[2] = static_cast<std::uint8_t>((x + y) / 30 + grano);
          p[3] = 255;
        }
      }
      lienzo.apilar(Capa::raster("fondo", store.insertar(std::move(b))));
      store.preparar(lienzo, {});  // the background's whole copy goes before the next is made
    }
    std::optional<morvex_core::Id> grupo;
    for (int k = 1; k < capas; ++k) {
      if (k == 4) {
        Capa g = Capa::grupo("grupo");
        g.modo = ModoFusion::Pantalla;
        g.opacidad = 0.8f;
        grupo = g.id;
        lienzo.apilar(std::move(g));
        continue;
      }
      Capa c = Capa::raster("capa", store.insertar(trazo(w, h, static_cast<std::uint32_t>(k))));
      c.modo = static_cast<ModoFusion>((k * 7) % morvex_core::kModosFusion);
      c.opacidad = 0.6f + 0.03f * static_cast<float>(k);
      if (k == 2) c.clipping = true;
      if (grupo && k < 8) c.padre = grupo;
      lienzo.apilar(std::move(c));
      store.preparar(lienzo, {});
    }
  }

  static std::vector<std::uint8_t> trazo(std::uint32_t w, std::uint32_t h, std::uint32_t k) {
    std::vector<std::uint8_t> b(std::size_t{w} * h * 4, 0);
    const std::uint32_t rx = w / 8, ry = h / 8;
    const std::uint32_t cx = rx + (k * 733) % (w - 2 * rx), cy = ry + (k * 377) % (h - 2 * ry);
    for (std::uint32_t y = cy - ry; y < cy + ry; ++y)
      for (std::uint32_t x = cx - rx; x < cx + rx; ++x) {
        const float dx = (float(x) - float(cx)) / float(rx), dy = (float(y) - float(cy)) / float(ry);
        const float r = dx * dx + dy * dy;
        if (r >= 1.0f) continue;
        std::uint8_t* p = &b[(std::size_t{y} * w + x) * 4];
        p[0] = static_cast<std::uint8_t>(40 + 23 * k), p[1] = static_cast<std::uint8_t>(200 - 11 * k);
        p[2] = static_cast<std::uint8_t>(90 + 57 * k), p[3] = static_cast<std::uint8_t>(255 * (1.0f - r));
      }
    return b;
  }
};

// One document at a time: the largest is 1 GiB of tiles.
const Documento& documento(std::uint32_t w, std::uint32_t h, int capas) {
  static std::unique_ptr<Documento> doc;
  if (!doc || doc->lienzo.ancho != w || doc->lienzo.alto != h || static_cast<int>(doc->lienzo.capas.size()) != capas) {
    doc.reset();
    doc = std::make_unique<Documento>(w, h, capas);
  }
  return *doc;
}

struct Medida {
  std::uint64_t pico = 0, queda = 0;
};

// Runs `trabajo` (which answers the bytes it hands back to the caller, freed at once) with the
// pool emptied, so every page it touches is counted.
template <class F>
Medida medir(const F& trabajo) {
  platform::sys::large_pool_trim(0);
  const bool pico_ok = reiniciar_pico();
  const std::uint64_t antes = campo_status("VmRSS");
  const std::uint64_t entregado = trabajo();
  const std::uint64_t pico = pico_ok ? campo_status("VmHWM") : 0;
  platform::sys::large_pool_trim(0);
  const std::uint64_t despues = campo_status("VmRSS");
  Medida m;
  m.pico = pico > antes + entregado ? pico - antes - entregado : 0;
  m.queda = despues > antes ? despues - antes : 0;
  return m;
}

void BM_ComponerMemoria(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  const int capas = static_cast<int>(state.range(2));
  const Documento& doc = documento(w, h, capas);
  Medida peor;
  for (auto _ : state) {
    state.PauseTiming();
    platform::sys::large_pool_trim(0);
    state.ResumeTiming();
    const Medida m = medir([&]() -> std::uint64_t {
      auto img = morvex_render::componer(doc.lienzo, doc.store);
      if (!img) state.SkipWithError(img.error().mensaje().c_str());
      benchmark::DoNotOptimize(img);
      return img ? img->pixels.size() : 0;
    });
    peor.pico = std::max(peor.pico, m.pico), peor.queda = std::max(peor.queda, m.queda);
  }
  const double px = double(w) * h;
  state.counters["pico_B_px"] = double(peor.pico) / px;
  state.counters["queda_B_px"] = double(peor.queda) / px;
  state.counters["pico_MiB"] = double(peor.pico) / double(1 << 20);
  state.SetItemsProcessed(state.iterations() * std::int64_t{w} * h * capas);
}
BENCHMARK(BM_ComponerMemoria)
    ->ArgNames({"w", "h", "layers"})
    ->Args({4000, 3000, 10})
    ->Args({8192, 8192, 1})
    ->Args({8192, 8192, 10})
    ->Args({16384, 16384, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The accumulators kept below the top layer for a drag of its settings, and the composition
// over them: `queda_B_px` is what the kept object holds per canvas pixel while it lives,
// `pico_B_px` the peak while it is made.
void BM_AcumuladoBajoMemoria(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  const Documento& doc = documento(w, h, static_cast<int>(state.range(2)));
  const morvex_core::Id capa = doc.lienzo.capas.back().id;
  Medida peor;
  for (auto _ : state) {
    std::optional<morvex_render::AcumuladoBajo> acumulado;
    Medida m = medir([&]() -> std::uint64_t {
      auto a = morvex_render::AcumuladoBajo::nuevo(doc.lienzo, doc.store, capa);
      if (!a || !*a) {
        state.SkipWithError("sin acumulado");
        return 0;
      }
      acumulado = std::move(**a);
      return 0;
    });
    peor.pico = std::max(peor.pico, m.pico), peor.queda = std::max(peor.queda, m.queda);
    if (!acumulado) break;
    platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    auto hecho = acumulado->componer_en(doc.lienzo, doc.store, img);
    if (!hecho) state.SkipWithError(hecho.error().mensaje().c_str());
    benchmark::DoNotOptimize(img.pixels.data());
  }
  state.counters["pico_B_px"] = double(peor.pico) / (double(w) * h);
  state.counters["queda_B_px"] = double(peor.queda) / (double(w) * h);
}
BENCHMARK(BM_AcumuladoBajoMemoria)
    ->ArgNames({"w", "h", "layers"})
    ->Args({4000, 3000, 10})
    ->Args({8192, 8192, 10})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

namespace {

// One step of a drag of the top layer's opacity: its blend and what lies above, over the kept
// accumulators.
void BM_AcumuladoBajoPaso(benchmark::State& state) {
  const auto w = static_cast<std::uint32_t>(state.range(0)), h = static_cast<std::uint32_t>(state.range(1));
  const Documento& doc = documento(w, h, static_cast<int>(state.range(2)));
  auto a = morvex_render::AcumuladoBajo::nuevo(doc.lienzo, doc.store, doc.lienzo.capas.back().id);
  if (!a || !*a) {
    state.SkipWithError("sin acumulado");
    return;
  }
  platform::codecs::RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  const morvex_render::Reparto reparto{static_cast<unsigned>(state.range(3)), 0};
  for (auto _ : state) {
    auto hecho = (*a)->componer_en(doc.lienzo, doc.store, img, reparto);
    if (!hecho) state.SkipWithError(hecho.error().mensaje().c_str());
    benchmark::DoNotOptimize(img.pixels.data());
  }
}
BENCHMARK(BM_AcumuladoBajoPaso)
    ->ArgNames({"w", "h", "layers", "threads"})
    ->Args({4000, 3000, 10, 0})
    ->Args({4000, 3000, 10, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
