// Gaussian blur as five successive box blurs per axis, for the larger deviations. Each pass
// keeps exact running integer sums, so its cost does not depend on the radius.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <type_traits>

#include <immintrin.h>

#include "nucleos.hpp"
#include "platform/numeric.hpp"

namespace foreign_svg_filtros::filtro::box_blur {

namespace {

using u8 = std::uint8_t;

// S × (1 / (2r + 1)) rounded half to even by the 1.5 × 2^23 trick, clamped to a byte.
inline u8 media(float s, float recip) {
  float v = s * recip;
  v = (v + 12582912.0f) - 12582912.0f;
  v = std::clamp(v, 0.0f, 255.0f);
  return static_cast<u8>(v);
}

// Columns: all columns of a strip [i0, i1) of row bytes at once, so the inner loop runs along
// memory; strips are independent.
template <typename Suma>
void vertical_escalar(const u8* src, u8* dst, std::uint32_t w, std::uint32_t h, std::int64_t r,
                      std::size_t i0, std::size_t i1) {
  const std::size_t fila_bytes = std::size_t{w} * 4;
  src += i0;
  dst += i0;
  const std::size_t n = i1 - i0;
  const float recip = 1.0f / static_cast<float>(2 * r + 1);
  std::vector<Suma> suma(n, 0);
  const std::int64_t inicio = std::min<std::int64_t>(r, h);
  for (std::int64_t k = 0; k < inicio; ++k) {
    const u8* fila = src + static_cast<std::size_t>(k) * fila_bytes;
    for (std::size_t i = 0; i < n; ++i) suma[i] += fila[i];
  }
  for (std::int64_t k = 0; k < h; ++k) {
    const u8* entra = k + r < h ? src + static_cast<std::size_t>(k + r) * fila_bytes : nullptr;
    const u8* sale = k - r - 1 >= 0 ? src + static_cast<std::size_t>(k - r - 1) * fila_bytes : nullptr;
    u8* out = dst + static_cast<std::size_t>(k) * fila_bytes;
    // One sweep per row for the common case: add the entering row, drop the leaving one,
    // write the output.
    if (entra && sale) {
      for (std::size_t i = 0; i < n; ++i) {
        suma[i] += static_cast<Suma>(entra[i]) - static_cast<Suma>(sale[i]);
        out[i] = media(static_cast<float>(suma[i]), recip);
      }
      continue;
    }
    if (entra)
      for (std::size_t i = 0; i < n; ++i) suma[i] += entra[i];
    if (sale)
      for (std::size_t i = 0; i < n; ++i) suma[i] -= sale[i];
    for (std::size_t i = 0; i < n; ++i) out[i] = media(static_cast<float>(suma[i]), recip);
  }
}

// The 32-bit passes with AVX2: eight columns, or one pixel's four channels, a step. The same
// integer sums and the same single-precision steps as `media`, lane by lane (the sums are never
// negative, so max and min are the clamp), so every byte is the scalar pass's.
template <bool Entra, bool Sale>
[[gnu::target("avx2")]] inline void fila_vertical_avx2(std::int32_t* suma, const u8* entra, const u8* sale,
                                                       u8* out, std::size_t n, float recip) {
  const __m256 vr = _mm256_set1_ps(recip), magia = _mm256_set1_ps(12582912.0f);
  const __m256 cero = _mm256_setzero_ps(), tope = _mm256_set1_ps(255.0f);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(suma + i));
    if constexpr (Entra)
      s = _mm256_add_epi32(s, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(entra + i))));
    if constexpr (Sale)
      s = _mm256_sub_epi32(s, _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(sale + i))));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(suma + i), s);
    __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(s), vr);
    v = _mm256_sub_ps(_mm256_add_ps(v, magia), magia);
    v = _mm256_min_ps(_mm256_max_ps(v, cero), tope);
    const __m256i q = _mm256_cvttps_epi32(v);
    const __m128i p16 = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(p16, p16));
  }
  for (; i < n; ++i) {
    if constexpr (Entra) suma[i] += entra[i];
    if constexpr (Sale) suma[i] -= sale[i];
    out[i] = media(static_cast<float>(suma[i]), recip);
  }
}

