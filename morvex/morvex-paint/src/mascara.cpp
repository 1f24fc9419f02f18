// Selection masks: combining, moving, feathering, growing and shrinking, the lasso and the
// gradient on a mask.
#include <algorithm>

#include "comun.hpp"
#include "morvex_paint/mascara.hpp"

namespace morvex_paint {

using namespace detalle;

namespace {

// dst (alto × ancho) is src (ancho × alto) transposed; in tiles, so both sides stay in cache.
void transponer(const uint8_t* src, uint8_t* dst, std::size_t ancho, std::size_t alto) {
  // Tiles are 64 × 64 pixels. Both inner loops stop at the mask's edge, so the last tile in either
  // direction may be smaller.
  constexpr std::size_t T = 64;
  for (std::size_t y0 = 0; y0 < alto; y0 += T)
    for (std::size_t x0 = 0; x0 < ancho; x0 += T) {
      const std::size_t y1 = std::min(alto, y0 + T), x1 = std::min(ancho, x0 + T);
      for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x) dst[x * alto + y] = src[y * ancho + x];
    }
}

// Each row's running maximum (or minimum) over x − k … x + k, the row's ends replicated.
// Blocks of 2k + 1 with a forward and a backward running extreme (van Herk / Gil–Werman): three
// comparisons a pixel whatever k.
template <class Op>
void extremo_filas(const uint8_t* src, uint8_t* dst, std::size_t ancho, std::size_t alto, int64_t k, Op op) {
  // From any x, a reach of ancho − 1 already covers the whole row, so a larger k gives the same
  // result. The cap also keeps the scratch rows below three times the width, however large the
  // radius.
  k = std::min<int64_t>(k, static_cast<int64_t>(ancho) - 1);
  if (k <= 0) {
    std::memcpy(dst, src, ancho * alto);
    return;
  }
  // p is the row with k copies of its end pixels on each side, so the window around pixel x is p[x
  // … x + 2k], exactly one block length w.
  const std::size_t uk = static_cast<std::size_t>(k), w = 2 * uk + 1, n = ancho + 2 * uk;
  std::vector<uint8_t> p(n), g(n), h(n);
  for (std::size_t y = 0; y < alto; ++y) {
    const uint8_t* fila = src + y * ancho;
    std::memset(p.data(), fila[0], uk);
    std::memcpy(p.data() + uk, fila, ancho);
    std::memset(p.data() + uk + ancho, fila[ancho - 1], uk);
    // g runs forward and restarts at each block's first element; h below runs backward and
    // restarts at each block's last. The final block may be cut short, which is why h[n − 1] is
    // seeded by hand.
    for (std::size_t i = 0; i < n; ++i) g[i] = i % w == 0 ? p[i] : op(g[i - 1], p[i]);
    h[n - 1] = p[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) h[i] = (i + 1) % w == 0 ? p[i] : op(h[i + 1], p[i]);
    uint8_t* out = dst + y * ancho;
    // A window of length w touches at most two blocks: h[x] covers it up to the end of the first,
    // g[x + 2k] from the start of the second. With k = 1 and row 5 9 2, p is 5 5 9 2 2; for x = 1
    // the maximum is max(h[1] = 9, g[3] = 2) = 9.
    for (std::size_t x = 0; x < ancho; ++x) out[x] = op(h[x], g[x + 2 * uk]);
  }
}

// ⌊s / d⌋ for s ≤ 255 × d without a division per pixel when d allows it: with m = ⌈2⁶⁴ / d⌉ the
// error of (s × m) >> 64 stays below one step while s × (m × d − 2⁶⁴) < 2⁶⁴, which holds for
// every d ≤ 2²⁸.
struct Divisor {
  uint64_t d, m;
  // ~0 / d + 1 is 2⁶⁴ / d rounded up without needing 65 bits. For d = 1 that value would not fit,
  // so m = 0 marks the divisors that take the plain division.
  explicit Divisor(uint64_t d_) : d(d_), m(d_ >= 2 && d_ <= (uint64_t{1} << 28) ? ~uint64_t{0} / d_ + 1 : 0) {}
  uint8_t dividir(uint64_t s) const {
    if (m == 0) return static_cast<uint8_t>(s / d);
    return static_cast<uint8_t>((static_cast<unsigned __int128>(s) * m) >> 64);
  }
};

}  // namespace

std::vector<uint8_t> combinar_mascaras(std::span<const uint8_t> actual, std::span<const uint8_t> nueva,
                                       ModoSeleccion modo) {
  // The loops cover only the shorter input, so they stay inside both; only replacing keeps the
  // full length of nueva.
  const std::size_t n = std::min(actual.size(), nueva.size());
  std::vector<uint8_t> out(n);
  switch (modo) {
    case ModoSeleccion::reemplazar:
      return copia(nueva);
    case ModoSeleccion::anadir:
      for (std::size_t i = 0; i < n; ++i) out[i] = std::max(actual[i], nueva[i]);
      return out;
    case ModoSeleccion::restar:
      // Scales by the unselected share, with 127 added to round to nearest: 200 less a coverage of
      // 100 is (200 × 155 + 127) / 255 = 122, where truncation would give 121.
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<uint8_t>((uint32_t{actual[i]} * (255u - nueva[i]) + 127u) / 255u);
      return out;
    case ModoSeleccion::intersecar:
      for (std::size_t i = 0; i < n; ++i) out[i] = std::min(actual[i], nueva[i]);
      return out;
  }
  // A modo outside the four cases leaves the current selection as it was.
  return copia(actual);
}

