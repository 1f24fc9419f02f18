// The free affine transform: inverse mapping with bilinear sampling of the straight channels, in
// bands of rows on several threads, four pixels at a time where the processor has AVX2.
#include "transformar.hpp"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "comun.hpp"
#include "morvex_paint/bandas.hpp"
#include "morvex_paint/geometria.hpp"
#include "platform/numeric.hpp"

namespace morvex_paint {

namespace detalle {

namespace {

// One run of the mapping: the buffers, the sizes and the mapping's numbers as the loops use them.
struct Muestreo {
  const uint8_t* src;
  uint8_t* out;
  std::size_t ancho;
  int64_t w, h;
  double c, s, sx, sy, cx, cy, tx, ty;
};

// One output pixel; the vector loop below computes these very operations lane by lane.
inline void pixel_escalar(const Muestreo& a, int64_t x, int64_t y) {
  // A neighbour outside the source reads as transparent black.
  auto vecino = [&](int64_t px, int64_t py) -> const uint8_t* {
    static constexpr uint8_t cero[4] = {0, 0, 0, 0};
    if (px < 0 || py < 0 || px >= a.w || py >= a.h) return cero;
    return a.src + (static_cast<std::size_t>(py) * a.ancho + static_cast<std::size_t>(px)) * 4;
  };
  const double dx = static_cast<double>(x) + 0.5 - a.cx - a.tx;
  const double dy = static_cast<double>(y) + 0.5 - a.cy - a.ty;
  const double u = (a.c * dx + a.s * dy) / a.sx + a.cx - 0.5;
  const double v = (a.c * dy - a.s * dx) / a.sy + a.cy - 0.5;
  const double fu = std::floor(u), fv = std::floor(v);
  // Far outside (or NaN) every neighbour is transparent; the range test also keeps x0 + 1
  // from overflowing.
  if (!(fu >= -1.0 && fu < static_cast<double>(a.w) && fv >= -1.0 && fv < static_cast<double>(a.h))) return;
  const int64_t x0 = static_cast<int64_t>(fu), y0 = static_cast<int64_t>(fv);
  const double fx = u - fu, fy = v - fv;
  const uint8_t* p00 = vecino(x0, y0);
  const uint8_t* p10 = vecino(x0 + 1, y0);
  const uint8_t* p01 = vecino(x0, y0 + 1);
  const uint8_t* p11 = vecino(x0 + 1, y0 + 1);
  uint8_t* o = a.out + (static_cast<std::size_t>(y) * a.ancho + static_cast<std::size_t>(x)) * 4;
  for (int k = 0; k < 4; ++k) {
    const double val = (1.0 - fy) * ((1.0 - fx) * p00[k] + fx * p10[k]) + fy * ((1.0 - fx) * p01[k] + fx * p11[k]);
    o[k] = a_byte(val);
  }
}

void filas_escalar(const Muestreo& a, int64_t desde, int64_t hasta, int64_t x0, int64_t x1) {
  for (int64_t y = desde; y < hasta; ++y)
    for (int64_t x = x0; x < x1; ++x) pixel_escalar(a, x, y);
}

// The low 32 bits of each 64-bit lane, in order: a lane mask of doubles as one of 32-bit ints.
[[gnu::target("avx2")]] inline __m128i palabras_bajas(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
}

// a_byte of four doubles: the same clamps (NaN to 0), truncation and half-up step.
[[gnu::target("avx2")]] inline __m128i a_bytes(__m256d v) {
  const __m256d cero = _mm256_setzero_pd(), tope = _mm256_set1_pd(255.0);
  v = _mm256_blendv_pd(cero, v, _mm256_cmp_pd(v, cero, _CMP_GE_OQ));
  v = _mm256_blendv_pd(tope, v, _mm256_cmp_pd(v, tope, _CMP_LE_OQ));
  const __m128i q = _mm256_cvttpd_epi32(v);
  const __m256d sube = _mm256_cmp_pd(_mm256_sub_pd(v, _mm256_cvtepi32_pd(q)), _mm256_set1_pd(0.5), _CMP_GE_OQ);
  return _mm_sub_epi32(q, palabras_bajas(_mm256_castpd_si256(sube)));  // a true lane is −1
}

// Channel K of four gathered pixels, as doubles.
template <int K>
[[gnu::target("avx2")]] inline __m256d canal(__m128i p) {
  return _mm256_cvtepi32_pd(_mm_and_si128(_mm_srli_epi32(p, 8 * K), _mm_set1_epi32(0xFF)));
}

template <int K>
[[gnu::target("avx2")]] inline __m128i mezclar(__m128i g00, __m128i g10, __m128i g01, __m128i g11, __m256d fx,
                                               __m256d fy, __m256d ufx, __m256d ufy) {
  const __m256d arriba = _mm256_add_pd(_mm256_mul_pd(ufx, canal<K>(g00)), _mm256_mul_pd(fx, canal<K>(g10)));
  const __m256d abajo = _mm256_add_pd(_mm256_mul_pd(ufx, canal<K>(g01)), _mm256_mul_pd(fx, canal<K>(g11)));
  const __m256d val = _mm256_add_pd(_mm256_mul_pd(ufy, arriba), _mm256_mul_pd(fy, abajo));
  return _mm_slli_epi32(a_bytes(val), 8 * K);
}

// Rows [desde, hasta) between columns x0 and x1, four pixels a step. Every lane performs pixel_escalar's IEEE operations
// in its order (the row's terms s·dy and c·dy are the same products); neighbours outside the
// source are masked out of the gathers and read as zero, pixels outside the range are left at
// the output's zero. Needs w and h below 2^31.
[[gnu::target("avx2")]] void filas_avx2(const Muestreo& a, int64_t desde, int64_t hasta, int64_t x0, int64_t x1) {
  const __m256d c = _mm256_set1_pd(a.c), s = _mm256_set1_pd(a.s), sx = _mm256_set1_pd(a.sx),
                sy = _mm256_set1_pd(a.sy), cx = _mm256_set1_pd(a.cx), cy = _mm256_set1_pd(a.cy),
                tx = _mm256_set1_pd(a.tx);
  const __m256d medio = _mm256_set1_pd(0.5), uno = _mm256_set1_pd(1.0), menos_uno = _mm256_set1_pd(-1.0),
                cuatro = _mm256_set1_pd(4.0), wd = _mm256_set1_pd(static_cast<double>(a.w)),
                hd = _mm256_set1_pd(static_cast<double>(a.h));
  const __m128i menos1 = _mm_set1_epi32(-1), wm1 = _mm_set1_epi32(static_cast<int>(a.w - 1)),
                hm1 = _mm_set1_epi32(static_cast<int>(a.h - 1));
  const __m256i w64 = _mm256_set1_epi64x(a.w), uno64 = _mm256_set1_epi64x(1);
  const int* base = reinterpret_cast<const int*>(a.src);
  for (int64_t y = desde; y < hasta; ++y) {
    const double dy = static_cast<double>(y) + 0.5 - a.cy - a.ty;
    const __m256d sdy = _mm256_set1_pd(a.s * dy), cdy = _mm256_set1_pd(a.c * dy);
    uint8_t* fila = a.out + static_cast<std::size_t>(y) * a.ancho * 4;
    const double xd = static_cast<double>(x0);
    __m256d xv = _mm256_setr_pd(xd, xd + 1.0, xd + 2.0, xd + 3.0);
    int64_t x = x0;
    for (; x + 4 <= x1; x += 4, xv = _mm256_add_pd(xv, cuatro)) {
      const __m256d dx = _mm256_sub_pd(_mm256_sub_pd(_mm256_add_pd(xv, medio), cx), tx);
      const __m256d u =
          _mm256_sub_pd(_mm256_add_pd(_mm256_div_pd(_mm256_add_pd(_mm256_mul_pd(c, dx), sdy), sx), cx), medio);
      const __m256d v =
          _mm256_sub_pd(_mm256_add_pd(_mm256_div_pd(_mm256_sub_pd(cdy, _mm256_mul_pd(s, dx)), sy), cy), medio);
      const __m256d fu = _mm256_floor_pd(u), fv = _mm256_floor_pd(v);
      const __m256d en_rango =
          _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(fu, menos_uno, _CMP_GE_OQ), _mm256_cmp_pd(fu, wd, _CMP_LT_OQ)),
                        _mm256_and_pd(_mm256_cmp_pd(fv, menos_uno, _CMP_GE_OQ), _mm256_cmp_pd(fv, hd, _CMP_LT_OQ)));
      if (_mm256_movemask_pd(en_rango) == 0) continue;
      const __m128i m = palabras_bajas(_mm256_castpd_si256(en_rango));
      // Exact in the lanes in range (integers in −1 .. 2^31 − 1); the others are masked.
      const __m128i x0 = _mm256_cvttpd_epi32(fu), y0 = _mm256_cvttpd_epi32(fv);
      const __m128i mx0 = _mm_cmpgt_epi32(x0, menos1), mx1 = _mm_cmplt_epi32(x0, wm1);
      const __m128i my0 = _mm_and_si128(m, _mm_cmpgt_epi32(y0, menos1)), my1 = _mm_and_si128(m, _mm_cmplt_epi32(y0, hm1));
      const __m256i i00 = _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(y0), w64), _mm256_cvtepi32_epi64(x0));
      __m128i g00, g10, g01, g11;
      if (_mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(_mm_and_si128(mx0, mx1), _mm_and_si128(my0, my1)))) == 0xF) {
        // All four pixels inside the source with both neighbours of each row: a pixel's pair in a
        // row is 8 adjacent bytes, two plain loads a pixel instead of four gathers.
        alignas(32) int64_t i[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(i), i00);
        const uint8_t* q[4] = {a.src + i[0] * 4, a.src + i[1] * 4, a.src + i[2] * 4, a.src + i[3] * 4};
        const std::size_t paso = a.ancho * 4;
        auto par = [](const uint8_t* p0, const uint8_t* p1) {
          return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0))),
                                               reinterpret_cast<const double*>(p1)));
        };
        const __m128 a01 = _mm_castsi128_ps(par(q[0], q[1])), a23 = _mm_castsi128_ps(par(q[2], q[3]));
        const __m128 b01 = _mm_castsi128_ps(par(q[0] + paso, q[1] + paso)),
                     b23 = _mm_castsi128_ps(par(q[2] + paso, q[3] + paso));
        g00 = _mm_castps_si128(_mm_shuffle_ps(a01, a23, _MM_SHUFFLE(2, 0, 2, 0)));
        g10 = _mm_castps_si128(_mm_shuffle_ps(a01, a23, _MM_SHUFFLE(3, 1, 3, 1)));
        g01 = _mm_castps_si128(_mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0)));
        g11 = _mm_castps_si128(_mm_shuffle_ps(b01, b23, _MM_SHUFFLE(3, 1, 3, 1)));
      } else {
        const __m128i z = _mm_setzero_si128();
        const __m256i i10 = _mm256_add_epi64(i00, uno64), i01 = _mm256_add_epi64(i00, w64),
                      i11 = _mm256_add_epi64(i01, uno64);
        g00 = _mm256_mask_i64gather_epi32(z, base, i00, _mm_and_si128(mx0, my0), 4);
        g10 = _mm256_mask_i64gather_epi32(z, base, i10, _mm_and_si128(mx1, my0), 4);
        g01 = _mm256_mask_i64gather_epi32(z, base, i01, _mm_and_si128(mx0, my1), 4);
        g11 = _mm256_mask_i64gather_epi32(z, base, i11, _mm_and_si128(mx1, my1), 4);
      }
      // Four transparent-black neighbours blend to 0 whatever the weights (finite, 0 to 1): the
      // output's zero stands, as in a clear part of the layer.
      const __m128i todos = _mm_or_si128(_mm_or_si128(g00, g10), _mm_or_si128(g01, g11));
      if (_mm_testz_si128(todos, todos)) continue;
      const __m256d fx = _mm256_sub_pd(u, fu), fy = _mm256_sub_pd(v, fv);
      const __m256d ufx = _mm256_sub_pd(uno, fx), ufy = _mm256_sub_pd(uno, fy);
      __m128i res = mezclar<0>(g00, g10, g01, g11, fx, fy, ufx, ufy);
      res = _mm_or_si128(res, mezclar<1>(g00, g10, g01, g11, fx, fy, ufx, ufy));
      res = _mm_or_si128(res, mezclar<2>(g00, g10, g01, g11, fx, fy, ufx, ufy));
      res = _mm_or_si128(res, mezclar<3>(g00, g10, g01, g11, fx, fy, ufx, ufy));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(fila + static_cast<std::size_t>(x) * 4), _mm_and_si128(res, m));
    }
    for (; x < x1; ++x) pixel_escalar(a, x, y);
  }
}

}  // namespace

