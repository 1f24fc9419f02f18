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

}  // namespace

void estampar_disco(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, int32_t cx, int32_t cy,
                    int32_t radio, uint32_t color, bool borrar, float dureza,
                    std::optional<RectRecorte> recorte) {
  if (radio < 0 || !longitud_ok(buf.size(), ancho, alto, 4)) return;
  const Area a = area_de(ancho, alto, recorte);
  if (a.vacia()) return;
  const Disco d = preparar_disco(cx, cy, radio, dureza);
  const int64_t q = cota_interior(d);
  auto anillo = [&](uint8_t* fila, int64_t dy, int64_t xa, int64_t xb) {
    for (int64_t x = xa; x < xb; ++x) {
      const int64_t dx = x - d.cx;
      const float c = cobertura(d, dx * dx + dy * dy);
      if (c > 0.0f) pintar_pixel(fila + x * 4, color, borrar, c);
    }
  };
  const int64_t dya = std::max(-d.r, a.y0 - d.cy), dyb = std::min(d.r, a.y1 - 1 - d.cy);
  for (int64_t dy = dya; dy <= dyb; ++dy) {
    const int64_t h = static_cast<int64_t>(raiz_entera(static_cast<uint64_t>(d.r2 - dy * dy)));
    const int64_t xa = std::max(d.cx - h, a.x0), xb = std::min(d.cx + h + 1, a.x1);
    if (xa >= xb) continue;
    uint8_t* fila = buf.data() + static_cast<std::size_t>(d.cy + dy) * ancho * 4;
    int64_t ia = xb, ib = xb;  // inner span, empty unless found below
    if (q - dy * dy >= 0) {
      const int64_t k = static_cast<int64_t>(raiz_entera(static_cast<uint64_t>(q - dy * dy)));
      ia = std::max(d.cx - k, xa);
      ib = std::min(d.cx + k + 1, xb);
      if (ia >= ib) ia = ib = xb;
    }
    anillo(fila, dy, xa, ia);
    pintar_interior(fila + ia * 4, ib - ia, color, borrar);
    anillo(fila, dy, ib, xb);
  }
}

void estampar_disco_referencia(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, int32_t cx,
                               int32_t cy, int32_t radio, uint32_t color, bool borrar, float dureza,
                               std::optional<RectRecorte> recorte) {
  if (!longitud_ok(buf.size(), ancho, alto, 4)) return;
  visitar_disco(area_de(ancho, alto, recorte), preparar_disco(cx, cy, radio, dureza),
                [&](int64_t x, int64_t y, float c) {
                  pintar_pixel(buf.data() + (static_cast<std::size_t>(y) * ancho + x) * 4, color, borrar, c);
                });
}

void trazar_linea_pincel(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, int32_t x0, int32_t y0,
                         int32_t x1, int32_t y1, int32_t radio, uint32_t color, bool borrar, float dureza,
                         std::optional<RectRecorte> recorte) {
  if (!longitud_ok(buf.size(), ancho, alto, 4)) return;
  recorrer_trazo(x0, y0, x1, y1, radio, area_de(ancho, alto, recorte), [&](int32_t x, int32_t y) {
    estampar_disco(buf, ancho, alto, x, y, radio, color, borrar, dureza, recorte);
  });
}

void estampar_disco_mascara(std::span<uint8_t> mascara, uint32_t ancho, uint32_t alto, int32_t cx,
                            int32_t cy, int32_t radio, uint8_t valor, float dureza,
                            std::optional<RectRecorte> recorte) {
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
                          std::optional<RectRecorte> recorte) {
  if (!longitud_ok(mascara.size(), ancho, alto, 1)) return;
  recorrer_trazo(x0, y0, x1, y1, radio, area_de(ancho, alto, recorte), [&](int32_t x, int32_t y) {
    estampar_disco_mascara(mascara, ancho, alto, x, y, radio, valor, dureza, recorte);
  });
}

}  // namespace morvex_paint
