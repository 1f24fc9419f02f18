#include "morvex_ops/pixeles.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>

#include <immintrin.h>

#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_paint/bandas.hpp"
#include "platform/numeric.hpp"

namespace morvex_ops {

using u8 = std::uint8_t;

namespace {

// Per pixel, so a large buffer goes in runs of pixels on the threads the filter engine allows
// this thread (one inside a filter's tile worker); the bytes are the same for any split.
constexpr std::size_t kPixelesRun = std::size_t{1} << 16;
template <class F>
void por_pixeles(std::size_t bytes, F&& hacer) {
  const std::size_t pixeles = bytes / 4;
  if (pixeles < 4 * kPixelesRun || foreign_svg_filtros::filtro::hilos() <= 1) {
    hacer(std::size_t{0}, bytes);
    return;
  }
  const std::size_t runs = (pixeles + kPixelesRun - 1) / kPixelesRun;
  morvex_paint::en_bandas(
      runs, pixeles,
      [&](std::uint64_t desde, std::uint64_t hasta) {
        hacer(std::size_t(desde) * kPixelesRun * 4, std::min(bytes, std::size_t(hasta) * kPixelesRun * 4));
      },
      foreign_svg_filtros::filtro::hilos());
}

[[gnu::target("avx2")]] __m256i redondear(__m256i c, __m256i a) {
  const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(c, a), _mm256_set1_epi16(128));
  return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
}
// Eight pixels a step in 16-bit lanes: c × a + 128 and its rounding fit, and an opaque pixel
// comes out as it went in, so the branch of the plain loop needs no lane of its own.
[[gnu::target("avx2")]] std::size_t premultiplicar_avx2(const u8* s, u8* d, std::size_t n) {
  const __m256i alfas = _mm256_setr_epi8(3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15, 3, 3, 3, 3, 7, 7, 7, 7,
                                         11, 11, 11, 11, 15, 15, 15, 15);
  const __m256i solo_alfa = _mm256_set1_epi32(std::int32_t(0xFF000000u));
  const __m256i cero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    const __m256i a = _mm256_shuffle_epi8(x, alfas);
    const __m256i bajo = redondear(_mm256_unpacklo_epi8(x, cero), _mm256_unpacklo_epi8(a, cero));
    const __m256i alto = redondear(_mm256_unpackhi_epi8(x, cero), _mm256_unpackhi_epi8(a, cero));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_blendv_epi8(_mm256_packus_epi16(bajo, alto), x, solo_alfa));
  }
  return i;
}

void premultiplicar_tramo(std::span<const u8> rgba, std::span<u8> salida) {
  const std::size_t hecho = platform::numeric::cpu_avx2() ? premultiplicar_avx2(rgba.data(), salida.data(), rgba.size()) : 0;
  for (std::size_t i = hecho; i + 4 <= rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      if (a == 255) {
        salida[i + c] = rgba[i + c];
      } else {
        const unsigned t = rgba[i + c] * a + 128;
        salida[i + c] = static_cast<u8>((t + (t >> 8)) >> 8);
      }
    }
    salida[i + 3] = static_cast<u8>(a);
  }
}

}  // namespace

void premultiplicar(std::span<const u8> rgba, std::span<u8> salida) {
  assert(rgba.size() == salida.size() && rgba.size() % 4 == 0);
  por_pixeles(rgba.size(), [&](std::size_t a, std::size_t b) {
    premultiplicar_tramo(rgba.subspan(a, b - a), salida.subspan(a, b - a));
  });
}

