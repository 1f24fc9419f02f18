// Blend formulas, the blend and dissolve loops, adjustment layers and the quantisation.
// Every expression keeps the evaluation order the GPU shaders use: f32, no contraction.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <stdexcept>
#include <type_traits>

#include "interno.hpp"
#include "morvex_core/pixel.hpp"
#include "platform/numeric.hpp"

namespace morvex_render {

namespace {

using M = ModoFusion;

// byte / 255 for every byte: the same values as the division, without doing it per channel.
constexpr std::array<float, 256> tabla_bytes() {
  std::array<float, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<float>(i) / 255.0f;
  return t;
}
constexpr std::array<float, 256> kByteF = tabla_bytes();

// Clamp to [0, 1]; a NaN passes through (the quantisation makes it 0).
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Burn and dodge look at the backdrop first: white stays white under any burn and black stays
// black under any dodge, even under a top colour of 0 or 1 (which a top-first test flips).
inline float quemar(float s, float d) {
  return d >= 1.0f ? 1.0f : (s <= 0.0f ? 0.0f : clamp01(1.0f - (1.0f - d) / s));
}
inline float sobreexponer(float s, float d) {
  return d <= 0.0f ? 0.0f : (s >= 1.0f ? 1.0f : clamp01(d / (1.0f - s)));
}

[[gnu::always_inline]] inline float canal(M modo, float s, float d) {
  switch (modo) {
    case M::Normal: return s;
    case M::Multiplicar: return s * d;
    case M::Pantalla: return 1.0f - (1.0f - s) * (1.0f - d);
    case M::Superponer:
      return d < 0.5f ? 2.0f * s * d : 1.0f - 2.0f * (1.0f - s) * (1.0f - d);
    case M::Aclarar: return std::max(s, d);
    case M::Oscurecer: return std::min(s, d);
    case M::Diferencia: return std::fabs(s - d);
    case M::Aditivo: return clamp01(s + d);
    case M::SubExpQuemado: return quemar(s, d);
    case M::SubLinealQuemado: return clamp01(s + d - 1.0f);
    case M::SobreExpAclarado: return sobreexponer(s, d);
    case M::LuzFuerte:
      return s < 0.5f ? 2.0f * s * d : 1.0f - 2.0f * (1.0f - s) * (1.0f - d);
    case M::LuzSuave: {
      const float g = d <= 0.25f ? ((16.0f * d - 12.0f) * d + 4.0f) * d : std::sqrt(d);
      return s <= 0.5f ? clamp01(d - (1.0f - 2.0f * s) * d * (1.0f - d))
                       : clamp01(d + (2.0f * s - 1.0f) * (g - d));
    }
    case M::LuzViva:
      // The top colour's edge first, unlike burn and dodge: a black or white top always
      // gives black or white, whatever the backdrop.
      if (s < 0.5f) {
        const float t = 2.0f * s;
        return t <= kEps ? 0.0f : clamp01(1.0f - (1.0f - d) / t);
      } else {
        const float t = 2.0f * s - 1.0f;
        return t >= 1.0f - kEps ? 1.0f : clamp01(d / (1.0f - t));
      }
    case M::LuzLineal: return clamp01(d + 2.0f * s - 1.0f);
    case M::LuzPunto: return s < 0.5f ? std::min(d, 2.0f * s) : std::max(d, 2.0f * s - 1.0f);
    case M::MezclaDura: return s + d >= 1.0f ? 1.0f : 0.0f;
    case M::Exclusion: return clamp01(s + d - 2.0f * s * d);
    case M::Resta: return clamp01(d - s);
    case M::Division: return d <= 0.0f ? 0.0f : (s <= 0.0f ? 1.0f : clamp01(d / s));
    default: return s;
  }
}

inline float lum_(const Rgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }
inline float sat_(const Rgb& c) {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

inline Rgb clip_color_(Rgb c) {
  const float l = lum_(c);
  const float n = std::min({c[0], c[1], c[2]});
  const float x = std::max({c[0], c[1], c[2]});
  // l lies between n and x, so a divisor of zero means every channel already equals l.
  if (n < 0.0f && l - n > 0.0f)
    for (float& v : c) v = l + (v - l) * l / (l - n);
  if (x > 1.0f && x - l > 0.0f)
    for (float& v : c) v = l + (v - l) * (1.0f - l) / (x - l);
  return c;
}

inline Rgb set_lum_(const Rgb& c, float l) {
  const float d = l - lum_(c);
  return clip_color_({c[0] + d, c[1] + d, c[2] + d});
}

inline Rgb set_sat_(const Rgb& c, float s) {
  // A three-element stable sort of the channel indices: equal values keep r, g, b order.
  int i[3] = {0, 1, 2};
  if (c[i[1]] < c[i[0]]) std::swap(i[0], i[1]);
  if (c[i[2]] < c[i[1]]) {
    std::swap(i[1], i[2]);
    if (c[i[1]] < c[i[0]]) std::swap(i[0], i[1]);
  }
  const float cmin = c[i[0]], cmid = c[i[1]], cmax = c[i[2]];
  Rgb r{0.0f, 0.0f, 0.0f};
  if (cmax > cmin) {
    r[i[1]] = (cmid - cmin) * s / (cmax - cmin);
    r[i[2]] = s;
  }
  return r;
}

[[gnu::always_inline]] inline Rgb mezcla(M modo, const Rgb& s, const Rgb& d) {
  switch (modo) {
    case M::HslTono: return set_lum_(set_sat_(s, sat_(d)), lum_(d));
    case M::HslSaturacion: return set_lum_(set_sat_(d, sat_(s)), lum_(d));
    case M::HslColor: return set_lum_(s, lum_(d));
    case M::HslLuminosidad: return set_lum_(d, lum_(s));
    case M::ColorMasOscuro: return lum_(s) < lum_(d) ? s : d;
    case M::ColorMasClaro: return lum_(s) > lum_(d) ? s : d;
    case M::Disolver: return s;
    default: return {canal(modo, s[0], d[0]), canal(modo, s[1], d[1]), canal(modo, s[2], d[2])};
  }
}

// W3C: over an empty backdrop a layer shows its own colour; Normal needs no mix (B is s).
[[gnu::always_inline]] inline Rgb mezcla_sobre(M modo, const Rgb& s, const Rgb& d, float da) {
  if (modo == M::Normal) return s;
  const Rgb b = mezcla(modo, s, d);
  const float k = 1.0f - da;
  return {k * s[0] + da * b[0], k * s[1] + da * b[1], k * s[2] + da * b[2]};
}

inline std::uint64_t umbral_bits(std::uint64_t semilla, std::uint64_t g) {
  std::uint64_t z = semilla + g * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z >> 40;
}
inline float umbral(std::uint64_t semilla, std::uint64_t g) {
  return static_cast<float>(umbral_bits(semilla, g)) * 0x1p-24f;
}

// Source readers: RGBA8 bytes through the table, or f32 as is.
struct Bytes {
  const std::uint8_t* p;
  void operator()(std::size_t i, float (&s)[4]) const {
    const std::uint8_t* q = p + 4 * i;
    s[0] = kByteF[q[0]], s[1] = kByteF[q[1]], s[2] = kByteF[q[2]], s[3] = kByteF[q[3]];
  }
};
struct Floats {
  const float* p;
  void operator()(std::size_t i, float (&s)[4]) const { std::memcpy(s, p + 4 * i, sizeof s); }
};

// The blend loop works on chunks of pixels spread into one plane per channel, so that its
// arithmetic runs on whole vectors: loading (bytes to floats, mask, clip), blending, and
// storing are separate passes. Each plane value goes through the very operations the scalar
// formulas above apply, in their order; x · 1 is x, so an absent mask or clip is skipped.
// Each loop has an AVX2 clone beside the baseline one: without contraction both compute the
// same IEEE operations, only more lanes at a time.
constexpr std::size_t kTrozo = 256;

struct Planos {
  alignas(64) float sr[kTrozo], sg[kTrozo], sb[kTrozo], sa[kTrozo];
  alignas(64) float dr[kTrozo], dg[kTrozo], db[kTrozo], da[kTrozo];
};

// byte / 255 without a division, in floats alone, so the loops vectorise cheaply: b · 257 / 2^16
// is exact, and adding b times the rest of the series 1/255 = 257/2^16 · (1 + 2^-16 + 2^-32 + …),
// rounded to a float, gives the correctly rounded quotient for every one of the 256 bytes.
constexpr float kByteAlto = 257.0f / 65536.0f;
constexpr float kByteBajo = static_cast<float>(257.0 / 4294967296.0 * (1.0 + 1.0 / 65536.0 + 1.0 / 4294967296.0));
constexpr float byte_f(std::uint8_t b) {
  const float x = static_cast<float>(b);
  return x * kByteAlto + x * kByteBajo;
}
constexpr bool bytes_como_la_tabla() {
  for (int i = 0; i < 256; ++i)
    if (std::bit_cast<std::uint32_t>(byte_f(static_cast<std::uint8_t>(i))) !=
        std::bit_cast<std::uint32_t>(kByteF[static_cast<std::size_t>(i)]))
      return false;
  return true;
}
static_assert(bytes_como_la_tabla());

inline void cargar_fuente(Planos& p, Bytes f, std::size_t i0, std::size_t m) {
  const std::uint8_t* q = f.p + 4 * i0;
  for (std::size_t j = 0; j < m; ++j) {
    p.sr[j] = byte_f(q[4 * j]), p.sg[j] = byte_f(q[4 * j + 1]);
    p.sb[j] = byte_f(q[4 * j + 2]), p.sa[j] = byte_f(q[4 * j + 3]);
  }
}
inline void cargar_fuente(Planos& p, Floats f, std::size_t i0, std::size_t m) {
  const float* q = f.p + 4 * i0;
  for (std::size_t j = 0; j < m; ++j) {
    p.sr[j] = q[4 * j], p.sg[j] = q[4 * j + 1], p.sb[j] = q[4 * j + 2], p.sa[j] = q[4 * j + 3];
  }
}

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
constexpr std::uint32_t kMenosCero = 0x80000000u;
// A colour value in [0, 1] and not −0: there every mode's guarded quotients and roots give a
// finite blend. Outside it some do not (the colour modes' clip divides by zero for a negative
// grey), so such lanes are blended as usual.
inline int acotado(float v) { return (v >= 0.0f) & (v <= 1.0f) & (bits(v) != kMenosCero); }

// Whether a lane whose source alpha is nil keeps its accumulator bit for bit. Over an opaque
// backdrop the blend gives (B · 0 + d · 1 · 1) / 1 = d + (±0), which is d when d is not −0 and
// B is finite (every mode maps colours in [0, 1] to finite ones). Over an empty one
// (alpha ≤ ε, not −0, colour +0) the alpha is da + 0 and the colour is chosen as +0. Written
// without branches so that it vectorises.
inline int queda_igual(const Planos& p, std::size_t j) {
  const float da = p.da[j];
  const int opaco = (da == 1.0f) & acotado(p.dr[j]) & acotado(p.dg[j]) & acotado(p.db[j]) & acotado(p.sr[j]) &
                    acotado(p.sg[j]) & acotado(p.sb[j]);
  const int vacio = (da <= kEps) & (bits(da) != kMenosCero) & ((bits(p.dr[j]) | bits(p.dg[j]) | bits(p.db[j])) == 0);
  return (p.sa[j] == 0.0f) & (opaco | vacio);
}

// The blend of planes [0, m). Without `Dividir` every result alpha is known to be 1, and x / 1
// is x: the quotients are left out, nothing else changes.
template <M Modo, bool Dividir>
[[gnu::always_inline]] inline void mezclar_planos(Planos& p, std::size_t m) {
  for (std::size_t j = 0; j < m; ++j) {
    const float sa = p.sa[j], da = p.da[j];
    const Rgb b = mezcla_sobre(Modo, {p.sr[j], p.sg[j], p.sb[j]}, {p.dr[j], p.dg[j], p.db[j]}, da);
    const float out_a = (1.0f - sa) * da + sa;
    const float nr = b[0] * sa + (p.dr[j] * da) * (1.0f - sa);
    const float ng = b[1] * sa + (p.dg[j] * da) * (1.0f - sa);
    const float nb = b[2] * sa + (p.db[j] * da) * (1.0f - sa);
    if constexpr (Dividir) {
      // Computed for every lane and then chosen: a lane whose alpha is nil discards its quotient.
      const float r = nr / out_a, g = ng / out_a, bl = nb / out_a;
      const bool visible = out_a > kEps;
      p.dr[j] = visible ? r : 0.0f;
      p.dg[j] = visible ? g : 0.0f;
      p.db[j] = visible ? bl : 0.0f;
    } else {
      p.dr[j] = nr, p.dg[j] = ng, p.db[j] = nb;
    }
    p.da[j] = out_a;
  }
}

template <M Modo, typename Fuente>
[[gnu::always_inline]] inline void cuerpo_mezcla(float* acc, std::size_t n, Fuente fuente, float op,
                                                 const std::uint8_t* mascara, const float* clip,
                                                 float* cob) {
  Planos p;
  for (std::size_t i0 = 0; i0 < n; i0 += kTrozo) {
    const std::size_t m = std::min(kTrozo, n - i0);
    cargar_fuente(p, fuente, i0, m);
    float* d = acc + 4 * i0;
    for (std::size_t j = 0; j < m; ++j) {
      p.dr[j] = d[4 * j], p.dg[j] = d[4 * j + 1], p.db[j] = d[4 * j + 2], p.da[j] = d[4 * j + 3];
    }
    // sa = ((alpha · op) · mask) · clip
    for (std::size_t j = 0; j < m; ++j) p.sa[j] = p.sa[j] * op;
    if (mascara)
      for (std::size_t j = 0; j < m; ++j) p.sa[j] = p.sa[j] * byte_f(mascara[i0 + j]);
    if (clip)
      for (std::size_t j = 0; j < m; ++j) p.sa[j] = p.sa[j] * clip[i0 + j];
    std::memcpy(cob + i0, p.sa, m * sizeof(float));

    // A chunk of clear source over an opaque or empty backdrop stays as it is; one whose
    // every result alpha is 1 needs no quotient.
    // The cheap count first: a chunk with any drawn pixel is blended without looking further.
    int claros = 0, unos = 0;
    for (std::size_t j = 0; j < m; ++j) claros += p.sa[j] == 0.0f;
    if (static_cast<std::size_t>(claros) == m) {
      int iguales = 0;
      for (std::size_t j = 0; j < m; ++j) iguales += queda_igual(p, j);
      if (static_cast<std::size_t>(iguales) == m) continue;
    }
    for (std::size_t j = 0; j < m; ++j) unos += (1.0f - p.sa[j]) * p.da[j] + p.sa[j] == 1.0f;
    if (static_cast<std::size_t>(unos) == m)
      mezclar_planos<Modo, false>(p, m);
    else
      mezclar_planos<Modo, true>(p, m);

    for (std::size_t j = 0; j < m; ++j) {
      d[4 * j] = p.dr[j], d[4 * j + 1] = p.dg[j], d[4 * j + 2] = p.db[j], d[4 * j + 3] = p.da[j];
    }
  }
}

// The loop as it was first written, kept as the reference the faster one is tested against:
// every lane blended and divided, bytes divided by 255.
template <M Modo, typename Fuente>
void bucle_referencia(float* acc, std::size_t n, Fuente fuente, float op, const std::uint8_t* mascara,
                      const float* clip, float* cob) {
  for (std::size_t i = 0; i < n; ++i) {
    float s[4];
    fuente(i, s);
    float sa = s[3] * op;
    if (mascara) sa = sa * kByteF[mascara[i]];
    if (clip) sa = sa * clip[i];
    cob[i] = sa;
    float* dp = acc + 4 * i;
    const float da = dp[3];
    const Rgb b = mezcla_sobre(Modo, {s[0], s[1], s[2]}, {dp[0], dp[1], dp[2]}, da);
    const float out_a = (1.0f - sa) * da + sa;
    const float r = (b[0] * sa + (dp[0] * da) * (1.0f - sa)) / out_a;
    const float g = (b[1] * sa + (dp[1] * da) * (1.0f - sa)) / out_a;
    const float bl = (b[2] * sa + (dp[2] * da) * (1.0f - sa)) / out_a;
    const bool visible = out_a > kEps;
    dp[0] = visible ? r : 0.0f;
    dp[1] = visible ? g : 0.0f;
    dp[2] = visible ? bl : 0.0f;
    dp[3] = out_a;
  }
}

// The same body compiled thrice: clang refuses target_clones on a template, so the AVX2 and
// AVX-512 copies are ordinary target instantiations and the table of loops is chosen once at
// run time.
template <M Modo, typename Fuente>
void bucle_mezcla(float* acc, std::size_t n, Fuente fuente, float op, const std::uint8_t* mascara,
                  const float* clip, float* cob) {
  cuerpo_mezcla<Modo>(acc, n, fuente, op, mascara, clip, cob);
}
template <M Modo, typename Fuente>
[[gnu::target("avx2")]] void bucle_mezcla_avx2(float* acc, std::size_t n, Fuente fuente, float op,
                                               const std::uint8_t* mascara, const float* clip,
                                               float* cob) {
  cuerpo_mezcla<Modo>(acc, n, fuente, op, mascara, clip, cob);
}
// g++ would keep to 256-bit vectors unless told; clang takes no such word in the attribute.
#if defined(__clang__)
#define MVX_AVX512 gnu::target("avx512f,avx512vl,avx512bw,avx512dq")
#else
#define MVX_AVX512 gnu::target("avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512")
#endif
template <M Modo, typename Fuente>
[[MVX_AVX512]] void bucle_mezcla_avx512(
    float* acc, std::size_t n, Fuente fuente, float op, const std::uint8_t* mascara, const float* clip, float* cob) {
  cuerpo_mezcla<Modo>(acc, n, fuente, op, mascara, clip, cob);
}

// `byte_f` eight bytes at a time.
[[gnu::target("avx2")]] inline __m256 bytes_a_f(__m256i v) {
  const __m256 x = _mm256_cvtepi32_ps(v);
  return _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(kByteAlto)), _mm256_mul_ps(x, _mm256_set1_ps(kByteBajo)));
}

[[gnu::target("avx2")]] inline __m256 acotado_v(__m256 v) {
  const __m256 no_menos_cero = _mm256_castsi256_ps(_mm256_xor_si256(
      _mm256_cmpeq_epi32(_mm256_castps_si256(v), _mm256_set1_epi32(static_cast<int>(kMenosCero))),
      _mm256_set1_epi32(-1)));
  return _mm256_and_ps(
      _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ), _mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_LE_OQ)),
      no_menos_cero);
}