[[gnu::target("avx2")]] void vertical32_avx2(const u8* src, u8* dst, std::uint32_t w, std::uint32_t h,
                                             std::int64_t r, std::size_t i0, std::size_t i1) {
  const std::size_t fila_bytes = std::size_t{w} * 4;
  src += i0;
  dst += i0;
  const std::size_t n = i1 - i0;
  const float recip = 1.0f / static_cast<float>(2 * r + 1);
  std::vector<std::int32_t> suma(n, 0);
  const std::int64_t inicio = std::min<std::int64_t>(r, h);
  for (std::int64_t k = 0; k < inicio; ++k) {
    const u8* fila = src + static_cast<std::size_t>(k) * fila_bytes;
    for (std::size_t i = 0; i < n; ++i) suma[i] += fila[i];
  }
  for (std::int64_t k = 0; k < h; ++k) {
    const u8* entra = k + r < h ? src + static_cast<std::size_t>(k + r) * fila_bytes : nullptr;
    const u8* sale = k - r - 1 >= 0 ? src + static_cast<std::size_t>(k - r - 1) * fila_bytes : nullptr;
    u8* out = dst + static_cast<std::size_t>(k) * fila_bytes;
    if (entra && sale) fila_vertical_avx2<true, true>(suma.data(), entra, sale, out, n, recip);
    else if (entra) fila_vertical_avx2<true, false>(suma.data(), entra, sale, out, n, recip);
    else if (sale) fila_vertical_avx2<false, true>(suma.data(), entra, sale, out, n, recip);
    else fila_vertical_avx2<false, false>(suma.data(), entra, sale, out, n, recip);
  }
}

[[gnu::target("avx2")]] inline __m128i pixel_avx2(const u8* p) {
  std::int32_t v;
  std::memcpy(&v, p, sizeof v);
  return _mm_cvtepu8_epi32(_mm_cvtsi32_si128(v));
}

[[gnu::target("avx2")]] inline void emitir_avx2(__m128i suma, __m128 vr, u8* d) {
  __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(suma), vr);
  const __m128 magia = _mm_set1_ps(12582912.0f);
  v = _mm_sub_ps(_mm_add_ps(v, magia), magia);
  v = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  const __m128i q = _mm_cvttps_epi32(v);
  const __m128i p16 = _mm_packus_epi32(q, q);
  const std::int32_t o = _mm_cvtsi128_si32(_mm_packus_epi16(p16, p16));
  std::memcpy(d, &o, sizeof o);
}

// Along a row in three stretches: entering samples only, entering and leaving, leaving only.
[[gnu::target("avx2")]] void horizontal32_avx2(const u8* src, u8* dst, std::uint32_t w, std::uint32_t y0,
                                               std::uint32_t y1, std::int64_t r) {
  const float recip = 1.0f / static_cast<float>(2 * r + 1);
  const __m128 vr = _mm_set1_ps(recip);
  const std::int64_t W = w;
  const std::int64_t inicio = std::min<std::int64_t>(r, W);
  const std::int64_t sin_resta = std::min<std::int64_t>(W, r + 1);  // k − r − 1 < 0 below it
  const std::int64_t con_suma = std::max<std::int64_t>(W - r, 0);    // k + r < w below it
  for (std::uint32_t y = y0; y < y1; ++y) {
    const u8* s = src + std::size_t{y} * w * 4;
    u8* d = dst + std::size_t{y} * w * 4;
    __m128i suma = _mm_setzero_si128();
    for (std::int64_t k = 0; k < inicio; ++k) suma = _mm_add_epi32(suma, pixel_avx2(s + k * 4));
    std::int64_t k = 0;
    for (; k < sin_resta; ++k) {
      if (k < con_suma) suma = _mm_add_epi32(suma, pixel_avx2(s + (k + r) * 4));
      emitir_avx2(suma, vr, d + k * 4);
    }
    for (; k < con_suma; ++k) {
      suma = _mm_add_epi32(suma, _mm_sub_epi32(pixel_avx2(s + (k + r) * 4), pixel_avx2(s + (k - r - 1) * 4)));
      emitir_avx2(suma, vr, d + k * 4);
    }
    for (; k < W; ++k) {
      suma = _mm_sub_epi32(suma, pixel_avx2(s + (k - r - 1) * 4));
      emitir_avx2(suma, vr, d + k * 4);
    }
  }
}


