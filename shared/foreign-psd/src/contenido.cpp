#include "contenido.hpp"
#include "degradado.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>

#include "platform/geometry.hpp"
#include "platform/numeric.hpp"
#include "platform/pixmap.hpp"
#include "platform/sys.hpp"

namespace foreign_psd::contenido {

namespace {

using platform::psd::Subpath;
using platform::psd::VectorMask;

// The subpath moved by (−dx, −dy): a shape drawn into the pixmap of a box whose corner is
// (dx, dy). Whole-pixel offsets taken from coordinates no smaller than them are exact.
void trazar(platform::geometry::BezPath& p, const Subpath& s, double dx = 0, double dy = 0) {
  if (s.knots.size() < 2) return;  // a single anchor encloses nothing
  auto pt = [&](const platform::psd::PathPoint& q) { return platform::geometry::Point{q.x - dx, q.y - dy}; };
  p.move_to(pt(s.knots[0].anchor));
  const std::size_t n = s.knots.size();
  for (std::size_t i = 1; i < n + (s.closed ? 1 : 0); ++i) {
    const auto& a = s.knots[i - 1];
    const auto& b = s.knots[i % n];
    p.curve_to(pt(a.after), pt(b.before), pt(b.anchor));
  }
  if (s.closed) p.close_path();
}

std::uint8_t byte_de(double v) {
  return platform::numeric::saturar<std::uint8_t>(std::round(std::clamp(v, 0.0, 1.0) * 255.0));
}

// Rows [y0, y1) and columns [x0, x1) of the canvas; empty when x0 ≥ x1 or y0 ≥ y1.
struct Caja {
  std::uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool vacia() const { return x0 >= x1 || y0 >= y1; }
};

// One shape: subpaths joined to the first (operation −1), their operation, and the canvas box
// that holds their points (a Bézier lies within its control points), grown to whole pixels.
struct Forma {
  std::vector<const Subpath*> subpaths;
  std::int16_t op = 1;
  Caja caja;
  // Each subpath's rows, as the box's: a band draws only those that reach it (the others have
  // no edge in its rows, so they change none of its pixels).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> filas;
};

std::vector<Forma> formas_de(const VectorMask& m, std::uint32_t ancho, std::uint32_t alto) {
  std::vector<Forma> formas;
  for (const Subpath& s : m.subpaths) {
    if (s.operation == -1 && !formas.empty()) formas.back().subpaths.push_back(&s);
    else formas.push_back({{&s}, s.operation, {}, {}});
  }
  for (Forma& f : formas) {
    double a0 = 0, b0 = 0, a1 = -1, b1 = -1;
    bool alguno = false, finito = true;
    auto borde = [](double v, std::uint32_t tope) {
      return static_cast<std::uint32_t>(std::clamp(v, 0.0, static_cast<double>(tope)));
    };
    for (const Subpath* s : f.subpaths) {
      if (s->knots.size() < 2) {
        f.filas.emplace_back(0, 0);
        continue;
      }
      double c0 = s->knots[0].anchor.y, c1 = c0;
      for (const auto& k : s->knots)
        for (const auto& q : {k.before, k.anchor, k.after}) {
          if (!std::isfinite(q.x) || !std::isfinite(q.y)) finito = false;
          if (!alguno) a0 = a1 = q.x, b0 = b1 = q.y, alguno = true;
          a0 = std::min(a0, q.x), a1 = std::max(a1, q.x), b0 = std::min(b0, q.y), b1 = std::max(b1, q.y);
          c0 = std::min(c0, q.y), c1 = std::max(c1, q.y);
        }
      f.filas.emplace_back(borde(std::floor(c0), alto), borde(std::ceil(c1) + 1, alto));
    }
    if (!alguno || !finito) continue;  // draws nothing, as the rasteriser draws nothing for it
    f.caja = {borde(std::floor(a0), ancho), borde(std::floor(b0), alto), borde(std::ceil(a1) + 1, ancho),
              borde(std::ceil(b1) + 1, alto)};
  }
  return formas;
}

// The columns each row of [fila0, fila0 + lo.size()) can be covered in by the subpath (as
// cairo fills it: closed), widened into [lo, hi): what a row of a shape holds lies between the
// leftmost and rightmost of its edges in that row, and a Bézier within the hull of its control
// points, whose edges are among the segments between any two of them. The cost is the rows the
// segments cross.
void extension_de_filas(const Subpath& s, std::uint32_t fila0, std::vector<double>& lo, std::vector<double>& hi) {
  const std::size_t n = s.knots.size();
  if (n < 2) return;
  const std::int64_t filas = static_cast<std::int64_t>(lo.size());
  auto segmento = [&](const platform::psd::PathPoint& p, const platform::psd::PathPoint& q) {
    const double ymin = std::min(p.y, q.y), ymax = std::max(p.y, q.y);
    const std::int64_t r0 = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(ymin)) - fila0);
    const std::int64_t r1 = std::min<std::int64_t>(filas - 1, static_cast<std::int64_t>(std::floor(ymax)) - fila0);
    for (std::int64_t r = r0; r <= r1; ++r) {
      double xa = p.x, xb = q.x;
      if (q.y != p.y) {
        const double ya = std::max(ymin, static_cast<double>(r + fila0)), yb = std::min(ymax, static_cast<double>(r + fila0 + 1));
        const double m = (q.x - p.x) / (q.y - p.y);
        xa = p.x + (ya - p.y) * m, xb = p.x + (yb - p.y) * m;
      }
      auto& l = lo[static_cast<std::size_t>(r)];
      auto& h = hi[static_cast<std::size_t>(r)];
      l = std::min({l, xa, xb}), h = std::max({h, xa, xb});
    }
  };
  for (std::size_t i = 1; i < n + 1; ++i) {
    const auto& a = s.knots[i - 1];
    const auto& b = s.knots[i % n];
    if (i == n && !s.closed) {
      segmento(a.anchor, b.anchor);  // the fill closes it
      break;
    }
    const platform::psd::PathPoint q[4] = {a.anchor, a.after, b.before, b.anchor};
    for (int u = 0; u < 4; ++u)
      for (int v = u + 1; v < 4; ++v) segmento(q[u], q[v]);
  }
}

