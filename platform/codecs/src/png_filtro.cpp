// PNG row filtering. The AVX2 loops run the filters on 32 bytes at a time in exact integer
// arithmetic, so every filtered byte, every sum and hence every choice is the plain loops' own.
#include "png_filtro.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/numeric.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define MORVEX_PNG_AVX2 1
#endif

namespace platform::codecs::detail {
namespace {

constexpr std::size_t kBpp = 4;

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// The sum libpng minimises: each filtered byte as a signed value, its magnitude.
std::uint64_t coste(const std::uint8_t* f, std::size_t n) {
  std::uint64_t s = 0;
  for (std::size_t i = 0; i < n; ++i) s += f[i] < 128 ? f[i] : 256 - f[i];
  return s;
}

// Byte i of filter k, for a row with a row above it (the head and tail the vectors leave).
std::uint8_t filtrado(int k, const std::uint8_t* row, const std::uint8_t* prev, std::size_t i) {
  const int x = row[i];
  const int a = i >= kBpp ? row[i - kBpp] : 0;
  const int b = prev[i];
  const int c = i >= kBpp ? prev[i - kBpp] : 0;
  switch (k) {
    case 1: return static_cast<std::uint8_t>(x - a);
    case 2: return static_cast<std::uint8_t>(x - b);
    case 3: return static_cast<std::uint8_t>(x - ((a + b) >> 1));
    case 4: return static_cast<std::uint8_t>(x - paeth(a, b, c));
    default: return static_cast<std::uint8_t>(x);
  }
}

[[maybe_unused]] std::uint32_t magnitud(std::uint8_t f) { return f < 128 ? f : 256u - f; }

}  // namespace

namespace {

void escalar_de(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                std::vector<std::uint8_t>& scratch) {
  scratch.resize(4 * n);
  std::uint8_t* sub = scratch.data();
  std::uint8_t* up = sub + n;
  std::uint8_t* avg = up + n;
  std::uint8_t* pae = avg + n;
  for (std::size_t i = 0; i < n; ++i) {
    const int a = i >= kBpp ? row[i - kBpp] : 0;
    const int b = prev ? prev[i] : 0;
    const int c = prev && i >= kBpp ? prev[i - kBpp] : 0;
    sub[i] = static_cast<std::uint8_t>(row[i] - a);
    up[i] = static_cast<std::uint8_t>(row[i] - b);
    avg[i] = static_cast<std::uint8_t>(row[i] - ((a + b) >> 1));
    pae[i] = static_cast<std::uint8_t>(row[i] - paeth(a, b, c));
  }
  const std::uint8_t* candidatos[5] = {row, sub, up, avg, pae};
  std::size_t mejor = 0;
  std::uint64_t minimo = coste(row, n);
  for (std::size_t k = 1; k < 5; ++k) {
    const std::uint64_t s = coste(candidatos[k], n);
    if (s < minimo) minimo = s, mejor = k;
  }
  out[0] = static_cast<std::uint8_t>(mejor);
  std::memcpy(out + 1, candidatos[mejor], n);
}

}  // namespace

void filtrar_fila_escalar(const std::uint8_t* rgba, std::size_t n, std::uint32_t y, std::uint8_t* out,
                          std::vector<std::uint8_t>& scratch) {
  escalar_de(rgba + y * n, y > 0 ? rgba + (y - 1) * n : nullptr, n, out, scratch);
}

#ifdef MORVEX_PNG_AVX2
namespace {

// Paeth's predictor on bytes: pa = |b − c| and pb = |a − c| fit a byte; pc = |a + b − 2c| is
// their sum when a − c and b − c share a sign and their difference otherwise. The sum is
// saturated at 255, which answers every comparison against pa or pb (both ≤ 255) as the true
// value does.
[[gnu::target("avx2")]] inline __m256i paeth_avx2(__m256i a, __m256i b, __m256i c) {
  const __m256i pa = _mm256_or_si256(_mm256_subs_epu8(b, c), _mm256_subs_epu8(c, b));
  const __m256i pb = _mm256_or_si256(_mm256_subs_epu8(a, c), _mm256_subs_epu8(c, a));
  const __m256i a_ge = _mm256_cmpeq_epi8(_mm256_max_epu8(a, c), a);
  const __m256i b_ge = _mm256_cmpeq_epi8(_mm256_max_epu8(b, c), b);
  const __m256i distinto = _mm256_xor_si256(a_ge, b_ge);
  const __m256i suma = _mm256_adds_epu8(pa, pb);
  const __m256i resta = _mm256_or_si256(_mm256_subs_epu8(pa, pb), _mm256_subs_epu8(pb, pa));
  const __m256i pc = _mm256_blendv_epi8(suma, resta, distinto);
  // x ≤ y as unsigned bytes: min(x, y) == x.
  const __m256i pa_pb = _mm256_cmpeq_epi8(_mm256_min_epu8(pa, pb), pa);
  const __m256i pa_pc = _mm256_cmpeq_epi8(_mm256_min_epu8(pa, pc), pa);
  const __m256i pb_pc = _mm256_cmpeq_epi8(_mm256_min_epu8(pb, pc), pb);
  const __m256i b_o_c = _mm256_blendv_epi8(c, b, pb_pc);
  return _mm256_blendv_epi8(b_o_c, a, _mm256_and_si256(pa_pb, pa_pc));
}

// ⌊(a + b) / 2⌋: the rounded-up average less the bit it rounded up.
[[gnu::target("avx2")]] inline __m256i media_avx2(__m256i a, __m256i b) {
  return _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_set1_epi8(1)));
}

