// SVG import: the parser's render tree walked into shapes, groups and filtered groups.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "comun.hpp"
#include "foreign_svg/filtro_nativo.hpp"
#include "foreign_svg_filtros/aplicar.hpp"
#include "importar_interno.hpp"
#include "platform/unicode.hpp"

namespace foreign_svg {

namespace casos::nodo_svg {
bool Grupo::operator==(const Grupo&) const = default;
bool Efecto::operator==(const Efecto&) const = default;
}  // namespace casos::nodo_svg

namespace {

namespace geo = platform::geometry;
namespace svg = platform::svg;
using morvex_core::ComandoPath;
using morvex_core::Gradiente;
using morvex_core::OpLocal;
using morvex_core::ParamsVector;

// Bytes of the white-space character starting at i, or 0 when there is none there.
std::size_t espacio_en(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto b = static_cast<unsigned char>(s[i]);
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  return platform::unicode::is_white_space(cp) ? n : 0;
}

morvex_core::Color color_con(svg::Color c, std::uint8_t a) { return {c.r, c.g, c.b, a}; }

geo::Point punto(const geo::Affine& m, double x, double y) { return m * geo::Point{x, y}; }

// Truncated mean of the stops' colours, ignoring their opacities.
morvex_core::Color media(const std::vector<svg::Stop>& stops, std::uint8_t a) {
  std::uint64_t r = 0, g = 0, b = 0;
  for (const auto& s : stops) r += s.color.r, g += s.color.g, b += s.color.b;
  const std::uint64_t n = stops.size();
  return {std::uint8_t(r / n), std::uint8_t(g / n), std::uint8_t(b / n), a};
}

// Whether m keeps shapes (equal scales, perpendicular axes), within a relative 0.001.
bool es_similitud(const geo::Affine& m) {
  const double l1 = std::hypot(m.a, m.b), l2 = std::hypot(m.c, m.d);
  const double tol = 0.001 * std::max(1.0, std::max(l1, l2));
  return std::abs(l1 - l2) <= tol && std::abs(m.a * m.c + m.b * m.d) <= tol * std::max(1.0, l1);
}

std::optional<Gradiente> gradiente(const svg::LinearGradient& g, const geo::Affine& t, float opacidad) {
  const geo::Affine m = t * g.transform;
  if (g.spread != svg::SpreadMethod::Pad || !es_similitud(m)) return std::nullopt;
  const geo::Point p1 = punto(m, g.x1, g.y1), p2 = punto(m, g.x2, g.y2);
  return Gradiente::Lineal{float(p1.x), float(p1.y), float(p2.x), float(p2.y), paradas(g.stops, opacidad)};
}

std::optional<Gradiente> gradiente(const svg::RadialGradient& g, const geo::Affine& t, float opacidad) {
  const geo::Affine m = t * g.transform;
  if (g.spread != svg::SpreadMethod::Pad || std::abs(g.fx - g.cx) > 0.0001 || std::abs(g.fy - g.cy) > 0.0001)
    return std::nullopt;
  if (es_similitud(m)) {
    const geo::Point c = punto(m, g.cx, g.cy);
    return Gradiente::Radial{float(c.x), float(c.y), float(g.r * std::hypot(m.a, m.b)), paradas(g.stops, opacidad)};
  }
  return Gradiente::RadialAfin{float(g.cx),
                               float(g.cy),
                               float(g.r),
                               {float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)},
                               paradas(g.stops, opacidad)};
}

std::array<float, 4> xywh(const geo::Rect& r) {
  return {float(r.x0), float(r.y0), float(r.x1 - r.x0), float(r.y1 - r.y0)};
}

double escala_de(const geo::Affine& t) { return std::sqrt(std::abs(t.a * t.d - t.c * t.b)); }

std::vector<ComandoPath> comandos(const geo::BezPath& p) {
  std::vector<ComandoPath> out;
  out.reserve(p.size());
  geo::Point actual{};
  auto f = [](geo::Point q) { return std::pair{float(q.x), float(q.y)}; };
  for (const auto& el : p.elements())
    std::visit(overloaded{[&](const geo::MoveTo& m) {
                            out.push_back(ComandoPath::MoverA{float(m.p.x), float(m.p.y)});
                            actual = m.p;
                          },
                          [&](const geo::LineTo& l) {
                            out.push_back(ComandoPath::LineaA{float(l.p.x), float(l.p.y)});
                            actual = l.p;
                          },
                          [&](const geo::QuadTo& q) {
                            const geo::CubicBez c = geo::QuadBez{actual, q.p1, q.p2}.raise();
                            auto [x1, y1] = f(c.p1);
                            auto [x2, y2] = f(c.p2);
                            out.push_back(ComandoPath::CurvaA{x1, y1, x2, y2, float(q.p2.x), float(q.p2.y)});
                            actual = q.p2;
                          },
                          [&](const geo::CurveTo& c) {
                            out.push_back(ComandoPath::CurvaA{float(c.p1.x), float(c.p1.y), float(c.p2.x),
                                                              float(c.p2.y), float(c.p3.x), float(c.p3.y)});
                            actual = c.p3;
                          },
                          // The current point stays where the last segment ended.
                          [&](const geo::ClosePath&) { out.push_back(ComandoPath::Cerrar{}); }},
               el);
  return out;
}

std::optional<ParamsVector> path_a_vector(const svg::Path& p, ContadoresSvg& contadores) {
  const geo::Affine& t = p.abs_transform;
  std::optional<geo::BezPath> contorno = p.data;
  if (!t.is_identity()) contorno = svg::transform_path(p.data, t);
  if (!contorno) return std::nullopt;
  ParamsVector v;
  v.comandos = comandos(*contorno);
  if (v.comandos.empty()) return std::nullopt;
  const double g = escala_de(t);

  bool relleno_visible = false;
  if (p.fill) {
    Relleno r = paint_a_relleno(p.fill->paint, p.fill->opacity, t, contadores);
    relleno_visible = r.visible;
    if (r.visible) v.relleno = r.color;
    v.gradiente = std::move(r.gradiente);
    v.regla = p.fill->rule == svg::FillRule::EvenOdd ? morvex_core::ReglaRelleno::ParImpar
                                                     : morvex_core::ReglaRelleno::NoCero;
  }
  if (!p.stroke) {
    if (!relleno_visible) return std::nullopt;
    return v;
  }
  const svg::Stroke& s = *p.stroke;
  morvex_core::EstiloTrazo estilo;
  for (float d : s.dasharray) estilo.guiones.push_back(float(d * g));
  switch (s.cap) {
    case svg::LineCap::Butt: estilo.cap = morvex_core::CapTrazo::Plano; break;
    case svg::LineCap::Round: estilo.cap = morvex_core::CapTrazo::Redondo; break;
    case svg::LineCap::Square: estilo.cap = morvex_core::CapTrazo::Cuadrado; break;
  }
  switch (s.join) {
    case svg::LineJoin::Miter:
    case svg::LineJoin::MiterClip: estilo.join = morvex_core::JoinTrazo::Inglete; break;
    case svg::LineJoin::Round: estilo.join = morvex_core::JoinTrazo::Redondo; break;
    case svg::LineJoin::Bevel: estilo.join = morvex_core::JoinTrazo::Bisel; break;
  }
  if (estilo.cap != morvex_core::CapTrazo::Plano || estilo.join != morvex_core::JoinTrazo::Inglete ||
      !estilo.guiones.empty())
    v.estilo = std::move(estilo);
  // A stroke keeps no gradient: it becomes the mean colour.
  const Relleno r = paint_a_relleno(s.paint, s.opacity, t, contadores);
  if (r.visible) v.trazo = r.color;
  v.ancho_trazo = float(s.width * g);
  if (!relleno_visible && !r.visible) return std::nullopt;
  return v;
}

// Filters of one group, most specific form first: a chain of local adjustments, the document
// filter model, the raw source text, or nothing (counted).
// The source text of a filter when the file has one and the tree may still copy it.
const std::string* fuente_de(const Recorrido& r, const std::string& id) {
  const auto it = r.fuentes.find(id);
  if (it == r.fuentes.end() || it->second.size() > r.fuentes_restantes) return nullptr;
  return &it->second;
}

void copiar_fuente(Recorrido& r, const std::string& fuente, std::string& destino) {
  destino += fuente;
  r.fuentes_restantes -= fuente.size();
}

NodoSvg clasificar(const svg::Group& g, NodoSvg::Grupo grupo, Recorrido& r) {
  ContadoresSvg& contadores = r.contadores;
  const geo::Affine& t = g.abs_transform;
  const double s = escala_de(t);
  NodoSvg::Efecto e;
  std::string crudas, nativas;
  for (const auto& f : g.filters) {
    if (f->primitives.size() > kMaxPrimitivasFiltro) {
      r.rechazo = "un filtro de " + std::to_string(f->primitives.size()) + " primitivas pasa de " +
                  std::to_string(kMaxPrimitivasFiltro);
      return grupo;
    }
    std::vector<OpLocal> cadena;
    bool local = !f->primitives.empty();
    for (const auto& p : f->primitives) {
      if (const auto* b = std::get_if<svg::filter::GaussianBlur>(&p.kind);
          b && std::abs(b->std_dev_x - b->std_dev_y) <= 0.001f) {
        cadena.push_back(OpLocal::Blur{float(2.0 * b->std_dev_x * s)});
      } else if (const auto* m = std::get_if<svg::filter::ColorMatrix>(&p.kind);
                 m && std::holds_alternative<svg::filter::Saturate>(m->kind)) {
        cadena.push_back(OpLocal::Saturacion{std::get<svg::filter::Saturate>(m->kind).value});
      } else if (m && std::holds_alternative<svg::filter::HueRotate>(m->kind)) {
        cadena.push_back(OpLocal::Tonalidad{std::get<svg::filter::HueRotate>(m->kind).degrees});
      } else {
        local = false;
        break;
      }
    }
    if (local) {
      e.efectos.insert(e.efectos.end(), cadena.begin(), cadena.end());
      continue;
    }
    const std::string* fuente = fuente_de(r, f->id);
    if (auto nativo = filtro_nativo(*f)) {
      ++contadores.filtros_nativos;
      if (!e.filtro)
        e.filtro = std::move(*nativo);
      else
        e.filtro->primitivas.insert(e.filtro->primitivas.end(), std::make_move_iterator(nativo->primitivas.begin()),
                                    std::make_move_iterator(nativo->primitivas.end()));
      if (fuente) copiar_fuente(r, *fuente, nativas);
    } else if (fuente) {
      ++contadores.filtros_crudos;
      copiar_fuente(r, *fuente, crudas);
    } else {
      ++contadores.filtros_descartados;
    }
  }
  if (e.efectos.empty() && crudas.empty() && !e.filtro) return grupo;
  // Each adjustment and the merged filter become one derived layer of the canvas's size,
  // computed one after the other: bounded here, before any of them exists.
  const std::size_t cadena = e.efectos.size() + (e.filtro ? 1 : 0);
  if (e.filtro && e.filtro->primitivas.size() > kMaxPrimitivasFiltro) {
    r.rechazo = "los filtros de un grupo suman " + std::to_string(e.filtro->primitivas.size()) +
                " primitivas y pasan de " + std::to_string(kMaxPrimitivasFiltro);
    return grupo;
  }
  if (cadena > kMaxCapasCadena) {
    r.rechazo = "los filtros de un grupo piden " + std::to_string(cadena) + " capas derivadas encadenadas y pasan de " +
                std::to_string(kMaxCapasCadena);
    return grupo;
  }
  if (e.filtro) {
    const morvex_core::filtro::Rectangulo reg = e.filtro->transformado(
        {float(t.a), float(t.b), float(t.c), float(t.d), float(t.e), float(t.f)}).region;
    const double x0 = std::clamp(std::floor(double(reg.x)), 0.0, r.ancho);
    const double y0 = std::clamp(std::floor(double(reg.y)), 0.0, r.alto);
    const double x1 = std::clamp(std::ceil(double(reg.x) + reg.ancho), x0, r.ancho);
    const double y1 = std::clamp(std::ceil(double(reg.y) + reg.alto), y0, r.alto);
    const double pixeles = std::isfinite((x1 - x0) * (y1 - y0)) ? (x1 - x0) * (y1 - y0) : r.ancho * r.alto;
    const double trabajo = pixeles * double(foreign_svg_filtros::pasadas_por_pixel(*e.filtro));
    r.trabajo_filtros = std::uint64_t(std::min(double(r.trabajo_filtros) + trabajo, 1e18));
    if (r.trabajo_filtros > kMaxTrabajoFiltros) {
      r.rechazo = "los filtros harían " + std::to_string(r.trabajo_filtros) +
                  " pasadas de píxel y pasan de " + std::to_string(kMaxTrabajoFiltros);
      return grupo;
    }
  }
  r.capas_derivadas += cadena;
  if (r.capas_derivadas > kMaxCapasDerivadas) {
    r.rechazo = "los filtros piden más de " + std::to_string(kMaxCapasDerivadas) + " capas derivadas";
    return grupo;
  }
  if (!crudas.empty()) e.fuentes_crudas = std::move(crudas);
  if (!nativas.empty()) e.fuentes_nativas = std::move(nativas);
  e.hijo = NodoSvg(std::move(grupo));
  if (g.bounding_box) e.caja = xywh(*g.bounding_box);
  e.transform = {float(t.a), float(t.b), float(t.c), float(t.d), float(t.e), float(t.f)};
  if (g.layer_bounding_box)
    if (auto r = svg::transform_rect(*g.layer_bounding_box, t)) e.region = xywh(*r);
  return e;
}

// The pixels and the 256 × 256 tiles of an ancho × alto canvas that the shapes' boxes cover:
// the control points' box grown by half a stroke at the miter limit and two pixels of
// anti-aliasing, cut to the canvas, as the editor draws them.
struct Cubierto {
  std::uint64_t pixeles = 0;
};
Cubierto cubierto(std::span<const ParamsVector> formas, std::uint32_t ancho, std::uint32_t alto) {
  constexpr double kInglete = 4;
  const double w = std::max<std::uint32_t>(ancho, 1), h = std::max<std::uint32_t>(alto, 1);
  Cubierto c;
  for (const ParamsVector& f : formas) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    auto punto = [&](float x, float y) {
      x0 = std::fmin(x0, x), y0 = std::fmin(y0, y), x1 = std::fmax(x1, x), y1 = std::fmax(y1, y);
    };
    for (const ComandoPath& k : f.comandos)
      std::visit(overloaded{[&](const ComandoPath::MoverA& m) { punto(m.x, m.y); },
                            [&](const ComandoPath::LineaA& l) { punto(l.x, l.y); },
                            [&](const ComandoPath::CurvaA& q) {
                              punto(q.x1, q.y1), punto(q.x2, q.y2), punto(q.x, q.y);
                            },
                            [](const ComandoPath::Cerrar&) {}},
                 k);
    const double margen = (f.trazo && f.ancho_trazo > 0 ? double(f.ancho_trazo) / 2 * kInglete : 0) + 2;
    x0 = std::clamp(std::floor(x0 - margen), 0.0, w), x1 = std::clamp(std::ceil(x1 + margen), 0.0, w);
    y0 = std::clamp(std::floor(y0 - margen), 0.0, h), y1 = std::clamp(std::ceil(y1 + margen), 0.0, h);
    // No usable box (a non-finite point): the whole canvas.
    if (!std::isfinite(x0 + x1 + y0 + y1)) x0 = y0 = 0, x1 = w, y1 = h;
    if (!(x1 > x0) || !(y1 > y0)) continue;
    c.pixeles += std::uint64_t((x1 - x0) * (y1 - y0));
  }
  return c;
}

