#pragma once
// The blend formulas and what every copy of the blend loop shares: the per-channel and colour
// modes, dissolve's threshold and the two kinds of source. Every expression keeps the
// evaluation order the GPU shaders use: f32, no contraction.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "morvex_render/fusion.hpp"

namespace morvex_render::interno {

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

[[gnu::always_inline]] inline float canal(ModoFusion modo, float s, float d) {
  switch (modo) {
    case ModoFusion::Normal: return s;
    case ModoFusion::Multiplicar: return s * d;
    case ModoFusion::Pantalla: return 1.0f - (1.0f - s) * (1.0f - d);
    case ModoFusion::Superponer:
      return d < 0.5f ? 2.0f * s * d : 1.0f - 2.0f * (1.0f - s) * (1.0f - d);
    case ModoFusion::Aclarar: return std::max(s, d);
    case ModoFusion::Oscurecer: return std::min(s, d);
    case ModoFusion::Diferencia: return std::fabs(s - d);
    case ModoFusion::Aditivo: return clamp01(s + d);
    case ModoFusion::SubExpQuemado: return quemar(s, d);
    case ModoFusion::SubLinealQuemado: return clamp01(s + d - 1.0f);
    case ModoFusion::SobreExpAclarado: return sobreexponer(s, d);
    case ModoFusion::LuzFuerte:
      return s < 0.5f ? 2.0f * s * d : 1.0f - 2.0f * (1.0f - s) * (1.0f - d);
    case ModoFusion::LuzSuave: {
      const float g = d <= 0.25f ? ((16.0f * d - 12.0f) * d + 4.0f) * d : std::sqrt(d);
      return s <= 0.5f ? clamp01(d - (1.0f - 2.0f * s) * d * (1.0f - d))
                       : clamp01(d + (2.0f * s - 1.0f) * (g - d));
    }
    case ModoFusion::LuzViva:
      // The top colour's edge first, unlike burn and dodge: a black or white top always
      // gives black or white, whatever the backdrop.
      if (s < 0.5f) {
        const float t = 2.0f * s;
        return t <= kEps ? 0.0f : clamp01(1.0f - (1.0f - d) / t);
      } else {
        const float t = 2.0f * s - 1.0f;
        return t >= 1.0f - kEps ? 1.0f : clamp01(d / (1.0f - t));
      }
    case ModoFusion::LuzLineal: return clamp01(d + 2.0f * s - 1.0f);
    case ModoFusion::LuzPunto: return s < 0.5f ? std::min(d, 2.0f * s) : std::max(d, 2.0f * s - 1.0f);
    case ModoFusion::MezclaDura: return s + d >= 1.0f ? 1.0f : 0.0f;
    case ModoFusion::Exclusion: return clamp01(s + d - 2.0f * s * d);
    case ModoFusion::Resta: return clamp01(d - s);
    case ModoFusion::Division: return d <= 0.0f ? 0.0f : (s <= 0.0f ? 1.0f : clamp01(d / s));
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

[[gnu::always_inline]] inline Rgb mezcla(ModoFusion modo, const Rgb& s, const Rgb& d) {
  switch (modo) {
    case ModoFusion::HslTono: return set_lum_(set_sat_(s, sat_(d)), lum_(d));
    case ModoFusion::HslSaturacion: return set_lum_(set_sat_(d, sat_(s)), lum_(d));
    case ModoFusion::HslColor: return set_lum_(s, lum_(d));
    case ModoFusion::HslLuminosidad: return set_lum_(d, lum_(s));
    case ModoFusion::ColorMasOscuro: return lum_(s) < lum_(d) ? s : d;
    case ModoFusion::ColorMasClaro: return lum_(s) > lum_(d) ? s : d;
    case ModoFusion::Disolver: return s;
    default: return {canal(modo, s[0], d[0]), canal(modo, s[1], d[1]), canal(modo, s[2], d[2])};
  }
}

// W3C: over an empty backdrop a layer shows its own colour; Normal needs no mix (B is s).
[[gnu::always_inline]] inline Rgb mezcla_sobre(ModoFusion modo, const Rgb& s, const Rgb& d, float da) {
  if (modo == ModoFusion::Normal) return s;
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

inline std::uint32_t bits(float v) { return std::bit_cast<std::uint32_t>(v); }
constexpr std::uint32_t kMenosCero = 0x80000000u;
// A colour value in [0, 1] and not −0: there every mode's guarded quotients and roots give a
// finite blend. Outside it some do not (the colour modes' clip divides by zero for a negative
// grey), so such lanes are blended as usual.
inline int acotado(float v) { return (v >= 0.0f) & (v <= 1.0f) & (bits(v) != kMenosCero); }

// g++ would keep to 256-bit vectors unless told; clang takes no such word in the attribute.
#if defined(__clang__)
#define MVX_AVX512 gnu::target("avx512f,avx512vl,avx512bw,avx512dq")
#else
#define MVX_AVX512 gnu::target("avx512f,avx512vl,avx512bw,avx512dq,prefer-vector-width=512")
#endif

template <typename Fuente>
using Bucle = void (*)(float* acc, std::size_t n, Fuente fuente, float op, const std::uint8_t* mascara,
                       const float* clip, float* cob);

// One mode's blend loop over one kind of source: the same body compiled thrice (clang refuses
// target_clones on a template, so the AVX2 and AVX-512 copies are ordinary target functions and
// the table of loops is chosen once at run time), and the loop as first written, kept as the
// reference the faster ones are tested against. Each family of modes has a unit of its own
// (fusion_<familia>.cpp) that instantiates its modes' loops, so that no unit compiles them all.
template <ModoFusion Modo, typename Fuente>
struct Bucles {
  static void base(float* acc, std::size_t n, Fuente fuente, float op, const std::uint8_t* mascara,
                   const float* clip, float* cob);
  [[gnu::target("avx2")]] static void avx2(float* acc, std::size_t n, Fuente fuente, float op,
                                           const std::uint8_t* mascara, const float* clip, float* cob);
  [[MVX_AVX512]] static void avx512(float* acc, std::size_t n, Fuente fuente, float op,
                                   const std::uint8_t* mascara, const float* clip, float* cob);
  static void referencia(float* acc, std::size_t n, Fuente fuente, float op, const std::uint8_t* mascara,
                         const float* clip, float* cob);
};

// The normal mode for AVX2, eight pixels at a time (fusion_normal.cpp). `SinFondo`: the
// accumulator is read as clear without being read (or cleared) at all.
template <typename Fuente, bool SinFondo>
[[gnu::target("avx2")]] void normal_avx2(float* acc, std::size_t n, Fuente fuente, float op,
                                         const std::uint8_t* mascara, const float* clip, float* cob);

template <typename Fuente>
void bucle_disolver(float* acc, const Ventana& v, Fuente fuente, float op, const std::uint8_t* mascara,
                    const float* clip, float* cob, std::uint64_t semilla);

}  // namespace morvex_render::interno