// How the shape's coverage p combines with what the shapes before it made.
inline float combinar(std::int16_t op, float v, float p) {
  switch (op) {
    case 0: return v + p - 2 * v * p;
    case 2: return std::max(0.0f, v - p);
    case 3: return v * p;
    default: return v + p - v * p;
  }
}

// What a mask is drawn over: its shapes, the box they cover together, the value of the pixels
// outside that box, and the band's height.
struct Dibujo {
  const std::vector<Forma>& formas;
  Caja caja;
  float inicial;  // the value before the first shape
  std::uint32_t w, filas;
};

// Outside every shape's box each shape covers nothing: the value there is the combination of
// nothings, the same for every such pixel. Answers it and widens `caja` to the box the shapes cover.
float fuera_de_las_formas(const std::vector<Forma>& formas, float inicial, Caja& caja) {
  float fuera = inicial;
  for (std::size_t i = 0; i < formas.size(); ++i) {
    const Forma& f = formas[i];
    if (i == 0 && (f.op == 2 || f.op == 3)) fuera = 1.0f - fuera;
    fuera = combinar(f.op, fuera, 0.0f);
    if (f.caja.vacia()) continue;
    caja = {std::min(caja.x0, f.caja.x0), std::min(caja.y0, f.caja.y0), std::max(caja.x1, f.caja.x1),
            std::max(caja.y1, f.caja.y1)};
  }
  return fuera;
}

