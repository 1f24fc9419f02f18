// Buffer geometry: crops, placing into a canvas and quarter turns (the free affine transform is
// in transformar.cpp).
#include "morvex_paint/geometria.hpp"

#include <immintrin.h>

#include <algorithm>
#include <vector>

#include "comun.hpp"
#include "morvex_paint/bandas.hpp"

namespace morvex_paint {

using namespace detalle;

namespace {

// The rectangle cut to a buffer of ancho × alto, in pixels.
CajaPx cortar(std::size_t ancho, std::size_t alto, uint32_t izquierda, uint32_t arriba, uint32_t derecha,
              uint32_t abajo) {
  auto lado = [](std::size_t n) { return static_cast<uint32_t>(std::min<std::size_t>(n, UINT32_MAX)); };
  return CajaPx{izquierda, arriba, derecha, abajo}.recortada(lado(ancho), lado(alto));
}

// Rows of the rectangle; the height comes from the length. Empty when the length is no whole
// number of rows or the rectangle misses the buffer.
std::vector<uint8_t> recortar(std::span<const uint8_t> buf, std::size_t ancho, uint32_t izquierda, uint32_t arriba,
                              uint32_t derecha, uint32_t abajo, std::size_t bpp) {
  const std::size_t fila_bytes = ancho * bpp;
  if (fila_bytes == 0 || buf.size() % fila_bytes != 0) return {};
  const CajaPx r = cortar(ancho, buf.size() / fila_bytes, izquierda, arriba, derecha, abajo);
  if (r.vacia()) return {};
  const std::size_t n = (r.x1 - r.x0) * bpp;
  std::vector<uint8_t> out(n * (r.y1 - r.y0));
  for (std::size_t y = r.y0; y < r.y1; ++y)
    std::memcpy(out.data() + (y - r.y0) * n, buf.data() + y * fila_bytes + r.x0 * bpp, n);
  return out;
}

bool algun_alfa(std::span<const uint8_t> rgba) {
  for (std::size_t i = 3; i < rgba.size(); i += 4)
    if (rgba[i] != 0) return true;
  return false;
}

// The piece cut to the image (an empty rectangle when it misses it).
Pieza dentro(const Pieza& p, std::uint32_t ancho, std::uint32_t alto) {
  Pieza c = p;
  c.x1 = std::min(p.x1, ancho);
  c.y1 = std::min(p.y1, alto);
  return c;
}

// One pixel of bpp bytes; the usual sizes copy as one word.
template <uint32_t Bpp>
inline void copiar_pixel(uint8_t* d, const uint8_t* s, uint32_t bpp) {
  if constexpr (Bpp == 0)
    std::memcpy(d, s, bpp);
  else
    std::memcpy(d, s, Bpp);
}

bool hay_avx2() {
  static const bool hay = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return hay;
}

// Eight rows of eight 4-byte pixels (`s`, rows `paso` bytes apart) transposed: source column j
// becomes the eight pixels at d[j], in source-row order, or reversed when `invertir`. A pure
// move of words, so the bytes are the scalar loop's.
[[gnu::target("avx2")]] void transponer_8x8(const uint8_t* s, std::size_t paso, uint8_t* const (&d)[8], bool invertir) {
  __m256i r[8];
  for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i * paso));
  __m256i t[8], u[8];
  for (int i = 0; i < 4; ++i) {
    t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
    t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
  }
  for (int i = 0; i < 2; ++i) {
    u[4 * i] = _mm256_unpacklo_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 1] = _mm256_unpackhi_epi64(t[4 * i], t[4 * i + 2]);
    u[4 * i + 2] = _mm256_unpacklo_epi64(t[4 * i + 1], t[4 * i + 3]);
    u[4 * i + 3] = _mm256_unpackhi_epi64(t[4 * i + 1], t[4 * i + 3]);
  }
  const __m256i reves = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (int j = 0; j < 4; ++j) {
    __m256i a = _mm256_permute2x128_si256(u[j], u[j + 4], 0x20);
    __m256i b = _mm256_permute2x128_si256(u[j], u[j + 4], 0x31);
    if (invertir) {
      a = _mm256_permutevar8x32_epi32(a, reves);
      b = _mm256_permutevar8x32_epi32(b, reves);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[j]), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[j + 4]), b);
  }
}