// Four vectors of two RGBA pixels each into one vector a channel, lanes in the order 0 2 4 6
// 1 3 5 7, and back.
struct Planos8 {
  __m256 r, g, b, a;
};
[[gnu::target("avx2")]] inline Planos8 a_planos8(const float* p) {
  const __m256 p0 = _mm256_loadu_ps(p), p1 = _mm256_loadu_ps(p + 8), p2 = _mm256_loadu_ps(p + 16),
               p3 = _mm256_loadu_ps(p + 24);
  const __m256 t0 = _mm256_unpacklo_ps(p0, p1), t1 = _mm256_unpackhi_ps(p0, p1), t2 = _mm256_unpacklo_ps(p2, p3),
               t3 = _mm256_unpackhi_ps(p2, p3);
  return {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE), _mm256_shuffle_ps(t1, t3, 0x44),
          _mm256_shuffle_ps(t1, t3, 0xEE)};
}
[[gnu::target("avx2")]] inline void de_planos8(const Planos8& v, float* p) {
  const __m256 u0 = _mm256_unpacklo_ps(v.r, v.g), u1 = _mm256_unpackhi_ps(v.r, v.g), u2 = _mm256_unpacklo_ps(v.b, v.a),
               u3 = _mm256_unpackhi_ps(v.b, v.a);
  _mm256_storeu_ps(p, _mm256_shuffle_ps(u0, u2, 0x44));
  _mm256_storeu_ps(p + 8, _mm256_shuffle_ps(u0, u2, 0xEE));
  _mm256_storeu_ps(p + 16, _mm256_shuffle_ps(u1, u3, 0x44));
  _mm256_storeu_ps(p + 24, _mm256_shuffle_ps(u1, u3, 0xEE));
}