double limitar_escala(double s) {
  if (std::abs(s) < 0.001) return s < 0.0 ? -0.001 : 0.001;
  return s;
}

void transformar_afin_en_por(ViaAfin via, std::span<const uint8_t> buf, std::span<uint8_t> out, uint32_t ancho,
                             uint32_t alto, const CajaPx& caja, const Afin& afin) {
  if (ancho == 0 || alto == 0 || !longitud_ok(buf.size(), ancho, alto, 4) || out.size() != buf.size()) return;
  const uint32_t x0 = std::min(caja.x0, ancho), x1 = std::min(caja.x1, ancho);
  const uint32_t y0 = std::min(caja.y0, alto), y1 = std::min(caja.y1, alto);
  if (x0 >= x1 || y0 >= y1) return;
  const Muestreo a{buf.data(), out.data(), ancho, ancho, alto, std::cos(afin.angulo), std::sin(afin.angulo),
                   limitar_escala(afin.sx), limitar_escala(afin.sy), afin.cx, afin.cy, afin.tx, afin.ty};
  constexpr uint32_t kLado = std::numeric_limits<int32_t>::max();
  const bool vector = via == ViaAfin::avx2 && platform::numeric::cpu_avx2() && ancho < kLado && alto < kLado;
  // Every output pixel depends only on the source, so bands of rows on several threads give
  // the same bytes as one pass; a large layer's drag step would otherwise take most of a second.
  // The loops leave a transparent pixel unwritten: the window is cleared first, band by band.
  const std::size_t fila = std::size_t{x1 - x0} * 4;
  en_bandas(y1 - y0, uint64_t{x1 - x0} * (y1 - y0), [&](uint64_t desde, uint64_t hasta) {
    for (uint64_t y = y0 + desde; y < y0 + hasta; ++y)
      std::memset(out.data() + (y * ancho + x0) * 4, 0, fila);
    if (vector) filas_avx2(a, static_cast<int64_t>(y0 + desde), static_cast<int64_t>(y0 + hasta), x0, x1);
    else filas_escalar(a, static_cast<int64_t>(y0 + desde), static_cast<int64_t>(y0 + hasta), x0, x1);
  });
}