// The layers the editor makes of a tree: one per shape and per group (a filter's derived layers
// are bounded apart).
std::uint64_t capas_de(std::span<const NodoSvg> nodos) {
  std::uint64_t n = 0;
  for (const NodoSvg& nodo : nodos) {
    if (std::holds_alternative<NodoSvg::Path>(nodo))
      ++n;
    else if (const auto* g = std::get_if<NodoSvg::Grupo>(&nodo))
      n += 1 + capas_de(g->hijos);
    else if (const auto* e = std::get_if<NodoSvg::Efecto>(&nodo))
      n += capas_de(std::span(&*e->hijo, 1));
  }
  return n;
}

}  // namespace

std::expected<SvgImportado, Error> importar_con(std::span<const std::uint8_t> bytes, const svg::Options& opciones) {
  auto arbol = svg::parse(bytes, opciones);
  if (!arbol) return std::unexpected(Error(arbol.error().mensaje()));
  const std::string_view texto(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A gzip-compressed file is never UTF-8: its filters have no source text to keep.
  const FuentesFiltros fuentes = platform::unicode::valid_utf8(texto) ? fuentes_de_filtros(texto) : FuentesFiltros{};
  ContadoresSvg c;
  Recorrido r{fuentes, c};
  r.ancho = std::ceil(arbol->width);
  r.alto = std::ceil(arbol->height);
  SvgImportado out;
  out.nodos = recorrer(arbol->root, r);
  if (r.rechazo) return std::unexpected(Error(std::move(*r.rechazo)));
  aplanar(out.nodos, out.vectores);
  out.degradados_aproximados = c.degradados_aproximados;
  out.filtros_descartados = c.filtros_descartados;
  out.filtros_crudos = c.filtros_crudos;
  out.filtros_nativos = c.filtros_nativos;
  out.ancho = platform::numeric::sat_u32(std::ceil(arbol->width));
  out.alto = platform::numeric::sat_u32(std::ceil(arbol->height));
  const Cubierto cub = cubierto(out.vectores, out.ancho, out.alto);
  const std::uint64_t capas = capas_de(out.nodos);
  const std::uint64_t baldosas = ((std::uint64_t{out.ancho} + 255) / 256) * ((std::uint64_t{out.alto} + 255) / 256);
  if (capas * baldosas > kMaxCapasPorBaldosas)
    return std::unexpected(Error("las " + std::to_string(capas) + " capas del dibujo por las " +
                                 std::to_string(baldosas) + " baldosas de 256 × 256 píxeles del lienzo son " +
                                 std::to_string(capas * baldosas) + " y pasan de " +
                                 std::to_string(kMaxCapasPorBaldosas)));
  if (cub.pixeles > kMaxPixelesFormas)
    return std::unexpected(Error("las formas cubren " + std::to_string(cub.pixeles) + " píxeles y pasan de " +
                                 std::to_string(kMaxPixelesFormas)));
  return out;
}

std::optional<std::string_view> id_de_filtro(std::string_view texto) {
  const std::size_t fin = texto.find('>');
  if (fin == std::string_view::npos) return std::nullopt;
  const std::string_view cabeza = texto.substr(0, fin);
  const std::size_t igual = cabeza.find("id=");
  if (igual == std::string_view::npos) return std::nullopt;
  std::size_t i = igual + 3;
  while (std::size_t n = espacio_en(cabeza, i)) i += n;
  if (i >= cabeza.size() || (cabeza[i] != '"' && cabeza[i] != '\'')) return std::nullopt;
  const std::size_t cierre = cabeza.find(cabeza[i], i + 1);
  if (cierre == std::string_view::npos || cierre == i + 1) return std::nullopt;
  return cabeza.substr(i + 1, cierre - i - 1);
}

FuentesFiltros fuentes_de_filtros(std::string_view texto) {
  constexpr std::string_view kAbre = "<filter", kCierra = "</filter>";
  FuentesFiltros out;
  std::size_t desde = 0;
  for (;;) {
    const std::size_t i = texto.find(kAbre, desde);
    if (i == std::string_view::npos) break;
    const std::size_t tras = i + kAbre.size();
    // "<filterX" is another element (or none at the end of the text).
    if (tras >= texto.size() || !(espacio_en(texto, tras) || texto[tras] == '/' || texto[tras] == '>')) {
      desde = tras;
      continue;
    }
    const std::size_t j = texto.find(kCierra, tras);
    if (j == std::string_view::npos) break;
    const std::string_view fragmento = texto.substr(i, j + kCierra.size() - i);
    if (auto id = id_de_filtro(fragmento)) out.insert_or_assign(std::string(*id), std::string(fragmento));
    desde = j;
  }
  return out;
}

std::vector<morvex_core::Parada> paradas(const std::vector<svg::Stop>& stops, float opacidad) {
  std::vector<morvex_core::Parada> out;
  out.reserve(stops.size());
  for (const auto& s : stops) out.push_back({s.offset, color_con(s.color, alfa_de(s.opacity * opacidad))});
  return out;
}

Relleno paint_a_relleno(const svg::Paint& paint, float opacidad, const geo::Affine& t, ContadoresSvg& contadores) {
  const std::uint8_t a = alfa_de(opacidad);
  auto degradado = [&](const auto& g) {
    Relleno r;
    if (g.stops.empty()) return r;
    r.visible = true;
    r.color = media(g.stops, a);
    r.gradiente = gradiente(g, t, opacidad);
    if (!r.gradiente) ++contadores.degradados_aproximados;
    return r;
  };
  return std::visit(overloaded{[&](const svg::Color& c) { return Relleno{true, color_con(c, a), std::nullopt}; },
                               [&](const svg::LinearGradient& g) { return degradado(g); },
                               [&](const svg::RadialGradient& g) { return degradado(g); },
                               [](const svg::Pattern&) { return Relleno{}; }},
                    paint);
}

std::vector<NodoSvg> recorrer(const svg::Group& grupo, Recorrido& r) {
  std::vector<NodoSvg> out;
  for (const auto& hijo : grupo.children) {
    if (r.rechazo) break;
    if (const auto* g = std::get_if<svg::Group>(&hijo)) {
      NodoSvg::Grupo ng;
      ng.hijos = recorrer(*g, r);
      // Empty groups go, and their filters with them.
      if (ng.hijos.empty()) continue;
      if (!g->id.empty()) ng.nombre = g->id;
      ng.opacidad = g->opacity;
      if (g->filters.empty())
        out.push_back(std::move(ng));
      else
        out.push_back(clasificar(*g, std::move(ng), r));
    } else if (const auto* t = std::get_if<svg::Text>(&hijo)) {
      // The text's outlines, as one group that keeps neither its opacity nor its filters.
      NodoSvg::Grupo ng;
      ng.hijos = recorrer(t->flattened, r);
      if (ng.hijos.empty()) continue;
      ng.nombre = t->flattened.id.empty() ? std::string("texto") : t->flattened.id;
      ng.opacidad = 1.0f;
      out.push_back(std::move(ng));
    } else if (auto v = path_a_vector(std::get<svg::Path>(hijo), r.contadores)) {
      out.push_back(NodoSvg::Path{std::move(*v)});
    }
  }
  return out;
}

void aplanar(std::span<const NodoSvg> nodos, std::vector<ParamsVector>& salida) {
  for (const auto& n : nodos)
    std::visit(overloaded{[&](const NodoSvg::Path& p) { salida.push_back(p.params); },
                          [&](const NodoSvg::Grupo& g) { aplanar(g.hijos, salida); },
                          [&](const NodoSvg::Efecto& e) { aplanar(std::span(&*e.hijo, 1), salida); }},
               n);
}

std::expected<SvgImportado, Error> importar_svg(std::span<const std::uint8_t> bytes) {
  svg::Options o;
  o.max_elements = kMaxElementosSvg;
  return importar_con(bytes, o);
}

const svg::Options& fuentes_sistema() {
  // Loaded once, on first use; a static's initialisation is guarded, so concurrent first
  // callers wait for the one that loads.
  static const svg::Options FUENTES_SISTEMA = [] {
    svg::Options o;
    o.max_elements = kMaxElementosSvg;
    auto fuentes = std::make_shared<svg::FontDatabase>();
    fuentes->load_system_fonts();
    o.fonts = std::move(fuentes);
    return o;
  }();
  return FUENTES_SISTEMA;
}

std::expected<SvgImportado, Error> importar_svg_con_fuentes_del_sistema(std::span<const std::uint8_t> bytes) {
  return importar_con(bytes, fuentes_sistema());
}

}  // namespace foreign_svg
