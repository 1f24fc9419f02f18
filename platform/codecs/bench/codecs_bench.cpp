// Encoders and the PNG decoder on a synthetic 4000 × 3000 composite (smooth gradients, a
// transparent band and some noise, roughly what a layered canvas looks like).
#include <benchmark/benchmark.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/codecs.hpp"
#include "platform/large_blocks.hpp"
#include "png_filtro.hpp"

namespace {

using namespace platform::codecs;

constexpr std::uint32_t W = 4000, H = 3000;

const std::vector<std::uint8_t>& composite() {
  static const std::vector<std::uint8_t> img = [] {
    std::vector<std::uint8_t> b(std::size_t{W} * H * 4);
    std::uint32_t s = 1;
    for (std::uint32_t y = 0; y < H; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        s = s * 1664525u + 1013904223u;
        std::uint8_t* p = &b[(std::size_t{y} * W + x) * 4];
        p[0] = static_cast<std::uint8_t>(x * 255 / W);
        p[1] = static_cast<std::uint8_t>(y * 255 / H);
        p[2] = static_cast<std::uint8_t>(128 + (s >> 29));
        p[3] = (y > 1000 && y < 1200) ? 0 : 255;
      }
    return b;
  }();
  return img;
}

// threads 0: every core; 1: the same bands on one thread (the same file); 8: eight threads.
void BM_encode_png(benchmark::State& state) {
  const PngOptions options{static_cast<unsigned>(state.range(0)), 0};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto png = encode_png(composite(), W, H, options);
    bytes = png ? png->size() : 0;
    benchmark::DoNotOptimize(png);
  }
  state.counters["file_B"] = static_cast<double>(bytes);
}
// The PNG writer's stages on one band of the composite (the rows of kPngBandBytes), on one
// thread: filtering with the plain loops (0) or the dispatched ones (1), the Adler-32 of the
// filtered band (zlib's: 0, ours: 1), and its deflate (level 6, Z_FILTERED, sync-flushed).
constexpr std::uint32_t kFilasBanda = static_cast<std::uint32_t>(kPngBandBytes / (W * 4 + 1));
std::vector<std::uint8_t> banda_filtrada() {
  std::vector<std::uint8_t> out(std::size_t{W * 4 + 1} * kFilasBanda), scratch;
  for (std::uint32_t y = 0; y < kFilasBanda; ++y)
    platform::codecs::detail::filtrar_fila(composite().data(), W * 4, H / 2 + y, out.data() + (W * 4 + 1) * y, scratch);
  return out;
}
void BM_png_filtrar_banda(benchmark::State& state) {
  std::vector<std::uint8_t> out(std::size_t{W * 4 + 1} * kFilasBanda), scratch;
  const auto filtrar = state.range(0) ? platform::codecs::detail::filtrar_fila : platform::codecs::detail::filtrar_fila_escalar;
  for (auto _ : state) {
    for (std::uint32_t y = 0; y < kFilasBanda; ++y) filtrar(composite().data(), W * 4, H / 2 + y, out.data() + (W * 4 + 1) * y, scratch);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
void BM_png_adler_banda(benchmark::State& state) {
  const auto banda = banda_filtrada();
  for (auto _ : state)
    benchmark::DoNotOptimize(state.range(0) ? platform::codecs::detail::adler32_rapido(1, banda.data(), banda.size())
                                            : adler32(1, banda.data(), static_cast<uInt>(banda.size())));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * banda.size()));
}
void BM_png_deflate_banda(benchmark::State& state) {
  auto banda = banda_filtrada();
  std::vector<std::uint8_t> out(banda.size() * 2);
  std::size_t bytes = 0;
  for (auto _ : state) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_FILTERED);
    z.next_in = banda.data();
    z.avail_in = static_cast<uInt>(banda.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    bytes = out.size() - z.avail_out;
    deflateEnd(&z);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * banda.size()));
  state.counters["out_B"] = static_cast<double>(bytes);
}
void BM_encode_jpeg_q90(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encode_jpeg(composite(), W, H, 90));
}
void BM_encode_webp_lossless(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(encode_webp_lossless(composite(), W, H));
}
// kB fields of /proc/self/status, in bytes; 0 when missing.
std::uint64_t campo_status(const char* nombre) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char l[256];
  std::uint64_t v = 0;
  const std::size_t n = std::strlen(nombre);
  while (std::fgets(l, sizeof l, f))
    if (std::strncmp(l, nombre, n) == 0 && l[n] == ':') v = std::strtoull(l + n + 1, nullptr, 10) * 1024;
  std::fclose(f);
  return v;
}

