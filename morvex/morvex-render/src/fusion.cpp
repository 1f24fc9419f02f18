// The blend entry points: the table of loops chosen once at run time, adjustment layers and
// the quantisation. The loops themselves are instantiated by family of modes, a unit each.
#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <stdexcept>

#include "fusion_formulas.hpp"
#include "interno.hpp"
#include "morvex_core/pixel.hpp"
#include "platform/numeric.hpp"

namespace morvex_render {

namespace {

using M = ModoFusion;
using namespace interno;

// The AVX-512 loops where the processor has the subsets they use.
bool cpu_avx512() noexcept {
  // A function-local static, so the processor is asked once and concurrent first calls are safe.
  // One missing subset rules out the whole AVX-512 table.
  static const bool si = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
                         __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512dq");
  return si;
}

// One instantiation per mode, so the mode's formula is folded into its loop.
template <typename Fuente, std::size_t... K>
constexpr std::array<Bucle<Fuente>, sizeof...(K)> tabla_bucles(std::index_sequence<K...>) {
  // Entry K is the loop of the mode whose numeric value is K, which lets the caller index the
  // table with the enumerator itself. The three tables below keep the same order.
  return {&Bucles<static_cast<M>(K), Fuente>::base...};
}
template <typename Fuente, std::size_t... K>
constexpr std::array<Bucle<Fuente>, sizeof...(K)> tabla_bucles_avx2(std::index_sequence<K...>) {
  return {&Bucles<static_cast<M>(K), Fuente>::avx2...};
}
template <typename Fuente, std::size_t... K>
constexpr std::array<Bucle<Fuente>, sizeof...(K)> tabla_bucles_avx512(std::index_sequence<K...>) {
  return {&Bucles<static_cast<M>(K), Fuente>::avx512...};
}
template <typename Fuente, std::size_t... K>
constexpr std::array<Bucle<Fuente>, sizeof...(K)> tabla_referencia(std::index_sequence<K...>) {
  return {&Bucles<static_cast<M>(K), Fuente>::referencia...};
}


// Blends one layer over `acc`, four floats a pixel, by choosing a loop for its mode and the
// processor. With `sin_fondo` the old contents of `acc` count as nothing. `Referencia` is fixed at
// compile time and removes the Normal shortcuts, so that instantiation reaches the reference table
// for its modes.
template <bool Referencia = false, typename Fuente>
void fundir_con(std::span<float> acc, const Ventana& v, Fuente fuente,
                const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
                float* cob, bool sin_fondo = false) {
  const std::size_t n = acc.size() / 4;
  const float op = opacidad_efectiva(capa.opacidad);
  if constexpr (!Referencia)
    if (sin_fondo && capa.modo == M::Normal && platform::numeric::cpu_avx2()) {
      // This path returns before the fill below, so the loop instantiated with `true` receives an
      // accumulator that still holds stale values.
      normal_avx2<Fuente, true>(acc.data(), n, fuente, op, mascara, clip, cob);
      return;
    }
  // The other loops are not told that there is no backdrop, so they must find transparent black in
  // `acc`; skipping this would blend with leftovers.
  if (sin_fondo) std::fill(acc.begin(), acc.end(), 0.0f);
  // Dissolve needs the window's position and a seed from the layer's id, which the table loops
  // have no parameter for, so it leaves before the lookup. The reference instantiation uses this
  // same loop.
  if (capa.modo == M::Disolver) {
    bucle_disolver(acc.data(), v, fuente, op, mascara, clip, cob, semilla_disolver(capa.id));
    return;
  }
  // The tables are built at compile time, one set for each source type. The count 26 bounds the
  // modes they can serve: a mode with value 26 or more needs all four lengths raised.
  static constexpr auto base = tabla_bucles<Fuente>(std::make_index_sequence<26>{});
  static constexpr auto avx2 = tabla_bucles_avx2<Fuente>(std::make_index_sequence<26>{});
  static constexpr auto avx512 = tabla_bucles_avx512<Fuente>(std::make_index_sequence<26>{});
  static constexpr auto referencia = tabla_referencia<Fuente>(std::make_index_sequence<26>{});
  // The widest instruction set available wins, except that the reference instantiation ignores the
  // processor.
  const auto& bucles = Referencia        ? referencia
                       : cpu_avx512()    ? avx512
                       : platform::numeric::cpu_avx2() ? avx2
                                                       : base;
  // Normal has its own AVX2 loop, taken even when the AVX-512 table was chosen above. Its table
  // entries therefore serve only the reference and processors without AVX2.
  if constexpr (!Referencia)
    if (capa.modo == M::Normal && platform::numeric::cpu_avx2()) {
      normal_avx2<Fuente, false>(acc.data(), n, fuente, op, mascara, clip, cob);
      return;
    }
  const auto k = static_cast<std::size_t>(capa.modo);
  // The mode's value must be below the table length; the assert checks that only in builds without
  // NDEBUG.
  assert(k < bucles.size() && "modo de fusión fuera de la tabla");
  bucles[k](acc.data(), n, fuente, op, mascara, clip, cob);
}

std::uint64_t pixeles_de(const Ventana& v) {
  // The width is widened before the product: 65536 × 65536 is 2^32, which 32 bits would wrap to 0.
  return std::uint64_t{v.x1 - v.x0} * (v.y1 - v.y0);
}

}  // namespace

namespace interno {

namespace {

// Whether pixels [0, n) from p keep their bits, a pixel at a time.
bool quedan_iguales_fila(const float* p, std::size_t n) noexcept {
  // The tests are joined with `&` and accumulated without an early exit, which keeps the loop free
  // of branches. No pixels at all gives true.
  int todos = 1;
  for (std::size_t x = 0; x < n; ++x, p += 4) {
    const float da = p[3];
    // A pixel passes as opaque only with alpha exactly 1: (0.2, 0.3, 0.4, 1) does. NaN alpha fails
    // both this test and the next.
    const int opaco = (da == 1.0f) & acotado(p[0]) & acotado(p[1]) & acotado(p[2]);
    // The empty case compares colour by bits, so a negative zero in a colour channel fails
    // although it equals 0. A negative zero alpha is refused for the same reason: its bits matter,
    // not its value.
    const int vacio = (da <= kEps) & (bits(da) != kMenosCero) & ((bits(p[0]) | bits(p[1]) | bits(p[2])) == 0);
    todos &= opaco | vacio;
  }
  return todos != 0;
}

// The same test two pixels a vector: each lane tested as the scalar code tests its channel (a
// colour for the opaque and the empty case, alpha for its own), then each pixel's four lanes.
[[gnu::target("avx2")]] bool quedan_iguales_fila_avx2(const float* p, std::size_t n) noexcept {
  const __m256 cero = _mm256_setzero_ps(), uno = _mm256_set1_ps(1.0f), eps = _mm256_set1_ps(kEps);
  const __m256i menos_cero = _mm256_set1_epi32(static_cast<int>(kMenosCero));
  // All bits set in lanes 3 and 7, the two alphas. The blends below pick by sign bit, so those
  // lanes take the alpha test and the others the colour test.
  const __m256 alfa = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1));
  std::size_t x = 0;
  for (; x + 2 <= n; x += 2, p += 8) {
    const __m256 v = _mm256_loadu_ps(p);
    const __m256i b = _mm256_castps_si256(v);
    const __m256 no_menos_cero = _mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(b, menos_cero), _mm256_set1_epi32(-1)));
    // The ordered comparisons are false for NaN. Negative zero passes `>= 0`, so it has to be
    // excluded by its bits.
    const __m256 acotado_v = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(v, cero, _CMP_GE_OQ), _mm256_cmp_ps(v, uno, _CMP_LE_OQ)), no_menos_cero);
    const __m256 opaco = _mm256_blendv_ps(acotado_v, _mm256_cmp_ps(v, uno, _CMP_EQ_OQ), alfa);
    const __m256 vacio = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_cmpeq_epi32(b, _mm256_setzero_si256())),
                                          _mm256_and_ps(_mm256_cmp_ps(v, eps, _CMP_LE_OQ), no_menos_cero), alfa);
    // One bit a lane, the low four for the first pixel and the high four for the second. An opaque
    // pixel followed by an all-zero one gives o = 0x7F, since zero colours are in range but alpha
    // is not 1, and e has 0xF0 set: each pixel has one full group, so the pair passes.
    const int o = _mm256_movemask_ps(opaco), e = _mm256_movemask_ps(vacio);
    if (!((o & 0xF) == 0xF || (e & 0xF) == 0xF) || !((o & 0xF0) == 0xF0 || (e & 0xF0) == 0xF0)) return false;
  }
  // At most one pixel is left over when the count is odd, and the scalar test decides it.
  return quedan_iguales_fila(p, n - x);
}

}  // namespace