// The normal mode, written for AVX2: eight pixels at a time, the accumulator (and a float
// source) turned into one vector per channel in registers and back, so that each colour needs
// one quotient a lane; byte sources, mask and clip are permuted to the same lane order. Every
// lane does the reference loop's operations in its order; the tail goes to the reference loop
// itself.
// `SinFondo`: the accumulator is read as clear without being read (or cleared) at all.
template <typename Fuente, bool SinFondo = false>
[[gnu::target("avx2")]] void normal_avx2(float* acc, std::size_t n, Fuente fuente, float op,
                                         const std::uint8_t* mascara, const float* clip, float* cob) {
  constexpr bool bytes = std::is_same_v<Fuente, Bytes>;
  const __m256 opv = _mm256_set1_ps(op), uno = _mm256_set1_ps(1.0f), eps = _mm256_set1_ps(kEps),
               cero = _mm256_setzero_ps();
  const __m256i byte = _mm256_set1_epi32(0xFF);
  const __m256i a_planos = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7), de_planos = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256i px{};
    Planos8 s{};
    if constexpr (bytes) {
      px = _mm256_permutevar8x32_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(fuente.p + 4 * i)),
                                       a_planos);
      s.a = bytes_a_f(_mm256_srli_epi32(px, 24));
    } else {
      s = a_planos8(fuente.p + 4 * i);
    }
    // sa = ((alpha · op) · mask) · clip
    __m256 sa = _mm256_mul_ps(s.a, opv);
    if (mascara) {
      const __m256i m = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mascara + i)));
      sa = _mm256_mul_ps(sa, bytes_a_f(_mm256_permutevar8x32_epi32(m, a_planos)));
    }
    if (clip) sa = _mm256_mul_ps(sa, _mm256_permutevar8x32_ps(_mm256_loadu_ps(clip + i), a_planos));
    _mm256_storeu_ps(cob + i, _mm256_permutevar8x32_ps(sa, de_planos));

    float* dp = acc + 4 * i;
    Planos8 d{cero, cero, cero, cero};
    if constexpr (!SinFondo) d = a_planos8(dp);

    // A clear source over pixels that keep their bits (`queda_igual`; byte colours are always
    // in [0, 1] and not −0) leaves the eight as they are. Over no backdrop every pixel is
    // written, the clear ones with the zeros the blend gives them.
    if (!SinFondo && _mm256_movemask_ps(_mm256_cmp_ps(sa, cero, _CMP_EQ_OQ)) == 0xFF) {
      __m256 opaco = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(d.a, uno, _CMP_EQ_OQ), acotado_v(d.r)),
                                   _mm256_and_ps(acotado_v(d.g), acotado_v(d.b)));
      if constexpr (!bytes)
        opaco = _mm256_and_ps(opaco, _mm256_and_ps(acotado_v(s.r), _mm256_and_ps(acotado_v(s.g), acotado_v(s.b))));
      const __m256i ceros = _mm256_or_si256(_mm256_or_si256(_mm256_castps_si256(d.r), _mm256_castps_si256(d.g)),
                                            _mm256_castps_si256(d.b));
      const __m256 vacio = _mm256_and_ps(
          _mm256_and_ps(_mm256_cmp_ps(d.a, eps, _CMP_LE_OQ),
                        _mm256_castsi256_ps(_mm256_xor_si256(
                            _mm256_cmpeq_epi32(_mm256_castps_si256(d.a), _mm256_set1_epi32(static_cast<int>(kMenosCero))),
                            _mm256_set1_epi32(-1)))),
          _mm256_castsi256_ps(_mm256_cmpeq_epi32(ceros, _mm256_setzero_si256())));
      if (_mm256_movemask_ps(_mm256_or_ps(opaco, vacio)) == 0xFF) continue;
    }

    if constexpr (bytes) {
      s.r = bytes_a_f(_mm256_and_si256(px, byte));
      s.g = bytes_a_f(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte));
      s.b = bytes_a_f(_mm256_and_si256(_mm256_srli_epi32(px, 16), byte));
    }
    const __m256 resto = _mm256_sub_ps(uno, sa);
    const __m256 out_a = _mm256_add_ps(_mm256_mul_ps(resto, d.a), sa);
    d.r = _mm256_add_ps(_mm256_mul_ps(s.r, sa), _mm256_mul_ps(_mm256_mul_ps(d.r, d.a), resto));
    d.g = _mm256_add_ps(_mm256_mul_ps(s.g, sa), _mm256_mul_ps(_mm256_mul_ps(d.g, d.a), resto));
    d.b = _mm256_add_ps(_mm256_mul_ps(s.b, sa), _mm256_mul_ps(_mm256_mul_ps(d.b, d.a), resto));
    // x / 1 is x, and 1 is visible: where every result alpha is 1 the quotients are left out.
    if (_mm256_movemask_ps(_mm256_cmp_ps(out_a, uno, _CMP_EQ_OQ)) != 0xFF) {
      const __m256 visible = _mm256_cmp_ps(out_a, eps, _CMP_GT_OQ);
      d.r = _mm256_and_ps(_mm256_div_ps(d.r, out_a), visible);
      d.g = _mm256_and_ps(_mm256_div_ps(d.g, out_a), visible);
      d.b = _mm256_and_ps(_mm256_div_ps(d.b, out_a), visible);
    }
    d.a = out_a;
    de_planos8(d, dp);
  }
  if (i < n) {
    if constexpr (SinFondo) std::fill(acc + 4 * i, acc + 4 * n, 0.0f);
    bucle_referencia<M::Normal>(acc + 4 * i, n - i, Fuente{fuente.p + 4 * i}, op, mascara ? mascara + i : nullptr,
                                clip ? clip + i : nullptr, cob + i);
  }
}