// One row y of the band (its values `fila`) combined with the shape drawn in the band's pixmap
// row `linea0`; what the shape drew is cleared once read. `c` is the shape's box in the band.
void combinar_fila(const Dibujo& d, const Forma& f, const Caja& c, std::uint32_t y, float* fila, std::uint8_t* linea0,
                   const std::vector<double>& lo, const std::vector<double>& hi) {
  const std::uint32_t w = d.w;
  const bool dentro_y = y >= c.y0 && y < c.y1;
  if (f.op == 3) {
    // Intersection: nothing outside the shape's box.
    if (!dentro_y) {
      std::fill(fila, fila + w, 0.0f);
      return;
    }
    std::fill(fila, fila + (c.x0 - d.caja.x0), 0.0f);
    std::fill(fila + (c.x1 - d.caja.x0), fila + w, 0.0f);
  }
  if (!dentro_y) return;
  // The columns the shape can cover in this row, a pixel wider each side; none: nothing.
  std::uint32_t xa = c.x0, xb = c.x1;
  if (f.op != 3) {
    const double l = lo[y - c.y0], h = hi[y - c.y0];
    if (!(l <= h)) return;
    xa = static_cast<std::uint32_t>(std::clamp(std::floor(l) - 1, static_cast<double>(c.x0), static_cast<double>(c.x1)));
    xb = static_cast<std::uint32_t>(std::clamp(std::ceil(h) + 1, static_cast<double>(c.x0), static_cast<double>(c.x1)));
    if (xa >= xb) return;
  }
  std::uint8_t* linea = linea0 + std::uint64_t{xa - d.caja.x0} * 4;
  float* v = fila + (xa - d.caja.x0);
  const std::uint32_t cw = xb - xa;
  if (f.op == 3) {
    for (std::uint32_t x = 0; x < cw; ++x) v[x] = combinar(3, v[x], static_cast<float>(linea[x * 4 + 3]) / 255.0f);
  } else {
    // Nothing covered changes nothing: v + 0 − v·0, max(0, v − 0) and v + 0 − 2v·0 are v.
    for (std::uint32_t x = 0; x < cw; ++x)
      if (const std::uint8_t a = linea[x * 4 + 3]) v[x] = combinar(f.op, v[x], static_cast<float>(a) / 255.0f);
  }
  std::memset(linea, 0, std::size_t{cw} * 4);
}

// Each thread draws every shape of a band in one pixmap of the band's size, at the shape's
// place, and clears what the shape drew once it is read: nothing is made or cleared per shape
// but what the shape covers. `out` holds the rows from `fila0` on, `ancho` bytes each.
void dibujar_banda(const Dibujo& d, std::uint32_t b, std::vector<float>& acc, platform::pixmap::Pixmap& pm,
                   std::span<std::uint8_t> out, std::uint32_t fila0, std::uint32_t ancho) {
  const std::uint32_t w = d.w;
  const std::uint32_t y0 = d.caja.y0 + b * d.filas;
  const std::uint32_t y1 = std::min<std::uint32_t>(d.caja.y1, y0 + d.filas);
  acc.assign(std::uint64_t{w} * (y1 - y0), d.inicial);
  const auto px = pm.data();
  std::vector<double> lo, hi;
  for (std::size_t i = 0; i < d.formas.size(); ++i) {
    const Forma& f = d.formas[i];
    if (i == 0 && (f.op == 2 || f.op == 3))
      for (float& v : acc) v = 1.0f - v;
    const Caja c{f.caja.x0, std::max(f.caja.y0, y0), f.caja.x1, std::min(f.caja.y1, y1)};
    if (c.vacia()) {
      if (f.op == 3) std::fill(acc.begin(), acc.end(), 0.0f);
      continue;  // every other operation with nothing leaves the value as it is
    }
    platform::geometry::BezPath camino;
    const std::uint32_t ch = c.y1 - c.y0;
    lo.assign(ch, std::numeric_limits<double>::infinity());
    hi.assign(ch, -std::numeric_limits<double>::infinity());
    for (std::size_t k = 0; k < f.subpaths.size(); ++k)
      if (f.filas[k].first < c.y1 && f.filas[k].second > c.y0) {
        trazar(camino, *f.subpaths[k], d.caja.x0, y0);
        extension_de_filas(*f.subpaths[k], c.y0, lo, hi);
      }
    pm.fill_path(camino, platform::pixmap::Color{1, 1, 1, 1}, platform::pixmap::FillRule::NonZero);
    for (std::uint32_t y = y0; y < y1; ++y)
      combinar_fila(d, f, c, y, acc.data() + std::uint64_t{y - y0} * w, px.data() + std::uint64_t{y - y0} * w * 4, lo,
                    hi);
  }
  for (std::uint32_t y = y0; y < y1; ++y) {
    const float* fila = acc.data() + std::uint64_t{y - y0} * w;
    std::uint8_t* o = out.data() + std::uint64_t{y - fila0} * ancho + d.caja.x0;
    for (std::uint32_t x = 0; x < w; ++x) o[x] = byte_de(fila[x]);
  }
}

}  // namespace

