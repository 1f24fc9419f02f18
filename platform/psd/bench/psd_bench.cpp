// Reading one 2048×2048 RGBA layer (plus the merged image) under each compression method, and
// placing it (or its mask) on the canvas, whole or a band at a time.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include "../tests/psd_builder.hpp"
#include "platform/psd.hpp"

namespace {

using psd_test::Bytes;
constexpr std::uint32_t kSide = 2048;

// A photo-like plane: smooth ramps with noise, so runs and literals both occur.
Bytes plane(int seed) {
  Bytes p(std::size_t{kSide} * kSide);
  std::uint32_t r = 12345u + static_cast<std::uint32_t>(seed);
  for (std::uint32_t y = 0; y < kSide; ++y)
    for (std::uint32_t x = 0; x < kSide; ++x) {
      r = r * 1103515245u + 12345u;
      const bool flat = (x / 64 + y / 64) % 2 == 0;
      p[std::size_t{y} * kSide + x] = static_cast<std::uint8_t>(flat ? seed * 40 : (x + y) / 16 + (r >> 29));
    }
  return p;
}

Bytes encode(const Bytes& p, std::uint16_t compression) {
  if (compression == 0) return p;
  if (compression == 1) {
    Bytes counts, data;
    for (std::uint32_t y = 0; y < kSide; ++y) {
      const std::size_t before = data.size();
      psd_test::pack_row(p.data() + std::size_t{y} * kSide, kSide, data);
      psd_test::be(counts, data.size() - before, 2);
    }
    counts.insert(counts.end(), data.begin(), data.end());
    return counts;
  }
  Bytes src = p;
  if (compression == 3)
    for (std::uint32_t y = 0; y < kSide; ++y)
      for (std::uint32_t x = kSide - 1; x > 0; --x) {
        const std::size_t at = std::size_t{y} * kSide + x;
        src[at] = static_cast<std::uint8_t>(p[at] - p[at - 1]);
      }
  uLongf n = compressBound(src.size());
  Bytes out(n);
  compress2(out.data(), &n, src.data(), src.size(), 6);
  out.resize(n);
  return out;
}

Bytes file(std::uint16_t compression, bool mask = false) {
  psd_test::File f;
  f.width = f.height = kSide;
  psd_test::Lay l(0, 0, kSide, kSide);
  for (std::int16_t id : {0, 1, 2, -1}) l.channels.emplace_back(id, compression, encode(plane(id + 1), compression));
  if (mask) {
    // A user mask over the whole canvas, default colour black.
    for (std::uint32_t v : {0u, 0u, kSide, kSide}) psd_test::be(l.mask, v, 4);
    l.mask.insert(l.mask.end(), {0, 0, 0, 0});
    l.channels.emplace_back(-2, compression, encode(plane(7), compression));
  }
  l.name = "capa";
  f.layers.push_back(std::move(l));
  return psd_test::build(f);  // the merged image raw
}

void BM_Read(benchmark::State& state) {
  const Bytes psd = file(static_cast<std::uint16_t>(state.range(0)));
  for (auto _ : state) {
    auto doc = platform::psd::read(psd);
    if (!doc) state.SkipWithError(doc.error().message().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 7);
  state.SetLabel(std::to_string(psd.size() / 1024) + " KiB file");
}
BENCHMARK(BM_Read)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("compression")->Unit(benchmark::kMillisecond);

void BM_CanvasRgba(benchmark::State& state) {
  const auto doc = platform::psd::read(file(0));
  for (auto _ : state) {
    auto img = platform::psd::canvas_rgba(*doc, doc->layers[0]);
    benchmark::DoNotOptimize(img);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_CanvasRgba)->Unit(benchmark::kMillisecond);

// The same layer read deferred and placed a band of 256 rows at a time (what opening a file
// does): its channels decoded twice, once to check them as the read does and once into the
// bands, against BM_Read plus BM_CanvasRgba; what it holds is one band, not the planes and the
// canvas (`heavy_files.py --measure` gives the peaks at the canvas limit).
void BM_ReadDeferredBands(benchmark::State& state) {
  const Bytes psd = file(static_cast<std::uint16_t>(state.range(0)));
  std::vector<std::uint8_t> band(std::size_t{kSide} * 256 * 4);
  for (auto _ : state) {
    auto doc = platform::psd::read(psd, {}, platform::psd::Pixels::Deferred);
    if (!doc) {
      state.SkipWithError(doc.error().message().c_str());
      break;
    }
    auto rows = platform::psd::CanvasRows::of_layer(*doc, doc->layers[0]);
    for (std::uint32_t y = 0; rows && y < kSide; y += 256) {
      if (!rows->next(band)) state.SkipWithError("band");
      benchmark::DoNotOptimize(band.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide * 4);
}
BENCHMARK(BM_ReadDeferredBands)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("compression")->Unit(benchmark::kMillisecond);

// A layer's canvas-sized mask: read whole and placed on the canvas (the plane and the canvas
// held at once) against read deferred and placed a band of 256 rows at a time (one band held).
// Both read the layer's own channels as well (decoded whole, or checked and left in the file).
void BM_MaskWhole(benchmark::State& state) {
  const Bytes psd = file(static_cast<std::uint16_t>(state.range(0)), true);
  for (auto _ : state) {
    auto doc = platform::psd::read(psd);
    if (!doc || !doc->layers[0].mask) {
      state.SkipWithError("read");
      break;
    }
    auto canvas = platform::psd::canvas_mask(*doc, *doc->layers[0].mask);
    benchmark::DoNotOptimize(canvas);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_MaskWhole)->Arg(1)->Arg(2)->ArgName("compression")->Unit(benchmark::kMillisecond);

void BM_MaskBands(benchmark::State& state) {
  const Bytes psd = file(static_cast<std::uint16_t>(state.range(0)), true);
  std::vector<std::uint8_t> band(std::size_t{kSide} * 256);
  for (auto _ : state) {
    auto doc = platform::psd::read(psd, {}, platform::psd::Pixels::Deferred);
    if (!doc || !doc->layers[0].mask) {
      state.SkipWithError("read");
      break;
    }
    auto rows = platform::psd::CanvasRows::of_mask(*doc, *doc->layers[0].mask);
    for (std::uint32_t y = 0; rows && y < kSide; y += 256) {
      if (!rows->next(band)) state.SkipWithError("band");
      benchmark::DoNotOptimize(band.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSide * kSide);
}
BENCHMARK(BM_MaskBands)->Arg(1)->Arg(2)->ArgName("compression")->Unit(benchmark::kMillisecond);

}  // namespace