template <typename Fuente>
void bucle_disolver(float* acc, const Ventana& v, Fuente fuente, float op,
                    const std::uint8_t* mascara, const float* clip, float* cob,
                    std::uint64_t semilla) {
  const std::size_t w = v.x1 - v.x0;
  std::size_t i = 0;
  for (std::uint64_t y = v.y0; y < v.y1; ++y) {
    const std::uint64_t fila = y * v.ancho;
    for (std::uint64_t x = v.x0; x < v.x0 + w; ++x, ++i) {
      float s[4];
      fuente(i, s);
      const float m = mascara ? kByteF[mascara[i]] : 1.0f;
      const float c = clip ? clip[i] : 1.0f;
      const float alfa = ((s[3] * op) * m) * c;
      if (alfa > umbral(semilla, fila + x)) {
        float* d = acc + 4 * i;
        d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 1.0f;
        cob[i] = 1.0f;
      } else {
        cob[i] = 0.0f;
      }
    }
  }
}

// The AVX-512 loops where the processor has the subsets they use.
bool cpu_avx512() noexcept {
  static const bool si = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
  return si;
}

template <typename Fuente>
using Bucle = void (*)(float*, std::size_t, Fuente, float, const std::uint8_t*, const float*,
                       float*);

// One instantiation per mode, so the mode's formula is folded into its loop.
template <typename Fuente, std::size_t... K>
constexpr std::array<Bucle<Fuente>, sizeof...(K)> tabla_bucles(std::index_sequence<K...>) {
  return {&bucle_mezcla<static_cast<M>(K), Fuente>...};
}
template <typename Fuente, std::size_t... K>
constexpr std::array<Bucle<Fuente>, sizeof...(K)> tabla_bucles_avx2(std::index_sequence<K...>) {
  return {&bucle_mezcla_avx2<static_cast<M>(K), Fuente>...};
}
template <typename Fuente, std::size_t... K>
constexpr std::array<Bucle<Fuente>, sizeof...(K)> tabla_bucles_avx512(std::index_sequence<K...>) {
  return {&bucle_mezcla_avx512<static_cast<M>(K), Fuente>...};
}
template <typename Fuente, std::size_t... K>
constexpr std::array<Bucle<Fuente>, sizeof...(K)> tabla_referencia(std::index_sequence<K...>) {
  return {&bucle_referencia<static_cast<M>(K), Fuente>...};
}