namespace {

// Every (alpha, channel) result of the unpremultiply formula, computed once: a lookup per
// channel instead of a division (a = 255 gives the channel itself, a = 0 gives 0).
using TablaAlfa = std::array<std::array<u8, 256>, 256>;
const TablaAlfa& tabla_despremultiplicar() {
  static const TablaAlfa t = [] {
    TablaAlfa t{};
    for (unsigned a = 1; a < 256; ++a)
      for (unsigned c = 0; c < 256; ++c)
        t[a][c] = static_cast<u8>(std::clamp(double(c) * 255.0 / double(a) + 0.5, 0.0, 255.0));
    return t;
  }();
  return t;
}

// Eight pixels a step, two to a vector of 32-bit lanes: the table's round(c × 255 / a) is
// ⌊(510 c + a) / 2a⌋, whose numerator stays below 2^24, so a float quotient lies closer to its
// integer than its nearest integer is far and truncating it gives that floor exactly.
[[gnu::target("avx2")]] std::size_t despremultiplicar_avx2(const u8* s, u8* d, std::size_t n) {
  const __m256i quinientos_diez = _mm256_set1_epi32(510);
  const __m256 tope = _mm256_set1_ps(255.0f);
  const __m256i carril_alfa = _mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1);
  const __m256i orden = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i cero = _mm256_setzero_si256();
  std::size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i q[4];
    for (int k = 0; k < 4; ++k) {
      const __m256i c = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + i + 8 * k)));
      const __m256i a = _mm256_shuffle_epi32(c, 0xFF);
      const __m256 num = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_mullo_epi32(c, quinientos_diez), a));
      const __m256 den = _mm256_cvtepi32_ps(_mm256_add_epi32(a, a));
      // 0/0 and c/0 (alpha 0) are NaN or infinite here; those lanes are cleared below.
      const __m256i v = _mm256_cvttps_epi32(_mm256_min_ps(_mm256_div_ps(num, den), tope));
      q[k] = _mm256_andnot_si256(_mm256_cmpeq_epi32(a, cero), _mm256_blendv_epi8(v, c, carril_alfa));
    }
    const __m256i bytes = _mm256_packus_epi16(_mm256_packus_epi32(q[0], q[1]), _mm256_packus_epi32(q[2], q[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), _mm256_permutevar8x32_epi32(bytes, orden));
  }
  return i;
}

void despremultiplicar_tramo(std::span<const u8> premult, std::span<u8> salida) {
  const TablaAlfa& t = tabla_despremultiplicar();
  const std::size_t hecho =
      platform::numeric::cpu_avx2() ? despremultiplicar_avx2(premult.data(), salida.data(), premult.size()) : 0;
  for (std::size_t i = hecho; i + 4 <= premult.size(); i += 4) {
    const u8 a = premult[i + 3];
    const auto& fila = t[a];
    salida[i] = fila[premult[i]];
    salida[i + 1] = fila[premult[i + 1]];
    salida[i + 2] = fila[premult[i + 2]];
    salida[i + 3] = a;
  }
}

}  // namespace

void despremultiplicar(std::span<const u8> premult, std::span<u8> salida) {
  assert(premult.size() == salida.size() && premult.size() % 4 == 0);
  por_pixeles(premult.size(), [&](std::size_t a, std::size_t b) {
    despremultiplicar_tramo(premult.subspan(a, b - a), salida.subspan(a, b - a));
  });
}

namespace {

// Between the two passes channels are kept as value × 256 in 16 bits: far finer than a byte,
// half the memory of floats on the largest canvases.
constexpr float kEscala = 256.0f;
constexpr int kRadioDirecto = 32;
// Beyond this σ every box is wider than any canvas side; the result no longer changes.
constexpr double kSigmaMaximo = 1e6;

// Rows in bands on the threads the filter engine allows this thread (a worker of a batch of
// layers gets its share).
void en_bandas(std::size_t filas, std::size_t pixeles, const std::function<void(std::size_t, std::size_t)>& hacer) {
  morvex_paint::en_bandas(
      filas, pixeles, [&](std::uint64_t desde, std::uint64_t hasta) { hacer(std::size_t(desde), std::size_t(hasta)); },
      foreign_svg_filtros::filtro::hilos());
}

inline u8 a_byte(float v) { return static_cast<u8>(std::min(std::max(v, 0.0f) + 0.5f, 255.0f)); }
inline std::uint16_t a_intermedio(float v) {
  return static_cast<std::uint16_t>(std::min(std::max(v, 0.0f) * kEscala + 0.5f, 65535.0f));
}

std::vector<float> nucleo(float sigma, int r) {
  std::vector<float> w(std::size_t(2 * r + 1));
  const float doble_varianza = 2.0f * sigma * sigma;
  // A σ so small that its square underflows leaves every pixel where it is (and 0/0 would
  // otherwise poison the whole kernel with NaN).
  if (!(doble_varianza > 0.0f)) {
    w[std::size_t(r)] = 1.0f;
    return w;
  }
  float suma = 0;
  for (int k = -r; k <= r; ++k) {
    const float v = std::exp(-float(k * k) / doble_varianza);
    w[std::size_t(k + r)] = v;
    suma += v;
  }
  for (float& v : w) v /= suma;
  return w;
}

// acc[j] += wt × v[j] for j < n; with AVX2 eight lanes a step, each lane the scalar product and
// sum in the same order (no fused multiply-add), so the sums are the scalar loop's.
template <typename T>
void sumar_ponderado_base(float* acc, const T* v, float wt, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) acc[j] += wt * float(v[j]);
}
template <typename T>
[[gnu::target("avx2")]] void sumar_ponderado_avx2(float* acc, const T* v, float wt, std::size_t n) {
  const __m256 w8 = _mm256_set1_ps(wt);
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8) {
    __m256 x;
    if constexpr (std::is_same_v<T, float>)
      x = _mm256_loadu_ps(v + j);
    else
      x = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + j))));
    _mm256_storeu_ps(acc + j, _mm256_add_ps(_mm256_loadu_ps(acc + j), _mm256_mul_ps(w8, x)));
  }
  for (; j < n; ++j) acc[j] += wt * float(v[j]);
}