struct MascaraPorFilas::Impl {
  std::uint32_t ancho = 0, alto = 0;
  std::uint64_t pixeles_banda = kPixelesBanda;
  std::vector<Forma> formas;
  float inicial = 0.0f, fuera = 0.0f;
  Caja caja;
};

MascaraPorFilas::MascaraPorFilas(const VectorMask& m, std::uint32_t ancho, std::uint32_t alto,
                                 std::uint64_t pixeles_banda)
    : impl_(std::make_unique<Impl>()) {
  Impl& d = *impl_;
  d.ancho = ancho, d.alto = alto, d.pixeles_banda = pixeles_banda;
  d.formas = formas_de(m, ancho, alto);
  d.inicial = m.starts_full && m.subpaths.empty() ? 1.0f : 0.0f;
  d.caja = Caja{ancho, alto, 0, 0};
  d.fuera = fuera_de_las_formas(d.formas, d.inicial, d.caja);
}

MascaraPorFilas::~MascaraPorFilas() = default;
MascaraPorFilas::MascaraPorFilas(MascaraPorFilas&&) noexcept = default;
MascaraPorFilas& MascaraPorFilas::operator=(MascaraPorFilas&&) noexcept = default;

std::expected<void, std::string> MascaraPorFilas::filas(std::uint32_t fila0, std::span<std::uint8_t> out) const {
  const Impl& m = *impl_;
  const std::uint32_t ancho = m.ancho;
  if (ancho == 0) return {};
  const std::uint32_t alto_pedido = static_cast<std::uint32_t>(out.size() / ancho);
  std::fill(out.begin(), out.end(), byte_de(m.fuera));
  // The mask's own box within the rows asked, a band of rows at a time: each shape is drawn
  // once over the part of its box in the band, and what it does not reach it leaves as a shape
  // covering nothing. A pixel's value does not depend on where the bands are cut. Bands are
  // independent (each writes its own rows): they run on several threads, each drawing on its
  // own.
  const Caja caja{m.caja.x0, std::max(m.caja.y0, fila0), m.caja.x1, std::min(m.caja.y1, fila0 + alto_pedido)};
  if (caja.vacia()) return {};
  const std::uint32_t w = caja.x1 - caja.x0;
  const std::uint32_t filas =
      static_cast<std::uint32_t>(std::clamp<std::uint64_t>(m.pixeles_banda / w, 1, caja.y1 - caja.y0));
  const std::uint32_t bandas = (caja.y1 - caja.y0 + filas - 1) / filas;
  const Dibujo d{m.formas, caja, m.inicial, w, filas};
  std::atomic<std::uint32_t> siguiente{0};
  std::mutex mutex;
  std::optional<std::string> error;
  auto fallar = [&](std::string texto) {
    const std::lock_guard<std::mutex> l(mutex);
    if (!error) error = std::move(texto);
    siguiente = bandas;  // the other threads stop at their next band
  };
  auto trabajar = [&] {
    platform::pixmap::DrawThreads uno(1);
    std::vector<float> acc;
    try {
      auto pm = platform::pixmap::Pixmap::try_create(w, filas);
      if (!pm) return fallar(pm.error().mensaje());
      for (std::uint32_t b; (b = siguiente.fetch_add(1)) < bandas;) dibujar_banda(d, b, acc, *pm, out, fila0, ancho);
    } catch (...) {
      fallar("no hay memoria para dibujar la máscara vectorial");
    }
  };
  const unsigned hilos = std::clamp<unsigned>(platform::sys::usable_cores(), 1, std::min<unsigned>(8, bandas));
  {
    std::vector<std::jthread> otros;
    for (unsigned k = 1; k < hilos; ++k) otros.emplace_back(trabajar);
    trabajar();
  }
  if (error) return std::unexpected(std::move(*error));
  return {};
}