template <bool Referencia = false, typename Fuente>
void fundir_con(std::span<float> acc, const Ventana& v, Fuente fuente,
                const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
                float* cob, bool sin_fondo = false) {
  const std::size_t n = acc.size() / 4;
  const float op = opacidad_efectiva(capa.opacidad);
  if constexpr (!Referencia)
    if (sin_fondo && capa.modo == M::Normal && platform::numeric::cpu_avx2()) {
      normal_avx2<Fuente, true>(acc.data(), n, fuente, op, mascara, clip, cob);
      return;
    }
  if (sin_fondo) std::fill(acc.begin(), acc.end(), 0.0f);
  if (capa.modo == M::Disolver) {
    bucle_disolver(acc.data(), v, fuente, op, mascara, clip, cob, semilla_disolver(capa.id));
    return;
  }
  static constexpr auto base = tabla_bucles<Fuente>(std::make_index_sequence<26>{});
  static constexpr auto avx2 = tabla_bucles_avx2<Fuente>(std::make_index_sequence<26>{});
  static constexpr auto avx512 = tabla_bucles_avx512<Fuente>(std::make_index_sequence<26>{});
  static constexpr auto referencia = tabla_referencia<Fuente>(std::make_index_sequence<26>{});
  const auto& bucles = Referencia        ? referencia
                       : cpu_avx512()    ? avx512
                       : platform::numeric::cpu_avx2() ? avx2
                                                       : base;
  if constexpr (!Referencia)
    if (capa.modo == M::Normal && platform::numeric::cpu_avx2()) {
      normal_avx2(acc.data(), n, fuente, op, mascara, clip, cob);
      return;
    }
  const auto k = static_cast<std::size_t>(capa.modo);
  assert(k < bucles.size() && "modo de fusión fuera de la tabla");
  bucles[k](acc.data(), n, fuente, op, mascara, clip, cob);
}