std::vector<uint8_t> transformar_afin_por(ViaAfin via, std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                          const Afin& afin) {
  std::vector<uint8_t> out(buf.size());
  transformar_afin_en_por(via, buf, out, ancho, alto, CajaPx{0, 0, ancho, alto}, afin);
  return out;
}

}  // namespace detalle

std::vector<uint8_t> transformar_afin(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto, const Afin& afin) {
  return detalle::transformar_afin_por(detalle::ViaAfin::avx2, buf, ancho, alto, afin);
}

void transformar_afin_en(std::span<const uint8_t> buf, std::span<uint8_t> out, uint32_t ancho, uint32_t alto,
                         const CajaPx& caja, const Afin& afin) {
  detalle::transformar_afin_en_por(detalle::ViaAfin::avx2, buf, out, ancho, alto, caja, afin);
}

CajaPx caja_no_nula(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto) {
  if (ancho == 0 || alto == 0 || !detalle::longitud_ok(buf.size(), ancho, alto, 4)) return {};
  const std::size_t paso = std::size_t{ancho} * 4;
  auto fila_vacia = [&](uint32_t y) {
    const uint8_t* f = buf.data() + y * paso;
    return f[0] == 0 && std::memcmp(f, f + 1, paso - 1) == 0;
  };
  uint32_t y0 = 0, y1 = alto;
  while (y0 < alto && fila_vacia(y0)) ++y0;
  if (y0 == alto) return {};
  while (fila_vacia(y1 - 1)) --y1;
  uint32_t x0 = ancho, x1 = 0;
  for (uint32_t y = y0; y < y1; ++y) {
    const uint8_t* f = buf.data() + y * paso;
    uint32_t i = 0;
    while (i < x0 && (f[i * 4] | f[i * 4 + 1] | f[i * 4 + 2] | f[i * 4 + 3]) == 0) ++i;
    x0 = std::min(x0, i);
    uint32_t j = ancho;
    while (j > x1 && (f[(j - 1) * 4] | f[(j - 1) * 4 + 1] | f[(j - 1) * 4 + 2] | f[(j - 1) * 4 + 3]) == 0) --j;
    x1 = std::max(x1, j);
  }
  return {x0, y0, x1, y1};
}