template <typename T>
void sumar_ponderado(float* acc, const T* v, float wt, std::size_t n) {
  if (platform::numeric::cpu_avx2()) sumar_ponderado_avx2(acc, v, wt, n);
  else sumar_ponderado_base(acc, v, wt, n);
}

// The row pass's input: the row as floats with r pixels repeated at each end.
[[gnu::target("avx2")]] void a_float_avx2(float* d, const u8* s, std::size_t n) {
  std::size_t j = 0;
  for (; j + 8 <= n; j += 8)
    _mm256_storeu_ps(d + j, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + j)))));
  for (; j < n; ++j) d[j] = s[j];
}
void fila_con_bordes(float* pad, const u8* s, std::size_t w, int r) {
  const std::size_t bordes = std::size_t(r) * 4;
  for (std::size_t i = 0; i < bordes; ++i) pad[i] = s[i % 4];
  if (platform::numeric::cpu_avx2())
    a_float_avx2(pad + bordes, s, w * 4);
  else
    for (std::size_t j = 0; j < w * 4; ++j) pad[bordes + j] = s[j];
  for (std::size_t i = 0; i < bordes; ++i) pad[bordes + w * 4 + i] = s[(w - 1) * 4 + i % 4];
}

// a_intermedio and a_byte of n sums, sixteen a step: the same float operations (max with 0,
// scale, half, min with the top, truncation), so the same values.
[[gnu::target("avx2")]] __m256i truncar16_avx2(__m256 a, __m256 b) {
  return _mm256_permute4x64_epi64(_mm256_packus_epi32(_mm256_cvttps_epi32(a), _mm256_cvttps_epi32(b)), 0xD8);
}
[[gnu::target("avx2")]] __m256 intermedio8_avx2(const float* p) {
  const __m256 v = _mm256_max_ps(_mm256_loadu_ps(p), _mm256_setzero_ps());
  return _mm256_min_ps(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(kEscala)), _mm256_set1_ps(0.5f)),
                       _mm256_set1_ps(65535.0f));
}
[[gnu::target("avx2")]] __m256 byte8_avx2(const float* p) {
  const __m256 v = _mm256_max_ps(_mm256_div_ps(_mm256_loadu_ps(p), _mm256_set1_ps(kEscala)), _mm256_setzero_ps());
  return _mm256_min_ps(_mm256_add_ps(v, _mm256_set1_ps(0.5f)), _mm256_set1_ps(255.0f));
}
[[gnu::target("avx2")]] void a_intermedio_avx2(std::uint16_t* m, const float* acc, std::size_t n) {
  std::size_t j = 0;
  for (; j + 16 <= n; j += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(m + j),
                        truncar16_avx2(intermedio8_avx2(acc + j), intermedio8_avx2(acc + j + 8)));
  for (; j < n; ++j) m[j] = a_intermedio(acc[j]);
}
[[gnu::target("avx2")]] void a_bytes_avx2(u8* o, const float* acc, std::size_t n) {
  std::size_t j = 0;
  for (; j + 16 <= n; j += 16) {
    const __m256i v = truncar16_avx2(byte8_avx2(acc + j), byte8_avx2(acc + j + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o + j),
                     _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
  }
  for (; j < n; ++j) o[j] = a_byte(acc[j] / kEscala);
}

// The sampled kernel along rows, then along columns; edges repeat the outermost pixel.
void gauss_directo(std::span<const u8> src, std::size_t w, std::size_t h, float sigma, std::vector<u8>& out) {
  const int r = int(std::ceil(3.0f * sigma));
  const std::vector<float> k = nucleo(sigma, r);
  const std::size_t fila = w * 4;
  const bool avx2 = platform::numeric::cpu_avx2();
  // Written whole by the first pass before the second reads it: left uninitialised, its pages
  // are first touched by the bands, side by side.
  const auto medio_datos = std::make_unique_for_overwrite<std::uint16_t[]>(fila * h);
  std::uint16_t* const medio = medio_datos.get();
  // Each pass makes every row from its inputs alone, so its rows go in bands on several threads.
  en_bandas(h, w * h, [&](std::size_t desde, std::size_t hasta) {
    std::vector<float> pad((w + 2 * std::size_t(r)) * 4), acc(fila);
    for (std::size_t y = desde; y < hasta; ++y) {
      fila_con_bordes(pad.data(), src.data() + y * fila, w, r);
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::size_t t = 0; t < k.size(); ++t) sumar_ponderado(acc.data(), pad.data() + t * 4, k[t], fila);
      std::uint16_t* m = medio + y * fila;
      if (avx2)
        a_intermedio_avx2(m, acc.data(), fila);
      else
        for (std::size_t j = 0; j < fila; ++j) m[j] = a_intermedio(acc[j]);
    }
  });
  en_bandas(h, w * h, [&](std::size_t desde, std::size_t hasta) {
    std::vector<float> acc(fila);
    for (std::size_t y = desde; y < hasta; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (std::size_t t = 0; t < k.size(); ++t) {
        const auto fy = std::clamp<std::ptrdiff_t>(std::ptrdiff_t(y) + std::ptrdiff_t(t) - r, 0, std::ptrdiff_t(h) - 1);
        sumar_ponderado(acc.data(), medio + std::size_t(fy) * fila, k[t], fila);
      }
      u8* o = out.data() + y * fila;
      if (avx2)
        a_bytes_avx2(o, acc.data(), fila);
      else
        for (std::size_t j = 0; j < fila; ++j) o[j] = a_byte(acc[j] / kEscala);
    }
  });
}