std::expected<std::vector<std::uint8_t>, std::string> rasterizar_mascara(const VectorMask& m, std::uint32_t ancho,
                                                                         std::uint32_t alto, std::uint64_t pixeles_banda) {
  std::vector<std::uint8_t> out(std::uint64_t{ancho} * alto);
  if (auto r = MascaraPorFilas(m, ancho, alto, pixeles_banda).filas(0, out); !r) return std::unexpected(std::move(r.error()));
  return out;
}


std::uint64_t coste_de_mascara(const VectorMask& m, std::uint32_t alto, std::uint64_t tope) {
  std::uint64_t total = 0;
  for (const Forma& f : formas_de(m, 1u << 30, alto)) {
    if (f.caja.vacia()) continue;
    // Over the rows of its box, moved to the top: what it costs on the canvas, counted over the
    // rows it reaches only.
    platform::pixmap::ScanCost sc(f.caja.y1 - f.caja.y0);
    const double dy = f.caja.y0;
    for (const Subpath* s : f.subpaths) {
      if (s->knots.size() < 2) continue;
      auto pt = [&](const platform::psd::PathPoint& q) { return platform::geometry::Point{q.x, q.y - dy}; };
      sc.move_to(pt(s->knots[0].anchor));
      const std::size_t k = s->knots.size();
      for (std::size_t i = 1; i < k + (s->closed ? 1 : 0); ++i) {
        const auto& a = s->knots[i - 1];
        const auto& b = s->knots[i % k];
        sc.line_to(pt(a.after)), sc.line_to(pt(b.before)), sc.line_to(pt(b.anchor));
      }
      if (s->closed) sc.close();
    }
    total += sc.cost(true, false, tope - std::min(tope, total));
    if (total > tope) return total;
  }
  return total;
}

void densidad(std::span<std::uint8_t> plano, std::uint8_t densidad) {
  if (densidad != 255)
    for (std::uint8_t& v : plano) v = static_cast<std::uint8_t>(255 - (densidad * (255 - v) + 127) / 255);
}

namespace {

// The widths (odd) of three boxes whose succession is close to a Gaussian of deviation σ.
std::array<std::uint32_t, 3> cajas_de_gauss(double sigma) {
  const double ideal = std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0);
  std::int64_t wl = static_cast<std::int64_t>(std::floor(ideal));
  if (wl % 2 == 0) --wl;
  const std::int64_t wu = wl + 2;
  const double m = (12.0 * sigma * sigma - 3.0 * wl * wl - 12.0 * wl - 9.0) / (-4.0 * wl - 4.0);
  const std::int64_t mm = std::llround(m);
  std::array<std::uint32_t, 3> out{};
  for (std::int64_t i = 0; i < 3; ++i) out[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(i < mm ? wl : wu);
  return out;
}

// The three boxes of radii r along `largo` samples `paso` apart, in place. What lies past an
// edge is the edge, for the line before any box: the line is extended by the radii's sum, so
// that each box reads the one before it there exactly. Running sums: the cost grows with the
// line and the radii, never with their product.
void cajas_linea(float* linea, std::uint32_t largo, std::uint64_t paso, const std::array<std::uint32_t, 3>& r,
                 std::vector<double>& a, std::vector<double>& b) {
  const std::uint64_t margen = std::uint64_t{r[0]} + r[1] + r[2];
  const std::uint64_t n = largo + 2 * margen;
  a.resize(n);
  b.resize(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::uint64_t j = i < margen ? 0 : std::min<std::uint64_t>(i - margen, largo - 1);
    a[i] = linea[j * paso];
  }
  for (const std::uint32_t radio : r) {
    // Near the ends of the extension a window is cut short; what the line keeps never reads them.
    const std::int64_t rr = radio, nn = static_cast<std::int64_t>(n);
    auto en = [&](std::int64_t i) { return a[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, nn - 1))]; };
    double s = 0;
    for (std::int64_t k = -rr; k <= rr; ++k) s += en(k);
    const double inv = 1.0 / (2.0 * rr + 1.0);
    for (std::int64_t i = 0; i < nn; ++i) {
      b[static_cast<std::size_t>(i)] = s * inv;
      s += en(i + rr + 1) - en(i - rr);
    }
    std::swap(a, b);
  }
  for (std::uint64_t i = 0; i < largo; ++i) linea[i * paso] = static_cast<float>(a[i + margen]);
}

}  // namespace