std::uint64_t pixeles_de(const Ventana& v) {
  return std::uint64_t{v.x1 - v.x0} * (v.y1 - v.y0);
}

}  // namespace

namespace interno {

bool quedan_iguales(const float* acc, std::uint32_t ancho, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                    std::uint32_t y1) noexcept {
  int todos = 1;
  for (std::uint32_t y = y0; y < y1 && todos; ++y) {
    const float* p = acc + (std::size_t{y} * ancho + x0) * 4;
    for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
      const float da = p[3];
      const int opaco = (da == 1.0f) & acotado(p[0]) & acotado(p[1]) & acotado(p[2]);
      const int vacio = (da <= kEps) & (bits(da) != kMenosCero) & ((bits(p[0]) | bits(p[1]) | bits(p[2])) == 0);
      todos &= opaco | vacio;
    }
  }
  return todos != 0;
}

}  // namespace interno

float mezclar_canal(ModoFusion modo, float s, float d) noexcept { return canal(modo, s, d); }
Rgb mezclar(ModoFusion modo, const Rgb& s, const Rgb& d) noexcept { return mezcla(modo, s, d); }
float lum(const Rgb& c) noexcept { return lum_(c); }
float sat(const Rgb& c) noexcept { return sat_(c); }
Rgb clip_color(const Rgb& c) noexcept { return clip_color_(c); }
Rgb set_lum(const Rgb& c, float l) noexcept { return set_lum_(c, l); }
Rgb set_sat(const Rgb& c, float s) noexcept { return set_sat_(c, s); }

