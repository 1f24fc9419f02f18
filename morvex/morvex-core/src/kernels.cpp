/*
 * Adjusts the colour of RGBA pixels in place and leaves alpha as it is. Operations whose result
 * depends on one channel byte become a 256-entry table and then plain lookups; saturation and hue
 * need all three channels and go through HSL and back. ajustar_rgb_inplace tries the table first
 * and falls through to those two. Saturation exists as a scalar loop and as an AVX2 loop that must
 * give the same bytes, so a change to the arithmetic of one, even to the order of its operations,
 * has to be made in the other.
 */
#include <cmath>
#include <algorithm>
#include <immintrin.h>
#include <vector>

#include "morvex_core/pixel.hpp"

namespace morvex_core::pixel {

namespace {

constexpr float kEps = 1.1920929e-7f;
constexpr float k1_3 = 0.33333334f;
constexpr float k1_6 = 0.16666667f;
constexpr float k2_3 = 0.6666667f;

// Like Rust's clamp: a NaN stays NaN (and becomes byte 0 below).
inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Clamp, scale, round half away from zero; a NaN becomes 0. Written out instead of calling
// roundf because this runs once per channel of every pixel; x − trunc(x) is exact below 2^23.
inline std::uint8_t a_byte(float v) {
  // Clamping comes first so that x stays within 0 to 255 and the cast below cannot overflow. For v
  // = 0.5, x is 127.5, which truncates to 127 and leaves 0.5, so the byte is 128.
  float x = clamp01(v) * 255.0f;
  // This has to come before the cast, because converting a NaN to int is undefined.
  if (!(x == x)) return 0;
  int i = static_cast<int>(x);
  if (x - static_cast<float>(i) >= 0.5f) ++i;
  return static_cast<std::uint8_t>(i);
}

// fmaxf/fminf semantics (a NaN operand is skipped), inlined.
inline float max_f(float a, float b) { return a > b ? a : (b == b ? b : a); }
inline float min_f(float a, float b) { return a < b ? a : (b == b ? b : a); }

// One channel of HSL to RGB: p is the low level, q the high one and t the hue position in turns.
// The wrap is done once, so t must lie between -1 and 2, which holds for a hue within one turn
// shifted by a third. With p = 0, q = 1 and t = 1/12 the result is 0.5.
inline float ramp(float p, float q, float t) {
  if (t < 0.0f) t += 1.0f;
  else if (t > 1.0f) t -= 1.0f;
  if (t < k1_6) return p + (q - p) * 6.0f * t;
  if (t < 0.5f) return q;
  if (t < k2_3) return p + (q - p) * (k2_3 - t) * 6.0f;
  return p;
}

// Hue is in turns, from 0 to 1, not in degrees.
struct Hsl {
  float h, s, l;
};

// Pure blue (0, 0, 255) has mx = 1, mn = 0 and d = 1, so the hue is 4 / 6, the saturation 1 and
// the lightness 0.5.
inline Hsl rgb_a_hsl(const std::uint8_t* px) {
  float r = px[0] / 255.0f, g = px[1] / 255.0f, b = px[2] / 255.0f;
  float mx = max_f(max_f(r, g), b);
  float mn = min_f(min_f(r, g), b);
  float d = mx - mn;
  float l = (mx + mn) * 0.5f;
  // A grey pixel has d = 0, which would be a divisor for both hue and saturation below.
  if (std::fabs(d) < 0.000001f) return {0.0f, 0.0f, l};
  float h;
  // Red is tested first, so it wins a tie. Magenta (255, 0, 255) takes this arm: (0 - 1) / 1 = -1,
  // and adding 6 gives 5, a hue of 5/6 instead of a negative one.
  if (std::fabs(mx - r) < 0.000001f) {
    h = (g - b) / d;
    if (g < b) h += 6.0f;
  } else if (std::fabs(mx - g) < 0.000001f) {
    h = (b - r) / d + 2.0f;
  } else {
    h = (r - g) / d + 4.0f;
  }
  h = h / 6.0f;
  // Neither divisor can be zero here: with d above zero, mx is above 0 and mn is below 1.
  float s = l < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
  return {h, s, l};
}

// Takes red from the low byte, as hsl_a_rgb packs it, and does not touch px[3].
inline void escribir(std::uint8_t* px, std::uint32_t rgb) {
  px[0] = static_cast<std::uint8_t>(rgb);
  px[1] = static_cast<std::uint8_t>(rgb >> 8);
  px[2] = static_cast<std::uint8_t>(rgb >> 16);
}

template <typename F>
void por_pixel(std::span<std::uint8_t> rgba, F f) {
  // The division rounds down, so trailing bytes that do not fill a pixel are left alone.
  const std::size_t n = rgba.size() / 4;
  std::uint8_t* p = rgba.data();
  for (std::size_t i = 0; i < n; ++i, p += 4) f(p);
}

void aplicar_tabla(const std::array<std::uint8_t, 256>& t, std::span<std::uint8_t> rgba) {
  por_pixel(rgba, [&](std::uint8_t* p) {
    p[0] = t[p[0]];
    p[1] = t[p[1]];
    p[2] = t[p[2]];
  });
}

// The counter is an int because a byte counter would wrap at 255 and the loop would not end.
template <typename F>
std::array<std::uint8_t, 256> tabla_de(F f) {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[static_cast<std::size_t>(i)] = f(static_cast<std::uint8_t>(i));
  return t;
}

// The saturation of one pixel, as the scalar loop makes it.
inline void saturar_pixel(std::uint8_t* p, float f);

// Each of the scalar path's operations eight lanes at a time, in its order and without
// contraction; a branch becomes both arms computed and one chosen, and the selects keep NaN where
// the scalar comparisons do, so every byte is the scalar loop's.
[[gnu::target("avx2")]] inline __m256 clamp01_v(__m256 v) {
  const __m256 t = _mm256_blendv_ps(v, _mm256_set1_ps(1.0f), _mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_GT_OQ));
  return _mm256_blendv_ps(t, _mm256_setzero_ps(), _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ));
}
[[gnu::target("avx2")]] inline __m256i a_byte_v(__m256 v) {
  const __m256 x = _mm256_mul_ps(clamp01_v(v), _mm256_set1_ps(255.0f));
  __m256i i = _mm256_cvttps_epi32(x);
  const __m256 resto = _mm256_sub_ps(x, _mm256_cvtepi32_ps(i));
  // A true comparison is all ones, which is -1 as an integer, so subtracting the mask adds one
  // exactly where the remainder calls for rounding up.
  i = _mm256_sub_epi32(i, _mm256_castps_si256(_mm256_cmp_ps(resto, _mm256_set1_ps(0.5f), _CMP_GE_OQ)));
  // The conversion of a NaN lane yields a meaningless integer; clearing it here matches the early
  // return of 0 in a_byte.
  return _mm256_andnot_si256(_mm256_castps_si256(_mm256_cmp_ps(x, x, _CMP_UNORD_Q)), i);
}
// |v| < 0.000001, as the scalar code tests for nil.
[[gnu::target("avx2")]] inline __m256 casi_cero(__m256 v) {
  const __m256 sin_signo = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  return _mm256_cmp_ps(_mm256_and_ps(v, sin_signo), _mm256_set1_ps(0.000001f), _CMP_LT_OQ);
}
[[gnu::target("avx2")]] inline __m256 ramp_v(__m256 p, __m256 q, __m256 t) {
  const __m256 uno = _mm256_set1_ps(1.0f);
  // Both masks are taken from the incoming t before it changes, so a lane is shifted at most once,
  // as with the scalar if / else if.
  const __m256 sube = _mm256_cmp_ps(t, _mm256_setzero_ps(), _CMP_LT_OQ);
  const __m256 baja = _mm256_andnot_ps(sube, _mm256_cmp_ps(t, uno, _CMP_GT_OQ));
  t = _mm256_blendv_ps(t, _mm256_add_ps(t, uno), sube);
  t = _mm256_blendv_ps(t, _mm256_sub_ps(t, uno), baja);
  const __m256 qp = _mm256_sub_ps(q, p), seis = _mm256_set1_ps(6.0f);
  // The products are grouped as in ramp: times 6 and then t here, times the difference and then 6
  // below. Regrouping them could change the rounding.
  const __m256 sube_ = _mm256_add_ps(p, _mm256_mul_ps(_mm256_mul_ps(qp, seis), t));
  const __m256 baja_ = _mm256_add_ps(p, _mm256_mul_ps(_mm256_mul_ps(qp, _mm256_sub_ps(_mm256_set1_ps(k2_3), t)), seis));
  __m256 r = p;
  // The selects run in the reverse order of the scalar tests because the last one to match wins. A
  // lane with t = 0.1 passes all three comparisons and ends with sube_.
  r = _mm256_blendv_ps(r, baja_, _mm256_cmp_ps(t, _mm256_set1_ps(k2_3), _CMP_LT_OQ));
  r = _mm256_blendv_ps(r, q, _mm256_cmp_ps(t, _mm256_set1_ps(0.5f), _CMP_LT_OQ));
  return _mm256_blendv_ps(r, sube_, _mm256_cmp_ps(t, _mm256_set1_ps(k1_6), _CMP_LT_OQ));
}

