// Whole-buffer painting: one-colour buffers, the linear gradient, rectangles and the overlay.
#include "comun.hpp"
#include "morvex_paint/pintura.hpp"

namespace morvex_paint {

using namespace detalle;

namespace {

// The rectangle's pixels set to one word; the height comes from the length.
std::vector<uint8_t> poner_rect(std::span<const uint8_t> buf, uint32_t ancho, uint32_t izquierda, uint32_t arriba,
                                uint32_t derecha, uint32_t abajo, uint32_t palabra) {
  std::vector<uint8_t> out = copia(buf);
  const std::size_t fila_bytes = std::size_t{ancho} * 4;
  // The zero test must come first, as it protects the remainder from dividing by zero. A length
  // that is not whole rows gives no usable height, so the copy is returned unpainted.
  if (fila_bytes == 0 || buf.size() % fila_bytes != 0) return out;
  const std::size_t alto = buf.size() / fila_bytes;
  // Right and bottom are exclusive and cut to the buffer. A left or top at or past them makes the
  // loops empty, so inverted rectangles paint nothing.
  const std::size_t x1 = std::min<std::size_t>(derecha, ancho), y1 = std::min<std::size_t>(abajo, alto);
  for (std::size_t y = arriba; y < y1; ++y)
    for (std::size_t x = izquierda; x < x1; ++x) escribir_color(out.data() + y * fila_bytes + x * 4, palabra);
  return out;
}

}  // namespace

std::vector<uint8_t> buffer_relleno(uint32_t ancho, uint32_t alto, uint32_t color) {
  // Multiplied in 64 bits, so that the limit is checked against the true pixel count and not a
  // wrapped one.
  const uint64_t n = uint64_t{ancho} * alto;
  if (n > MAX_PIXELES) return {};
  std::vector<uint8_t> out(n * 4);
  for (uint64_t i = 0; i < n; ++i) escribir_color(out.data() + i * 4, color);
  return out;
}

void rellenar_gradiente_en_sitio(std::span<uint8_t> buf, uint32_t ancho, uint32_t alto, float x0, float y0, float x1,
                                 float y1, uint32_t color, std::optional<CajaPx> recorte) {
  if (!longitud_ok(buf.size(), ancho, alto, 4)) return;
  const float alfa = static_cast<float>(color >> 24);
  uint8_t* datos = buf.data();
  // Only the alpha fades along the gradient, from the colour's own at t = 0 to none at t = 1:
  // alpha 200 at t = 0.25 is blended as 150.
  recorrer_gradiente(area_de(ancho, alto, recorte), x0, y0, x1, y1, [&](int64_t y, int64_t x, float t) {
    sobre_color(datos + (static_cast<std::size_t>(y) * ancho + static_cast<std::size_t>(x)) * 4, color,
                a_byte((1.0f - t) * alfa));
  });
}

std::vector<uint8_t> rellenar_gradiente(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto, float x0,
                                        float y0, float x1, float y1, uint32_t color,
                                        std::optional<CajaPx> recorte) {
  std::vector<uint8_t> out = copia(buf);
  rellenar_gradiente_en_sitio(out, ancho, alto, x0, y0, x1, y1, color, recorte);
  return out;
}

std::vector<uint8_t> rellenar_rect_en_buffer(std::span<const uint8_t> buf, uint32_t ancho, uint32_t izquierda,
                                             uint32_t arriba, uint32_t derecha, uint32_t abajo, uint32_t color) {
  // The word is written, not blended, so a translucent colour replaces the pixels along with their
  // alpha.
  return poner_rect(buf, ancho, izquierda, arriba, derecha, abajo, color);
}

std::vector<uint8_t> limpiar_rect_en_buffer(std::span<const uint8_t> buf, uint32_t ancho, uint32_t izquierda,
                                            uint32_t arriba, uint32_t derecha, uint32_t abajo) {
  // Word 0 clears the colour bytes as well as the alpha.
  return poner_rect(buf, ancho, izquierda, arriba, derecha, abajo, 0);
}

std::vector<uint8_t> blit_alpha_sobre(std::span<const uint8_t> base, uint32_t ancho, uint32_t alto,
                                      std::span<const uint8_t> capa, int32_t capa_ancho, int32_t capa_alto,
                                      int32_t dx, int32_t dy) {
  std::vector<uint8_t> out = copia(base);
  // If either size disagrees with its buffer, the result is the base unchanged.
  if (!longitud_ok(base.size(), ancho, alto, 4) || capa_ancho <= 0 || capa_alto <= 0 ||
      !longitud_ok(capa.size(), static_cast<uint64_t>(capa_ancho), static_cast<uint64_t>(capa_alto), 4))
    return out;
  // ia … ib are the layer columns that land on the base. With a base 10 wide and a layer 8 wide,
  // dx = −3 gives 3 … 8 and dx = 5 gives 0 … 5. A layer wholly to one side leaves ib ≤ ia and the
  // row loop does not run.
  const int64_t ia = std::max<int64_t>(0, -int64_t{dx});
  const int64_t ib = std::min<int64_t>(capa_ancho, int64_t{ancho} - dx);
  for (int64_t j = 0; j < capa_alto; ++j) {
    // Rows are tested one at a time in 64 bits, before ty is used to form a pointer.
    const int64_t ty = int64_t{dy} + j;
    if (ty < 0 || ty >= alto) continue;
    const uint8_t* src = capa.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(capa_ancho) * 4;
    uint8_t* dst = out.data() + static_cast<std::size_t>(ty) * ancho * 4;
    for (int64_t i = ia; i < ib; ++i) {
      const uint8_t* s = src + i * 4;
      sobre(dst + (dx + i) * 4, s[0], s[1], s[2], s[3]);
    }
  }
  return out;
}

void mezclar_src_over_referencia(std::span<uint8_t> pixel, uint32_t color) {
  if (pixel.size() != 4) return;
  const uint32_t a = color >> 24;
  // Alpha 0 must leave before the division below: over a fully transparent pixel f would be 0.
  if (a == 0) return;
  if (a == 255) {
    escribir_color(pixel.data(), color);
    return;
  }
  // e is the weight the old pixel keeps, truncated. Alpha 128 over 200 gives e = 127 × 200 / 255 =
  // 99 and a resulting alpha f = 227.
  const uint32_t e = (255 - a) * pixel[3] / 255;
  const uint32_t f = a + e;
  for (int k = 0; k < 3; ++k) {
    const uint32_t c = (color >> (8 * k)) & 0xFF;
    // A mean weighted by a and e, whose sum is f, so it cannot pass 255. With those weights, 255
    // over 0 gives 255 × 128 / 227 = 143. Over a transparent pixel e is 0 and the colour comes
    // through exactly.
    pixel[k] = static_cast<uint8_t>((c * a + pixel[k] * e) / f);
  }
  pixel[3] = static_cast<uint8_t>(f);
}

}  // namespace morvex_paint