// Output rows [desde, hasta) of the quarter turn. Clockwise, source (x, y) lands at row x,
// column H − 1 − y; anticlockwise at row W − 1 − x, column y: either way an output row is one
// source column, so a band of rows is a band of columns. Source rows go in blocks, so that the
// lines a block reads stay cached while its columns are walked.
template <uint32_t Bpp>
void girar_filas(std::span<const Pieza> piezas, uint32_t ancho, uint32_t alto, uint32_t bpp, bool horario,
                 uint8_t* out, std::uint64_t desde, std::uint64_t hasta) {
  constexpr uint32_t kBloque = 64;
  const std::size_t fila_out = std::size_t{alto} * bpp;
  // Source columns [c0, c1) of this band.
  const std::uint64_t c0 = horario ? desde : ancho - hasta, c1 = horario ? hasta : ancho - desde;
  for (const Pieza& entera : piezas) {
    const Pieza p = dentro(entera, ancho, alto);
    const std::uint64_t x0 = std::max<std::uint64_t>(p.x0, c0), x1 = std::min<std::uint64_t>(p.x1, c1);
    if (x0 >= x1 || p.y0 >= p.y1) continue;
    for (uint32_t b0 = p.y0, b1; b0 < p.y1; b0 = b1) {
      b1 = p.y1 - b0 > kBloque ? b0 + kBloque : p.y1;
      std::uint64_t x = x0;
      if constexpr (Bpp == 4) {
        // Whole blocks of 8 × 8 pixels with vector moves; what is left of the rows below.
        if (hay_avx2() && b1 - b0 >= 8)
          for (; x + 8 <= x1; x += 8) {
            uint32_t y = b0;
            for (; y + 8 <= b1; y += 8) {
              uint8_t* d[8];
              for (int j = 0; j < 8; ++j)
                d[j] = horario ? out + (x + j) * fila_out + std::size_t{alto - 8 - y} * 4
                               : out + (ancho - 1 - (x + j)) * fila_out + std::size_t{y} * 4;
              transponer_8x8(p.datos + std::size_t{y - p.y0} * p.paso + (x - p.x0) * 4, p.paso, d, horario);
            }
            for (std::uint64_t xx = x; xx < x + 8; ++xx) {
              const std::uint64_t fila = horario ? xx : ancho - 1 - xx;
              for (uint32_t yy = y; yy < b1; ++yy) {
                const std::size_t columna = horario ? alto - 1 - yy : yy;
                std::memcpy(out + fila * fila_out + columna * 4, p.datos + std::size_t{yy - p.y0} * p.paso + (xx - p.x0) * 4, 4);
              }
            }
          }
      }
      for (; x < x1; ++x) {
        const std::uint64_t fila = horario ? x : ancho - 1 - x;
        uint8_t* o = out + fila * fila_out;
        const uint8_t* s = p.datos + (x - p.x0) * bpp;
        for (uint32_t y = b0; y < b1; ++y) {
          const std::size_t columna = horario ? alto - 1 - y : y;
          copiar_pixel<Bpp>(o + columna * bpp, s + std::size_t{y - p.y0} * p.paso, bpp);
        }
      }
    }
  }
}

std::vector<uint8_t> girar(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto, uint32_t bpp, bool horario) {
  // No pixel size: an empty buffer passes the length check whatever the sizes say.
  if (ancho == 0 || bpp == 0 || !longitud_ok(buf.size(), ancho, alto, bpp)) return std::vector<uint8_t>(buf.size());
  const Pieza entera{0, 0, ancho, alto, buf.data(), std::size_t{ancho} * bpp};
  return rotar_piezas_90({&entera, 1}, ancho, alto, bpp, horario);
}

}  // namespace

std::vector<uint8_t> rotar_piezas_90(std::span<const Pieza> piezas, uint32_t ancho, uint32_t alto, uint32_t bpp,
                                     bool horario) {
  std::vector<uint8_t> out(std::size_t{ancho} * alto * bpp);
  if (out.empty()) return out;
  en_bandas(ancho, std::uint64_t{ancho} * alto, [&](std::uint64_t desde, std::uint64_t hasta) {
    switch (bpp) {
      case 4: return girar_filas<4>(piezas, ancho, alto, bpp, horario, out.data(), desde, hasta);
      case 1: return girar_filas<1>(piezas, ancho, alto, bpp, horario, out.data(), desde, hasta);
      default: return girar_filas<0>(piezas, ancho, alto, bpp, horario, out.data(), desde, hasta);
    }
  });
  return out;
}

