// The normal mode and dissolve: the four copies of the normal loop, the normal mode written
// for AVX2 and the dissolve loop.
#include <immintrin.h>

#include <type_traits>

#include "fusion_bucles.hpp"

namespace morvex_render::interno {

using M = ModoFusion;

namespace {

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

}  // namespace

// The normal mode, written for AVX2: eight pixels at a time, the accumulator (and a float
// source) turned into one vector per channel in registers and back, so that each colour needs
// one quotient a lane; byte sources, mask and clip are permuted to the same lane order. Every
// lane does the reference loop's operations in its order; the tail goes to the reference loop
// itself.
// `SinFondo`: the accumulator is read as clear without being read (or cleared) at all.
template <typename Fuente, bool SinFondo>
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
    Bucles<M::Normal, Fuente>::referencia(acc + 4 * i, n - i, Fuente{fuente.p + 4 * i}, op, mascara ? mascara + i : nullptr,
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

template struct Bucles<M::Normal, Bytes>;
template struct Bucles<M::Normal, Floats>;
template void normal_avx2<Bytes, false>(float*, std::size_t, Bytes, float, const std::uint8_t*, const float*, float*);
template void normal_avx2<Bytes, true>(float*, std::size_t, Bytes, float, const std::uint8_t*, const float*, float*);
template void normal_avx2<Floats, false>(float*, std::size_t, Floats, float, const std::uint8_t*, const float*, float*);
template void normal_avx2<Floats, true>(float*, std::size_t, Floats, float, const std::uint8_t*, const float*, float*);
template void bucle_disolver<Bytes>(float*, const Ventana&, Bytes, float, const std::uint8_t*, const float*, float*,
                                    std::uint64_t);
template void bucle_disolver<Floats>(float*, const Ventana&, Floats, float, const std::uint8_t*, const float*, float*,
                                     std::uint64_t);

}  // namespace morvex_render::interno