// The scalar answer for the rectangle, whatever the processor, with the same bounds and stride as
// `quedan_iguales`.
bool quedan_iguales_referencia(const float* acc, std::uint32_t ancho, std::uint32_t x0, std::uint32_t y0,
                               std::uint32_t x1, std::uint32_t y1) noexcept {
  for (std::uint32_t y = y0; y < y1; ++y)
    if (!quedan_iguales_fila(acc + (std::size_t{y} * ancho + x0) * 4, x1 - x0)) return false;
  return true;
}

// Rows are `ancho` pixels apart and the upper bounds are exclusive. `x1` must not be below `x0`,
// as the unsigned difference would wrap to a huge count. The first failing row ends the search,
// and a rectangle without rows gives true.
bool quedan_iguales(const float* acc, std::uint32_t ancho, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                    std::uint32_t y1) noexcept {
  const bool avx2 = platform::numeric::cpu_avx2();
  for (std::uint32_t y = y0; y < y1; ++y) {
    const float* p = acc + (std::size_t{y} * ancho + x0) * 4;
    if (!(avx2 ? quedan_iguales_fila_avx2(p, x1 - x0) : quedan_iguales_fila(p, x1 - x0))) return false;
  }
  return true;
}

}  // namespace interno

// These functions forward to the internal formulas unchanged; no range check or clamp is added
// here.
float mezclar_canal(ModoFusion modo, float s, float d) noexcept { return canal(modo, s, d); }
Rgb mezclar(ModoFusion modo, const Rgb& s, const Rgb& d) noexcept { return mezcla(modo, s, d); }
float lum(const Rgb& c) noexcept { return lum_(c); }
float sat(const Rgb& c) noexcept { return sat_(c); }
Rgb clip_color(const Rgb& c) noexcept { return clip_color_(c); }
Rgb set_lum(const Rgb& c, float l) noexcept { return set_lum_(c, l); }
Rgb set_sat(const Rgb& c, float s) noexcept { return set_sat_(c, s); }