template <typename Suma>
void horizontal(const u8* src, u8* dst, std::uint32_t w, std::uint32_t y0, std::uint32_t y1,
                std::int64_t r) {
  const float recip = 1.0f / static_cast<float>(2 * r + 1);
  const std::int64_t inicio = std::min<std::int64_t>(r, w);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const u8* s = src + std::size_t{y} * w * 4;
    u8* d = dst + std::size_t{y} * w * 4;
    Suma suma[4] = {0, 0, 0, 0};
    for (std::int64_t k = 0; k < inicio; ++k)
      for (int c = 0; c < 4; ++c) suma[c] += s[k * 4 + c];
    for (std::int64_t k = 0; k < w; ++k) {
      if (k + r < w)
        for (int c = 0; c < 4; ++c) suma[c] += s[(k + r) * 4 + c];
      if (k - r - 1 >= 0)
        for (int c = 0; c < 4; ++c) suma[c] -= s[(k - r - 1) * 4 + c];
      for (int c = 0; c < 4; ++c) d[k * 4 + c] = media(static_cast<float>(suma[c]), recip);
    }
  }
}

// The four channels of a pixel as one vector: the same integer sums and the same single-
// precision steps as the scalar pass, lane by lane.
typedef std::int32_t V4i __attribute__((vector_size(16)));
typedef float V4f __attribute__((vector_size(16)));

inline V4i pixel(const u8* p) { return V4i{p[0], p[1], p[2], p[3]}; }

void horizontal32_base(const u8* src, u8* dst, std::uint32_t w, std::uint32_t y0, std::uint32_t y1,
                       std::int64_t r) {
  const float recip = 1.0f / static_cast<float>(2 * r + 1);
  const V4f vr = {recip, recip, recip, recip};
  const V4f magia = {12582912.0f, 12582912.0f, 12582912.0f, 12582912.0f};
  const V4f cero = {0, 0, 0, 0}, tope = {255, 255, 255, 255};
  const std::int64_t inicio = std::min<std::int64_t>(r, w);
  for (std::uint32_t y = y0; y < y1; ++y) {
    const u8* s = src + std::size_t{y} * w * 4;
    u8* d = dst + std::size_t{y} * w * 4;
    V4i suma = {0, 0, 0, 0};
    for (std::int64_t k = 0; k < inicio; ++k) suma += pixel(s + k * 4);
    for (std::int64_t k = 0; k < w; ++k) {
      if (k + r < w) suma += pixel(s + (k + r) * 4);
      if (k - r - 1 >= 0) suma -= pixel(s + (k - r - 1) * 4);
      V4f v = __builtin_convertvector(suma, V4f) * vr;
      v = (v + magia) - magia;
      v = v < cero ? cero : v;
      v = v > tope ? tope : v;
      const V4i o = __builtin_convertvector(v, V4i);
      u8* q = d + k * 4;
      q[0] = static_cast<u8>(o[0]);
      q[1] = static_cast<u8>(o[1]);
      q[2] = static_cast<u8>(o[2]);
      q[3] = static_cast<u8>(o[3]);
    }
  }
}

template <typename Suma>
void vertical(const u8* src, u8* dst, std::uint32_t w, std::uint32_t h, std::int64_t r, std::size_t i0,
              std::size_t i1) {
  if constexpr (std::is_same_v<Suma, std::int32_t>)
    if (platform::numeric::cpu_avx2()) return vertical32_avx2(src, dst, w, h, r, i0, i1);
  vertical_escalar<Suma>(src, dst, w, h, r, i0, i1);
}

template <>
void horizontal<std::int32_t>(const u8* src, u8* dst, std::uint32_t w, std::uint32_t y0,
                              std::uint32_t y1, std::int64_t r) {
  if (platform::numeric::cpu_avx2()) horizontal32_avx2(src, dst, w, y0, y1, r);
  else horizontal32_base(src, dst, w, y0, y1, r);
}