// Here n counts pixels, not bytes. The CPU must support AVX2, which the caller checks before the
// call.
[[gnu::target("avx2")]] void saturar_avx2(std::uint8_t* p, std::size_t n, float f) {
  const __m256 k255 = _mm256_set1_ps(255.0f), cero = _mm256_setzero_ps(), uno = _mm256_set1_ps(1.0f),
               medio = _mm256_set1_ps(0.5f), dos = _mm256_set1_ps(2.0f),
               fv = _mm256_set1_ps(f);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  std::size_t i = 0;
  // With n = 19, two passes cover 16 pixels and the scalar loop at the end does the other three.
  for (; i + 8 <= n; i += 8) {
    std::uint8_t* q8 = p + 4 * i;
    // Each 32-bit lane holds one pixel with red in its low byte and alpha in its high byte. The
    // load is unaligned, so p needs no particular alignment.
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(q8));
    // rgb → hsl
    const __m256 r = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(px, byte)), k255);
    const __m256 g = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 8), byte)), k255);
    const __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(px, 16), byte)), k255);
    const __m256 mx = _mm256_max_ps(_mm256_max_ps(r, g), b), mn = _mm256_min_ps(_mm256_min_ps(r, g), b);
    const __m256 d = _mm256_sub_ps(mx, mn);
    const __m256 l = _mm256_mul_ps(_mm256_add_ps(mx, mn), medio);
    // Every lane computes all the arms, so a grey pixel divides zero by zero here. The resulting
    // NaN is harmless because the gris selects below replace both hue and saturation.
    __m256 h1 = _mm256_div_ps(_mm256_sub_ps(g, b), d);
    h1 = _mm256_blendv_ps(h1, _mm256_add_ps(h1, _mm256_set1_ps(6.0f)), _mm256_cmp_ps(g, b, _CMP_LT_OQ));
    const __m256 h2 = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(b, r), d), dos);
    const __m256 h3 = _mm256_add_ps(_mm256_div_ps(_mm256_sub_ps(r, g), d), _mm256_set1_ps(4.0f));
    // The red select is outermost, so red wins a tie over green and green over blue, as in
    // rgb_a_hsl.
    __m256 h = _mm256_blendv_ps(_mm256_blendv_ps(h3, h2, casi_cero(_mm256_sub_ps(mx, g))), h1,
                                casi_cero(_mm256_sub_ps(mx, r)));
    h = _mm256_div_ps(h, _mm256_set1_ps(6.0f));
    __m256 s = _mm256_blendv_ps(_mm256_div_ps(d, _mm256_sub_ps(_mm256_sub_ps(dos, mx), mn)),
                                _mm256_div_ps(d, _mm256_add_ps(mx, mn)), _mm256_cmp_ps(l, medio, _CMP_LT_OQ));
    const __m256 gris = casi_cero(d);
    h = _mm256_blendv_ps(h, cero, gris);
    s = _mm256_blendv_ps(s, cero, gris);
    // the saturation scaled, then hsl → rgb
    s = clamp01_v(_mm256_mul_ps(clamp01_v(s), fv));
    const __m256 ll = _mm256_min_ps(l, uno);
    const __m256 q = _mm256_blendv_ps(_mm256_sub_ps(_mm256_add_ps(ll, s), _mm256_mul_ps(ll, s)),
                                      _mm256_mul_ps(ll, _mm256_add_ps(uno, s)), _mm256_cmp_ps(ll, medio, _CMP_LT_OQ));
    const __m256 pp = _mm256_sub_ps(_mm256_mul_ps(dos, ll), q);
    const __m256 tercio = _mm256_set1_ps(k1_3);
    __m256i R = a_byte_v(ramp_v(pp, q, _mm256_add_ps(h, tercio)));
    __m256i G = a_byte_v(ramp_v(pp, q, h));
    __m256i B = a_byte_v(ramp_v(pp, q, _mm256_sub_ps(h, tercio)));
    // Tested after scaling, so a pixel that a factor of 0 has just turned grey also takes its
    // lightness in all three channels, like the first branch of hsl_a_rgb.
    const __m256i gris2 = _mm256_castps_si256(casi_cero(s));
    const __m256i v = a_byte_v(ll);
    R = _mm256_blendv_epi8(R, v, gris2), G = _mm256_blendv_epi8(G, v, gris2), B = _mm256_blendv_epi8(B, v, gris2);
    // Keeps just the top byte of each pixel, which carries the original alpha into the output.
    const __m256i alfa = _mm256_andnot_si256(_mm256_set1_epi32(0x00FFFFFF), px);
    const __m256i out = _mm256_or_si256(_mm256_or_si256(R, _mm256_slli_epi32(G, 8)),
                                        _mm256_or_si256(_mm256_slli_epi32(B, 16), alfa));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q8), out);
  }
  for (; i < n; ++i) saturar_pixel(p + 4 * i, f);
}

}  // namespace