float opacidad_efectiva(float opacidad) noexcept {
  return opacidad > 0.0f ? (opacidad < 1.0f ? opacidad : 1.0f) : 0.0f;
}

std::uint64_t semilla_disolver(const morvex_core::Id& id) noexcept {
  std::uint64_t s = 0;
  for (int k = 7; k >= 0; --k) s = (s << 8) | id[static_cast<std::size_t>(k)];
  return s;
}

float umbral_dissolve(std::uint64_t semilla, std::uint64_t g) noexcept { return umbral(semilla, g); }

std::uint8_t cuantizar_valor(float v) noexcept {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  // Half away from zero: x − trunc(x) is exact below 2^23.
  const float x = v * 255.0f;
  int i = static_cast<int>(x);
  if (x - static_cast<float>(i) >= 0.5f) ++i;
  return static_cast<std::uint8_t>(i);
}

std::vector<std::uint8_t> cuantizar(std::span<const float> valores) {
  std::vector<std::uint8_t> out(valores.size());
  interno::cuantizar_en(valores, out.data());
  return out;
}

std::vector<float> fundir_buffer(std::span<float> acc, const Ventana& ventana,
                                 std::span<const float> fuente, const morvex_core::Capa& capa,
                                 std::optional<std::span<const std::uint8_t>> mascara,
                                 std::optional<std::span<const float>> clip) {
  const std::uint64_t n = pixeles_de(ventana);
  assert(acc.size() == n * 4 && fuente.size() == n * 4 && "el acumulador y la fuente cubren la ventana");
  assert((!mascara || mascara->size() == n) && (!clip || clip->size() == n) &&
         "la máscara y la base de recorte cubren la ventana");
  std::vector<float> cob(static_cast<std::size_t>(n));
  interno::fundir(acc, ventana, nullptr, fuente.data(), capa, mascara ? mascara->data() : nullptr,
                  clip ? clip->data() : nullptr, cob.data());
  return cob;
}

void aplicar_ajuste(std::span<float> acc, std::size_t pixeles, const morvex_core::OpLocal& op,
                    float opacidad, std::optional<std::span<const std::uint8_t>> mascara,
                    std::optional<std::span<const float>> clip) {
  assert(acc.size() >= pixeles * 4 && (!mascara || mascara->size() >= pixeles) &&
         (!clip || clip->size() >= pixeles) && "el ajuste cubre sus píxeles");
  std::vector<std::uint8_t> q;
  interno::ajustar(acc, pixeles, op, opacidad, mascara ? mascara->data() : nullptr,
                   clip ? clip->data() : nullptr, q);
}