float opacidad_efectiva(float opacidad) noexcept {
  // Written so that NaN fails the first comparison and becomes 0. Otherwise it clamps: 1.7 gives 1
  // and -0.2 gives 0.
  return opacidad > 0.0f ? (opacidad < 1.0f ? opacidad : 1.0f) : 0.0f;
}

std::uint64_t semilla_disolver(const morvex_core::Id& id) noexcept {
  std::uint64_t s = 0;
  // Reads the first eight bytes of the id as a little-endian number, whatever the machine's byte
  // order: 01 02 followed by zeros gives 513. Ids that share those bytes share the seed, and so
  // the pattern.
  for (int k = 7; k >= 0; --k) s = (s << 8) | id[static_cast<std::size_t>(k)];
  return s;
}

float umbral_dissolve(std::uint64_t semilla, std::uint64_t g) noexcept { return umbral(semilla, g); }

std::uint8_t cuantizar_valor(float v) noexcept {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  // Half away from zero: x − trunc(x) is exact below 2^23.
  const float x = v * 255.0f;
  // The early returns leave x between 0 and 255, so the conversion is in range. For v = 0.5, x is
  // 127.5, i is 127 and the remainder 0.5 lifts it to 128. Just under 1, i is 254 and rounds to
  // 255, never 256.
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
  // The null byte pointer is what selects the float source. The coverage vector, one float a
  // pixel, is filled by the loop and handed to the caller.
  interno::fundir(acc, ventana, nullptr, fuente.data(), capa, mascara ? mascara->data() : nullptr,
                  clip ? clip->data() : nullptr, cob.data());
  return cob;
}