// Returns red in the low byte, then green, then blue, with the top byte zero. For h = 0, s = 1, l
// = 0.5, q is 1 and p is 0, so red reaches 255 and the others 0. The hue must already be within
// one turn, because ramp wraps just once.
std::uint32_t hsl_a_rgb(float h, float s, float l) {
  if (std::fabs(s) < 0.000001f) {
    std::uint32_t v = a_byte(l);
    return v | (v << 8) | (v << 16);
  }
  float q = l < 0.5f ? l * (1.0f + s) : l + s - l * s;
  float p = 2.0f * l - q;
  std::uint32_t r = a_byte(ramp(p, q, h + k1_3));
  std::uint32_t g = a_byte(ramp(p, q, h));
  std::uint32_t b = a_byte(ramp(p, q, h - k1_3));
  return r | (g << 8) | (b << 16);
}

namespace {

inline void saturar_pixel(std::uint8_t* p, float f) {
  Hsl c = rgb_a_hsl(p);
  // The second clamp bounds the scaled value: a saturation of 0.5 with factor 3 stops at 1, and a
  // negative factor stops at 0, which is grey.
  float s = clamp01(clamp01(c.s) * f);
  escribir(p, hsl_a_rgb(c.h, s, min_f(c.l, 1.0f)));
}

}  // namespace