// Half widths of three boxes whose variances add up to about σ² (odd widths, so each box is
// centred on its pixel).
std::array<std::int64_t, 3> cajas(double sigma) {
  const double ideal = std::sqrt(4 * sigma * sigma + 1);
  double wl = std::floor(ideal);
  if (std::fmod(wl, 2.0) == 0) wl -= 1;
  const double m = std::round((12 * sigma * sigma - 3 * wl * wl - 12 * wl - 9) / (-4 * wl - 4));
  std::array<std::int64_t, 3> h{};
  for (int i = 0; i < 3; ++i) {
    const double ancho = i < m ? wl : wl + 2;
    h[std::size_t(i)] = std::int64_t((ancho - 1) / 2);
  }
  return h;
}

// One box pass over n positions of c interleaved values, in place; positions outside repeat
// the first or last. Prefix sums make each output O(1) however wide the box.
void caja(double* v, std::size_t n, std::size_t c, std::int64_t medio, std::vector<double>& pref) {
  pref.assign((n + 1) * c, 0.0);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < c; ++j) pref[(i + 1) * c + j] = pref[i * c + j] + v[i * c + j];
  const auto ultimo = std::int64_t(n) - 1;
  const double div = double(2 * medio + 1);
  for (std::int64_t x = 0; x <= ultimo; ++x) {
    const std::int64_t lo = x - medio, hi = x + medio;
    const double antes = lo < 0 ? double(-lo) : 0.0, despues = hi > ultimo ? double(hi - ultimo) : 0.0;
    const auto a = std::size_t(std::max<std::int64_t>(lo, 0)), b = std::size_t(std::min(hi, ultimo));
    for (std::size_t j = 0; j < c; ++j) {
      const double primero = pref[c + j] - pref[j];
      const double final = pref[n * c + j] - pref[(n - 1) * c + j];
      const double dentro = pref[(b + 1) * c + j] - pref[a * c + j];
      v[std::size_t(x) * c + j] = (antes * primero + despues * final + dentro) / div;
    }
  }
}

