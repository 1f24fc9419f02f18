// The brush: discs and stroke segments on RGBA buffers and on masks.
#include "comun.hpp"
#include "morvex_paint/mascara.hpp"
#include "morvex_paint/pintura.hpp"

namespace morvex_paint {

using namespace detalle;

namespace {

// The per-pixel rule for a pixel with coverage c (0 < c ≤ 1).
inline void pintar_pixel(uint8_t* p, uint32_t color, bool borrar, float c) {
  if (borrar) {
    // (1 − c) × A lies in 0..255, so the truncating cast is the clamped floor.
    p[3] = static_cast<uint8_t>((1.0f - c) * static_cast<float>(p[3]));
    return;
  }
  sobre_color(p, color, a_byte(c * static_cast<float>(color >> 24)));
}

// The largest Q in 0..r² with √Q ≤ ri, or −1 when even Q = 0 fails (ri negative or NaN).
int64_t cota_interior(const Disco& d) {
  if (d.duro) return d.r2;
  auto dentro = [&](int64_t q) { return std::sqrt(static_cast<float>(q)) <= d.ri; };
  if (!dentro(0)) return -1;
  int64_t lo = 0, hi = d.r2;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo + 1) / 2;
    if (dentro(mid)) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

// Pixels of the inner span have coverage 1: one pass of the cheapest equivalent write.
void pintar_interior(uint8_t* p, int64_t n, uint32_t color, bool borrar) {
  const uint32_t alfa = color >> 24;
  if (borrar) {
    for (int64_t i = 0; i < n; ++i) p[i * 4 + 3] = 0;
  } else if (alfa == 255) {
    for (int64_t i = 0; i < n; ++i) escribir_color(p + i * 4, color);
  } else if (alfa != 0) {
    for (int64_t i = 0; i < n; ++i) sobre_color(p + i * 4, color, alfa);
  }
}

// Up to this many distinct squared distances in the soft ring, their results are tabulated once
// per brush instead of taking a square root and a division per pixel.
constexpr int64_t kMaxTabla = int64_t{1} << 16;

// A brush prepared once for all the discs of a segment: geometry, the inner bound and, for a
// soft ring of moderate size, what the per-pixel rule gives at each squared distance Q < s ≤ r².
struct Pincel {
  Disco d;
  int64_t q = 0;
  uint32_t color = 0;
  bool borrar = false;
  std::vector<uint8_t> alfa;  // paint: effective alpha (0 leaves the pixel)
  std::vector<float> resto;   // erase: 1 − coverage (1 leaves the pixel)
};

Pincel preparar_pincel(int32_t radio, uint32_t color, bool borrar, float dureza) {
  Pincel p;
  p.d = preparar_disco(0, 0, radio, dureza);
  p.q = cota_interior(p.d);
  p.color = color;
  p.borrar = borrar;
  const int64_t n = p.d.r2 - p.q;
  if (p.d.duro || n > kMaxTabla) return p;
  const float alfa = static_cast<float>(color >> 24);
  if (borrar) p.resto.resize(static_cast<std::size_t>(n));
  else p.alfa.resize(static_cast<std::size_t>(n));
  for (int64_t i = 0; i < n; ++i) {
    const float c = cobertura(p.d, p.q + 1 + i);
    const bool toca = c > 0.0f;
    if (borrar) p.resto[i] = toca ? 1.0f - c : 1.0f;
    else p.alfa[i] = toca ? a_byte(c * alfa) : 0;
  }
  return p;
}

// The ring of one row: every pixel here has Q < s ≤ r².
void pintar_anillo(uint8_t* fila, const Pincel& p, int64_t cx, int64_t dy, int64_t xa, int64_t xb) {
  const int64_t base = dy * dy - p.q - 1;
  if (!p.alfa.empty()) {
    for (int64_t x = xa; x < xb; ++x) sobre_color(fila + x * 4, p.color, p.alfa[(x - cx) * (x - cx) + base]);
  } else if (!p.resto.empty()) {
    for (int64_t x = xa; x < xb; ++x) {
      uint8_t& a = fila[x * 4 + 3];
      a = static_cast<uint8_t>(p.resto[(x - cx) * (x - cx) + base] * static_cast<float>(a));
    }
  } else {
    for (int64_t x = xa; x < xb; ++x) {
      const int64_t dx = x - cx;
      const float c = cobertura(p.d, dx * dx + dy * dy);
      if (c > 0.0f) pintar_pixel(fila + x * 4, p.color, p.borrar, c);
    }
  }
}

// Row by row: each row's span from an integer square root, its fully covered inner span in one
// pass, the rest through the ring.
void estampar(std::span<uint8_t> buf, uint32_t ancho, const Area& a, const Pincel& p, int64_t cx, int64_t cy) {
  const int64_t r = p.d.r, r2 = p.d.r2;
  const int64_t dya = std::max(-r, a.y0 - cy), dyb = std::min(r, a.y1 - 1 - cy);
  for (int64_t dy = dya; dy <= dyb; ++dy) {
    const int64_t h = static_cast<int64_t>(raiz_entera(static_cast<uint64_t>(r2 - dy * dy)));
    const int64_t xa = std::max(cx - h, a.x0), xb = std::min(cx + h + 1, a.x1);
    if (xa >= xb) continue;
    uint8_t* fila = buf.data() + static_cast<std::size_t>(cy + dy) * ancho * 4;
    int64_t ia = xb, ib = xb;  // inner span, empty unless found below
    if (p.q - dy * dy >= 0) {
      const int64_t k = static_cast<int64_t>(raiz_entera(static_cast<uint64_t>(p.q - dy * dy)));
      ia = std::max(cx - k, xa);
      ib = std::min(cx + k + 1, xb);
      if (ia >= ib) ia = ib = xb;
    }
    pintar_anillo(fila, p, cx, dy, xa, ia);
    pintar_interior(fila + ia * 4, ib - ia, p.color, p.borrar);
    pintar_anillo(fila, p, cx, dy, ib, xb);
  }
}

}  // namespace

void estampar_disco(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, int32_t cx, int32_t cy,
                    int32_t radio, uint32_t color, bool borrar, float dureza,
                    std::optional<CajaPx> recorte) {
  if (radio < 0 || !longitud_ok(buf.size(), ancho, alto, 4)) return;
  const Area a = area_de(ancho, alto, recorte);
  if (a.vacia()) return;
  estampar(buf, ancho, a, preparar_pincel(radio, color, borrar, dureza), cx, cy);
}

void estampar_disco_referencia(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, int32_t cx,
                               int32_t cy, int32_t radio, uint32_t color, bool borrar, float dureza,
                               std::optional<CajaPx> recorte) {
  if (!longitud_ok(buf.size(), ancho, alto, 4)) return;
  visitar_disco(area_de(ancho, alto, recorte), preparar_disco(cx, cy, radio, dureza),
                [&](int64_t x, int64_t y, float c) {
                  pintar_pixel(buf.data() + (static_cast<std::size_t>(y) * ancho + x) * 4, color, borrar, c);
                });
}

void trazar_linea_pincel(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t radio, uint32_t color, bool borrar, float dureza,
                         std::optional<CajaPx> recorte) {
  if (radio < 0 || !longitud_ok(buf.size(), ancho, alto, 4)) return;
  const Area a = area_de(ancho, alto, recorte);
  if (a.vacia()) return;
  const Pincel p = preparar_pincel(radio, color, borrar, dureza);
  recorrer_trazo(x0, y0, x1, y1, radio, a, [&](int32_t x, int32_t y) { estampar(buf, ancho, a, p, x, y); });
}

void estampar_disco_mascara(std::span<uint8_t> mascara, uint32_t ancho, uint32_t alto, int32_t cx,
                            int32_t cy, int32_t radio, uint8_t valor, float dureza,
                            std::optional<CajaPx> recorte) {
  if (!longitud_ok(mascara.size(), ancho, alto, 1)) return;
  const float v = valor;
  visitar_disco(area_de(ancho, alto, recorte), preparar_disco(cx, cy, radio, dureza),
                [&](int64_t x, int64_t y, float c) {
                  uint8_t& m = mascara[static_cast<std::size_t>(y) * ancho + x];
                  const float mf = m;
                  m = a_byte(mf + c * (v - mf));
                });
}

void trazar_linea_mascara(std::span<uint8_t> mascara, uint32_t ancho, uint32_t alto, int32_t x0,
                          int32_t y0, int32_t x1, int32_t y1, int32_t radio, uint8_t valor, float dureza,
                          std::optional<CajaPx> recorte) {
  if (!longitud_ok(mascara.size(), ancho, alto, 1)) return;
  recorrer_trazo(x0, y0, x1, y1, radio, area_de(ancho, alto, recorte), [&](int32_t x, int32_t y) {
    estampar_disco_mascara(mascara, ancho, alto, x, y, radio, valor, dureza, recorte);
  });
}

}  // namespace morvex_paint