// The memory a lossless WebP of 4096 × 4096 takes when the picture comes as rows (as an export
// hands the composite's rows): the peak's growth over the resident set before, per pixel, the
// high water mark reset first through /proc/self/clear_refs. Of it, `nuestro_B_px` (4) is the
// picture's ARGB that libwebp's interface asks for whole and the rows fill; the rest is the
// encoder's own. The picture: gradients with two bits of grain in blue, as the window's memory
// measurement uses, so no colour cache or palette makes it small.
void BM_encode_webp_filas_memoria(benchmark::State& state) {
  constexpr std::uint32_t L = 4096;
  std::vector<std::uint8_t> filas(std::size_t{L} * kRowsAsked * 4);
  std::uint32_t s = 1;
  const RowSource fuente = [&](std::uint32_t y, std::uint32_t n) -> const std::uint8_t* {
    for (std::uint32_t j = 0; j < n; ++j)
      for (std::uint32_t x = 0; x < L; ++x) {
        s = s * 1664525u + 1013904223u;
        std::uint8_t* p = &filas[(std::size_t{j} * L + x) * 4];
        p[0] = static_cast<std::uint8_t>(x * 255 / (L - 1));
        p[1] = static_cast<std::uint8_t>((y + j) * 255 / (L - 1));
        p[2] = static_cast<std::uint8_t>(20 + (s >> 30));
        p[3] = 255;
      }
    return filas.data();
  };
  double pico = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f) std::fputs("5", f), std::fclose(f);
    const std::uint64_t antes = campo_status("VmRSS");
    bytes = 0;
    auto r = encode_webp_lossless_rows(L, L, fuente, [&](std::span<const std::uint8_t> b) {
      bytes += b.size();
      return true;
    });
    benchmark::DoNotOptimize(r);
    pico = static_cast<double>(campo_status("VmHWM") - antes) / (double(L) * L);
  }
  state.counters["pico_B_px"] = pico;
  state.counters["nuestro_B_px"] = 4;
  state.counters["out_B"] = static_cast<double>(bytes);
}

// The memory decoding into bands takes, for the decoders that cannot go a row at a time from
// the file: a 4096 × 4096 lossy WebP (0), lossless WebP (1) and interlaced 8-bit RGBA PNG (2),
// handed to a receiver that keeps one band of 64 rows. `pico_B_px` is the peak's growth over
// the resident set before, per pixel (the picture is 4 bytes a pixel): the lossy WebP keeps
// only the rows one call of libwebp's incremental decoder makes, the lossless one libwebp's own
// pixels (4), the interlaced PNG its even rows (2).
std::vector<std::uint8_t> png_entrelazado(const std::vector<std::uint8_t>& rgba, std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep d, png_size_t n) {
        auto* o = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(p));
        o->insert(o->end(), d, d + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 1);
  std::vector<png_bytep> filas(h);
  for (std::uint32_t y = 0; y < h; ++y) filas[y] = const_cast<png_bytep>(rgba.data() + std::size_t{y} * w * 4);
  png_set_rows(png, info, filas.data());
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

void BM_decode_into_memoria(benchmark::State& state) {
  constexpr std::uint32_t L = 4096;
  static const std::vector<std::uint8_t> imagen = [] {
    std::vector<std::uint8_t> b(std::size_t{L} * L * 4);
    std::uint32_t s = 1;
    for (std::uint32_t y = 0; y < L; ++y)
      for (std::uint32_t x = 0; x < L; ++x) {
        s = s * 1664525u + 1013904223u;
        std::uint8_t* p = &b[(std::size_t{y} * L + x) * 4];
        p[0] = static_cast<std::uint8_t>(x * 255 / (L - 1));
        p[1] = static_cast<std::uint8_t>(y * 255 / (L - 1));
        p[2] = static_cast<std::uint8_t>(20 + (s >> 30));
        p[3] = 255;
      }
    return b;
  }();
  std::vector<std::uint8_t> archivo;
  if (state.range(0) == 0) {
    std::uint8_t* out = nullptr;
    const std::size_t n = WebPEncodeRGBA(imagen.data(), L, L, L * 4, 75, &out);
    archivo.assign(out, out + n);
    WebPFree(out);
  } else if (state.range(0) == 1) {
    archivo = *encode_webp_lossless(imagen, L, L);
  } else {
    archivo = png_entrelazado(imagen, L, L);
  }
  class Banda final : public RowSink {
   public:
    bool start(std::uint32_t w, std::uint32_t) override {
      banda_.resize(std::size_t{w} * 4 * 64);
      return true;
    }
    std::span<std::uint8_t> band(std::uint32_t) override { return banda_; }
    bool commit(std::uint32_t, std::uint32_t) override { return true; }

   private:
    std::vector<std::uint8_t> banda_;
  };
  double pico = 0;
  for (auto _ : state) {
    // Blocks pooled by the last round would be reused resident and not counted.
    platform::sys::large_pool_trim(0);
    std::FILE* f = std::fopen("/proc/self/clear_refs", "w");
    if (f) std::fputs("5", f), std::fclose(f);
    const std::uint64_t antes = campo_status("VmRSS");
    Banda banda;
    auto r = decode_into(archivo, banda);
    if (!r) state.SkipWithError(r.error().mensaje().c_str());
    pico = static_cast<double>(campo_status("VmHWM") - antes) / (double(L) * L);
  }
  state.counters["pico_B_px"] = pico;
  state.counters["file_B"] = static_cast<double>(archivo.size());
}
void BM_decode_png(benchmark::State& state) {
  const auto png = *encode_png(composite(), W, H);
  for (auto _ : state) benchmark::DoNotOptimize(decode(png));
}
void BM_resize_lanczos3_half(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos3(composite(), W, H, W / 2, H / 2));
}
void BM_thumbnail_22(benchmark::State& state) {
  const auto view = *BufferView::over(composite(), W, H, 4);
  for (auto _ : state) benchmark::DoNotOptimize(thumbnail(view, 22, 22));
}

}  // namespace

BENCHMARK(BM_encode_png)->ArgNames({"threads"})->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_png_filtrar_banda)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_adler_banda)->ArgNames({"fast"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_png_deflate_banda)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_jpeg_q90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_webp_lossless)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_encode_webp_filas_memoria)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_decode_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_into_memoria)->ArgNames({"formato"})->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_resize_lanczos3_half)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_thumbnail_22)->Unit(benchmark::kMicrosecond);