void gauss_cajas(std::span<const u8> src, std::size_t w, std::size_t h, double sigma, std::vector<u8>& out) {
  const auto medios = cajas(std::min(sigma, kSigmaMaximo));
  const std::size_t fila = w * 4;
  const auto medio_datos = std::make_unique_for_overwrite<std::uint16_t[]>(fila * h);  // as above
  std::uint16_t* const medio = medio_datos.get();
  en_bandas(h, w * h, [&](std::size_t desde, std::size_t hasta) {
    std::vector<double> linea(fila), pref;
    for (std::size_t y = desde; y < hasta; ++y) {
      for (std::size_t j = 0; j < fila; ++j) linea[j] = src[y * fila + j];
      for (auto m : medios) caja(linea.data(), w, 4, m, pref);
      for (std::size_t j = 0; j < fila; ++j) medio[y * fila + j] = a_intermedio(float(linea[j]));
    }
  });
  // Columns in bands of 16 pixels, so that each row of the band is one contiguous read; the
  // bands are independent and go to several threads in runs.
  constexpr std::size_t kBanda = 16 * 4;
  const std::size_t columnas = (fila + kBanda - 1) / kBanda;
  en_bandas(columnas, w * h, [&](std::size_t desde, std::size_t hasta) {
    std::vector<double> banda(h * kBanda), pref;
    for (std::size_t x0 = desde * kBanda; x0 < std::min(fila, hasta * kBanda); x0 += kBanda) {
      const std::size_t c = std::min(kBanda, fila - x0);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t j = 0; j < c; ++j) banda[y * c + j] = medio[y * fila + x0 + j];
      for (auto m : medios) caja(banda.data(), h, c, m, pref);
      for (std::size_t y = 0; y < h; ++y)
        for (std::size_t j = 0; j < c; ++j) out[y * fila + x0 + j] = a_byte(float(banda[y * c + j] / kEscala));
    }
  });
}

float sigma_de(float radio) {
  const float sigma = std::isnan(radio) ? 0.0f : std::max(radio * 0.5f, 0.0f);
  return sigma == 0 ? 0.8f : sigma;
}

}  // namespace

std::optional<std::uint32_t> alcance_desenfoque(float radio) {
  const float sigma = sigma_de(radio);
  if (!(3.0f * sigma <= float(kRadioDirecto))) return std::nullopt;
  return std::uint32_t(std::ceil(3.0f * sigma));
}

std::optional<CajaPx> caja_alfa(std::span<const u8> rgba, std::uint32_t ancho, std::uint32_t alto) {
  const std::size_t w = ancho, h = alto;
  assert(rgba.size() / 4 == w * h);
  CajaPx total{ancho, alto, 0, 0};
  std::mutex junto;
  en_bandas(h, w * h, [&](std::size_t desde, std::size_t hasta) {
    CajaPx c{ancho, alto, 0, 0};
    for (std::size_t y = desde; y < hasta; ++y) {
      const u8* fila = rgba.data() + y * w * 4;
      std::size_t x0 = 0;
      while (x0 < w && fila[x0 * 4 + 3] == 0) ++x0;
      if (x0 == w) continue;
      std::size_t x1 = w;
      while (fila[(x1 - 1) * 4 + 3] == 0) --x1;
      c.x0 = std::min(c.x0, std::uint32_t(x0));
      c.x1 = std::max(c.x1, std::uint32_t(x1));
      c.y0 = std::min(c.y0, std::uint32_t(y));
      c.y1 = std::uint32_t(y + 1);
    }
    if (c.x1 == 0) return;
    const std::lock_guard cerrojo(junto);
    total = {std::min(total.x0, c.x0), std::min(total.y0, c.y0), std::max(total.x1, c.x1), std::max(total.y1, c.y1)};
  });
  if (total.x1 == 0) return std::nullopt;
  return total;
}

std::vector<u8> desenfocar(std::span<const u8> rgba, std::uint32_t ancho, std::uint32_t alto, float radio) {
  const std::size_t w = ancho, h = alto;
  assert(rgba.size() % 4 == 0 && rgba.size() / 4 == w * h);
  if (w == 0 || h == 0) return {};
  const float sigma = sigma_de(radio);
  std::vector<u8> out(rgba.size());
  if (3.0f * sigma <= float(kRadioDirecto))
    gauss_directo(rgba, w, h, sigma, out);
  else
    gauss_cajas(rgba, w, h, sigma, out);
  return out;
}

}  // namespace morvex_ops