void aplicar_ajuste(std::span<float> acc, std::size_t pixeles, const morvex_core::OpLocal& op,
                    float opacidad, std::optional<std::span<const std::uint8_t>> mascara,
                    std::optional<std::span<const float>> clip) {
  assert(acc.size() >= pixeles * 4 && (!mascara || mascara->size() >= pixeles) &&
         (!clip || clip->size() >= pixeles) && "el ajuste cubre sus píxeles");
  // Scratch for the quantised copy, used for this call only. Callers of `interno::ajustar` can
  // pass the same vector repeatedly and reuse its capacity.
  std::vector<std::uint8_t> q;
  interno::ajustar(acc, pixeles, op, opacidad, mascara ? mascara->data() : nullptr,
                   clip ? clip->data() : nullptr, q);
}

std::vector<std::uint8_t> buffer_solido(std::uint32_t ancho, std::uint32_t alto,
                                        const morvex_core::Color& color) {
  // The 64-bit product of two 32-bit sides cannot overflow; the check below then divides the limit
  // by 4, so that the comparison cannot overflow either.
  const std::size_t n = static_cast<std::size_t>(std::uint64_t{ancho} * alto);
  // Two u32 sides can exceed what four bytes a pixel can count; refuse rather than wrap.
  if (n > std::vector<std::uint8_t>().max_size() / 4) throw std::length_error("buffer_solido");
  std::vector<std::uint8_t> b(n * 4);
  for (std::size_t i = 0; i < n; ++i) std::memcpy(&b[4 * i], color.data(), 4);
  return b;
}

std::vector<std::uint8_t> buffer_mascara(std::uint32_t ancho, std::uint32_t alto,
                                         std::uint8_t valor) {
  // One byte a pixel, unlike the four of `buffer_solido`.
  return std::vector<std::uint8_t>(static_cast<std::size_t>(std::uint64_t{ancho} * alto), valor);
}