void densidad_y_pluma(std::vector<std::uint8_t>& plano, std::uint32_t ancho, std::uint32_t alto,
                      std::uint8_t densidad, double pluma) {
  foreign_psd::contenido::densidad(plano, densidad);
  if (!(pluma > 0.0) || ancho == 0 || alto == 0) return;
  const double sigma = std::min(pluma, 1000.0);
  const std::uint64_t n = std::uint64_t{ancho} * alto;
  if (sigma >= kSigmaCajas) {
    // Three boxes a direction: their cost does not grow with the feather.
    std::vector<float> a(plano.begin(), plano.end());
    std::vector<double> t1, t2;
    std::array<std::uint32_t, 3> radios{};
    const auto anchos = cajas_de_gauss(sigma);
    for (std::size_t k = 0; k < 3; ++k) radios[k] = (anchos[k] - 1) / 2;
    for (std::uint32_t y = 0; y < alto; ++y) cajas_linea(a.data() + std::uint64_t{y} * ancho, ancho, 1, radios, t1, t2);
    for (std::uint32_t x = 0; x < ancho; ++x) cajas_linea(a.data() + x, alto, ancho, radios, t1, t2);
    for (std::uint64_t i = 0; i < n; ++i) plano[i] = byte_de(a[i] / 255.0f);
    return;
  }
  const int radio = std::max(1, platform::numeric::saturar<int>(std::ceil(sigma * 3)));
  std::vector<float> nucleo(static_cast<std::size_t>(2 * radio + 1));
  float suma = 0;
  for (int k = -radio; k <= radio; ++k)
    suma += nucleo[static_cast<std::size_t>(k + radio)] = static_cast<float>(std::exp(-0.5 * k * k / (sigma * sigma)));
  for (float& w : nucleo) w /= suma;
  std::vector<float> a(plano.begin(), plano.end()), b(n);
  // Rows, then columns; an index past an edge reads the edge.
  auto pasada = [&](const std::vector<float>& de, std::vector<float>& a_, std::uint32_t largo, std::uint32_t lineas,
                    std::uint64_t paso, std::uint64_t salto) {
    for (std::uint32_t l = 0; l < lineas; ++l) {
      const std::uint64_t base = l * salto;
      for (std::uint32_t i = 0; i < largo; ++i) {
        float v = 0;
        for (int k = -radio; k <= radio; ++k) {
          const std::int64_t j = std::clamp<std::int64_t>(std::int64_t{i} + k, 0, std::int64_t{largo} - 1);
          v += nucleo[static_cast<std::size_t>(k + radio)] * de[base + static_cast<std::uint64_t>(j) * paso];
        }
        a_[base + i * paso] = v;
      }
    }
  };
  pasada(a, b, ancho, alto, 1, ancho);
  pasada(b, a, alto, ancho, ancho, 1);
  for (std::uint64_t i = 0; i < n; ++i) plano[i] = byte_de(a[i] / 255.0f);
}


std::optional<platform::psd::Rect> caja_visible(std::span<const std::uint8_t> plano, std::uint32_t ancho,
                                                std::uint32_t alto) {
  std::uint32_t x0 = ancho, y0 = alto, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < alto; ++y) {
    const std::uint8_t* fila = plano.data() + std::uint64_t{y} * ancho;
    std::uint32_t a = 0;
    while (a < ancho && !fila[a]) ++a;
    if (a == ancho) continue;
    std::uint32_t b = ancho;
    while (!fila[b - 1]) --b;
    x0 = std::min(x0, a), x1 = std::max(x1, b), y0 = std::min(y0, y), y1 = y + 1;
  }
  if (x0 >= x1) return std::nullopt;
  return platform::psd::Rect{static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y1),
                             static_cast<std::int32_t>(x1)};
}

bool relleno_por_filas(const platform::psd::Fill& f) {
  using platform::psd::Fill;
  return f.kind == Fill::Kind::Solid || (f.kind == Fill::Kind::Gradient && !f.gradient.noise);
}