std::vector<uint8_t> trasladar_mascara(std::span<const uint8_t> mascara, int32_t ancho, int32_t alto, int32_t dx,
                                       int32_t dy) {
  if (ancho <= 0 || alto <= 0 ||
      !longitud_ok(mascara.size(), static_cast<uint64_t>(ancho), static_cast<uint64_t>(alto), 1))
    return copia(mascara);
  // Starts at zero, so whatever the shift uncovers ends up unselected.
  std::vector<uint8_t> out(mascara.size());
  // xa … xb are the destination columns that have a source. For ancho 10, dx = 3 gives 3 … 10 read
  // from column 0, and dx = −3 gives 0 … 7 read from column 3. The 64-bit w keeps w + dx from
  // overflowing.
  const int64_t w = ancho, xa = std::max<int64_t>(0, dx), xb = std::min<int64_t>(w, w + dx);
  // A shift of a full width or more leaves no column; going on would turn a negative length into a
  // huge memcpy size.
  if (xa >= xb) return out;
  for (int64_t y = 0; y < alto; ++y) {
    const int64_t sy = y - dy;
    if (sy < 0 || sy >= alto) continue;
    std::memcpy(out.data() + y * w + xa, mascara.data() + sy * w + (xa - dx), static_cast<std::size_t>(xb - xa));
  }
  return out;
}

std::vector<uint8_t> desenfocar_mascara(std::span<const uint8_t> mascara, uint32_t ancho, uint32_t alto,
                                        int32_t radio) {
  if (ancho == 0 || alto == 0 || radio <= 0 || !longitud_ok(mascara.size(), ancho, alto, 1)) return copia(mascara);
  // Sums in 64 bits: a window wider than the mask still counts every replicated edge sample.
  const uint64_t r = static_cast<uint64_t>(radio);
  // The window holds 2r + 1 samples of at most 255, so each sum keeps within the s ≤ 255 × d that
  // Divisor requires.
  const Divisor div(2 * r + 1);
  const std::size_t w = ancho, h = alto;
  const uint64_t ultimo_x = w - 1, ultimo_y = h - 1;
  std::vector<uint8_t> tmp(w * h);
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* in = mascara.data() + y * w;
    uint8_t* out = tmp.data() + y * w;
    // The window at x = 0 has r replicated samples to the left plus the pixel itself, hence r + 1
    // times in[0]. For row 10 20 30 and r = 1 the sums are 40, 60 and 80, giving 13 20 26.
    uint64_t s = (r + 1) * in[0];
    for (uint64_t i = 1; i <= std::min(r, ultimo_x); ++i) s += in[i];
    if (r > ultimo_x) s += (r - ultimo_x) * in[ultimo_x];
    for (uint64_t x = 0; x < w; ++x) {
      out[x] = div.dividir(s);
      s += in[std::min(x + r + 1, ultimo_x)];
      s -= in[x > r ? x - r : 0];
    }
  }
  std::vector<uint8_t> out(w * h);
  // One running sum per column lets the vertical pass go through memory row by row. It reads tmp
  // and writes out, because a row is still needed when it leaves the window, after its own result
  // is written.
  std::vector<uint64_t> col(w);
  for (std::size_t x = 0; x < w; ++x) col[x] = (r + 1) * tmp[x];
  for (uint64_t j = 1; j <= std::min(r, ultimo_y); ++j)
    for (std::size_t x = 0; x < w; ++x) col[x] += tmp[j * w + x];
  if (r > ultimo_y)
    for (std::size_t x = 0; x < w; ++x) col[x] += (r - ultimo_y) * tmp[ultimo_y * w + x];
  for (uint64_t y = 0; y < h; ++y) {
    uint8_t* fila = out.data() + y * w;
    const uint8_t* entra = tmp.data() + std::min(y + r + 1, ultimo_y) * w;
    const uint8_t* sale = tmp.data() + (y > r ? y - r : 0) * w;
    for (std::size_t x = 0; x < w; ++x) {
      fila[x] = div.dividir(col[x]);
      col[x] += entra[x];
      col[x] -= sale[x];
    }
  }
  return out;
}

