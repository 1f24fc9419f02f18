// Fills and selections by colour: the bucket fill on buffers and masks, the magic wand and
// select by colour.
#include <bit>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "comun.hpp"
#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"

namespace morvex_paint {

using namespace detalle;

namespace {

// ok[i] = 1 where pixel i of the n at p is within the tolerance of ref (summed absolute channel
// differences), else 0.
template <std::size_t N>
void coincidencias(const uint8_t* p, std::size_t n, const uint8_t* ref, uint32_t tolerancia, uint8_t* ok) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i uno = _mm_set1_epi8(1);
  if constexpr (N == 4) {
    // The distance never passes 4 × 255, so a larger tolerance is that one.
    const __m128i r = _mm_set1_epi32(static_cast<int>(leer_color(ref)));
    const __m128i t = _mm_set1_epi32(static_cast<int>(std::min<uint32_t>(tolerancia, 1020)));
    const __m128i bytes_pares = _mm_set1_epi32(0x00FF00FF), mitad = _mm_set1_epi32(0xFFFF);
    auto lejos = [&](const uint8_t* q) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
      const __m128i d = _mm_or_si128(_mm_subs_epu8(v, r), _mm_subs_epu8(r, v));
      const __m128i s = _mm_add_epi32(_mm_and_si128(d, bytes_pares), _mm_and_si128(_mm_srli_epi32(d, 8), bytes_pares));
      const __m128i suma = _mm_add_epi32(_mm_and_si128(s, mitad), _mm_srli_epi32(s, 16));
      return _mm_cmpgt_epi32(suma, t);
    };
    for (; i + 16 <= n; i += 16) {
      const uint8_t* q = p + i * 4;
      const __m128i a = _mm_packs_epi32(lejos(q), lejos(q + 16));
      const __m128i b = _mm_packs_epi32(lejos(q + 32), lejos(q + 48));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ok + i), _mm_andnot_si128(_mm_packs_epi16(a, b), uno));
    }
  } else {
    const __m128i r = _mm_set1_epi8(static_cast<char>(ref[0]));
    const __m128i t = _mm_set1_epi8(static_cast<char>(std::min<uint32_t>(tolerancia, 255)));
    const __m128i cero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      const __m128i d = _mm_or_si128(_mm_subs_epu8(v, r), _mm_subs_epu8(r, v));
      const __m128i dentro = _mm_cmpeq_epi8(_mm_subs_epu8(d, t), cero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(ok + i), _mm_and_si128(dentro, uno));
    }
  }
#endif
  for (; i < n; ++i) ok[i] = distancia<N>(p + i * N, ref) <= tolerancia ? 1 : 0;
}

// Scans over the walk's state bytes, eight at a time (little-endian words).
constexpr uint64_t kUnos = 0x0101010101010101ull, kAltos = 0x8080808080808080ull;

inline uint64_t palabra8(const uint8_t* r) {
  uint64_t w;
  std::memcpy(&w, r, 8);
  return w;
}

// The first j in i..n with r[j] != 1, or n.
inline int64_t fin_de_unos(const uint8_t* r, int64_t i, int64_t n) {
  for (; i + 8 <= n; i += 8)
    if (const uint64_t w = palabra8(r + i) ^ kUnos) return i + (std::countr_zero(w) >> 3);
  while (i < n && r[i] == 1) ++i;
  return i;
}

// The first j in i..n with r[j] == 1, or n.
inline int64_t siguiente_uno(const uint8_t* r, int64_t i, int64_t n) {
  for (; i + 8 <= n; i += 8) {
    const uint64_t w = palabra8(r + i) ^ kUnos;
    // The lowest byte flagged is exactly the lowest zero byte of w.
    if (const uint64_t z = (w - kUnos) & ~w & kAltos) return i + (std::countr_zero(z) >> 3);
  }
  while (i < n && r[i] != 1) ++i;
  return i;
}

// The smallest j ≤ i with r[j..i) all 1.
inline int64_t inicio_de_unos(const uint8_t* r, int64_t i) {
  for (; i >= 8; i -= 8)
    if (const uint64_t w = palabra8(r + i - 8) ^ kUnos) return i - 8 + ((63 - std::countl_zero(w)) >> 3) + 1;
  while (i > 0 && r[i - 1] == 1) --i;
  return i;
}

