#include "morvex_ops/raster_vectorial.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <atomic>
#include <mutex>
#include <system_error>
#include <variant>

#include "morvex_ops/pixeles.hpp"
#include "morvex_tiles/almacen.hpp"
#include "platform/geometry.hpp"
#include "platform/pixmap.hpp"
#include "platform/sys.hpp"

namespace morvex_ops {

namespace {

namespace geo = platform::geometry;
namespace px = platform::pixmap;
using morvex_core::ComandoPath;
using morvex_core::Gradiente;
using morvex_core::ParamsVector;
using u8 = std::uint8_t;

template <class... F>
struct overloaded : F... {
  using F::operator()...;
};

px::Color color_de(const morvex_core::Color& c) { return px::Color::from_rgba8(c[0], c[1], c[2], c[3]); }

// The outline, and whether it has a segment to draw (a lone move draws nothing).
geo::BezPath contorno(const std::vector<ComandoPath>& comandos, bool& dibujable) {
  geo::BezPath p;
  dibujable = false;
  for (const auto& c : comandos)
    std::visit(overloaded{[&](const ComandoPath::MoverA& m) { p.move_to({m.x, m.y}); },
                          [&](const ComandoPath::LineaA& l) {
                            p.line_to({l.x, l.y});
                            dibujable = true;
                          },
                          [&](const ComandoPath::CurvaA& k) {
                            p.curve_to({k.x1, k.y1}, {k.x2, k.y2}, {k.x, k.y});
                            dibujable = true;
                          },
                          [&](const ComandoPath::Cerrar&) { p.close_path(); }},
               c);
  return p;
}

template <class G>
std::vector<px::GradientStop> paradas(const G& g) {
  std::vector<px::GradientStop> out;
  out.reserve(g.paradas.size());
  // The rasteriser clamps each offset to [0, 1] and reads a non-finite one as 0.
  for (const auto& p : g.paradas) out.push_back({p.offset, color_de(p.color)});
  return out;
}

geo::Affine afin(const std::array<float, 6>& m) { return geo::Affine{m[0], m[1], m[2], m[3], m[4], m[5]}; }

px::Spread extension_de(morvex_core::ExtensionGradiente e) {
  switch (e) {
    case morvex_core::ExtensionGradiente::Reflejar: return px::Spread::Reflect;
    case morvex_core::ExtensionGradiente::Repetir: return px::Spread::Repeat;
    default: return px::Spread::Pad;
  }
}

px::Shader sombreador(const Gradiente& g) {
  return std::visit(
      overloaded{[](const Gradiente::Lineal& l) -> px::Shader {
                   return px::LinearGradient{{l.x0, l.y0}, {l.x1, l.y1}, paradas(l), geo::Affine::identity()};
                 },
                 [](const Gradiente::Radial& r) -> px::Shader {
                   return px::RadialGradient{{r.cx, r.cy}, r.radio, paradas(r), geo::Affine::identity()};
                 },
                 [](const Gradiente::RadialAfin& r) -> px::Shader {
                   // The matrix is in SVG matrix() order, as platform::geometry::Affine.
                   return px::RadialGradient{{r.cx, r.cy}, r.radio, paradas(r), afin(r.matriz)};
                 },
                 [](const Gradiente::General& g) -> px::Shader {
                   if (!g.radial)
                     return px::LinearGradient{{g.x0, g.y0}, {g.x1, g.y1}, paradas(g), afin(g.matriz),
                                               extension_de(g.extension)};
                   return px::RadialGradient{{g.x1, g.y1}, g.radio, paradas(g), afin(g.matriz),
                                             extension_de(g.extension), geo::Point{g.x0, g.y0}};
                 }},
      g);
}

px::Stroke trazo_de(const ParamsVector& f) {
  px::Stroke s;
  s.width = f.ancho_trazo;
  s.miter_limit = 4;
  if (f.estilo) {
    using morvex_core::CapTrazo;
    using morvex_core::JoinTrazo;
    switch (f.estilo->cap) {
      case CapTrazo::Plano: s.cap = px::LineCap::Butt; break;
      case CapTrazo::Redondo: s.cap = px::LineCap::Round; break;
      case CapTrazo::Cuadrado: s.cap = px::LineCap::Square; break;
    }
    switch (f.estilo->join) {
      case JoinTrazo::Inglete: s.join = px::LineJoin::Miter; break;
      case JoinTrazo::Redondo: s.join = px::LineJoin::Round; break;
      case JoinTrazo::Bisel: s.join = px::LineJoin::Bevel; break;
    }
    // The rasteriser strokes solid unless the list has an even count, no negative entry and
    // a positive finite sum, which also leaves a one-entry list solid.
    if (f.estilo->guiones.size() > 1) s.dash.assign(f.estilo->guiones.begin(), f.estilo->guiones.end());
    s.dash_offset = f.estilo->desfase;
  }
  return s;
}

bool hay_trazo(const ParamsVector& f) {
  return f.ancho_trazo > 0 && (f.trazo || f.gradiente_trazo || f.motivo_trazo);
}

// The box of pixels the shape can reach: its control box widened by the stroke (miter joins
// reach limit × half the width) and a pixel of anti-aliasing, clipped to the canvas. The whole
// canvas when the outline has no usable box.
CajaPx caja_de(const geo::BezPath& path, const ParamsVector& f, std::uint32_t ancho, std::uint32_t alto) {
  CajaPx c{0, 0, ancho, alto};
  if (const auto caja = path.control_box()) {
    const px::Stroke s = trazo_de(f);
    const double margen =
        (hay_trazo(f) ? s.width / 2 * std::max(s.miter_limit, 2.0) : 0.0) + 2.0;
    auto tramo = [&](double lo, double hi, std::uint32_t n, std::uint32_t& i0, std::uint32_t& i1) {
      const double a = std::floor(lo - margen), b = std::ceil(hi + margen);
      if (!std::isfinite(a) || !std::isfinite(b)) return;
      i0 = static_cast<std::uint32_t>(std::clamp(a, 0.0, double(n)));
      i1 = static_cast<std::uint32_t>(std::clamp(b, double(i0), double(n)));
    };
    tramo(caja->x0, caja->x1, ancho, c.x0, c.x1);
    tramo(caja->y0, caja->y1, alto, c.y0, c.y1);
  }
  return c;
}

void pintar_con(px::Pixmap& pm, const geo::BezPath& movido, const ParamsVector& f, const geo::Affine& m,
                int nivel);

// Patterns inside pattern tiles go this deep; deeper ones draw nothing.
constexpr int kNivelesMotivo = 3;
// A tile has at most this many pixels (and 4096 a side): finer ones are drawn coarser. Each
// band of rows the rasteriser draws on a thread of its own takes a copy.
constexpr double kPixelesTesela = double(1 << 21);

// The pattern as a shader of pixmap space, `m` mapping canvas space to it: the tile drawn once
// at the resolution the map gives it, then repeated by the rasteriser.
std::optional<px::Shader> sombreador_motivo(const morvex_core::Motivo& mo, const geo::Affine& m, int nivel) {
  if (nivel >= kNivelesMotivo || !(mo.ancho > 0) || !(mo.alto > 0) || !std::isfinite(mo.ancho) ||
      !std::isfinite(mo.alto))
    return std::nullopt;
  const geo::Affine t = m * afin(mo.matriz);
  if (!t.is_finite() || !t.inverse()) return std::nullopt;
  double w = std::ceil(double(mo.ancho) * std::hypot(t.a, t.b));
  double h = std::ceil(double(mo.alto) * std::hypot(t.c, t.d));
  if (!std::isfinite(w) || !std::isfinite(h)) return std::nullopt;
  w = std::clamp(w, 1.0, 4096.0), h = std::clamp(h, 1.0, 4096.0);
  if (w * h > kPixelesTesela) {
    const double k = std::sqrt(kPixelesTesela / (w * h));
    w = std::max(1.0, std::floor(w * k)), h = std::max(1.0, std::floor(h * k));
  }
  auto tesela = px::Pixmap::try_create(std::uint32_t(w), std::uint32_t(h));
  if (!tesela) return std::nullopt;
  const geo::Affine escala = geo::Affine::scale(w / mo.ancho, h / mo.alto);
  for (const ParamsVector& c : mo.contenido) {
    bool dibujable = false;
    const geo::BezPath path = contorno(c.comandos, dibujable);
    if (dibujable) pintar_con(*tesela, path.transformed(escala), c, escala, nivel + 1);
  }
  if (mo.opacidad < 1) {
    const float o = std::isfinite(mo.opacidad) ? std::max(mo.opacidad, 0.0f) : 0.0f;
    for (u8& b : tesela->data()) b = static_cast<u8>(std::lround(b * o));
  }
  return px::TilePattern{std::make_shared<const px::Pixmap>(std::move(*tesela)), t * *escala.inverse()};
}

// Fill, then stroke, source-over. `m` maps the shape's coordinates to the pixmap and `movido`
// is its outline mapped so; stroke widths and dashes follow the map's mean scale.
void pintar_con(px::Pixmap& pm, const geo::BezPath& movido, const ParamsVector& f, const geo::Affine& m,
                int nivel) {
  const px::FillRule regla =
      f.regla == morvex_core::ReglaRelleno::ParImpar ? px::FillRule::EvenOdd : px::FillRule::NonZero;
  auto gradiente = [&](const Gradiente& g) {
    px::Shader sh = sombreador(g);
    if (!m.is_identity())
      std::visit([&](auto& x) { if constexpr (requires { x.transform; }) x.transform = m * x.transform; }, sh);
    return sh;
  };
  // The pattern, else the gradient, else the colour, handed to `dibujar`. An unusable gradient
  // or pattern paints nothing; the colour never stands in for it.
  auto con_pintura = [&](const auto& motivo, const auto& grad, const auto& color, const auto& dibujar) {
    if (motivo) {
      if (auto sh = sombreador_motivo(*motivo, m, nivel)) dibujar(*sh);
    } else if (grad) {
      dibujar(gradiente(*grad));
    } else if (color) {
      dibujar(color_de(*color));
    }
  };
  con_pintura(f.motivo, f.gradiente, f.relleno, [&](const auto& p) { pm.fill_path(movido, p, regla); });
  if (!hay_trazo(f)) return;
  px::Stroke s = trazo_de(f);
  if (const double g = std::sqrt(std::abs(m.determinant())); g != 1) {
    s.width *= g;
    for (double& d : s.dash) d *= g;
  }
  con_pintura(f.motivo_trazo, f.gradiente_trazo, f.trazo, [&](const auto& p) { pm.stroke_path(movido, p, s); });
}

// Fill, then stroke, source-over, into a premultiplied pixmap whose pixel (0, 0) is canvas
// pixel (ox, oy). Integer offsets keep the rasteriser's sampling grid, so the pixels are those
// of the canvas-sized drawing.
void pintar(px::Pixmap& pm, const geo::BezPath& path, const ParamsVector& f, std::uint32_t ox, std::uint32_t oy) {
  const geo::Affine mover = geo::Affine::translate(-double(ox), -double(oy));
  pintar_con(pm, ox == 0 && oy == 0 ? path : path.transformed(mover), f, mover, 0);
}

std::vector<u8> dibujar(const ParamsVector& f, std::uint32_t ancho, std::uint32_t alto) {
  const std::size_t bytes = std::size_t(ancho) * alto * 4;
  auto pm = px::Pixmap::try_create(ancho, alto);
  if (!pm) return std::vector<u8>(bytes);
  bool dibujable = false;
  const geo::BezPath path = contorno(f.comandos, dibujable);
  if (!dibujable) return std::move(*pm).release();
  pintar(*pm, path, f, 0, 0);

  // The buffer starts transparent and the shape cannot reach past its box: only that box is
  // converted, in place; transparent zeros stay zeros, and the pixmap's own buffer is what is
  // answered (no second canvas-sized buffer per shape).
  const CajaPx c = caja_de(path, f, ancho, alto);
  const std::size_t fila = std::size_t(ancho) * 4;
  const std::span<u8> datos = pm->data();
  if (c.x1 > c.x0)
    for (std::size_t y = c.y0; y < c.y1; ++y) {
      const std::span<u8> tramo_fila = datos.subspan(y * fila + std::size_t(c.x0) * 4, std::size_t(c.x1 - c.x0) * 4);
      despremultiplicar(tramo_fila, tramo_fila);
    }
  return std::move(*pm).release();
}

// The box of the pixels of a w × h window (rows `paso` bytes apart) that are not all zero; empty
// when none is.
CajaPx caja_tinta(const u8* p, std::size_t paso, std::uint32_t w, std::uint32_t h) {
  const std::size_t n = std::size_t{w} * 4;
  CajaPx c{w, h, 0, 0};
  for (std::uint32_t y = 0; y < h; ++y) {
    const u8* fila = p + y * paso;
    std::size_t i = 0;
    // Eight pixels at a time (the OR of four words vectorises), then one by one.
    for (; i + 32 <= n; i += 32) {
      std::uint64_t v[4];
      std::memcpy(v, fila + i, 32);
      if (v[0] | v[1] | v[2] | v[3]) break;
    }
    while (i < n && !(fila[i] | fila[i + 1] | fila[i + 2] | fila[i + 3])) i += 4;
    if (i == n) continue;
    std::size_t j = n;
    for (; j >= i + 32; j -= 32) {
      std::uint64_t v[4];
      std::memcpy(v, fila + j - 32, 32);
      if (v[0] | v[1] | v[2] | v[3]) break;
    }
    while (!(fila[j - 4] | fila[j - 3] | fila[j - 2] | fila[j - 1])) j -= 4;
    c.y0 = std::min(c.y0, y);
    c.y1 = y + 1;
    c.x0 = std::min<std::uint32_t>(c.x0, std::uint32_t(i / 4));
    c.x1 = std::max<std::uint32_t>(c.x1, std::uint32_t(j / 4));
  }
  return c.vacia() ? CajaPx{} : c;
}

bool lienzo_valido(std::uint32_t ancho, std::uint32_t alto) {
  const std::uint64_t pixeles = std::uint64_t{ancho} * alto;
  return pixeles != 0 && ancho <= kLadoMaximo && alto <= kLadoMaximo && pixeles <= kPixelesMaximos;
}

}  // namespace

CajaPx caja_vector(const ParamsVector& forma, std::uint32_t ancho, std::uint32_t alto) {
  if (!lienzo_valido(ancho, alto)) return {};
  bool dibujable = false;
  const geo::BezPath path = contorno(forma.comandos, dibujable);
  if (!dibujable) return {};
  return caja_de(path, forma, ancho, alto);
}

std::optional<DibujoEnCaja> dibujar_en_caja(const ParamsVector& forma, std::uint32_t ancho, std::uint32_t alto) {
  if (!lienzo_valido(ancho, alto)) return std::nullopt;
  try {
    bool dibujable = false;
    const geo::BezPath path = contorno(forma.comandos, dibujable);
    if (!dibujable) return DibujoEnCaja{};
    const CajaPx c = caja_de(path, forma, ancho, alto);
    if (c.x1 <= c.x0 || c.y1 <= c.y0) return DibujoEnCaja{};
    auto pm = px::Pixmap::try_create(c.x1 - c.x0, c.y1 - c.y0);
    if (!pm) return std::nullopt;
    pintar(*pm, path, forma, c.x0, c.y0);
    return DibujoEnCaja{c, std::move(*pm).release()};
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

namespace {

// The tiles of `region` (canvas pixels) in a premultiplied drawing whose pixel (0, 0) is canvas
// pixel (ox, oy), each by the box of its ink there, appended to `out` in tile order.
void por_tinta(std::span<const u8> datos, std::size_t paso, std::uint32_t ox, std::uint32_t oy, const CajaPx& region,
               std::vector<DibujoEnCaja>& out) {
  const std::uint32_t lado = morvex_tiles::kLadoBaldosa;
  for (std::uint32_t ty = region.y0 / lado; ty * lado < region.y1; ++ty)
    for (std::uint32_t tx = region.x0 / lado; tx * lado < region.x1; ++tx) {
      const CajaPx b = CajaPx{tx * lado, ty * lado, (tx + 1) * lado, (ty + 1) * lado}.interseccion(region);
      if (b.vacia()) continue;
      const u8* origen = datos.data() + std::size_t{b.y0 - oy} * paso + std::size_t{b.x0 - ox} * 4;
      const CajaPx k = caja_tinta(origen, paso, b.ancho(), b.alto());
      if (k.vacia()) continue;
      const CajaPx en{b.x0 + k.x0, b.y0 + k.y0, b.x0 + k.x1, b.y0 + k.y1};
      DibujoEnCaja d{en, {}};
      const std::size_t fila = std::size_t{en.ancho()} * 4;
      d.premultiplicado.reserve(fila * en.alto());
      for (std::uint32_t y = en.y0; y < en.y1; ++y) {
        const u8* desde = datos.data() + std::size_t{y - oy} * paso + std::size_t{en.x0 - ox} * 4;
        d.premultiplicado.insert(d.premultiplicado.end(), desde, desde + fila);
      }
      out.push_back(std::move(d));
    }
}

// A clear pixmap of the canvas's width for a tile row's drawing, its bytes kept for the next (a
// page of shapes draws hundreds, on a few threads each): on leaving, the windows the ink could
// reach are cleared again, so its bytes are clear whenever they are handed out. The bytes have
// room for the tallest strip (a tile row and one above and below it), so that the shorter
// strips at a shape's top and bottom take them too rather than fresh zeroed memory.
class Lamina {
 public:
  std::vector<geo::Rect> ventanas;  // of the drawing made on it

  Lamina(std::uint32_t w, std::uint32_t h, std::uint32_t h_max) {
    const std::size_t largo = std::size_t{w} * h * 4;
    std::vector<u8> bytes;
    {
      const std::lock_guard cerrojo(mutex_());
      auto& guardadas = guardadas_();
      // The one that needs the fewest bytes cleared to grow, and of those the shortest: the
      // strips of a shape's middle rows, all of one height, keep finding theirs.
      auto mejor = guardadas.end();
      const auto falta = [&](const Guardada& g) { return g.bytes.size() >= largo ? 0 : largo - g.bytes.size(); };
      for (auto it = guardadas.begin(); it != guardadas.end(); ++it)
        if (it->ancho == w && it->bytes.capacity() >= largo &&
            (mejor == guardadas.end() || falta(*it) < falta(*mejor) ||
             (falta(*it) == falta(*mejor) && it->bytes.size() < mejor->bytes.size())))
          mejor = it;
      if (mejor != guardadas.end()) {
        bytes = std::move(mejor->bytes);
        guardadas.erase(mejor);
      }
    }
    try {
      if (bytes.capacity() < largo) bytes.reserve(std::size_t{w} * std::max(h, h_max) * 4);
      // Shrinking keeps the rest clear; growing within the capacity clears only what is added.
      bytes.resize(largo);
    } catch (const std::bad_alloc&) {
      return;
    }
    if (auto nuevo = px::Pixmap::try_adopt(w, h, std::move(bytes))) pm_ = std::move(*nuevo);
  }
  ~Lamina() {
    if (!pm_) return;
    const std::span<u8> datos = pm_->data();
    const std::size_t paso = pm_->stride();
    for (const geo::Rect& v : ventanas) {
      const auto x0 = std::uint32_t(std::clamp(v.x0, 0.0, double(pm_->width())));
      const auto x1 = std::uint32_t(std::clamp(v.x1, double(x0), double(pm_->width())));
      const auto y0 = std::uint32_t(std::clamp(v.y0, 0.0, double(pm_->height())));
      const auto y1 = std::uint32_t(std::clamp(v.y1, double(y0), double(pm_->height())));
      for (std::uint32_t y = y0; y < y1; ++y) std::memset(datos.data() + y * paso + std::size_t{x0} * 4, 0, std::size_t{x1 - x0} * 4);
    }
    const std::uint32_t ancho = pm_->width();
    Guardada g{ancho, std::move(*pm_).release()};
    const std::lock_guard cerrojo(mutex_());
    auto& guardadas = guardadas_();
    std::size_t bytes = g.bytes.capacity();
    for (const Guardada& o : guardadas) bytes += o.bytes.capacity();
    // The oldest go first when a new size comes.
    while (!guardadas.empty() && bytes > kBytesGuardados) {
      bytes -= guardadas.front().bytes.capacity();
      guardadas.erase(guardadas.begin());
    }
    if (bytes <= kBytesGuardados) guardadas.push_back(std::move(g));
  }
  Lamina(const Lamina&) = delete;
  Lamina& operator=(const Lamina&) = delete;
  px::Pixmap* pixmap() { return pm_ ? &*pm_ : nullptr; }

 private:
  static constexpr std::size_t kBytesGuardados = std::size_t{48} << 20;
  struct Guardada {
    std::uint32_t ancho;
    std::vector<u8> bytes;  // clear
  };
  static std::vector<Guardada>& guardadas_() {
    static std::vector<Guardada> g;
    return g;
  }
  static std::mutex& mutex_() {
    static std::mutex m;
    return m;
  }
  std::optional<px::Pixmap> pm_;
};

// Past these the rasteriser draws a path in bands or tiles of its own, which a tile row's
// drawing would not share: such a shape is drawn over its box.
constexpr std::size_t kPesoBandas = std::size_t{1} << 15;
constexpr std::uint32_t kAnchoTesela = 16384;
// A shape whose spans hold this many pixels a thread has its tile rows drawn on several.
constexpr std::uint64_t kPixelesPorHilo = std::uint64_t{1} << 18;
constexpr unsigned kHilosFilas = 4;

// How heavy a path is for the drawing by tile rows: a curve counts as the lines cairo makes of it.
std::size_t peso_de(const geo::BezPath& path) {
  std::size_t peso = 0;
  for (const auto& el : path.elements()) peso += std::holds_alternative<geo::CurveTo>(el) ? 12 : 1;
  return peso;
}

// The runs of tiles of each tile row the shape's ink may reach.
std::vector<px::TileReach::Run> tramos_alcanzados(const geo::BezPath& path, const ParamsVector& forma,
                                                  std::uint32_t ancho, std::uint32_t alto) {
  const double alcance = (hay_trazo(forma) ? trazo_de(forma).width / 2 * 4 : 0.0) + 2.0;
  px::TileReach alcanzadas(ancho, alto, morvex_tiles::kLadoBaldosa, alcance);
  geo::Point actual{}, inicio{};
  for (const auto& el : path.elements())
    std::visit(overloaded{[&](const geo::MoveTo& e) { alcanzadas.move_to(actual = inicio = e.p); },
                          [&](const geo::LineTo& e) { alcanzadas.line_to(actual = e.p); },
                          [&](const geo::QuadTo& e) {
                            // The same curve as a cubic.
                            alcanzadas.curve_to(actual + (e.p1 - actual) * (2.0 / 3), e.p2 + (e.p1 - e.p2) * (2.0 / 3), e.p2);
                            actual = e.p2;
                          },
                          [&](const geo::CurveTo& e) { alcanzadas.curve_to(e.p1, e.p2, actual = e.p3); },
                          [&](const geo::ClosePath&) {
                            alcanzadas.close();
                            actual = inicio;
                          }},
               el);
  const bool relleno = forma.relleno || forma.gradiente;
  const px::FillRule regla =
      forma.regla == morvex_core::ReglaRelleno::ParImpar ? px::FillRule::EvenOdd : px::FillRule::NonZero;
  return alcanzadas.spans(relleno, regla);
}

// A tile row and its spans, [desde, hasta) of the shape's runs.
struct FilaDeTramos {
  std::size_t desde, hasta;
};

// The tile rows of the runs, and in `pixeles` the pixels their spans hold.
std::vector<FilaDeTramos> filas_de(const std::vector<px::TileReach::Run>& tramos, std::uint64_t& pixeles) {
  std::vector<FilaDeTramos> filas;
  pixeles = 0;
  for (std::size_t i = 0; i < tramos.size();) {
    std::size_t j = i;
    while (j < tramos.size() && tramos[j].row == tramos[i].row) {
      pixeles += tramos[j].c1 - tramos[j].c0;
      ++j;
    }
    filas.push_back({i, j});
    i = j;
  }
  return filas;
}

// What every tile row of one shape is drawn from.
struct DibujoPorFilas {
  const geo::BezPath& path;
  const ParamsVector& forma;
  const std::vector<px::TileReach::Run>& tramos;
  CajaPx caja;
  std::uint32_t ancho, alto;
};

// One tile row's drawing into its pieces: false when memory runs out. Each tile row is drawn
// across the shape's whole box, as the canvas drawing is, and with a tile row above and below
// it: cairo settles each row of pixels from every edge that crosses it, so a narrower or
// shorter drawing could round some a level apart. Only the pixels the ink may reach are
// converted, read and cleared: the one pixmap goes from row to row, clear but where the ink was.
bool dibujar_fila(const DibujoPorFilas& d, const FilaDeTramos& f, std::vector<DibujoEnCaja>& piezas) {
  constexpr std::uint32_t kMargen = morvex_tiles::kLadoBaldosa;
  const std::uint32_t lado = morvex_tiles::kLadoBaldosa;
  const auto& tramos = d.tramos;
  const px::DrawThreads un_hilo(1);
  const std::uint32_t fila = tramos[f.desde].row;
  const std::uint32_t y0 = std::max(d.caja.y0, fila * lado >= kMargen ? fila * lado - kMargen : 0);
  const std::uint32_t y1 = std::min(d.caja.y1, std::min(d.alto, (fila + 1) * lado + kMargen));
  if (y1 <= y0) return true;
  Lamina lamina(d.ancho, y1 - y0, std::min(d.alto, lado + 2 * kMargen));
  px::Pixmap* pm = lamina.pixmap();
  if (!pm) return false;
  // Where the ink may lie: this row's spans and its neighbours' over their rows here.
  std::vector<geo::Rect>& ventanas = lamina.ventanas;
  auto ventana = [&](const px::TileReach::Run& t) {
    ventanas.push_back({double(t.c0), double(std::max(t.row * lado, y0)) - y0, double(t.c1),
                        double(std::min((t.row + 1) * lado, y1)) - y0});
  };
  for (std::size_t k = f.desde; k > 0 && tramos[k - 1].row + 1 >= fila; --k) ventana(tramos[k - 1]);
  const std::size_t antes = ventanas.size();
  for (std::size_t k = f.desde; k < tramos.size() && tramos[k].row <= fila + 1; ++k) ventana(tramos[k]);
  {
    // Only this row's pixels are read: the ink its neighbours get here is only cleared.
    const px::ClearOutside claro(std::span<const geo::Rect>(ventanas).subspan(antes, f.hasta - f.desde), true);
    pintar(*pm, d.path, d.forma, 0, y0);
  }
  const std::span<u8> datos = pm->data();
  const std::size_t paso = std::size_t{d.ancho} * 4;
  for (std::size_t k = f.desde; k < f.hasta; ++k) {
    const CajaPx region =
        CajaPx{tramos[k].c0, fila * lado, tramos[k].c1, std::min(d.alto, (fila + 1) * lado)}.interseccion(d.caja);
    if (!region.vacia()) por_tinta(datos, paso, 0, y0, region, piezas);
  }
  return true;
}

// A large shape's rows on a few threads (`pedidos`, 0 for the default), each row's pieces kept
// apart and joined in order into `out`: false when memory runs out.
bool dibujar_filas(const DibujoPorFilas& d, const std::vector<FilaDeTramos>& filas, std::uint64_t pixeles,
                   unsigned pedidos, std::vector<DibujoEnCaja>& out) {
  static const unsigned hardware = platform::sys::usable_cores();
  const unsigned hilos = unsigned(std::min<std::uint64_t>(
      {pedidos ? pedidos : kHilosFilas, hardware, filas.size(),
       std::max<std::uint64_t>(1, pixeles * morvex_tiles::kLadoBaldosa / kPixelesPorHilo)}));
  std::vector<std::vector<DibujoEnCaja>> por_fila(filas.size());
  std::atomic<bool> sin_memoria = false;
  auto hacer = [&](unsigned t) {
    try {
      for (std::size_t k = t; k < filas.size() && !sin_memoria; k += hilos)
        if (!dibujar_fila(d, filas[k], por_fila[k])) sin_memoria = true;
    } catch (const std::bad_alloc&) {
      sin_memoria = true;
    }
  };
  {
    std::vector<std::jthread> otros;
    for (unsigned t = 1; t < hilos; ++t) try {
        otros.emplace_back(hacer, t);
      } catch (const std::system_error&) {
        // Its rows are drawn here.
        for (std::size_t k = t; k < filas.size(); k += hilos)
          if (!dibujar_fila(d, filas[k], por_fila[k])) sin_memoria = true;
      }
    hacer(0);
  }
  if (sin_memoria) return false;
  for (auto& piezas : por_fila)
    for (auto& p : piezas) out.push_back(std::move(p));
  return true;
}

}  // namespace

std::optional<std::vector<DibujoEnCaja>> dibujar_en_baldosas(const ParamsVector& forma, std::uint32_t ancho,
                                                             std::uint32_t alto, ComoBaldosas como) {
  if (!lienzo_valido(ancho, alto)) return std::nullopt;
  try {
    bool dibujable = false;
    const geo::BezPath path = contorno(forma.comandos, dibujable);
    std::vector<DibujoEnCaja> out;
    if (!dibujable) return out;
    const CajaPx caja = caja_de(path, forma, ancho, alto);
    if (caja.x1 <= caja.x0 || caja.y1 <= caja.y0) return out;
    // A pattern's tile would be drawn again for every tile row, and a gradient's sampling
    // follows where the drawing starts: such shapes are drawn over their box, as before.
    if (forma.motivo || forma.motivo_trazo || forma.gradiente || forma.gradiente_trazo || peso_de(path) > kPesoBandas ||
        caja.ancho() > kAnchoTesela) {
      if (!como.por_caja) return std::nullopt;
      const auto d = dibujar_en_caja(forma, ancho, alto);
      if (!d) return std::nullopt;
      por_tinta(d->premultiplicado, std::size_t{caja.ancho()} * 4, caja.x0, caja.y0, caja, out);
      return out;
    }
    const std::vector<px::TileReach::Run> tramos = tramos_alcanzados(path, forma, ancho, alto);
    std::uint64_t pixeles = 0;
    const std::vector<FilaDeTramos> filas = filas_de(tramos, pixeles);
    if (!dibujar_filas(DibujoPorFilas{path, forma, tramos, caja, ancho, alto}, filas, pixeles, como.hilos, out))
      return std::nullopt;
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::optional<morvex_core::Digest> insertar_vector(const ParamsVector& forma, morvex_tiles::AlmacenEnMemoria& almacen,
                                                   std::uint32_t ancho, std::uint32_t alto, ComoBaldosas como) {
  auto piezas = dibujar_en_baldosas(forma, ancho, alto, como);
  if (!piezas) return std::nullopt;
  std::vector<morvex_tiles::Trozo> trozos;
  trozos.reserve(piezas->size());
  for (DibujoEnCaja& p : *piezas) {
    despremultiplicar(p.premultiplicado, p.premultiplicado);
    trozos.push_back({{p.caja, ancho, alto}, p.premultiplicado});
  }
  return almacen.insertar_trozos(trozos);
}

bool rasterizar_vector_en(const ParamsVector& forma, std::uint32_t ancho, std::uint32_t alto, std::span<u8> destino) {
  if (!lienzo_valido(ancho, alto) || destino.size() != std::size_t(ancho) * alto * 4) return false;
  const auto d = dibujar_en_caja(forma, ancho, alto);
  if (!d) return false;
  const CajaPx& c = d->caja;
  if (c.x1 <= c.x0 || c.y1 <= c.y0) return true;
  const std::size_t fila = std::size_t(ancho) * 4, fila_caja = std::size_t(c.x1 - c.x0) * 4;
  const std::span<const u8> px = d->premultiplicado;
  for (std::size_t y = c.y0; y < c.y1; ++y)
    despremultiplicar(px.subspan((y - c.y0) * fila_caja, fila_caja),
                      destino.subspan(y * fila + std::size_t(c.x0) * 4, fila_caja));
  return true;
}

std::vector<u8> rasterizar_vector(const ParamsVector& forma, std::uint32_t ancho, std::uint32_t alto) {
  if (!lienzo_valido(ancho, alto)) return {};
  try {
    return dibujar(forma, ancho, alto);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::vector<u8> sombra(std::span<const u8> fuente, std::uint32_t ancho, std::uint32_t alto, std::int32_t dx,
                       std::int32_t dy, float desenfoque, morvex_core::Color color) {
  const std::int64_t w = ancho, h = alto;
  assert(fuente.size() % 4 == 0 && fuente.size() / 4 == std::uint64_t(w) * std::uint64_t(h));
  std::vector<u8> out(fuente.size());
  // Only the overlap of the moved image with the canvas gets pixels. A shadow colour of black
  // gives clear source pixels (0, 0, 0, 0), so then only the moved box of the source's visible
  // pixels can differ from the clear rest.
  const bool negra = color[0] == 0 && color[1] == 0 && color[2] == 0;
  const auto caja = negra ? caja_alfa(fuente, ancho, alto) : CajaPx{0, 0, ancho, alto};
  if (!caja) return out;  // a blur of nothing is nothing
  const std::int64_t x0 = std::clamp<std::int64_t>(std::int64_t{caja->x0} + dx, 0, w);
  const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{caja->x1} + dx, 0, w);
  const std::int64_t y0 = std::clamp<std::int64_t>(std::int64_t{caja->y0} + dy, 0, h);
  const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{caja->y1} + dy, 0, h);
  if (x0 >= x1 || y0 >= y1) return out;
  // The blur is done on the box grown by its reach (cut at the canvas) when that gives the
  // whole canvas's bytes; the window's own edge is then clear, as the canvas is there.
  const auto alcance = desenfoque > 0 ? alcance_desenfoque(desenfoque) : std::optional<std::uint32_t>{0};
  const std::int64_t r = alcance ? std::int64_t{*alcance} : 0;
  const std::int64_t vx0 = alcance ? std::max<std::int64_t>(x0 - r, 0) : 0;
  const std::int64_t vx1 = alcance ? std::min<std::int64_t>(x1 + r, w) : w;
  const std::int64_t vy0 = alcance ? std::max<std::int64_t>(y0 - r, 0) : 0;
  const std::int64_t vy1 = alcance ? std::min<std::int64_t>(y1 + r, h) : h;
  const std::int64_t vw = vx1 - vx0, vh = vy1 - vy0;
  std::vector<u8> ventana(std::size_t(vw * vh * 4));
  for (std::int64_t y = y0; y < y1; ++y) {
    const u8* s = fuente.data() + std::size_t((y - dy) * w * 4);
    u8* o = ventana.data() + std::size_t((y - vy0) * vw * 4);
    for (std::int64_t x = x0; x < x1; ++x) {
      const auto sx = std::size_t(x - dx) * 4, ox = std::size_t(x - vx0) * 4;
      o[ox] = color[0];
      o[ox + 1] = color[1];
      o[ox + 2] = color[2];
      o[ox + 3] = static_cast<u8>(unsigned(s[sx + 3]) * color[3] / 255);
    }
  }
  if (desenfoque > 0) ventana = desenfocar(ventana, std::uint32_t(vw), std::uint32_t(vh), desenfoque);
  if (vw == w && vh == h) return ventana;
  for (std::int64_t y = vy0; y < vy1; ++y)
    std::copy_n(ventana.data() + std::size_t((y - vy0) * vw * 4), std::size_t(vw * 4),
                out.data() + std::size_t((y * w + vx0) * 4));
  return out;
}

}  // namespace morvex_ops
