/*
 * Measures a mask row by row to find how many bytes are set and the smallest box around them.
 */
#include "ops/vectores/bbox_mascara.hpp"

#include <algorithm>

namespace morvex::ops::vectores {

MedidaMascara medir_mascara(std::span<const std::uint8_t> mascara, std::uint32_t ancho, std::uint32_t alto) {
  MedidaMascara r;
  const std::uint64_t w = ancho, h = alto;
  if (w == 0 || h == 0 || mascara.size() != w * h) return r;
  // The box starts inside out, so the first row with something in it replaces every limit.
  std::uint32_t x0 = ancho, y0 = alto, x1 = 0, y1 = 0;
  for (std::uint64_t y = 0; y < h; ++y) {
    const std::uint8_t* fila = mascara.data() + y * w;
    // The count vectorises; the ends are looked for only in rows that have something.
    std::uint64_t n = 0;
    for (std::uint64_t x = 0; x < w; ++x) n += fila[x] != 0;
    if (n == 0) continue;
    r.n += n;
    // Neither scan needs a bound, as the row is known to hold a non-zero byte: 0 0 7 0 9 0 gives a
    // = 2 and b = 5.
    std::uint32_t a = 0;
    while (fila[a] == 0) ++a;
    std::uint32_t b = ancho;
    while (fila[b - 1] == 0) --b;
    x0 = std::min(x0, a);
    x1 = std::max(x1, b);
    // `alto` is no real row, so it marks the top as not yet found.
    if (y0 == alto) y0 = static_cast<std::uint32_t>(y);
    y1 = static_cast<std::uint32_t>(y) + 1;
  }
  if (r.n > 0) r.caja = model::CajaPx{x0, y0, x1, y1};
  return r;
}

std::optional<model::CajaPx> bbox_de_mascara(std::span<const std::uint8_t> mascara, std::uint32_t ancho,
                                                    std::uint32_t alto) {
  return medir_mascara(mascara, ancho, alto).caja;
}

}  // namespace morvex::ops::vectores