// The 4-connected pixels of the area within the tolerance of the seed's bytes, walked run by run
// over one state byte an area pixel: 0 off the region's colour, 1 within it and not yet reached,
// 2 reached. A row's bytes are worked out on its first visit, so a small fill on a large buffer
// reads only the rows it meets, and every pixel is judged by its value before any write to its
// row. tramo(y, xa, xb) is called once for each run reached (buffer coordinates, xb exclusive).
// The stack holds one entry per run found, not per pixel.
template <std::size_t N, class Tramo>
void recorrer_region(const uint8_t* fuente, uint32_t ancho, const Area& a, int64_t sx, int64_t sy,
                     uint32_t tolerancia, Tramo&& tramo) {
  const int64_t aw = a.ancho(), ah = a.y1 - a.y0;
  const std::unique_ptr<uint8_t[]> estado(new uint8_t[static_cast<std::size_t>(aw) * static_cast<std::size_t>(ah)]);
  std::vector<uint8_t> lista(static_cast<std::size_t>(ah));
  uint8_t ref[N];
  std::memcpy(ref, fuente + (static_cast<std::size_t>(sy) * ancho + static_cast<std::size_t>(sx)) * N, N);
  auto fila = [&](int64_t y) {
    uint8_t* r = estado.get() + static_cast<std::size_t>(y) * static_cast<std::size_t>(aw);
    if (!lista[static_cast<std::size_t>(y)]) {
      lista[static_cast<std::size_t>(y)] = 1;
      coincidencias<N>(fuente + (static_cast<std::size_t>(a.y0 + y) * ancho + static_cast<std::size_t>(a.x0)) * N,
                       static_cast<std::size_t>(aw), ref, tolerancia, r);
    }
    return r;
  };
  std::vector<std::pair<uint32_t, uint32_t>> pila;
  pila.emplace_back(static_cast<uint32_t>(sx - a.x0), static_cast<uint32_t>(sy - a.y0));
  while (!pila.empty()) {
    const int64_t x = pila.back().first, y = pila.back().second;
    pila.pop_back();
    uint8_t* r = fila(y);
    if (r[x] != 1) continue;
    const int64_t xa = inicio_de_unos(r, x), xb = fin_de_unos(r, x + 1, aw);
    std::memset(r + xa, 2, static_cast<std::size_t>(xb - xa));
    tramo(a.y0 + y, a.x0 + xa, a.x0 + xb);
    for (const int64_t ny : {y - 1, y + 1}) {
      if (ny < 0 || ny >= ah) continue;
      const uint8_t* rn = fila(ny);
      for (int64_t i = siguiente_uno(rn, xa, xb); i < xb; i = siguiente_uno(rn, fin_de_unos(rn, i, xb), xb))
        pila.emplace_back(static_cast<uint32_t>(i), static_cast<uint32_t>(ny));
    }
  }
}

// Sets n pixels of N bytes at p to the fill; answers whether any differed.
template <std::size_t N>
bool poner_tramo(uint8_t* p, std::size_t n, const uint8_t* relleno) {
  std::size_t i = 0;
  const std::size_t bytes = n * N;
#if defined(__SSE2__)
  const __m128i c = N == 4 ? _mm_set1_epi32(static_cast<int>(leer_color(relleno)))
                           : _mm_set1_epi8(static_cast<char>(relleno[0]));
  __m128i dif = _mm_setzero_si128();
  for (; i + 16 <= bytes; i += 16) {
    auto* q = reinterpret_cast<__m128i*>(p + i);
    dif = _mm_or_si128(dif, _mm_xor_si128(_mm_loadu_si128(q), c));
    _mm_storeu_si128(q, c);
  }
  bool cambio = _mm_movemask_epi8(_mm_cmpeq_epi8(dif, _mm_setzero_si128())) != 0xFFFF;
#else
  bool cambio = false;
#endif
  for (; i < bytes; i += N) {
    if (std::memcmp(p + i, relleno, N) != 0) cambio = true;
    std::memcpy(p + i, relleno, N);
  }
  return cambio;
}