namespace interno {

// Sends `fundir` to the reference loops and `ajustar` to the scalar mix. Quantisation and
// `quedan_iguales` do not consult it. Relaxed loads are enough for the flag itself, but it orders
// no other data between threads.
std::atomic<bool> solo_referencia{false};

void fundir(std::span<float> acc, const Ventana& v, const std::uint8_t* rgba8, const float* rgbaf,
            const morvex_core::Capa& capa, const std::uint8_t* mascara, const float* clip,
            float* cobertura, bool sin_fondo) {
  if (solo_referencia.load(std::memory_order_relaxed)) {
    // `fundir_referencia` has no `sin_fondo` parameter and blends over whatever `acc` holds, so
    // the clearing happens here first.
    if (sin_fondo) std::fill(acc.begin(), acc.end(), 0.0f);
    fundir_referencia(acc, v, rgba8, rgbaf, capa, mascara, clip, cobertura);
    return;
  }
  // A non-null `rgba8` wins and `rgbaf` is then ignored; with a null one, `rgbaf` must point to
  // the pixels.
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

namespace {

// The adjusted bytes `q` mixed back into the accumulator by the mask, opacity and clip: a pixel
// at a time, as first written.
void mezclar_ajuste(float* acc, std::size_t pixeles, const std::uint8_t* q, float f, const std::uint8_t* mascara,
                    const float* clip) {
  for (std::size_t i = 0; i < pixeles; ++i) {
    const float m = mascara ? kByteF[mascara[i]] : 1.0f;
    const float c = clip ? clip[i] : 1.0f;
    const float h = (m * f) * c;
    // Skipping keeps the exact bits of a pixel without weight, even a value that `clamp01` would
    // change. Written as a negation, it skips a NaN weight as well.
    if (!(h > 0.0f)) continue;
    float* a = acc + 4 * i;
    // Interpolates the three colours and leaves alpha alone. With h = 0.25, an adjusted value of
    // 1.0 over 0.5 gives 0.25 + 0.375 = 0.625.
    for (int k = 0; k < 3; ++k) a[k] = clamp01(kByteF[q[4 * i + k]] * h + a[k] * (1.0f - h));
  }
}

// `clamp01` on eight lanes, a NaN kept as the scalar comparisons keep it.
[[gnu::target("avx2")]] inline __m256 clamp01_v(__m256 v) {
  // Comparing and blending keeps v where it is NaN, since both comparisons are then false. The min
  // and max instructions return their second operand in that case, so they are no drop-in
  // replacement.
  const __m256 t = _mm256_blendv_ps(v, _mm256_set1_ps(1.0f), _mm256_cmp_ps(v, _mm256_set1_ps(1.0f), _CMP_GT_OQ));
  return _mm256_blendv_ps(t, _mm256_setzero_ps(), _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ));
}
// `byte_f` on eight lanes.
[[gnu::target("avx2")]] inline __m256 byte_f_v(__m256i b) {
  const __m256 x = _mm256_cvtepi32_ps(b);
  // The factor is split over two constants. Folding them into one multiplication would round
  // differently and could break the match with the scalar values.
  return _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(kByteAlto)), _mm256_mul_ps(x, _mm256_set1_ps(kByteBajo)));
}

// The same mix, the weights of eight pixels at once and their channels two pixels a vector:
// every lane makes the scalar operations in their order; alpha, and every channel of a pixel of
// no weight, are left as they are.
[[gnu::target("avx2")]] void mezclar_ajuste_avx2(float* acc, std::size_t pixeles, const std::uint8_t* q, float f,
                                                 const std::uint8_t* mascara, const float* clip) {
  const __m256 uno = _mm256_set1_ps(1.0f), cero = _mm256_setzero_ps(), fv = _mm256_set1_ps(f);
  const __m256 alfa = _mm256_castsi256_ps(_mm256_setr_epi32(0, 0, 0, -1, 0, 0, 0, -1));
  std::size_t i = 0;
  for (; i + 8 <= pixeles; i += 8) {
    const __m256 m = mascara ? byte_f_v(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(mascara + i))))
                             : uno;
    const __m256 c = clip ? _mm256_loadu_ps(clip + i) : uno;
    // Grouped as the scalar (m * f) * c, because another grouping can round differently.
    const __m256 h8 = _mm256_mul_ps(_mm256_mul_ps(m, fv), c);
    const __m256 con_peso = _mm256_cmp_ps(h8, cero, _CMP_GT_OQ);
    if (_mm256_movemask_ps(con_peso) == 0) continue;
    for (int j = 0; j < 4; ++j) {
      // Repeats each weight over its pixel's four lanes. For j = 1 the indices are
      // 2,2,2,2,3,3,3,3, matching the pixels at i + 2 and i + 3 loaded below.
      const __m256i par = _mm256_setr_epi32(2 * j, 2 * j, 2 * j, 2 * j, 2 * j + 1, 2 * j + 1, 2 * j + 1, 2 * j + 1);
      const __m256 h = _mm256_permutevar8x32_ps(h8, par);
      float* a = acc + 4 * (i + 2 * j);
      const __m256 av = _mm256_loadu_ps(a);
      const __m256 bq = byte_f_v(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + 4 * (i + 2 * j)))));
      const __m256 nuevo = clamp01_v(_mm256_add_ps(_mm256_mul_ps(bq, h), _mm256_mul_ps(av, _mm256_sub_ps(uno, h))));
      // The unordered "not greater than" is also true for NaN, just like the scalar `!(h > 0)`.
      // Those lanes and both alphas get their old bits back.
      const __m256 queda = _mm256_or_ps(alfa, _mm256_cmp_ps(h, cero, _CMP_NGT_UQ));
      _mm256_storeu_ps(a, _mm256_blendv_ps(nuevo, av, queda));
    }
  }
  // Up to seven remaining pixels go through the scalar mix with every pointer advanced by i. A
  // null mask or clip must stay null, as it means full weight.
  mezclar_ajuste(acc + 4 * i, pixeles - i, q + 4 * i, f, mascara ? mascara + i : nullptr, clip ? clip + i : nullptr);
}

}  // namespace