bool dibujar_relleno_filas(const platform::psd::Fill& f, const std::optional<VectorMask>& vm, std::uint32_t ancho,
                           std::uint32_t alto, const platform::psd::Rect& caja, bool documento_lineal,
                           std::uint32_t fila0, std::span<std::uint8_t> out) {
  using platform::psd::Fill;
  using platform::psd::Gradient;
  if (!relleno_por_filas(f) || ancho == 0) return false;
  const std::uint64_t n = out.size() / 4;
  const std::uint32_t filas = static_cast<std::uint32_t>(n / ancho);
  auto byte = [](double v) { return byte_de(v / 255.0); };
  if (f.kind == Fill::Kind::Solid) {
    const std::uint8_t r = byte(f.color.r), g = byte(f.color.g), b = byte(f.color.b);
    for (std::uint64_t i = 0; i < n; ++i) {
      out[i * 4] = r, out[i * 4 + 1] = g, out[i * 4 + 2] = b;
      out[i * 4 + 3] = 255;
    }
    return true;
  }
  const Gradient& g = f.gradient;
  // The box the gradient spans: the outline's anchors, else the canvas.
  double x0 = 0, y0 = 0, x1 = ancho, y1 = alto;
  if (caja.area() > 0 && g.align) x0 = caja.left, y0 = caja.top, x1 = caja.right, y1 = caja.bottom;
  if (vm && g.align) {
    bool alguno = false;
    double a0 = 0, b0 = 0, a1 = 0, b1 = 0;
    for (const auto& s : vm->subpaths)
      for (const auto& k : s.knots) {
        if (!alguno) a0 = a1 = k.anchor.x, b0 = b1 = k.anchor.y, alguno = true;
        a0 = std::min(a0, k.anchor.x), a1 = std::max(a1, k.anchor.x);
        b0 = std::min(b0, k.anchor.y), b1 = std::max(b1, k.anchor.y);
      }
    if (alguno && a1 > a0 && b1 > b0) x0 = a0, y0 = b0, x1 = a1, y1 = b1;
  }
  const double w = x1 - x0, h = y1 - y0;
  const double cx = x0 + w / 2 + g.offset_x * w, cy = y0 + h / 2 + g.offset_y * h;
  // The length the gradient runs over: the box's width at 0°, its height at 90°, mixed between.
  const double resto = std::fmod(std::fmod(g.angle, 90.0) + 90.0, 90.0);
  const double largo = g.scale * ((90.0 - resto) / 90.0 * w + resto / 90.0 * h);
  const double th = g.angle * std::numbers::pi / 180.0, c = std::cos(th), s = std::sin(th);
  const Rampa rampa(g, espacio_degradado(g, documento_lineal));
  for (std::uint32_t fy = 0; fy < filas; ++fy) {
    const std::uint32_t y = fila0 + fy;
    for (std::uint32_t x = 0; x < ancho; ++x) {
      const double X = 2 * (x + 0.5 - cx) / largo, Y = 2 * (y + 0.5 - cy) / largo;
      double t = 0;
      switch (g.kind) {
        case Gradient::Kind::Linear: t = 0.5 * (c * X - s * Y + 1); break;
        case Gradient::Kind::Radial: t = std::hypot(X, Y); break;
        case Gradient::Kind::Reflected: t = std::fabs(c * X - s * Y); break;
        case Gradient::Kind::Diamond: t = std::fabs(c * X - s * Y) + std::fabs(s * X + c * Y); break;
        case Gradient::Kind::Angle:
          t = std::fmod(std::fmod(std::atan2(Y, X) * 180.0 / std::numbers::pi + g.angle, 360.0) + 360.0, 360.0) / 360.0;
          break;
      }
      t = std::clamp(t, 0.0, 1.0);
      if (g.reverse) t = 1 - t;
      const auto c = rampa.en(t);
      std::copy(c.begin(), c.end(), out.data() + (std::uint64_t{fy} * ancho + x) * 4);
    }
  }
  return true;
}