std::vector<std::uint8_t> buffer_solido(std::uint32_t ancho, std::uint32_t alto,
                                        const morvex_core::Color& color) {
  const std::size_t n = static_cast<std::size_t>(std::uint64_t{ancho} * alto);
  // Two u32 sides can exceed what four bytes a pixel can count; refuse rather than wrap.
  if (n > std::vector<std::uint8_t>().max_size() / 4) throw std::length_error("buffer_solido");
  std::vector<std::uint8_t> b(n * 4);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&b[4 * i], color.data(), 4);
  return b;
}

std::vector<std::uint8_t> buffer_mascara(std::uint32_t ancho, std::uint32_t alto,
                                         std::uint8_t valor) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(std::uint64_t{ancho} * alto), valor);
}

namespace interno {

std::atomic<bool> solo_referencia{false};

void fundir(std::span<float> acc, const Ventana& v, const std::uint8_t* rgba8, const float* rgbaf,
            const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
            float* cobertura, bool sin_fondo) {
  if (solo_referencia.load(std::memory_order_relaxed)) {
    if (sin_fondo) std::fill(acc.begin(), acc.end(), 0.0f);
    fundir_referencia(acc, v, rgba8, rgbaf, capa, mascara, clip, cobertura);
    return;
  }
  if (rgba8)
    fundir_con(acc, v, Bytes{rgba8}, capa, mascara, clip, cobertura, sin_fondo);
  else
    fundir_con(acc, v, Floats{rgbaf}, capa, mascara, clip, cobertura, sin_fondo);
}

void fundir_referencia(std::span<float> acc, const Ventana& v, const std::uint8_t* rgba8, const float* rgbaf,
                       const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
                       float* cobertura) {
  if (rgba8)
    fundir_con<true>(acc, v, Bytes{rgba8}, capa, mascara, clip, cobertura);
  else
    fundir_con<true>(acc, v, Floats{rgbaf}, capa, mascara, clip, cobertura);
}

void ajustar(std::span<float> acc, std::size_t pixeles, const morvex_core::OpLocal& op,
             float opacidad, const std::uint8_t* mascara, const float* clip,
             std::vector<std::uint8_t>& q) {
  // The kernel's answer on no pixels says whether it is a colour operation at all; asking
  // first spares quantising a copy for blur, opacity and the mirrors.
  if (pixeles == 0 || !morvex_core::pixel::ajustar_rgb_inplace(op, {})) return;
  const float f = opacidad_efectiva(opacidad);
  if (!mascara && !clip && f <= 0.0f) return;
  q.resize(pixeles * 4);
  cuantizar_en(acc.first(pixeles * 4), q.data());
  morvex_core::pixel::ajustar_rgb_inplace(op, q);
  for (std::size_t i = 0; i < pixeles; ++i) {
    const float m = mascara ? kByteF[mascara[i]] : 1.0f;
    const float c = clip ? clip[i] : 1.0f;
    const float h = (m * f) * c;
    if (!(h > 0.0f)) continue;
    float* a = &acc[4 * i];
    for (int k = 0; k < 3; ++k) a[k] = clamp01(kByteF[q[4 * i + k]] * h + a[k] * (1.0f - h));
  }
}

namespace {

// `cuantizar_valor` eight values at a time: the same product, truncation, comparisons and
// clamps, each IEEE-exact, so the bytes are the scalar ones.
[[gnu::target("avx2")]] void cuantizar_avx2(const float* v, std::size_t n, std::uint8_t* out) noexcept {
  const __m256 cero = _mm256_setzero_ps(), uno = _mm256_set1_ps(1.0f), k255 = _mm256_set1_ps(255.0f),
               medio = _mm256_set1_ps(0.5f);
  const __m256i i255 = _mm256_set1_epi32(255);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 a = _mm256_loadu_ps(v + i);
    const __m256 x = _mm256_mul_ps(a, k255);
    __m256i q = _mm256_cvttps_epi32(x);
    // Half away from zero: one more where x − trunc(x) ≥ 0.5 (the mask is −1 there).
    const __m256 resto = _mm256_sub_ps(x, _mm256_cvtepi32_ps(q));
    q = _mm256_sub_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(resto, medio, _CMP_GE_OQ)));
    // Zero where not above zero (NaN too), 255 from one up.
    q = _mm256_and_si256(q, _mm256_castps_si256(_mm256_cmp_ps(a, cero, _CMP_GT_OQ)));
    q = _mm256_blendv_epi8(q, i255, _mm256_castps_si256(_mm256_cmp_ps(a, uno, _CMP_GE_OQ)));
    const __m128i w16 = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(w16, w16));
  }
  for (; i < n; ++i) out[i] = cuantizar_valor(v[i]);
}

}  // namespace

void cuantizar_en(std::span<const float> valores, std::uint8_t* out) noexcept {
  if (platform::numeric::cpu_avx2()) {
    cuantizar_avx2(valores.data(), valores.size(), out);
    return;
  }
  for (std::size_t i = 0; i < valores.size(); ++i) out[i] = cuantizar_valor(valores[i]);
}

}  // namespace interno

}  // namespace morvex_render