void saturacion_escalar(std::span<std::uint8_t> rgba, float factor) {
  por_pixel(rgba, [factor](std::uint8_t* p) { saturar_pixel(p, factor); });
}

// Builds a smooth curve through the points with cubic Hermite segments and samples it at the 256
// byte values. Points may come in any order and are clamped to 0..1. Fewer than two points with
// distinct x give the identity table.
std::array<std::uint8_t, 256> lut_curva(std::span<const PuntoCurva> entrada) {
  std::array<std::uint8_t, 256> identidad{};
  for (int i = 0; i < 256; ++i) identidad[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);

  // A NaN coordinate counts as 0: it would otherwise break the ordering the sort needs.
  auto limpio = [](float v) { return std::isnan(v) ? 0.0f : clamp01(v); };
  std::vector<PuntoCurva> pts;
  pts.reserve(entrada.size());
  for (const auto& p : entrada) pts.push_back({limpio(p.x), limpio(p.y)});
  if (pts.size() < 2) return identidad;
  // The sort is stable, so among points with the same x the first one given stays first, and the
  // merge below keeps that one.
  std::stable_sort(pts.begin(), pts.end(), [](const PuntoCurva& a, const PuntoCurva& b) { return a.x < b.x; });
  std::vector<PuntoCurva> k;
  k.reserve(pts.size());
  for (const auto& p : pts)
    if (k.empty() || !(std::fabs(p.x - k.back().x) < 0.000001f)) k.push_back(p);
  const std::size_t n = k.size();
  if (n < 2) return identidad;

  // d holds the slope of each segment and m the tangent at each point: the mean of the two
  // neighbouring slopes, or the single one at either end.
  std::vector<float> d(n - 1), m(n);
  for (std::size_t i = 0; i + 1 < n; ++i)
    d[i] = (k[i + 1].y - k[i].y) / std::fmax(k[i + 1].x - k[i].x, 0.000001f);
  m[0] = d[0];
  m[n - 1] = d[n - 2];
  for (std::size_t i = 1; i + 1 < n; ++i) m[i] = (d[i - 1] + d[i]) * 0.5f;
  // Limits tangents that are too steep for their segment. A flat segment gets zero tangents at
  // both ends so that it stays flat. Otherwise, with a = b = 4, s2 is 32 and tau about 0.53, which
  // brings both ratios down to about 2.12. Segments go left to right, so a tangent reduced here is
  // the one the next segment starts from.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (std::fabs(d[i]) < 1e-12f) {
      m[i] = 0.0f;
      m[i + 1] = 0.0f;
      continue;
    }
    float a = m[i] / d[i], b = m[i + 1] / d[i];
    float s2 = a * a + b * b;
    if (s2 > 9.0f) {
      float tau = 3.0f / std::sqrt(s2);
      m[i] = tau * a * d[i];
      m[i + 1] = tau * b * d[i];
    }
  }

  std::array<std::uint8_t, 256> out{};
  for (int i = 0; i < 256; ++i) {
    float t = static_cast<float>(i) / 255.0f;
    float v;
    // Outside the range of the points the curve is held at the nearest end's y.
    if (t <= k[0].x) {
      v = k[0].y;
    } else if (t >= k[n - 1].x) {
      v = k[n - 1].y;
    } else {
      // Finds the first segment whose right end reaches t. With points at 0, 0.5 and 1 and t =
      // 0.75, s stops at 1, the last segment, so k[s + 1] stays in range.
      std::size_t s = 0;
      while (s + 2 < n && !(t <= k[s + 1].x)) ++s;
      float w = std::fmax(k[s + 1].x - k[s].x, 0.000001f);
      float u = clamp01((t - k[s].x) / w);
      float u2 = u * u, u3 = u2 * u;
      // At u = 0 just h00 is 1 and at u = 1 just h01 is, so the curve passes through the points.
      // The tangents are multiplied by w because u runs over a unit interval.
      float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
      float h10 = u3 - 2.0f * u2 + u;
      float h01 = -2.0f * u3 + 3.0f * u2;
      float h11 = u3 - u2;
      v = h00 * k[s].y + h10 * w * m[s] + h01 * k[s + 1].y + h11 * w * m[s + 1];
    }
    out[static_cast<std::size_t>(i)] = a_byte(v);
  }
  return out;
}