// The bucket fill over N bytes a pixel, in place: the connected pixels within the tolerance of
// the seed's bytes take the fill bytes. Answers the box of the runs where a byte changed.
template <std::size_t N>
std::optional<CajaPx> balde(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, uint32_t x, uint32_t y,
                                 const uint8_t* relleno, uint32_t tolerancia,
                                 const std::optional<CajaPx>& recorte) {
  if (!longitud_ok(buf.size(), ancho, alto, N)) return std::nullopt;
  const Area a = area_de(ancho, alto, recorte);
  if (!a.contiene(x, y)) return std::nullopt;
  std::optional<CajaPx> caja;
  uint8_t* datos = buf.data();
  recorrer_region<N>(datos, ancho, a, x, y, tolerancia, [&](int64_t py, int64_t xa, int64_t xb) {
    uint8_t* p = datos + (static_cast<std::size_t>(py) * ancho + static_cast<std::size_t>(xa)) * N;
    if (!poner_tramo<N>(p, static_cast<std::size_t>(xb - xa), relleno)) return;
    const auto x0 = static_cast<uint32_t>(xa), x1 = static_cast<uint32_t>(xb), y0 = static_cast<uint32_t>(py);
    if (!caja) caja = CajaPx{x0, y0, x1, y0 + 1};
    caja->x0 = std::min(caja->x0, x0);
    caja->x1 = std::max(caja->x1, x1);
    caja->y0 = std::min(caja->y0, y0);
    caja->y1 = std::max(caja->y1, y0 + 1);
  });
  return caja;
}

// The copying form: the source copied, then filled in place; nothing when no byte changed.
template <std::size_t N>
std::optional<std::vector<uint8_t>> balde_copia(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                                uint32_t x, uint32_t y, const uint8_t* relleno, uint32_t tolerancia,
                                                const std::optional<CajaPx>& recorte) {
  if (!longitud_ok(buf.size(), ancho, alto, N) || !area_de(ancho, alto, recorte).contiene(x, y)) return std::nullopt;
  std::vector<uint8_t> out = copia(buf);
  if (!balde<N>(out, ancho, alto, x, y, relleno, tolerancia, recorte)) return std::nullopt;
  return out;
}

}  // namespace

std::optional<CajaPx> flood_fill_en_sitio(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, uint32_t x,
                                               uint32_t y, uint32_t color, uint32_t tolerancia,
                                               std::optional<CajaPx> recorte) {
  uint8_t relleno[4];
  escribir_color(relleno, color);
  return balde<4>(buf, ancho, alto, x, y, relleno, tolerancia, recorte);
}

std::optional<std::vector<uint8_t>> flood_fill(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                               uint32_t x, uint32_t y, uint32_t color, uint32_t tolerancia,
                                               std::optional<CajaPx> recorte) {
  uint8_t relleno[4];
  escribir_color(relleno, color);
  return balde_copia<4>(buf, ancho, alto, x, y, relleno, tolerancia, recorte);
}

std::optional<std::vector<uint8_t>> flood_mascara(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                                  uint32_t x, uint32_t y, uint32_t tolerancia) {
  if (!longitud_ok(buf.size(), ancho, alto, 4)) return std::nullopt;
  const Area a = area_de(ancho, alto, std::nullopt);
  if (!a.contiene(x, y)) return std::nullopt;
  std::vector<uint8_t> out(std::size_t{ancho} * alto);
  recorrer_region<4>(buf.data(), ancho, a, x, y, tolerancia, [&](int64_t py, int64_t xa, int64_t xb) {
    std::memset(out.data() + static_cast<std::size_t>(py) * ancho + static_cast<std::size_t>(xa), 255,
                static_cast<std::size_t>(xb - xa));
  });
  return out;
}

std::optional<std::vector<uint8_t>> mascara_por_color_global(std::span<const uint8_t> buf, uint32_t ancho,
                                                             uint32_t alto, uint32_t x, uint32_t y,
                                                             uint32_t tolerancia) {
  if (!longitud_ok(buf.size(), ancho, alto, 4) || x >= ancho || y >= alto) return std::nullopt;
  const uint8_t* ref = buf.data() + (std::size_t{y} * ancho + x) * 4;
  std::vector<uint8_t> out(std::size_t{ancho} * alto);
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = distancia<4>(buf.data() + i * 4, ref) <= tolerancia ? 255 : 0;
  return out;
}

std::optional<CajaPx> flood_fill_mascara_en_sitio(std::span<uint8_t> mascara, uint32_t ancho, uint32_t alto,
                                                       uint32_t x, uint32_t y, uint8_t valor, uint32_t tolerancia,
                                                       std::optional<CajaPx> recorte) {
  return balde<1>(mascara, ancho, alto, x, y, &valor, tolerancia, recorte);
}

std::optional<std::vector<uint8_t>> flood_fill_mascara(std::span<const uint8_t> mascara, uint32_t ancho,
                                                       uint32_t alto, uint32_t x, uint32_t y, uint8_t valor,
                                                       uint32_t tolerancia, std::optional<CajaPx> recorte) {
  return balde_copia<1>(mascara, ancho, alto, x, y, &valor, tolerancia, recorte);
}

}  // namespace morvex_paint