std::vector<uint8_t> recortar_piezas(std::span<const Pieza> piezas, uint32_t ancho, uint32_t alto, uint32_t bpp,
                                     uint32_t izquierda, uint32_t arriba, uint32_t derecha, uint32_t abajo) {
  const CajaPx r = cortar(ancho, alto, izquierda, arriba, derecha, abajo);
  if (r.vacia() || bpp == 0) return {};
  const std::size_t n = std::size_t{r.ancho()} * bpp, filas = r.alto();
  std::vector<uint8_t> out(n * filas);
  en_bandas(filas, filas * r.ancho(), [&](std::uint64_t desde, std::uint64_t hasta) {
    for (const Pieza& entera : piezas) {
      const Pieza p = dentro(entera, ancho, alto);
      const std::size_t x0 = std::max<std::size_t>(p.x0, r.x0), x1 = std::min<std::size_t>(p.x1, r.x1);
      const std::size_t y0 = std::max<std::size_t>(p.y0, r.y0 + desde), y1 = std::min<std::size_t>(p.y1, r.y0 + hasta);
      if (x0 >= x1 || y0 >= y1) continue;
      for (std::size_t y = y0; y < y1; ++y)
        std::memcpy(out.data() + (y - r.y0) * n + (x0 - r.x0) * bpp, p.datos + (y - p.y0) * p.paso + (x0 - p.x0) * bpp,
                    (x1 - x0) * bpp);
    }
  });
  return out;
}

std::vector<uint8_t> recortar_buffer_bpp(std::span<const uint8_t> buf, uint32_t ancho, uint32_t izquierda,
                                         uint32_t arriba, uint32_t derecha, uint32_t abajo, uint32_t bpp) {
  return recortar(buf, ancho, izquierda, arriba, derecha, abajo, bpp);
}

std::vector<uint8_t> recortar_buffer(std::span<const uint8_t> buf, uint32_t ancho, uint32_t izquierda,
                                     uint32_t arriba, uint32_t derecha, uint32_t abajo) {
  return recortar(buf, ancho, izquierda, arriba, derecha, abajo, 4);
}

Recorte recortar_subbuffer(std::span<const uint8_t> buf, uint32_t ancho, uint32_t izquierda, uint32_t arriba,
                           uint32_t derecha, uint32_t abajo) {
  Recorte r;
  r.pixeles = recortar(buf, ancho, izquierda, arriba, derecha, abajo, 4);
  r.visible = algun_alfa(r.pixeles);
  return r;
}

Recorte extraer_rect_a_buffer(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto, uint32_t izquierda,
                              uint32_t arriba, uint32_t derecha, uint32_t abajo) {
  Recorte res;
  if (!longitud_ok(buf.size(), ancho, alto, 4)) return res;
  res.pixeles.assign(buf.size(), 0);
  const CajaPx r = cortar(ancho, alto, izquierda, arriba, derecha, abajo);
  if (r.vacia()) return res;
  const std::size_t fila_bytes = std::size_t{ancho} * 4, n = std::size_t{r.ancho()} * 4;
  for (std::size_t y = r.y0; y < r.y1; ++y) {
    const std::size_t desde = y * fila_bytes + std::size_t{r.x0} * 4;
    std::memcpy(res.pixeles.data() + desde, buf.data() + desde, n);
    res.visible = res.visible || algun_alfa(buf.subspan(desde, n));
  }
  return res;
}

std::vector<uint8_t> componer_clip_en_canvas(std::span<const uint8_t> imagen, uint32_t imagen_ancho,
                                             uint32_t imagen_alto, uint32_t canvas_ancho, uint32_t canvas_alto,
                                             uint32_t dx, uint32_t dy) {
  if (uint64_t{canvas_ancho} * canvas_alto > MAX_PIXELES) return {};
  std::vector<uint8_t> out(std::size_t{canvas_ancho} * canvas_alto * 4);
  // An empty image has no bytes to copy (and may have no storage at all).
  if (!longitud_ok(imagen.size(), imagen_ancho, imagen_alto, 4) || dx >= canvas_ancho || imagen.empty())
    return out;
  const std::size_t n = std::min<std::size_t>(imagen_ancho, canvas_ancho - dx) * 4;
  for (std::size_t j = 0; j < imagen_alto && dy + j < canvas_alto; ++j)
    std::memcpy(out.data() + ((dy + j) * canvas_ancho + dx) * 4, imagen.data() + j * imagen_ancho * 4, n);
  return out;
}

std::vector<uint8_t> rotar_buffer_90_cw_bpp(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                            uint32_t bpp) {
  return girar(buf, ancho, alto, bpp, true);
}

std::vector<uint8_t> rotar_buffer_90_ccw_bpp(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto,
                                             uint32_t bpp) {
  return girar(buf, ancho, alto, bpp, false);
}

std::vector<uint8_t> rotar_buffer_90_cw(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto) {
  return rotar_buffer_90_cw_bpp(buf, ancho, alto, 4);
}

std::vector<uint8_t> rotar_buffer_90_ccw(std::span<const uint8_t> buf, uint32_t ancho, uint32_t alto) {
  return rotar_buffer_90_ccw_bpp(buf, ancho, alto, 4);
}

}  // namespace morvex_paint