// Returns false and leaves tabla unwritten when the operation does not work on each channel alone.
bool tabla_por_canal(const OpLocal& op, std::array<std::uint8_t, 256>& tabla) {
  using O = OpLocal;
  if (std::holds_alternative<O::Invertir>(op)) {
    tabla = tabla_de([](std::uint8_t b) { return static_cast<std::uint8_t>(255 - b); });
  } else if (auto* br = std::get_if<O::Brillo>(&op)) {
    const float v = br->valor;
    tabla = tabla_de([v](std::uint8_t b) { return a_byte(b / 255.0f + v); });
  } else if (auto* co = std::get_if<O::Contraste>(&op)) {
    // Scales around the middle level: a k of 0 sends every byte to 0.5, which rounds to 128.
    const float k = co->valor;
    tabla = tabla_de([k](std::uint8_t b) { return a_byte((b / 255.0f - 0.5f) * k + 0.5f); });
  } else if (auto* ni = std::get_if<O::Niveles>(&op)) {
    const float mn = ni->min;
    // The floor keeps the divisor positive when max is not above min; the levels then act as a
    // step at min.
    const float rango = std::fmax(ni->max - ni->min, 0.000001f);
    // The exponent is the reciprocal, so a gamma of 2 lifts 0.25 to 0.5. A gamma of zero, below
    // zero or NaN falls back to 1.
    const float e = ni->gamma > kEps ? 1.0f / ni->gamma : 1.0f;
    tabla = tabla_de([=](std::uint8_t b) {
      float x = (b / 255.0f - mn) / rango;
      // Clamped before pow, since a negative base with a fractional exponent gives NaN.
      x = x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x);
      return a_byte(std::pow(x, e));
    });
  } else if (auto* cu = std::get_if<O::Curvas>(&op)) {
    tabla = lut_curva(cu->puntos);
  } else {
    return false;
  }
  return true;
}