template <int K>
[[gnu::target("avx2")]] inline __m256i filtro_avx2(__m256i x, __m256i a, __m256i b, __m256i c) {
  if constexpr (K == 1) return _mm256_sub_epi8(x, a);
  if constexpr (K == 2) return _mm256_sub_epi8(x, b);
  if constexpr (K == 3) return _mm256_sub_epi8(x, media_avx2(a, b));
  if constexpr (K == 4) return _mm256_sub_epi8(x, paeth_avx2(a, b, c));
  return x;
}

// Writes filter K of the row; the vectors start at the second pixel, whose left neighbour exists.
template <int K>
[[gnu::target("avx2")]] void escribir_avx2(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                           std::uint8_t* out) {
  std::size_t i = 0;
  for (; i < n && i < kBpp; ++i) out[i] = filtrado(K, row, prev, i);
  for (; i + 32 <= n; i += 32) {
    const auto* p = reinterpret_cast<const __m256i*>(row + i);
    const auto* q = reinterpret_cast<const __m256i*>(prev + i);
    const __m256i x = _mm256_loadu_si256(p);
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i - kBpp));
    const __m256i b = _mm256_loadu_si256(q);
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i - kBpp));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), filtro_avx2<K>(x, a, b, c));
  }
  for (; i < n; ++i) out[i] = filtrado(K, row, prev, i);
}

void escribir_avx2(int tipo, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out) {
  switch (tipo) {
    case 1: return escribir_avx2<1>(row, prev, n, out);
    case 2: return escribir_avx2<2>(row, prev, n, out);
    case 3: return escribir_avx2<3>(row, prev, n, out);
    case 4: return escribir_avx2<4>(row, prev, n, out);
    default: std::memcpy(out, row, n);
  }
}

[[gnu::target("avx2")]] void filtrar_fila_avx2(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                                               std::uint8_t* out) {
  // The five sums: |byte| as signed is what abs_epi8 gives read unsigned (−128 → 128), and
  // sad_epu8 against zero adds them up in four 64-bit lanes.
  std::uint64_t suma[5] = {};
  std::size_t i = 0;
  for (; i < n && i < kBpp; ++i)
    for (int k = 0; k < 5; ++k) suma[k] += magnitud(filtrado(k, row, prev, i));
  const __m256i cero = _mm256_setzero_si256();
  __m256i acc[5] = {cero, cero, cero, cero, cero};
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i - kBpp));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i));
    const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(prev + i - kBpp));
    acc[0] = _mm256_add_epi64(acc[0], _mm256_sad_epu8(_mm256_abs_epi8(x), cero));
    acc[1] = _mm256_add_epi64(acc[1], _mm256_sad_epu8(_mm256_abs_epi8(filtro_avx2<1>(x, a, b, c)), cero));
    acc[2] = _mm256_add_epi64(acc[2], _mm256_sad_epu8(_mm256_abs_epi8(filtro_avx2<2>(x, a, b, c)), cero));
    acc[3] = _mm256_add_epi64(acc[3], _mm256_sad_epu8(_mm256_abs_epi8(filtro_avx2<3>(x, a, b, c)), cero));
    acc[4] = _mm256_add_epi64(acc[4], _mm256_sad_epu8(_mm256_abs_epi8(filtro_avx2<4>(x, a, b, c)), cero));
  }
  for (; i < n; ++i)
    for (int k = 0; k < 5; ++k) suma[k] += magnitud(filtrado(k, row, prev, i));
  for (int k = 0; k < 5; ++k) {
    alignas(32) std::uint64_t l[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l), acc[k]);
    suma[k] += l[0] + l[1] + l[2] + l[3];
  }
  int mejor = 0;
  for (int k = 1; k < 5; ++k)
    if (suma[k] < suma[mejor]) mejor = k;
  out[0] = static_cast<std::uint8_t>(mejor);
  escribir_avx2(mejor, row, prev, n, out + 1);
}