std::vector<uint8_t> morfologia_mascara(std::span<const uint8_t> mascara, uint32_t ancho, uint32_t alto,
                                        int32_t radio) {
  if (ancho == 0 || alto == 0 || radio == 0 || !longitud_ok(mascara.size(), ancho, alto, 1)) return copia(mascara);
  // Negated in 64 bits, since the lowest int32_t has no positive counterpart in 32.
  const int64_t k = radio < 0 ? -int64_t{radio} : int64_t{radio};
  const std::size_t w = ancho, h = alto;
  std::vector<uint8_t> a(w * h), b(w * h);
  // The vertical pass is the horizontal one over the transposed mask.
  auto pasadas = [&](auto op) {
    // The extreme over a square is the extreme of its row extremes, so two passes suffice. After
    // the first transposition the data is h wide and w high, hence the swapped sizes; the second
    // restores the layout in b.
    extremo_filas(mascara.data(), a.data(), w, h, k, op);
    transponer(a.data(), b.data(), w, h);
    extremo_filas(b.data(), a.data(), h, w, k, op);
    transponer(a.data(), b.data(), h, w);
  };
  // Maximum grows the selection and minimum shrinks it. As edges are replicated, a fully selected
  // mask does not shrink from its borders.
  if (radio > 0) pasadas([](uint8_t p, uint8_t q) { return std::max(p, q); });
  else pasadas([](uint8_t p, uint8_t q) { return std::min(p, q); });
  return b;
}

std::vector<uint8_t> poligono_a_mascara(std::span<const std::pair<int32_t, int32_t>> vertices, uint32_t ancho,
                                        uint32_t alto) {
  if (uint64_t{ancho} * alto > MAX_PIXELES) return {};
  std::vector<uint8_t> out(std::size_t{ancho} * alto);
  const std::size_t n = vertices.size();
  if (n < 3 || ancho == 0) return out;
  std::vector<float> cruces;
  for (std::size_t y = 0; y < alto; ++y) {
    // Rows are sampled at their centre, between the whole-number vertex heights.
    const float yy = static_cast<float>(y) + 0.5f;
    cruces.clear();
    for (std::size_t i = 0; i < n; ++i) {
      // The first vertex is paired with the last, which closes the outline.
      const auto& va = vertices[i == 0 ? n - 1 : i - 1];
      const auto& vb = vertices[i];
      const float xa = static_cast<float>(va.first), ya = static_cast<float>(va.second);
      const float xb = static_cast<float>(vb.first), yb = static_cast<float>(vb.second);
      // The half-open test counts a vertex shared by two edges once when the outline passes
      // through it, and it rejects horizontal edges, which would divide by zero.
      if ((ya <= yy && yy < yb) || (yb <= yy && yy < ya)) cruces.push_back(xa + (xb - xa) * ((yy - ya) / (yb - ya)));
    }
    std::sort(cruces.begin(), cruces.end());
    uint8_t* fila = out.data() + y * ancho;
    // Sorted crossings are filled in pairs, the even-odd rule: an area the outline encloses twice
    // stays unselected.
    for (std::size_t i = 0; i + 1 < cruces.size(); i += 2) {
      // Both ends are inclusive: crossings at 1.5 and 4.2 fill columns 2 to 4. A pair with no
      // whole column inside the mask gives c0 > c1 and writes nothing.
      const int64_t c0 = std::max<int64_t>(platform::numeric::sat_i32(std::ceil(cruces[i])), 0);
      const int64_t c1 = std::min<int64_t>(platform::numeric::sat_i32(std::floor(cruces[i + 1])), int64_t{ancho} - 1);
      if (c0 <= c1) std::memset(fila + c0, 255, static_cast<std::size_t>(c1 - c0 + 1));
    }
  }
  return out;
}

void rellenar_gradiente_mascara_en_sitio(std::span<uint8_t> mascara, uint32_t ancho, uint32_t alto, float x0,
                                         float y0, float x1, float y1, uint8_t valor,
                                         std::optional<CajaPx> recorte) {
  if (!longitud_ok(mascara.size(), ancho, alto, 1)) return;
  const float v = valor;
  uint8_t* datos = mascara.data();
  // One scalar formula, without branches inside the row, so that the vector and scalar parts of
  // the loop give the same bytes.
  recorrer_gradiente(area_de(ancho, alto, recorte), x0, y0, x1, y1, [&](int64_t y, int64_t x, float t) {
    uint8_t& b = datos[static_cast<std::size_t>(y) * ancho + static_cast<std::size_t>(x)];
    const float m = b;
    // The pull towards valor is full at t = 0 and gone at t = 1: m = 100, valor = 200 and t = 0.25
    // give 175.
    b = a_byte(m + (1.0f - t) * (v - m));
  });
}

std::vector<uint8_t> rellenar_gradiente_mascara(std::span<const uint8_t> mascara, uint32_t ancho, uint32_t alto,
                                                float x0, float y0, float x1, float y1, uint8_t valor,
                                                std::optional<CajaPx> recorte) {
  std::vector<uint8_t> out = copia(mascara);
  rellenar_gradiente_mascara_en_sitio(out, ancho, alto, x0, y0, x1, y1, valor, recorte);
  return out;
}

}  // namespace morvex_paint
