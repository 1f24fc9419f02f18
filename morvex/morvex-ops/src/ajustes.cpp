// Local adjustments and the pixel boolean on straight-alpha RGBA8 buffers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "morvex_ops/ajustes.hpp"
#include "morvex_ops/pixeles.hpp"
#include "platform/numeric.hpp"

namespace morvex_ops {

namespace {

using u8 = std::uint8_t;
using platform::numeric::redondear;
using platform::numeric::sat_u8;

// round(clamp(x, 0, 1) × 255), halves away from zero; NaN gives 0.
u8 fraccion_a_byte(float x) { return sat_u8(redondear(std::clamp(x, 0.0f, 1.0f) * 255.0f)); }

void espejar_filas(std::vector<u8>& px, std::size_t fila, std::size_t alto) {
  std::vector<u8> tmp(fila);
  for (std::size_t y = 0; y < alto / 2; ++y) {
    u8* a = px.data() + y * fila;
    u8* b = px.data() + (alto - 1 - y) * fila;
    std::memcpy(tmp.data(), a, fila);
    std::memcpy(a, b, fila);
    std::memcpy(b, tmp.data(), fila);
  }
}

void espejar_columnas(std::vector<u8>& px, std::size_t ancho, std::size_t alto) {
  for (std::size_t y = 0; y < alto; ++y) {
    u8* fila = px.data() + y * ancho * 4;
    for (std::size_t x = 0; x < ancho / 2; ++x) std::swap_ranges(fila + x * 4, fila + x * 4 + 4, fila + (ancho - 1 - x) * 4);
  }
}

}  // namespace

Alcance alcance_local(const morvex_core::OpLocal& op) {
  using Op = morvex_core::OpLocal;
  if (const auto* b = std::get_if<Op::Blur>(&op)) return {alcance_desenfoque(b->valor), false, false, true};
  if (std::holds_alternative<Op::EspejarH>(op)) return {0, true, false, true};
  if (std::holds_alternative<Op::EspejarV>(op)) return {0, false, true, true};
  // A colour operation reads its own pixel: whether it keeps a clear one clear is what it makes
  // of one.
  const std::vector<u8> cero(4, 0);
  const auto r = aplicar_op_local(op, cero, 1, 1);
  return {0, false, false, r && *r == cero};
}

std::expected<std::vector<u8>, Error> aplicar_op_local(const morvex_core::OpLocal& op, std::span<const u8> rgba,
                                                       std::uint32_t ancho, std::uint32_t alto) {
  const std::uint64_t esperado = std::uint64_t{ancho} * 4 * alto;
  if (rgba.size() != esperado) return std::unexpected(Error::TamanioRgba{esperado, rgba.size()});
  using Op = morvex_core::OpLocal;
  if (const auto* b = std::get_if<Op::Blur>(&op)) {
    // Blurred as premultiplied colour: a transparent neighbour then adds no colour, where
    // straight channels would pull its black into every soft edge.
    // Premultiplied, clear pixels are all zero: with the sampled kernel only the box of the
    // visible pixels grown by the kernel's reach can be other than clear, and that window
    // blurred on its own gives the same bytes (the canvas outside it is clear too).
    const auto alcance = alcance_local(op).radio;
    const auto caja = alcance ? caja_alfa(rgba, ancho, alto) : std::nullopt;
    if (alcance && !caja) return std::vector<u8>(rgba.size(), 0);
    if (caja) {
      const std::uint32_t r = *alcance;
      const std::uint32_t x0 = caja->x0 > r ? caja->x0 - r : 0, y0 = caja->y0 > r ? caja->y0 - r : 0;
      const std::uint32_t x1 = std::uint32_t(std::min<std::uint64_t>(std::uint64_t{caja->x1} + r, ancho));
      const std::uint32_t y1 = std::uint32_t(std::min<std::uint64_t>(std::uint64_t{caja->y1} + r, alto));
      if (x0 > 0 || y0 > 0 || x1 < ancho || y1 < alto) {
        const std::size_t vw = x1 - x0, fila = vw * 4;
        std::vector<u8> ventana(fila * (y1 - y0));
        for (std::uint32_t y = y0; y < y1; ++y)
          std::copy_n(rgba.data() + (std::size_t{y} * ancho + x0) * 4, fila, ventana.data() + (y - y0) * fila);
        premultiplicar(ventana, ventana);
        std::vector<u8> hecha = desenfocar(ventana, std::uint32_t(vw), y1 - y0, b->valor);
        despremultiplicar(hecha, hecha);
        std::vector<u8> out(rgba.size(), 0);
        for (std::uint32_t y = y0; y < y1; ++y)
          std::copy_n(hecha.data() + (y - y0) * fila, fila, out.data() + (std::size_t{y} * ancho + x0) * 4);
        return out;
      }
    }
    std::vector<u8> pre(rgba.size());
    premultiplicar(rgba, pre);
    std::vector<u8> out = desenfocar(pre, ancho, alto, b->valor);
    despremultiplicar(out, out);
    return out;
  }

  std::vector<u8> out(rgba.begin(), rgba.end());
  if (const auto* o = std::get_if<Op::Opacidad>(&op)) {
    std::array<u8, 256> tabla;
    for (unsigned a = 0; a < 256; ++a) tabla[a] = fraccion_a_byte(float(a) / 255.0f * o->valor);
    for (std::size_t i = 3; i < out.size(); i += 4) out[i] = tabla[out[i]];
  } else if (std::holds_alternative<Op::EspejarH>(op)) {
    espejar_columnas(out, ancho, alto);
  } else if (std::holds_alternative<Op::EspejarV>(op)) {
    espejar_filas(out, std::size_t{ancho} * 4, alto);
  } else {
    morvex_core::pixel::ajustar_rgb_inplace(op, out);
  }
  return out;
}

std::vector<u8> booleano(std::span<const u8> a, std::span<const u8> b, morvex_core::OpBooleano op) {
  const std::size_t n = std::min(a.size(), b.size()) / 4 * 4;
  std::vector<u8> out(n);
  for (std::size_t i = 0; i < n; i += 4) {
    const float alfa = float(a[i + 3]) / 255.0f, beta = float(b[i + 3]) / 255.0f;
    float m;
    switch (op) {
      case morvex_core::OpBooleano::Union: {
        m = (1.0f - alfa) * beta + alfa;
        if (m <= 1.1920929e-7f) continue;  // stays (0, 0, 0, 0)
        for (std::size_t c = 0; c < 3; ++c)
          out[i + c] = sat_u8(redondear((float(b[i + c]) * beta * (1.0f - alfa) + float(a[i + c]) * alfa) / m));
        break;
      }
      case morvex_core::OpBooleano::Interseccion:
        m = alfa * beta;
        std::memcpy(&out[i], &a[i], 3);
        break;
      case morvex_core::OpBooleano::Diferencia:
      default:
        m = alfa * (1.0f - beta);
        std::memcpy(&out[i], &a[i], 3);
        break;
    }
    out[i + 3] = sat_u8(redondear(m * 255.0f));
  }
  return out;
}

}  // namespace morvex_ops