std::optional<std::vector<std::uint8_t>> dibujar_relleno(const platform::psd::Fill& f,
                                                         const std::optional<VectorMask>& vm, std::uint32_t ancho,
                                                         std::uint32_t alto, const platform::psd::Rect& caja,
                                                         bool documento_lineal) {
  if (!relleno_por_filas(f)) return std::nullopt;
  std::vector<std::uint8_t> out(std::uint64_t{ancho} * alto * 4);
  dibujar_relleno_filas(f, vm, ancho, alto, caja, documento_lineal, 0, out);
  return out;
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> dibujar_forma(const platform::psd::Layer& capa,
                                                                                   std::uint32_t ancho,
                                                                                   std::uint32_t alto, bool& omitido) {
  using platform::psd::ShapeStroke;
  omitido = false;
  const auto& vm = capa.vector_mask;
  const auto& st = capa.shape_stroke;
  if (!st || !vm || vm->disabled || vm->inverted || capa.has_pixels() || !capa.fill) return std::nullopt;
  const bool trazo = st->stroke_enabled && st->width > 0;
  if (!trazo && st->fill_enabled) return std::nullopt;  // a plain fill through its mask
  if (trazo && !st->solid) omitido = true;
  const std::uint64_t n = std::uint64_t{ancho} * alto;
  auto cobertura = rasterizar_mascara(*vm, ancho, alto);
  if (!cobertura) return std::unexpected(std::move(cobertura.error()));
  std::vector<std::uint8_t> out(n * 4, 0);
  if (st->fill_enabled) {
    auto relleno = dibujar_relleno(*capa.fill, vm, ancho, alto, capa.rect);
    if (relleno) {
      out = std::move(*relleno);
      for (std::uint64_t i = 0; i < n; ++i) out[i * 4 + 3] = static_cast<std::uint8_t>((out[i * 4 + 3] * (*cobertura)[i] + 127) / 255);
    }
  }
  if (!trazo || omitido) return out;
  // Inside and outside strokes are centred strokes twice as wide, cut by the outline.
  auto pm = platform::pixmap::Pixmap::try_create(ancho, alto);
  if (!pm) return std::unexpected(pm.error().mensaje());
  platform::geometry::BezPath camino;
  for (const auto& s : vm->subpaths) trazar(camino, s);
  platform::pixmap::Stroke estilo;
  estilo.width = st->alignment == ShapeStroke::Alignment::Center ? st->width : 2 * st->width;
  estilo.miter_limit = st->miter_limit;
  estilo.cap = st->cap == ShapeStroke::Cap::Round    ? platform::pixmap::LineCap::Round
               : st->cap == ShapeStroke::Cap::Square ? platform::pixmap::LineCap::Square
                                                     : platform::pixmap::LineCap::Butt;
  estilo.join = st->join == ShapeStroke::Join::Round   ? platform::pixmap::LineJoin::Round
                : st->join == ShapeStroke::Join::Bevel ? platform::pixmap::LineJoin::Bevel
                                                       : platform::pixmap::LineJoin::Miter;
  pm->stroke_path(camino, platform::pixmap::Color{1, 1, 1, 1}, estilo);
  const auto px = pm->data();
  const double r = st->color.r / 255.0, g = st->color.g / 255.0, b = st->color.b / 255.0;
  for (std::uint64_t i = 0; i < n; ++i) {
    double a = px[i * 4 + 3] / 255.0 * st->opacity;
    const double c = (*cobertura)[i] / 255.0;
    if (st->alignment == ShapeStroke::Alignment::Inside) a *= c;
    if (st->alignment == ShapeStroke::Alignment::Outside) a *= 1 - c;
    // The stroke over the fill, straight alpha.
    std::uint8_t* o = out.data() + i * 4;
    const double ab = o[3] / 255.0, ar = a + ab * (1 - a);
    if (ar <= 0) continue;
    for (int k = 0; k < 3; ++k) {
      const double cs = k == 0 ? r : k == 1 ? g : b;
      o[k] = byte_de((cs * a + o[k] / 255.0 * ab * (1 - a)) / ar);
    }
    o[3] = byte_de(ar);
  }
  return out;
}

}  // namespace foreign_psd::contenido
