#pragma once
// The blend loop's body, for the units that instantiate each family of modes' loops.
#include <algorithm>
#include <cstring>

#include "fusion_formulas.hpp"

namespace morvex_render::interno {

// The blend loop works on chunks of pixels spread into one plane per channel, so that its
// arithmetic runs on whole vectors: loading (bytes to floats, mask, clip), blending, and
// storing are separate passes. Each plane value goes through the very operations the scalar
// formulas apply, in their order; x · 1 is x, so an absent mask or clip is skipped.
// Each loop has an AVX2 clone beside the baseline one: without contraction both compute the
// same IEEE operations, only more lanes at a time.
constexpr std::size_t kTrozo = 256;

struct Planos {
  alignas(64) float sr[kTrozo], sg[kTrozo], sb[kTrozo], sa[kTrozo];
  alignas(64) float dr[kTrozo], dg[kTrozo], db[kTrozo], da[kTrozo];
};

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
template <ModoFusion Modo, bool Dividir>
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

template <ModoFusion Modo, typename Fuente>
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
template <ModoFusion Modo, typename Fuente>
void Bucles<Modo, Fuente>::referencia(float* acc, std::size_t n, Fuente fuente, float op,
                                       const std::uint8_t* mascara, const float* clip, float* cob) {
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

template <ModoFusion Modo, typename Fuente>
void Bucles<Modo, Fuente>::base(float* acc, std::size_t n, Fuente fuente, float op, const std::uint8_t* mascara,
                                const float* clip, float* cob) {
  cuerpo_mezcla<Modo>(acc, n, fuente, op, mascara, clip, cob);
}
template <ModoFusion Modo, typename Fuente>
[[gnu::target("avx2")]] void Bucles<Modo, Fuente>::avx2(float* acc, std::size_t n, Fuente fuente, float op,
                                                        const std::uint8_t* mascara, const float* clip,
                                                        float* cob) {
  cuerpo_mezcla<Modo>(acc, n, fuente, op, mascara, clip, cob);
}
template <ModoFusion Modo, typename Fuente>
[[MVX_AVX512]] void Bucles<Modo, Fuente>::avx512(float* acc, std::size_t n, Fuente fuente, float op,
                                                const std::uint8_t* mascara, const float* clip, float* cob) {
  cuerpo_mezcla<Modo>(acc, n, fuente, op, mascara, clip, cob);
}

}  // namespace morvex_render::interno