void ajustar(std::span<float> acc, std::size_t pixeles, const morvex_core::OpLocal& op,
             float opacidad, const std::uint8_t* mascara, const float* clip,
             std::vector<std::uint8_t>& q) {
  // The kernel's answer on no pixels says whether it is a colour operation at all; asking
  // first spares quantising a copy for blur, opacity and the mirrors.
  if (pixeles == 0 || !morvex_core::pixel::ajustar_rgb_inplace(op, {})) return;
  const float f = opacidad_efectiva(opacidad);
  // Without mask or clip the weight is f for every pixel, so at zero nothing could change and the
  // quantising is spared.
  if (!mascara && !clip && f <= 0.0f) return;
  q.resize(pixeles * 4);
  // Alpha is quantised too, which keeps four bytes a pixel for the kernel. The adjustment thus
  // works on 8-bit colour, while the mix below keeps the float accumulator as its other side.
  cuantizar_en(acc.first(pixeles * 4), q.data());
  morvex_core::pixel::ajustar_rgb_inplace(op, q);
  if (platform::numeric::cpu_avx2() && !solo_referencia.load(std::memory_order_relaxed))
    mezclar_ajuste_avx2(acc.data(), pixeles, q.data(), f, mascara, clip);
  else
    mezclar_ajuste(acc.data(), pixeles, q.data(), f, mascara, clip);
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
    // For NaN and values outside the int range this conversion gives the lowest integer. The lanes
    // are still right at the end, because the mask and the blend below overwrite them.
    __m256i q = _mm256_cvttps_epi32(x);
    // Half away from zero: one more where x − trunc(x) ≥ 0.5 (the mask is −1 there).
    const __m256 resto = _mm256_sub_ps(x, _mm256_cvtepi32_ps(q));
    q = _mm256_sub_epi32(q, _mm256_castps_si256(_mm256_cmp_ps(resto, medio, _CMP_GE_OQ)));
    // Zero where not above zero (NaN too), 255 from one up.
    q = _mm256_and_si256(q, _mm256_castps_si256(_mm256_cmp_ps(a, cero, _CMP_GT_OQ)));
    // It must follow the zeroing mask and the rounding, as it replaces whatever large values and
    // infinity left in the lane.
    q = _mm256_blendv_epi8(q, i255, _mm256_castps_si256(_mm256_cmp_ps(a, uno, _CMP_GE_OQ)));
    // The 256-bit pack works within each half and would interleave the results, so the halves are
    // split first to keep the order. Values are already 0 to 255 and the saturation changes none.
    const __m128i w16 = _mm_packus_epi32(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(w16, w16));
  }
  for (; i < n; ++i) out[i] = cuantizar_valor(v[i]);
}

}  // namespace

// `out` needs room for one byte per value. Both branches give the same bytes, so the choice
// depends on the processor alone.
void cuantizar_en(std::span<const float> valores, std::uint8_t* out) noexcept {
  if (platform::numeric::cpu_avx2()) {
    cuantizar_avx2(valores.data(), valores.size(), out);
    return;
  }
  for (std::size_t i = 0; i < valores.size(); ++i) out[i] = cuantizar_valor(valores[i]);
}

}  // namespace interno

}  // namespace morvex_render