CajaPx alcance_afin(const CajaPx& fuente, uint32_t ancho, uint32_t alto, const Afin& afin) {
  const double cx = afin.cx, cy = afin.cy, tx = afin.tx, ty = afin.ty;
  const CajaPx todo{0, 0, ancho, alto};
  const uint32_t fx0 = std::min(fuente.x0, ancho), fx1 = std::min(fuente.x1, ancho);
  const uint32_t fy0 = std::min(fuente.y0, alto), fy1 = std::min(fuente.y1, alto);
  if (fx0 >= fx1 || fy0 >= fy1) return {};
  const double sx = detalle::limitar_escala(afin.sx), sy = detalle::limitar_escala(afin.sy);
  const double c = std::cos(afin.angulo), s = std::sin(afin.angulo);
  // Past these the rounding of the per-pixel mapping could outgrow the margin below: the whole
  // canvas, as the full pass.
  constexpr double kGrande = 1e6, kLejos = 1e9;
  for (double v : {cx, cy, tx, ty})
    if (!(std::abs(v) < kLejos)) return todo;
  if (!(std::abs(sx) < kGrande && std::abs(sy) < kGrande) || !std::isfinite(c) || !std::isfinite(s)) return todo;
  // An output pixel is other than zero only when one of its four neighbours is, which needs
  // floor(u) in [fx0 − 1, fx1 − 1] and floor(v) likewise: u in [fx0 − 1, fx1), v in [fy0 − 1, fy1).
  // That parallelogram of sample points maps forward onto a parallelogram of pixel centres; its
  // corners' box, widened by two pixels against rounding, holds every such pixel.
  const double n = c * c + s * s;
  double xmin = std::numeric_limits<double>::infinity(), xmax = -xmin, ymin = xmin, ymax = -xmin;
  for (double u : {double(fx0) - 1.0, double(fx1)})
    for (double v : {double(fy0) - 1.0, double(fy1)}) {
      const double p = (u - cx + 0.5) * sx, q = (v - cy + 0.5) * sy;
      const double dx = (c * p - s * q) / n, dy = (s * p + c * q) / n;
      const double x = dx + cx + tx - 0.5, y = dy + cy + ty - 0.5;
      xmin = std::min(xmin, x), xmax = std::max(xmax, x);
      ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
  const double margen = 2.0 + 1e-6 * std::max({std::abs(xmin), std::abs(xmax), std::abs(ymin), std::abs(ymax)});
  auto cortar = [](double v, uint32_t tope) {
    if (!(v > 0.0)) return uint32_t{0};
    if (v >= double(tope)) return tope;
    return static_cast<uint32_t>(v);
  };
  const CajaPx r{cortar(std::floor(xmin - margen), ancho), cortar(std::floor(ymin - margen), alto),
                 cortar(std::ceil(xmax + margen) + 1.0, ancho), cortar(std::ceil(ymax + margen) + 1.0, alto)};
  if (r.x0 >= r.x1 || r.y0 >= r.y1) return {};
  return r;
}

}  // namespace morvex_paint
