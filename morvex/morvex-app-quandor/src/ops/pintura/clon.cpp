#include "ops/pintura/clon.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "ops/pintura/incremental.hpp"
#include "platform/numeric.hpp"
#include "vandu_localize/vandu_localize.hpp"

namespace morvex::ops::pintura {

namespace {

// Columns x0 ≤ x < x1, rows y0 ≤ y < y1, in 64 bits so that no sum of pixel coordinates and
// offsets can wrap.
struct Zona {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool vacia() const { return x0 >= x1 || y0 >= y1; }
  Zona cortar(const Zona& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
  Zona mover(std::int64_t dx, std::int64_t dy) const { return {x0 + dx, y0 + dy, x1 + dx, y1 + dy}; }
};

// The pixels a dab may write: the image, cut by the selection's rectangle.
Zona pintable(std::int64_t ancho, std::int64_t alto, const std::optional<model::CajaPx>& recorte) {
  Zona c{0, 0, ancho, alto};
  if (recorte) c = c.cortar({recorte->x0, recorte->y0, recorte->x1, recorte->y1});
  return c;
}

// The sampled pixels: a window of the image (the whole image, or the part a call can read).
struct Fuente {
  const std::uint8_t* px = nullptr;
  Zona caja;
  // The pixel at image point (x, y), or null outside the window.
  const std::uint8_t* en(std::int64_t x, std::int64_t y) const {
    if (x < caja.x0 || x >= caja.x1 || y < caja.y0 || y >= caja.y1) return nullptr;
    const std::int64_t i = (y - caja.y0) * (caja.x1 - caja.x0) + (x - caja.x0);
    return px + i * 4;
  }
};

struct Dab {
  std::int64_t cx = 0, cy = 0;
  std::int32_t radio = 0;
  float dureza = 1.0f;
  std::int64_t r() const { return std::max<std::int32_t>(radio, 0); }
  Zona alcance() const { return {cx - r(), cy - r(), cx + r() + 1, cy + r() + 1}; }
};

// Calls f(x, y, weight) for every pixel of the dab inside the area: the disc of radius r, with
// full weight within hardness × r and a linear falloff to r when the edge is soft.
template <class F>
void recorrer(const Dab& d, const Zona& area, F&& f) {
  const Zona c = d.alcance().cortar(area);
  if (c.vacia()) return;
  const float r = static_cast<float>(d.r());
  const bool suave = d.dureza < 1.0f && d.r() > 0;
  const float h = d.dureza * r;
  for (std::int64_t y = c.y0; y < c.y1; ++y) {
    const float fy = static_cast<float>(y - d.cy);
    for (std::int64_t x = c.x0; x < c.x1; ++x) {
      const float fx = static_cast<float>(x - d.cx);
      const float dist = std::sqrt(fx * fx + fy * fy);
      if (dist > r) continue;
      float w = 1.0f;
      if (suave && dist > h) w = std::clamp((r - dist) / (r - h), 0.0f, 1.0f);
      if (!(w > 0.0f)) continue;
      f(x, y, w);
    }
  }
}

std::uint8_t canal(float v) { return platform::numeric::sat_u8(platform::numeric::redondear(v)); }

// Straight-alpha source-over of the colour (r, g, b) with alpha `sa` at coverage w; answers
// whether the pixel changed.
bool mezclar(std::uint8_t* d, float r, float g, float b, std::uint8_t sa, float w) {
  const float e = w * static_cast<float>(sa) / 255.0f;
  if (!(e > 0.0f)) return false;
  const float a = static_cast<float>(d[3]) / 255.0f;
  const float out = (1.0f - e) * a + e;
  if (!(out > 0.0f)) return false;
  const std::uint8_t nuevo[4] = {canal((static_cast<float>(d[0]) * a * (1.0f - e) + r * e) / out),
                                 canal((static_cast<float>(d[1]) * a * (1.0f - e) + g * e) / out),
                                 canal((static_cast<float>(d[2]) * a * (1.0f - e) + b * e) / out),
                                 canal(out * 255.0f)};
  const bool cambio = !std::equal(nuevo, nuevo + 4, d);
  std::copy(nuevo, nuevo + 4, d);
  return cambio;
}

struct Lienzo {
  std::uint8_t* px = nullptr;
  std::int64_t ancho = 0, alto = 0;
  Zona area;  // where dabs may write
  std::uint8_t* en(std::int64_t x, std::int64_t y) const { return px + (y * ancho + x) * 4; }
};

bool clonar(const Lienzo& l, const Fuente& f, const Dab& d, std::int64_t dx, std::int64_t dy) {
  bool cambio = false;
  recorrer(d, l.area, [&](std::int64_t x, std::int64_t y, float w) {
    const std::uint8_t* s = f.en(x + dx, y + dy);
    if (!s) return;
    cambio |= mezclar(l.en(x, y), s[0], s[1], s[2], s[3], w);
  });
  return cambio;
}

// The pixel pairs of the dab, kept between the two passes (at most (2r + 1)² a dab).
struct Par {
  std::uint8_t* destino;
  const std::uint8_t* fuente;
};

bool sanar(const Lienzo& l, const Fuente& f, const Dab& d, std::int64_t dx, std::int64_t dy,
           std::vector<Par>& pares) {
  pares.clear();
  double suma_d[3] = {0, 0, 0}, suma_f[3] = {0, 0, 0};
  std::uint64_t n_d = 0, n_f = 0;
  recorrer(d, l.area, [&](std::int64_t x, std::int64_t y, float) {
    const std::uint8_t* s = f.en(x + dx, y + dy);
    if (!s) return;
    std::uint8_t* p = l.en(x, y);
    pares.push_back({p, s});
    if (p[3] != 0) {
      for (int k = 0; k < 3; ++k) suma_d[k] += p[k];
      ++n_d;
    }
    if (s[3] != 0) {
      for (int k = 0; k < 3; ++k) suma_f[k] += s[k];
      ++n_f;
    }
  });
  float desvio[3] = {0, 0, 0};
  if (n_d != 0 && n_f != 0)
    for (int k = 0; k < 3; ++k)
      desvio[k] = static_cast<float>(suma_d[k] / static_cast<double>(n_d) - suma_f[k] / static_cast<double>(n_f));
  // Every remembered pixel lies within the radius, so its weight in this pass is 1.
  bool cambio = false;
  for (const auto& [p, s] : pares) {
    float c[3];
    for (int k = 0; k < 3; ++k) c[k] = std::clamp(static_cast<float>(s[k]) + desvio[k], 0.0f, 255.0f);
    cambio |= mezclar(p, c[0], c[1], c[2], s[3], 1.0f);
  }
  return cambio;
}

bool buffers_validos(std::size_t destino, std::size_t fuente, std::int32_t ancho, std::int32_t alto) {
  if (ancho <= 0 || alto <= 0) return false;
  const std::uint64_t esperado = std::uint64_t(ancho) * std::uint64_t(alto) * 4;
  return destino == esperado && fuente == esperado;
}

enum class Modo : std::uint8_t { Clonar, Sanar };

bool estampar(Modo modo, const Lienzo& l, const Fuente& f, std::span<const Dab> dabs, std::int64_t dx,
              std::int64_t dy) {
  std::vector<Par> pares;
  bool cambio = false;
  for (const auto& d : dabs) cambio |= modo == Modo::Sanar ? sanar(l, f, d, dx, dy, pares) : clonar(l, f, d, dx, dy);
  return cambio;
}

void estampar_buffer(Modo modo, std::span<std::uint8_t> destino, std::span<const std::uint8_t> fuente,
                     std::int32_t ancho, std::int32_t alto, std::int32_t cx, std::int32_t cy, std::int32_t dx,
                     std::int32_t dy, std::int32_t radio, float dureza,
                     const std::optional<model::CajaPx>& recorte) {
  if (!buffers_validos(destino.size(), fuente.size(), ancho, alto)) return;
  const Lienzo l{destino.data(), ancho, alto, pintable(ancho, alto, recorte)};
  const Fuente f{fuente.data(), {0, 0, ancho, alto}};
  const Dab d{cx, cy, radio, dureza};
  estampar(modo, l, f, std::span(&d, 1), dx, dy);
}

// The range of steps i whose position a + i/n × (b − a) can fall in [lo, hi), widened well
// beyond the rounding of the single-precision positions (empty when first > last).
std::pair<std::int64_t, std::int64_t> pasos_cerca(std::int64_t a, std::int64_t b, std::int64_t n, std::int64_t lo,
                                                  std::int64_t hi) {
  constexpr double kHolgura = 1024.0;
  const double bajo = double(lo) - kHolgura, alto = double(hi) + kHolgura;
  if (a == b) return (double(a) >= bajo && double(a) <= alto) ? std::pair<std::int64_t, std::int64_t>{0, n}
                                                                 : std::pair<std::int64_t, std::int64_t>{1, 0};
  double t0 = (bajo - double(a)) / double(b - a), t1 = (alto - double(a)) / double(b - a);
  if (t0 > t1) std::swap(t0, t1);
  const auto i0 = std::max<std::int64_t>(0, platform::numeric::sat_i64(std::floor(t0 * double(n))) - 2);
  const auto i1 = std::min<std::int64_t>(n, platform::numeric::sat_i64(std::ceil(t1 * double(n))) + 2);
  return {i0, i1};
}

// The dab centres of a segment: n = max(|Δx|, |Δy|) (at least 1) steps, both ends included,
// at positions rounded in single precision. Dabs that cannot reach the area are left out, so a
// segment far off the canvas costs next to nothing.
std::vector<Dab> dabs_de_segmento(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                                  std::int32_t radio, float dureza, const Zona& area) {
  const std::int64_t n = std::max<std::int64_t>(
      {std::abs(std::int64_t{x1} - x0), std::abs(std::int64_t{y1} - y0), std::int64_t{1}});
  const std::int64_t r = std::max<std::int32_t>(radio, 0);
  const auto [ix0, ix1] = pasos_cerca(x0, x1, n, area.x0 - r, area.x1 + r);
  const auto [iy0, iy1] = pasos_cerca(y0, y1, n, area.y0 - r, area.y1 + r);
  std::vector<Dab> dabs;
  const float fx0 = float(x0), fy0 = float(y0), ddx = float(x1) - float(x0), ddy = float(y1) - float(y0);
  for (std::int64_t i = std::max(ix0, iy0); i <= std::min(ix1, iy1); ++i) {
    const float t = float(i) / float(n);
    const Dab d{platform::numeric::sat_i32(platform::numeric::redondear(fx0 + t * ddx)),
                platform::numeric::sat_i32(platform::numeric::redondear(fy0 + t * ddy)), radio, dureza};
    if (!d.alcance().cortar(area).vacia()) dabs.push_back(d);
  }
  return dabs;
}

// A point operation stamps one dab; a segment, its line of dabs.
struct Trazado {
  std::int32_t x0, y0, x1, y1;
  bool segmento;
};

// Stamps the dabs into the active layer's pixels through the painting step (in place, or a copy
// on the plain path), then records and composes. The dabs sample a snapshot taken first of only
// the part of the layer they can read: the same pixels as a whole copy.

bool en_capa(model::Model& m, Modo modo, Trazado t, std::int32_t dx, std::int32_t dy, std::int32_t radio,
             float dureza) {
  if (!m.capa_activa) return false;
  const auto* capa = model::capa_activa(m);
  if (!capa) return false;
  if (!std::holds_alternative<morvex_core::OrigenCapa::Propia>(capa->origen)) {
    m.estado = vandu_localize::t("morvex-layer-derived");
    return false;
  }
  const std::int64_t ancho = m.lienzo.ancho, alto = m.lienzo.alto;
  const model::Id id = capa->id;
  const model::Digest hash = capa->hash;
  const std::uint64_t bytes_esperados = std::uint64_t(ancho) * std::uint64_t(alto) * 4;
  const auto bytes = m.almacen.traer(hash);
  if (!bytes || bytes_esperados == 0 || bytes->size() != bytes_esperados) return false;

  const Zona area = pintable(ancho, alto, m.seleccion);
  std::vector<Dab> dabs;
  if (t.segmento)
    dabs = dabs_de_segmento(t.x0, t.y0, t.x1, t.y1, radio, dureza, area);
  else if (const Dab d{t.x0, t.y0, radio, dureza}; !d.alcance().cortar(area).vacia())
    dabs.push_back(d);
  if (dabs.empty()) return false;
  Zona tocada = dabs.front().alcance();
  for (const auto& d : dabs) {
    const Zona a = d.alcance();
    tocada = {std::min(tocada.x0, a.x0), std::min(tocada.y0, a.y0), std::max(tocada.x1, a.x1),
              std::max(tocada.y1, a.y1)};
  }
  const Zona leida = tocada.cortar(area).mover(dx, dy).cortar({0, 0, ancho, alto});
  if (leida.vacia()) return false;

  std::vector<std::uint8_t> muestra(std::size_t(leida.x1 - leida.x0) * std::size_t(leida.y1 - leida.y0) * 4);
  const std::size_t fila = std::size_t(leida.x1 - leida.x0) * 4;
  for (std::int64_t y = leida.y0; y < leida.y1; ++y)
    std::copy_n(bytes->data() + (y * ancho + leida.x0) * 4, fila, muestra.data() + std::size_t(y - leida.y0) * fila);

  const Zona escrita = tocada.cortar(area);
  const CajaPx caja = CajaPx::cortar(escrita.x0, escrita.y0, escrita.x1, escrita.y1, m.lienzo.ancho, m.lienzo.alto);
  const Fuente fuente{muestra.data(), leida};
  return pintar_destino(m, Destino{id, hash, false}, std::span(&caja, 1), [&](std::span<std::uint8_t> buf) {
    if (buf.size() != bytes_esperados) return;
    estampar(modo, Lienzo{buf.data(), ancho, alto, area}, fuente, dabs, dx, dy);
  });
}

}  // namespace

void estampar_clon(std::span<std::uint8_t> destino, std::span<const std::uint8_t> fuente, std::int32_t ancho,
                   std::int32_t alto, std::int32_t cx, std::int32_t cy, std::int32_t dx, std::int32_t dy,
                   std::int32_t radio, float dureza, const std::optional<model::CajaPx>& recorte) {
  estampar_buffer(Modo::Clonar, destino, fuente, ancho, alto, cx, cy, dx, dy, radio, dureza, recorte);
}

void estampar_sanar(std::span<std::uint8_t> destino, std::span<const std::uint8_t> fuente, std::int32_t ancho,
                    std::int32_t alto, std::int32_t cx, std::int32_t cy, std::int32_t dx, std::int32_t dy,
                    std::int32_t radio, float dureza, const std::optional<model::CajaPx>& recorte) {
  estampar_buffer(Modo::Sanar, destino, fuente, ancho, alto, cx, cy, dx, dy, radio, dureza, recorte);
}

bool clonar_punto_en_capa(model::Model& m, std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy,
                          std::int32_t radio, float dureza) {
  return en_capa(m, Modo::Clonar, {x, y, x, y, false}, dx, dy, radio, dureza);
}

bool sanar_punto_en_capa(model::Model& m, std::int32_t x, std::int32_t y, std::int32_t dx, std::int32_t dy,
                         std::int32_t radio, float dureza) {
  return en_capa(m, Modo::Sanar, {x, y, x, y, false}, dx, dy, radio, dureza);
}

bool clonar_segmento_en_capa(model::Model& m, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             std::int32_t dx, std::int32_t dy, std::int32_t radio, float dureza) {
  return en_capa(m, Modo::Clonar, {x0, y0, x1, y1, true}, dx, dy, radio, dureza);
}

bool sanar_segmento_en_capa(model::Model& m, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                            std::int32_t dx, std::int32_t dy, std::int32_t radio, float dureza) {
  return en_capa(m, Modo::Sanar, {x0, y0, x1, y1, true}, dx, dy, radio, dureza);
}

}  // namespace morvex::ops::pintura