// Returns false, with the pixels unchanged, for an operation that none of these kernels handles.
bool ajustar_rgb_inplace(const OpLocal& op, std::span<std::uint8_t> rgba) {
  using O = OpLocal;
  // Left uninitialised; it is read only after tabla_por_canal has returned true.
  std::array<std::uint8_t, 256> tabla;
  if (tabla_por_canal(op, tabla)) {
    // Every value-only kernel depends on the channel byte alone: 256 evaluations, then lookups.
    aplicar_tabla(tabla, rgba);
    return true;
  }
  if (auto* sa = std::get_if<O::Saturacion>(&op)) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2)
      saturar_avx2(rgba.data(), rgba.size() / 4, sa->valor);
    else
      saturacion_escalar(rgba, sa->valor);
    return true;
  }
  if (auto* to = std::get_if<O::Tonalidad>(&op)) {
    const float giro = to->valor / 360.0f;
    por_pixel(rgba, [giro](std::uint8_t* p) {
      Hsl c = rgb_a_hsl(p);
      // fmod keeps the sign of its first operand, so a backward turn needs the correction below. A
      // hue of 0.1 turned by -90 degrees gives -0.15 and becomes 0.85.
      float h = std::fmod(c.h + giro, 1.0f);
      if (h < 0.0f) h += 1.0f;
      escribir(p, hsl_a_rgb(h, clamp01(c.s), min_f(c.l, 1.0f)));
    });
    return true;
  }
  return false;
}

}  // namespace morvex_core::pixel