// Adler-32 over 32-byte blocks: a block of bytes x0 … x31 adds Σx to s1 and Σ(32 − i)·xi plus
// 32·s1 (s1 as it was before the block) to s2. The per-block s1 terms are summed in lanes (ps)
// and the modulus taken once per run of kBloques blocks, whose sums stay below 2^32 a lane.
[[gnu::target("avx2")]] std::uint32_t adler32_avx2(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
  constexpr std::uint32_t kBase = 65521;
  constexpr std::size_t kBloques = 1024;
  std::uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
  const __m256i pesos = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
                                         13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  const __m256i unos = _mm256_set1_epi16(1);
  const __m256i cero = _mm256_setzero_si256();
  while (n >= 32) {
    const std::size_t k = std::min(kBloques, n / 32);
    __m256i v1 = cero, ps = cero, v2 = cero;
    for (std::size_t j = 0; j < k; ++j, p += 32) {
      const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
      ps = _mm256_add_epi32(ps, v1);
      v1 = _mm256_add_epi32(v1, _mm256_sad_epu8(x, cero));
      v2 = _mm256_add_epi32(v2, _mm256_madd_epi16(_mm256_maddubs_epi16(x, pesos), unos));
    }
    alignas(32) std::uint32_t l1[8], lp[8], l2[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(l1), v1);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lp), ps);
    _mm256_store_si256(reinterpret_cast<__m256i*>(l2), v2);
    std::uint64_t t1 = 0, tp = 0, t2 = 0;
    for (int i = 0; i < 8; ++i) t1 += l1[i], tp += lp[i], t2 += l2[i];
    s2 = (s2 + 32 * k * s1 + 32 * tp + t2) % kBase;
    s1 = (s1 + t1) % kBase;
    n -= 32 * k;
  }
  for (; n > 0; --n) {
    s1 += *p++;
    s2 += s1;
  }
  return static_cast<std::uint32_t>((s2 % kBase) << 16 | (s1 % kBase));
}

}  // namespace
#endif

std::uint32_t adler32_rapido(std::uint32_t adler, const std::uint8_t* p, std::size_t n) {
#ifdef MORVEX_PNG_AVX2
  if (filtro_vectorial()) return adler32_avx2(adler, p, n);
#endif
  return static_cast<std::uint32_t>(adler32(adler, p, static_cast<uInt>(n)));
}

bool filtro_vectorial() noexcept {
#ifdef MORVEX_PNG_AVX2
  return platform::numeric::cpu_avx2();
#else
  return false;
#endif
}

void aplicar_filtro(int tipo, const std::uint8_t* row, const std::uint8_t* prev, std::size_t n,
                    std::uint8_t* out) {
#ifdef MORVEX_PNG_AVX2
  if (filtro_vectorial()) return escribir_avx2(tipo, row, prev, n, out);
#endif
  for (std::size_t i = 0; i < n; ++i) out[i] = filtrado(tipo, row, prev, i);
}

void filtrar_fila_de(const std::uint8_t* row, const std::uint8_t* prev, std::size_t n, std::uint8_t* out,
                     std::vector<std::uint8_t>& scratch) {
#ifdef MORVEX_PNG_AVX2
  // The first row has no row above; it is one row of the image and keeps the plain loops.
  if (prev && filtro_vectorial()) return filtrar_fila_avx2(row, prev, n, out);
#endif
  escalar_de(row, prev, n, out, scratch);
}

void filtrar_fila(const std::uint8_t* rgba, std::size_t n, std::uint32_t y, std::uint8_t* out,
                  std::vector<std::uint8_t>& scratch) {
  filtrar_fila_de(rgba + y * n, y > 0 ? rgba + (y - 1) * n : nullptr, n, out, scratch);
}

}  // namespace platform::codecs::detail