// One pass of box width `ancho` along columns or rows; radius 0 copies.
void pasada(bool por_columnas, const u8* src, u8* dst, std::uint32_t w, std::uint32_t h, std::int32_t ancho) {
  const std::int64_t r = (std::int64_t{ancho} - 1) / 2;
  if (r <= 0) {
    std::memcpy(dst, src, std::size_t{w} * h * 4);
    return;
  }
  // A sum of up to 2r + 1 bytes, and never more than the line, fits 32 bits when the line is
  // short enough; the sums are exact either way, so the choice changes no byte.
  const std::uint64_t largo = por_columnas ? h : w;
  const bool corto = std::min<std::uint64_t>(largo, static_cast<std::uint64_t>(2 * r + 1)) * 255 <
                     static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
  // Strips of columns (a multiple of 64 bytes) or bands of rows, each on its own.
  if (!vale_dividir(std::uint64_t{w} * h)) {
    if (por_columnas) {
      if (corto) vertical<std::int32_t>(src, dst, w, h, r, 0, std::size_t{w} * 4);
      else vertical<std::int64_t>(src, dst, w, h, r, 0, std::size_t{w} * 4);
    } else {
      if (corto) horizontal<std::int32_t>(src, dst, w, 0, h, r);
      else horizontal<std::int64_t>(src, dst, w, 0, h, r);
    }
    return;
  }
  if (por_columnas) {
    en_paralelo(std::size_t{w} * 4, 64, [&](std::size_t i0, std::size_t i1) {
      if (corto) vertical<std::int32_t>(src, dst, w, h, r, i0, i1);
      else vertical<std::int64_t>(src, dst, w, h, r, i0, i1);
    });
  } else {
    en_paralelo(h, 8, [&](std::size_t y0, std::size_t y1) {
      const auto a = static_cast<std::uint32_t>(y0), b = static_cast<std::uint32_t>(y1);
      if (corto) horizontal<std::int32_t>(src, dst, w, a, b, r);
      else horizontal<std::int64_t>(src, dst, w, a, b, r);
    });
  }
}

}  // namespace

std::array<std::int32_t, 5> create_box_gauss(float sigma) {
  std::array<std::int32_t, 5> anchos{1, 1, 1, 1, 1};
  if (!(sigma > 0.0f)) return anchos;
  const float n = 5.0f;
  const float ideal = std::sqrt(12.0f * sigma * sigma / n) + 1.0f;
  const std::int32_t a = platform::numeric::saturar<std::int32_t>(std::floor(ideal));
  const std::int32_t wl = a % 2 == 0 ? a - 1 : a;
  // Two more, without passing the largest i32 (which is odd itself).
  const std::int32_t wu = wl > std::numeric_limits<std::int32_t>::max() - 2 ? wl : wl + 2;
  const float l = static_cast<float>(wl);
  const float m_ideal = (12.0f * sigma * sigma - n * (l * l) - 4.0f * n * l - 3.0f * n) / (-4.0f * l - 4.0f);
  const std::uint32_t m = platform::numeric::saturar<std::uint32_t>(platform::numeric::redondear(m_ideal));
  for (std::uint32_t i = 0; i < 5; ++i) anchos[i] = i < m ? wl : wu;
  return anchos;
}

void apply(double sigma_x, double sigma_y, RgbaViewMut image) {
  const auto ax = create_box_gauss(static_cast<float>(sigma_x));
  const auto ay = create_box_gauss(static_cast<float>(sigma_y));
  // Every pass writes the whole of its destination, so the back buffer starts unset.
  std::unique_ptr<u8[]> atras(new u8[image.data.size()]);
  u8* img = image.data.data();
  for (int i = 0; i < 5; ++i) {
    pasada(true, img, atras.get(), image.width, image.height, ay[i]);
    pasada(false, atras.get(), img, image.width, image.height, ax[i]);
  }
}

}  // namespace foreign_svg_filtros::filtro::box_blur
