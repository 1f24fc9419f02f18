// SVG import: the parser's render tree walked into shapes, groups and filtered groups.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "comun.hpp"
#include "foreign_svg/filtro_nativo.hpp"
#include "imagen_filtro.hpp"
#include "foreign_svg_filtros/aplicar.hpp"
#include "importar_interno.hpp"
#include "recorte_sobrante.hpp"
#include "trazo_deformado.hpp"
#include "platform/pixmap.hpp"
#include "platform/codecs.hpp"
#include "platform/codecs/cabecera.hpp"
#include "platform/hash.hpp"
#include "platform/unicode.hpp"

namespace foreign_svg {

bool MascaraSvg::operator==(const MascaraSvg&) const = default;

namespace casos::nodo_svg {
bool Imagen::operator==(const Imagen& o) const {
  return ancho == o.ancho && alto == o.alto && transform == o.transform &&
         (rgba == o.rgba || (rgba && o.rgba && *rgba == *o.rgba));
}
}  // namespace casos::nodo_svg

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

std::array<float, 6> matriz_de(const geo::Affine& m) {
  return {float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
}

morvex_core::ExtensionGradiente extension_de(svg::SpreadMethod s) {
  switch (s) {
    case svg::SpreadMethod::Reflect: return morvex_core::ExtensionGradiente::Reflejar;
    case svg::SpreadMethod::Repeat: return morvex_core::ExtensionGradiente::Repetir;
    default: return morvex_core::ExtensionGradiente::Extender;
  }
}

bool finito(const std::array<float, 6>& m) {
  return std::all_of(m.begin(), m.end(), [](float v) { return std::isfinite(v); });
}

// None only when the map cannot be drawn through (not invertible, or not finite in f32).
std::optional<Gradiente> gradiente(const svg::LinearGradient& g, const geo::Affine& t, float opacidad) {
  const geo::Affine m = t * g.transform;
  if (!m.is_finite() || !m.inverse()) return std::nullopt;
  if (g.spread != svg::SpreadMethod::Pad) {
    Gradiente::General x{false, float(g.x1), float(g.y1), float(g.x2), float(g.y2), 0, matriz_de(m),
                         extension_de(g.spread), paradas(g.stops, opacidad)};
    if (!finito(x.matriz)) return std::nullopt;
    return x;
  }
  // A linear gradient stays linear under any affine map: the lines of equal colour stay
  // parallel. With d = p2 − p1 and A the map's linear part, the colour at q is read at
  // (q − q1) · n with n = A⁻ᵀ d / |d|², so the new end is q1 + n / |n|².
  const geo::Point q1 = punto(m, g.x1, g.y1);
  const double dx = g.x2 - g.x1, dy = g.y2 - g.y1, d2 = dx * dx + dy * dy;
  const double det = m.determinant();
  // A⁻ᵀ = (1/det) · [d −b; −c a] in the (a b c d) column layout of the map.
  const double nx = (m.d * dx - m.b * dy) / det / d2, ny = (-m.c * dx + m.a * dy) / det / d2;
  const double n2 = nx * nx + ny * ny;
  const double x2 = q1.x + nx / n2, y2 = q1.y + ny / n2;
  if (!std::isfinite(x2) || !std::isfinite(y2) || !(n2 > 0)) return std::nullopt;
  return Gradiente::Lineal{float(q1.x), float(q1.y), float(x2), float(y2), paradas(g.stops, opacidad)};
}

// The focal radius is drawn only about the centre with the pad spread; elsewhere the gradient is
// drawn from its focal point, as if it had none.
bool radio_focal_en_su_forma(const svg::RadialGradient& g) {
  const bool foco_en_centro = std::abs(g.fx - g.cx) <= 0.0001 && std::abs(g.fy - g.cy) <= 0.0001;
  return g.spread == svg::SpreadMethod::Pad && foco_en_centro;
}

std::optional<Gradiente> gradiente(const svg::RadialGradient& g, const geo::Affine& t, float opacidad) {
  const geo::Affine m = t * g.transform;
  if (!m.is_finite() || !m.inverse()) return std::nullopt;
  if (radio_focal_en_su_forma(g)) {
    // A focal circle about the centre: the stops laid from its radius out, the first stop's
    // colour inside it, which is the same gradient from the centre with its stops moved out.
    auto ps = paradas(g.stops, opacidad);
    if (g.fr > 0 && g.r > 0) {
      const float k = float(std::min(g.fr / g.r, 1.0));
      for (auto& p : ps) p.offset = k + p.offset * (1 - k);
    }
    if (es_similitud(m)) {
      const geo::Point c = punto(m, g.cx, g.cy);
      return Gradiente::Radial{float(c.x), float(c.y), float(g.r * std::hypot(m.a, m.b)), std::move(ps)};
    }
    return Gradiente::RadialAfin{float(g.cx), float(g.cy), float(g.r), matriz_de(m), std::move(ps)};
  }
  // A focus outside the circle draws the cone the two circles touch, as SVG 2 and cairo do.
  const double fx = g.fx, fy = g.fy;
  Gradiente::General x{true, float(fx), float(fy), float(g.cx), float(g.cy), float(g.r), matriz_de(m),
                       extension_de(g.spread), paradas(g.stops, opacidad)};
  if (!finito(x.matriz)) return std::nullopt;
  return x;
}

// SVG's separable and non-separable blend modes are the editor's modes of the same formulas.
morvex_core::ModoFusion modo_de(svg::filter::BlendMode m) {
  using B = svg::filter::BlendMode;
  using M = morvex_core::ModoFusion;
  switch (m) {
    case B::Normal: return M::Normal;
    case B::Multiply: return M::Multiplicar;
    case B::Screen: return M::Pantalla;
    case B::Overlay: return M::Superponer;
    case B::Darken: return M::Oscurecer;
    case B::Lighten: return M::Aclarar;
    case B::ColorDodge: return M::SobreExpAclarado;
    case B::ColorBurn: return M::SubExpQuemado;
    case B::HardLight: return M::LuzFuerte;
    case B::SoftLight: return M::LuzSuave;
    case B::Difference: return M::Diferencia;
    case B::Exclusion: return M::Exclusion;
    case B::Hue: return M::HslTono;
    case B::Saturation: return M::HslSaturacion;
    case B::Color: return M::HslColor;
    case B::Luminosity: return M::HslLuminosidad;
  }
  return M::Normal;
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

std::optional<ParamsVector> path_a_vector(const svg::Path& p, ContadoresSvg& contadores, PresupuestoMotivos& motivos) {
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
    Relleno r = paint_a_relleno(p.fill->paint, p.fill->opacity, t, contadores, motivos);
    relleno_visible = r.visible;
    if (r.visible && !r.motivo) v.relleno = r.color;
    v.gradiente = std::move(r.gradiente);
    v.motivo = std::move(r.motivo);
    v.regla = p.fill->rule == svg::FillRule::EvenOdd ? morvex_core::ReglaRelleno::ParImpar
                                                     : morvex_core::ReglaRelleno::NoCero;
  }
  // A pen the map deforms is drawn by `trazo_deformado`, as a shape of its own.
  if (!p.stroke || pluma_deformada(p)) {
    if (!relleno_visible) return std::nullopt;
    return v;
  }
  const svg::Stroke& s = *p.stroke;
  morvex_core::EstiloTrazo estilo;
  for (float d : s.dasharray) estilo.guiones.push_back(float(d * g));
  if (!estilo.guiones.empty()) estilo.desfase = float(s.dashoffset * g);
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
  // A gradient stroke keeps its mean colour beside the gradient, for readers of colours only.
  Relleno r = paint_a_relleno(s.paint, s.opacity, t, contadores, motivos);
  if (r.visible && !r.motivo) v.trazo = r.color;
  v.gradiente_trazo = std::move(r.gradiente);
  v.motivo_trazo = std::move(r.motivo);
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

// What the group's content can cover, in its own user space: the children's boxes with half a
// stroke at the miter limit (or √2 for caps), nested groups and texts by their layer boxes.
std::optional<geo::Rect> caja_visible(const svg::Group& g) {
  std::optional<geo::Rect> caja;
  auto sumar = [&](const std::optional<geo::Rect>& r) {
    if (r) caja = caja ? caja->union_with(*r) : *r;
  };
  for (const auto& hijo : g.children) {
    if (const auto* p = std::get_if<svg::Path>(&hijo)) {
      geo::Rect r = p->bounding_box;
      if (p->stroke) {
        const double m = p->stroke->width / 2 * std::max<double>(p->stroke->miter_limit, std::sqrt(2.0));
        r = r.inflate(m, m);
      }
      sumar(svg::transform_rect(r, p->transform));
    } else if (const auto* h = std::get_if<svg::Group>(&hijo)) {
      if (h->layer_bounding_box) sumar(svg::transform_rect(*h->layer_bounding_box, h->transform));
    } else if (const auto* x = std::get_if<svg::Text>(&hijo)) {
      if (x->flattened.layer_bounding_box)
        sumar(svg::transform_rect(*x->flattened.layer_bounding_box, x->flattened.transform));
    }
  }
  return caja;
}

bool misma_region(const svg::filter::Region& a, const svg::filter::Region& b) {
  const double tol = 1e-4 * std::max({1.0, double(std::abs(b.width())), double(std::abs(b.height()))});
  return std::abs(a.left - b.left) <= tol && std::abs(a.top - b.top) <= tol && std::abs(a.right - b.right) <= tol &&
         std::abs(a.bottom - b.bottom) <= tol;
}

// The filter as a chain of local adjustments, when that chain draws the filter's picture: each
// primitive a blur (equal deviations, under a map that keeps circles, in sRGB, where the blur
// adjustment computes), reading the source graphic first and then the previous result, over
// the whole filter region, and a region that holds everything the blurs spread the content to
// (the adjustment does not cut at it). A blur of deviation 0 leaves its input as it is, and so
// do a saturation of 1 and a hue rotation by whole turns; any other saturation or hue rotation
// goes to the filter engine, since the Saturacion and Tonalidad adjustments work in HSL, not
// through the filter's colour matrix.
bool cadena_local(const svg::filter::Filter& f, const svg::Group& g, const geo::Affine& t, double s,
                  const geo::Rect& lienzo, std::vector<OpLocal>& cadena) {
  namespace fl = svg::filter;
  if (f.primitives.empty()) return false;
  double alcance = 0;  // of the blurs, in the group's user space
  const fl::Primitive* previo = nullptr;
  for (const auto& p : f.primitives) {
    const fl::Input* entrada = nullptr;
    if (const auto* b = std::get_if<fl::GaussianBlur>(&p.kind)) {
      if (std::abs(b->std_dev_x - b->std_dev_y) > 0.001f) return false;
      entrada = &b->input;
      if (b->std_dev_x > 0) {
        if (!es_similitud(t) || p.color_space != fl::ColorSpace::SRGB) return false;
        cadena.push_back(OpLocal::Blur{float(2.0 * b->std_dev_x * s)});
        alcance += 3.0 * std::max(b->std_dev_x, b->std_dev_y);
      }
    } else if (const auto* m = std::get_if<fl::ColorMatrix>(&p.kind)) {
      entrada = &m->input;
      const auto* sat = std::get_if<fl::Saturate>(&m->kind);
      const auto* hue = std::get_if<fl::HueRotate>(&m->kind);
      const bool identidad = (sat && sat->value == 1) || (hue && std::fmod(hue->degrees, 360.0f) == 0);
      if (!identidad) return false;
    } else {
      return false;
    }
    const bool lee_bien = previo ? std::holds_alternative<fl::Reference>(*entrada) &&
                                       std::get<fl::Reference>(*entrada).name == previo->result
                                 : std::holds_alternative<fl::SourceGraphic>(*entrada);
    if (!lee_bien || !misma_region(p.rect, f.rect)) return false;
    previo = &p;
  }
  const auto caja = caja_visible(g);
  if (!caja) return true;  // nothing drawn: nothing to cut
  geo::Rect tocada = caja->inflate(alcance, alcance);
  geo::Rect region{f.rect.left, f.rect.top, f.rect.right, f.rect.bottom};
  // Under a map that keeps the axes, both go to the canvas, which cuts the adjustment's layer
  // as it would cut the filter's picture; otherwise the test stays in the group's space.
  if (t.b == 0 && t.c == 0) {
    const auto r = svg::transform_rect(region, t), k = svg::transform_rect(tocada, t);
    if (!r || !k) return false;
    region = *r;
    tocada = k->intersect(lienzo);
    if (tocada.is_empty()) return true;
  }
  const double tol = 1e-3 * std::max(1.0, std::max(region.width(), region.height()));
  return tocada.x0 >= region.x0 - tol && tocada.y0 >= region.y0 - tol && tocada.x1 <= region.x1 + tol &&
         tocada.y1 <= region.y1 + tol;
}

// The group's boxes and transform, as its filters' node carries them.
void situar(NodoSvg::Efecto& e, const svg::Group& g) {
  const geo::Affine& t = g.abs_transform;
  if (g.bounding_box) e.caja = xywh(*g.bounding_box);
  e.transform = {float(t.a), float(t.b), float(t.c), float(t.d), float(t.e), float(t.f)};
  if (g.layer_bounding_box)
    if (auto reg = svg::transform_rect(*g.layer_bounding_box, t)) e.region = xywh(*reg);
}

// What the classification of one group changes, to be undone when its filters are not applied.
struct Antes {
  ContadoresSvg contadores;
  std::size_t fuentes_restantes;
  std::uint64_t trabajo_filtros;
};

// A group whose filters the bounds do not allow: drawn unfiltered, with the filters' source
// texts kept for the SVG writer.
NodoSvg sin_aplicar(const svg::Group& g, NodoSvg::Grupo grupo, Recorrido& r, const Antes& antes) {
  r.contadores.filtros_nativos = antes.contadores.filtros_nativos;
  r.contadores.filtros_crudos = antes.contadores.filtros_crudos;
  r.contadores.filtros_descartados = antes.contadores.filtros_descartados;
  r.fuentes_restantes = antes.fuentes_restantes;
  r.trabajo_filtros = antes.trabajo_filtros;
  r.contadores.filtros_sin_aplicar += g.filters.size();
  std::string crudas;
  std::uint32_t sin_fuente = 0;
  for (const auto& f : g.filters) {
    if (const std::string* fuente = fuente_de(r, f->id))
      copiar_fuente(r, *fuente, crudas);
    else
      ++sin_fuente;
  }
  if (crudas.empty() && sin_fuente == 0) return grupo;
  NodoSvg::Efecto e;
  if (!crudas.empty()) e.fuentes_crudas = std::move(crudas);
  e.sin_fuente = sin_fuente;
  e.hijo = NodoSvg(std::move(grupo));
  situar(e, g);
  return e;
}

// A group's filters sorted out: adjustments, the native document filter, and the sources of
// the filters kept as text (`crudas`) and of the native ones (`nativas`).
struct FiltrosDelGrupo {
  NodoSvg::Efecto e;
  std::string crudas, nativas;
};

// Each filter of the group as adjustments (while no native filter precedes them), as part of
// the native document filter, as its source text or dropped; none when a filter has more
// primitives than the editor takes.
std::optional<FiltrosDelGrupo> filtros_del_grupo(const svg::Group& g, Recorrido& r) {
  ContadoresSvg& contadores = r.contadores;
  const geo::Affine& t = g.abs_transform;
  const double s = escala_de(t);
  FiltrosDelGrupo out;
  NodoSvg::Efecto& e = out.e;
  std::size_t encadenados = 0;
  for (const auto& f : g.filters) {
    if (f->primitives.size() > kMaxPrimitivasFiltro) return std::nullopt;
    std::vector<OpLocal> cadena;
    // Adjustments are drawn before the document filter: only filters before any native one
    // may become them.
    const bool local = !e.filtro && cadena_local(*f, g, t, s, geo::Rect{0, 0, r.ancho, r.alto}, cadena);
    if (local) {
      e.efectos.insert(e.efectos.end(), cadena.begin(), cadena.end());
      continue;
    }
    const std::string* fuente = fuente_de(r, f->id);
    const PintarImagen pintar = [&](const svg::filter::Image& im, const svg::filter::Region& sub,
                                    const svg::filter::Region& reg)
        -> std::optional<std::pair<std::vector<std::uint8_t>, morvex_core::filtro::Rectangulo>> {
      auto hecha = imagen_de_filtro(im, sub, reg, t, r.pixeles_imagenes_filtro, r.omisiones_imagenes_filtro);
      if (!hecha) return std::nullopt;
      const auto& s = hecha->subregion;
      return std::pair{std::move(hecha->png), morvex_core::filtro::Rectangulo{s.left, s.top, s.width(), s.height()}};
    };
    if (auto nativo = filtro_nativo(*f, &pintar)) {
      ++contadores.filtros_nativos;
      // The filters of a list apply one to the output of the other.
      if (!e.filtro)
        e.filtro = std::move(*nativo);
      else
        encadenar(*e.filtro, std::move(*nativo), ++encadenados);
      if (fuente) copiar_fuente(r, *fuente, out.nativas);
    } else if (fuente) {
      ++contadores.filtros_crudos;
      copiar_fuente(r, *fuente, out.crudas);
    } else {
      ++contadores.filtros_descartados;
    }
  }
  return out;
}

// Whether the pictures the document filter carries fit in its text (named as left out when not).
bool imagenes_caben(const morvex_core::filtro::Filtro& filtro, Recorrido& r) {
  std::uint64_t bytes = 0;
  for (const auto& p : filtro.primitivas)
    if (const auto* im = std::get_if<morvex_core::filtro::Clase::Imagen>(&p.clase)) bytes += im->png.size();
  if (bytes <= kMaxBytesImagenesFiltro) return true;
  const std::string nombre = "feImage (más de " + std::to_string(kMaxBytesImagenesFiltro) + " bytes en un filtro)";
  auto& o = r.omisiones_imagenes_filtro;
  if (std::find(o.begin(), o.end(), nombre) == o.end()) o.push_back(nombre);
  return false;
}

// The work of the group's document filter: its passes over a pixel times the canvas pixels it
// is made over.
double trabajo_de(const morvex_core::filtro::Filtro& filtro, const svg::Group& g, const Recorrido& r) {
  const geo::Affine& t = g.abs_transform;
  const morvex_core::filtro::Filtro mapeado =
      filtro.transformado({float(t.a), float(t.b), float(t.c), float(t.d), float(t.e), float(t.f)});
  const morvex_core::filtro::Rectangulo& reg = mapeado.region;
  double x0 = std::clamp(std::floor(double(reg.x)), 0.0, r.ancho);
  double y0 = std::clamp(std::floor(double(reg.y)), 0.0, r.alto);
  double x1 = std::clamp(std::ceil(double(reg.x) + reg.ancho), x0, r.ancho);
  double y1 = std::clamp(std::ceil(double(reg.y) + reg.alto), y0, r.alto);
  // A filter that keeps clear windows clear is made only where its content, grown by its
  // reach, meets its region (the editor makes it there alone).
  if (const auto margen = mapeado.margen(); margen && foreign_svg_filtros::claro_da_claro(mapeado)) {
    const auto caja = caja_visible(g);
    const auto k = caja ? svg::transform_rect(*caja, t) : std::nullopt;
    if (!caja) {
      x1 = x0, y1 = y0;
    } else if (k) {
      x0 = std::max(x0, std::floor(k->x0 - margen->first)), y0 = std::max(y0, std::floor(k->y0 - margen->second));
      x1 = std::max(x0, std::min(x1, std::ceil(k->x1 + margen->first)));
      y1 = std::max(y0, std::min(y1, std::ceil(k->y1 + margen->second)));
    }
  }
  const double pixeles = std::isfinite((x1 - x0) * (y1 - y0)) ? (x1 - x0) * (y1 - y0) : r.ancho * r.alto;
  return pixeles * double(foreign_svg_filtros::pasadas_por_pixel(filtro));
}

NodoSvg clasificar(const svg::Group& g, NodoSvg::Grupo grupo, Recorrido& r) {
  const Antes antes{r.contadores, r.fuentes_restantes, r.trabajo_filtros};
  auto filtros = filtros_del_grupo(g, r);
  if (!filtros) return sin_aplicar(g, std::move(grupo), r, antes);
  NodoSvg::Efecto& e = filtros->e;
  if (e.efectos.empty() && filtros->crudas.empty() && !e.filtro) return grupo;
  // Each adjustment and the merged filter become one derived layer of the canvas's size,
  // computed one after the other: bounded here, before any of them exists.
  const std::size_t cadena = e.efectos.size() + (e.filtro ? 1 : 0);
  if ((e.filtro && e.filtro->primitivas.size() > kMaxPrimitivasFiltro) || cadena > kMaxCapasCadena ||
      r.capas_derivadas + cadena > kMaxCapasDerivadas)
    return sin_aplicar(g, std::move(grupo), r, antes);
  if (e.filtro && !imagenes_caben(*e.filtro, r)) return sin_aplicar(g, std::move(grupo), r, antes);
  if (e.filtro) {
    const double trabajo = trabajo_de(*e.filtro, g, r);
    r.trabajo_filtros = std::uint64_t(std::min(double(r.trabajo_filtros) + trabajo, 1e18));
    if (r.trabajo_filtros > kMaxTrabajoFiltros) return sin_aplicar(g, std::move(grupo), r, antes);
  }
  r.capas_derivadas += cadena;
  if (!filtros->crudas.empty()) e.fuentes_crudas = std::move(filtros->crudas);
  if (!filtros->nativas.empty()) e.fuentes_nativas = std::move(filtros->nativas);
  e.hijo = NodoSvg(std::move(grupo));
  situar(e, g);
  return std::move(e);
}

// The canvas pixels of the rectangle r under m, as a closed outline filled opaque black.
ParamsVector rectangulo_opaco(const geo::Rect& r, const geo::Affine& m) {
  ParamsVector v;
  const geo::Point p[4] = {m * geo::Point{r.x0, r.y0}, m * geo::Point{r.x1, r.y0}, m * geo::Point{r.x1, r.y1},
                           m * geo::Point{r.x0, r.y1}};
  v.comandos.push_back(ComandoPath::MoverA{float(p[0].x), float(p[0].y)});
  for (int i = 1; i < 4; ++i) v.comandos.push_back(ComandoPath::LineaA{float(p[i].x), float(p[i].y)});
  v.comandos.push_back(ComandoPath::Cerrar{});
  v.relleno = morvex_core::Color{0, 0, 0, 255};
  return v;
}

std::size_t formas_en(std::span<const NodoSvg> nodos) {
  std::vector<ParamsVector> v;
  aplanar(nodos, v);
  return v.size();
}

struct CajaForma;
CajaForma caja_forma(const ParamsVector& f, std::uint32_t ancho, std::uint32_t alto);

// The canvas pixels that composing a mask's content costs the editor: the box its shapes' boxes
// span together (it composes that box alone), the whole canvas when it holds a filter or an image.
double pixeles_de_mascara(std::span<const NodoSvg> contenido, double ancho, double alto);

// One more mask within the bounds, or false (the caller then draws its group unmasked).
bool admitir_mascara(Recorrido& r, std::span<const NodoSvg> contenido) {
  const double pixeles = r.pixeles_mascaras + pixeles_de_mascara(contenido, r.ancho, r.alto);
  const std::uint64_t formas = r.formas_mascaras + formas_en(contenido);
  if (r.mascaras + 1 > kMaxMascaras || !(pixeles <= double(kMaxPixelesMascaras)) || formas > kMaxFormasMascaras)
    return false;
  ++r.mascaras;
  r.formas_mascaras = formas;
  r.pixeles_mascaras = pixeles;
  return true;
}

// The coverage of a clip path; none when it hides everything. `sin_lugar` is set when the
// bounds do not allow it.
std::optional<MascaraSvg> recorte(const svg::ClipPath& c, Recorrido& r, bool& sin_lugar) {
  MascaraSvg m;
  m.contenido = recorrer(c.root, r);
  if (m.contenido.empty()) return std::nullopt;
  if (c.clip_path) {
    auto propia = recorte(*c.clip_path, r, sin_lugar);
    if (!propia) return std::nullopt;
    NodoSvg::Grupo g;
    g.hijos = std::move(m.contenido);
    g.mascaras.push_back(std::move(*propia));
    m.contenido.clear();
    m.contenido.push_back(std::move(g));
  }
  if (!admitir_mascara(r, m.contenido)) sin_lugar = true;
  return m;
}

std::optional<MascaraSvg> mascara(const svg::Mask& k, Recorrido& r, bool& sin_lugar) {
  MascaraSvg m;
  m.lectura = k.type == svg::MaskType::Alpha ? MascaraSvg::Lectura::Alfa : MascaraSvg::Lectura::Luminancia;
  NodoSvg::Grupo g;
  g.hijos = recorrer(k.root, r);
  if (g.hijos.empty()) return std::nullopt;
  // Nothing of the content shows outside the mask's region.
  MascaraSvg region;
  region.contenido.push_back(NodoSvg::Path{rectangulo_opaco(k.rect, k.transform)});
  if (!admitir_mascara(r, region.contenido)) sin_lugar = true;
  g.mascaras.push_back(std::move(region));
  if (k.mask) {
    auto propia = mascara(*k.mask, r, sin_lugar);
    if (!propia) return std::nullopt;
    g.mascaras.push_back(std::move(*propia));
  }
  m.contenido.push_back(std::move(g));
  if (!admitir_mascara(r, m.contenido)) sin_lugar = true;
  return m;
}

// An embedded image placed on the canvas, with what its rectangle hides when it overflows it;
// none when it cannot be decoded or the bounds do not allow it (counted).
std::optional<NodoSvg> imagen(const svg::Image& im, Recorrido& r) {
  auto [hh, sin_hash] = r.hash_de_imagen.try_emplace(im.data.get());
  if (sin_hash) hh->second = platform::hash::blake3(*im.data);
  auto [it, nueva] = r.imagenes.try_emplace(hh->second);
  if (nueva) {
    const auto cabeza = std::span(*im.data).first(std::min(im.data->size(), platform::codecs::kDeclaredSizeHead));
    const auto tam = platform::codecs::declared_size(cabeza);
    if (tam && tam->first * tam->second <= kMaxPixelesImagenes - std::min(r.pixeles_imagenes, kMaxPixelesImagenes))
      if (auto d = platform::codecs::decode(*im.data); d && d->width > 0 && d->height > 0) {
        r.pixeles_imagenes += std::uint64_t{d->width} * d->height;
        NodoSvg::Imagen i;
        i.ancho = d->width;
        i.alto = d->height;
        i.rgba = std::make_shared<const std::vector<std::uint8_t>>(std::move(d->pixels));
        it->second = std::move(i);
      }
  }
  if (!it->second) {
    ++r.imagenes_invalidas;
    return std::nullopt;
  }
  NodoSvg::Imagen i = *it->second;
  // Its sides: as given, else its own (or following its ratio from the side given).
  const double w0 = i.ancho, h0 = i.alto;
  const double w = im.width ? *im.width : im.height ? *im.height * w0 / h0 : w0;
  const double h = im.height ? *im.height : im.width ? *im.width * h0 / w0 : h0;
  double sx = w / w0, sy = h / h0;
  double tx = im.x, ty = im.y;
  if (im.align_x != svg::Image::Align::None && im.align_y != svg::Image::Align::None) {
    const double s = im.slice ? std::max(sx, sy) : std::min(sx, sy);
    auto parte = [](svg::Image::Align a) { return a == svg::Image::Align::Min ? 0.0 : a == svg::Image::Align::Mid ? 0.5 : 1.0; };
    tx += (w - w0 * s) * parte(im.align_x);
    ty += (h - h0 * s) * parte(im.align_y);
    sx = sy = s;
  }
  const geo::Affine m = im.abs_transform * geo::Affine{sx, 0, 0, sy, tx, ty};
  if (!m.is_finite() || m.determinant() == 0) {
    ++r.imagenes_invalidas;
    return std::nullopt;
  }
  // Each image is drawn in the canvas box its corners span.
  const geo::Rect caja = m.transform_rect_bbox(geo::Rect::from_xywh(0, 0, w0, h0));
  const double cw = std::clamp(caja.x1, 0.0, r.ancho) - std::clamp(caja.x0, 0.0, r.ancho);
  const double ch = std::clamp(caja.y1, 0.0, r.alto) - std::clamp(caja.y0, 0.0, r.alto);
  const double pixeles = std::isfinite(cw * ch) ? cw * ch : r.ancho * r.alto;
  if (!(double(r.capas_imagen) + pixeles <= double(kMaxPixelesCapasImagen))) {
    ++r.imagenes_invalidas;
    return std::nullopt;
  }
  r.capas_imagen += std::uint64_t(pixeles);
  i.transform = {float(m.a), float(m.b), float(m.c), float(m.d), float(m.e), float(m.f)};
  if (!im.slice) return NodoSvg(std::move(i));
  NodoSvg::Grupo g;
  g.hijos.push_back(std::move(i));
  MascaraSvg rect;
  rect.contenido.push_back(NodoSvg::Path{rectangulo_opaco(geo::Rect::from_xywh(im.x, im.y, w, h), im.abs_transform)});
  if (admitir_mascara(r, rect.contenido)) g.mascaras.push_back(std::move(rect));
  return NodoSvg(std::move(g));
}

// The group's clip path and mask; false when they hide all of it.
bool enmascarar(const svg::Group& g, NodoSvg::Grupo& ng, Recorrido& r) {
  // A clip that hides nothing (a symbol's viewport around its drawing) costs a mask for nothing.
  const bool recorta = g.clip_path && !recorte_sobrante(g);
  if (!recorta && !g.mask) return true;
  const Recorrido::Medidas antes{r.mascaras, r.formas_mascaras, r.pixeles_mascaras};
  bool sin_lugar = false;
  std::vector<MascaraSvg> mascaras;
  if (recorta) {
    auto c = recorte(*g.clip_path, r, sin_lugar);
    if (!c) return false;
    mascaras.push_back(std::move(*c));
  }
  if (g.mask) {
    auto m = mascara(*g.mask, r, sin_lugar);
    if (!m) return false;
    mascaras.push_back(std::move(*m));
  }
  if (sin_lugar) {
    r.mascaras = antes.mascaras;
    r.formas_mascaras = antes.formas;
    r.pixeles_mascaras = antes.pixeles;
    r.contadores.mascaras_sin_aplicar += (recorta ? 1 : 0) + (g.mask ? 1 : 0);
    return true;
  }
  ng.mascaras = std::move(mascaras);
  return true;
}

// The pixels of an ancho × alto canvas that drawing the shapes costs, as the editor draws them:
// of the 256 × 256 tiles their outlines pass within half a stroke at the miter limit and two
// pixels of anti-aliasing of (and a fill's inside), the part their boxes cover; a patterned
// shape its box.
struct Cubierto {
  std::uint64_t pixeles = 0;
};
// The canvas pixels a shape may paint: its points' box, grown by half its stroke's miter and
// a margin for antialiasing, inside the canvas; empty (x1 <= x0) when it paints none.
struct CajaForma {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool vacia() const { return !(x1 > x0) || !(y1 > y0); }
};
CajaForma caja_forma(const ParamsVector& f, std::uint32_t ancho, std::uint32_t alto) {
  constexpr double kInglete = 4;
  const double w = std::max<std::uint32_t>(ancho, 1), h = std::max<std::uint32_t>(alto, 1);
  {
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
    const bool trazo = f.trazo || f.gradiente_trazo || f.motivo_trazo;
    const double margen = (trazo && f.ancho_trazo > 0 ? double(f.ancho_trazo) / 2 * kInglete : 0) + 2;
    x0 = std::clamp(std::floor(x0 - margen), 0.0, w), x1 = std::clamp(std::ceil(x1 + margen), 0.0, w);
    y0 = std::clamp(std::floor(y0 - margen), 0.0, h), y1 = std::clamp(std::ceil(y1 + margen), 0.0, h);
    // No usable box (a non-finite point): the whole canvas.
    if (!std::isfinite(x0 + x1 + y0 + y1)) x0 = y0 = 0, x1 = w, y1 = h;
    return {x0, y0, x1, y1};
  }
}

double pixeles_de_mascara(std::span<const NodoSvg> contenido, double ancho, double alto) {
  const std::uint32_t w = platform::numeric::sat_u32(std::min(ancho, 1e9)), h = platform::numeric::sat_u32(std::min(alto, 1e9));
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  bool entero = false;
  auto ver = [&](auto& self, std::span<const NodoSvg> nodos) -> void {
    for (const NodoSvg& n : nodos) {
      if (const auto* p = std::get_if<NodoSvg::Path>(&n)) {
        if (const CajaForma k = caja_forma(p->params, w, h); !k.vacia())
          x0 = std::min(x0, k.x0), y0 = std::min(y0, k.y0), x1 = std::max(x1, k.x1), y1 = std::max(y1, k.y1);
      } else if (const auto* g = std::get_if<NodoSvg::Grupo>(&n)) {
        self(self, g->hijos);
      } else {
        entero = true;
      }
    }
  };
  ver(ver, contenido);
  if (entero) return ancho * alto;
  return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0.0;
}

Cubierto cubierto(std::span<const ParamsVector> formas, std::uint32_t ancho, std::uint32_t alto) {
  namespace px = platform::pixmap;
  Cubierto c;
  for (const ParamsVector& f : formas) {
    const bool relleno = f.relleno || f.gradiente || f.motivo;
    const bool trazo = f.trazo || f.gradiente_trazo || f.motivo_trazo;
    const double margen = (trazo && f.ancho_trazo > 0 ? double(f.ancho_trazo) / 2 * 4 : 0) + 2;
    // A pattern's shape is drawn over its box.
    if (f.motivo || f.motivo_trazo) {
      if (const CajaForma k = caja_forma(f, ancho, alto); !k.vacia())
        c.pixeles += std::uint64_t((k.x1 - k.x0) * (k.y1 - k.y0));
      continue;
    }
    const CajaForma caja = caja_forma(f, ancho, alto);
    if (caja.vacia()) continue;
    px::TileReach t(ancho, alto, 256, margen);
    for (const ComandoPath& k : f.comandos)
      std::visit(overloaded{[&](const ComandoPath::MoverA& m) { t.move_to({m.x, m.y}); },
                            [&](const ComandoPath::LineaA& l) { t.line_to({l.x, l.y}); },
                            [&](const ComandoPath::CurvaA& q) { t.curve_to({q.x1, q.y1}, {q.x2, q.y2}, {q.x, q.y}); },
                            [&](const ComandoPath::Cerrar&) { t.close(); }},
                 k);
    // Of each such tile, the part the shape's box covers: a small shape costs its box.
    for (const px::TileReach::Run& r : t.runs(relleno, f.regla == morvex_core::ReglaRelleno::ParImpar
                                                            ? px::FillRule::EvenOdd
                                                            : px::FillRule::NonZero)) {
      const double x0 = std::max(caja.x0, double(r.c0) * 256), x1 = std::min(caja.x1, double(r.c1) * 256);
      const double y0 = std::max(caja.y0, double(r.row) * 256), y1 = std::min(caja.y1, double(r.row + 1) * 256);
      if (x1 > x0 && y1 > y0) c.pixeles += std::uint64_t((x1 - x0) * (y1 - y0));
    }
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
      n += g->instancias ? 1 : 1 + capas_de(g->hijos);
    else if (const auto* e = std::get_if<NodoSvg::Efecto>(&nodo))
      n += capas_de(std::span(&*e->hijo, 1));
  }
  return n;
}

// What the layers of a tree hold in the editor's tiles: each shape the 256 × 256 tiles its box
// meets, each group those of its children's boxes together, a filtered or masked group the whole
// canvas's (its filters and masks may paint past its children); a layer whose box is empty counts
// as one tile, its entry. Adds to `total`; answers the tiles the nodes' boxes meet together, as
// tile columns and rows [x0, x1) × [y0, y1) (x0 >= x1 when none).
struct CajaBaldosas {
  std::uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
  std::uint64_t cuantas() const { return x1 > x0 && y1 > y0 ? (x1 - x0) * (y1 - y0) : 0; }
  void unir(const CajaBaldosas& o) {
    if (o.cuantas() == 0) return;
    x0 = std::min(x0, o.x0), y0 = std::min(y0, o.y0), x1 = std::max(x1, o.x1), y1 = std::max(y1, o.y1);
  }
};
CajaBaldosas baldosas_de_capas(std::span<const NodoSvg> nodos, std::uint32_t ancho, std::uint32_t alto,
                               std::uint64_t& total) {
  const CajaBaldosas lienzo{0, 0, (std::uint64_t{ancho} + 255) / 256, (std::uint64_t{alto} + 255) / 256};
  CajaBaldosas todas;
  for (const NodoSvg& nodo : nodos) {
    CajaBaldosas c;
    if (const auto* p = std::get_if<NodoSvg::Path>(&nodo)) {
      if (const CajaForma k = caja_forma(p->params, ancho, alto); !k.vacia())
        c = {std::uint64_t(k.x0) / 256, std::uint64_t(k.y0) / 256, (std::uint64_t(k.x1) + 255) / 256,
             (std::uint64_t(k.y1) + 255) / 256};
      total += std::max<std::uint64_t>(1, c.cuantas());
    } else if (const auto* g = std::get_if<NodoSvg::Grupo>(&nodo)) {
      if (g->instancias) {
        // One layer over its instances' shapes' boxes together (their clips only cut them).
        std::uint64_t dentro = 0;
        for (const NodoSvg& i : g->hijos)
          if (const auto* gi = std::get_if<NodoSvg::Grupo>(&i)) c.unir(baldosas_de_capas(gi->hijos, ancho, alto, dentro));
      } else {
        c = baldosas_de_capas(g->hijos, ancho, alto, total);
      }
      if (!g->mascaras.empty()) c = lienzo;
      total += std::max<std::uint64_t>(1, c.cuantas());
    } else if (const auto* e = std::get_if<NodoSvg::Efecto>(&nodo)) {
      // The group under the effect counts whole: its filters spread past its children.
      if (const auto* g = std::get_if<NodoSvg::Grupo>(&*e->hijo)) {
        baldosas_de_capas(g->hijos, ancho, alto, total);
        c = lienzo;
        total += c.cuantas();
      } else {
        c = baldosas_de_capas(std::span(&*e->hijo, 1), ancho, alto, total);
      }
    }
    todas.unir(c);
  }
  return todas;
}

// What drawing the shapes costs the scan converter (see platform::pixmap::ScanCost) on the
// canvas's rows, summed; past `tope`, some figure above it. Curves count by the lines cairo
// flattens them into.
std::uint64_t coste_de_trazados(const std::vector<morvex_core::ParamsVector>& vectores, double alto,
                                std::uint64_t tope) {
  namespace px = platform::pixmap;
  using C = morvex_core::ComandoPath;
  const std::uint32_t filas = platform::numeric::sat_u32(std::max(0.0, alto));
  std::uint64_t total = 0;
  for (const auto& v : vectores) {
    const bool relleno = v.relleno || v.gradiente || v.motivo;
    const bool trazo = v.ancho_trazo > 0 && (v.trazo || v.gradiente_trazo || v.motivo_trazo);
    if (!relleno && !trazo) continue;
    px::ScanCost sc(filas, tope - total + 1);
    for (const auto& k : v.comandos)
      std::visit([&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, C::MoverA>) {
          sc.move_to({e.x, e.y});
        } else if constexpr (std::is_same_v<E, C::LineaA>) {
          sc.line_to({e.x, e.y});
        } else if constexpr (std::is_same_v<E, C::CurvaA>) {
          sc.curve_to({e.x1, e.y1}, {e.x2, e.y2}, {e.x, e.y});
        } else {
          sc.close();
        }
      }, k);
    total += sc.cost(relleno, trazo, tope - total);
    if (total > tope) return total;
  }
  return total;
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
  std::uint64_t segmentos = 0;
  for (const auto& v : out.vectores) segmentos += v.comandos.size();
  if (segmentos > platform::pixmap::kMaxSegmentsPerDocument)
    return std::unexpected(Error("los trazados suman " + std::to_string(segmentos) + " segmentos y pasan de " +
                                 std::to_string(platform::pixmap::kMaxSegmentsPerDocument)));
  const std::uint64_t tope = platform::pixmap::kMaxScanCostPerDocument;
  if (const std::uint64_t coste = coste_de_trazados(out.vectores, r.alto, tope); coste > tope)
    // Counted no further than past the bound: the figure is where the count stopped.
    return std::unexpected(Error("los trazados suman al menos " + std::to_string(coste) +
                                 " filas de bordes, contados sus cruces, y pasan de " + std::to_string(tope)));
  out.degradados_aproximados = c.degradados_aproximados;
  out.filtros_descartados = c.filtros_descartados;
  out.filtros_crudos = c.filtros_crudos;
  out.filtros_nativos = c.filtros_nativos;
  out.motivos_descartados = c.motivos_descartados;
  out.filtros_sin_aplicar = c.filtros_sin_aplicar;
  out.mascaras_sin_aplicar = c.mascaras_sin_aplicar;
  const svg::Unrendered& u = arbol->unrendered;
  out.imagenes_externas = u.external_images;
  out.imagenes_invalidas = u.bad_images + r.imagenes_invalidas;
  out.textos_sin_fuentes = u.texts;
  out.fuentes_svg = u.svg_fonts;
  out.objetos_foraneos = u.foreign_objects;
  out.referencias_rotas = u.broken_references;
  out.no_dibujados = u.others;
  if (c.radios_focales_sin_dibujar) out.no_dibujados["fr"] += c.radios_focales_sin_dibujar;
  for (const auto& o : r.omisiones_imagenes_filtro) ++out.no_dibujados[o];
  for (const auto& [pedida, usada] : arbol->text_notes.substituted_fonts)
    out.fuentes_sustituidas.push_back(pedida + " → " + usada);
  out.texto_sin_dibujar = arbol->text_notes.features;
  out.ancho = platform::numeric::sat_u32(std::ceil(arbol->width));
  out.alto = platform::numeric::sat_u32(std::ceil(arbol->height));
  const Cubierto cub = cubierto(out.vectores, out.ancho, out.alto);
  std::uint64_t baldosas = 0;
  baldosas_de_capas(out.nodos, out.ancho, out.alto, baldosas);
  if (baldosas > kMaxBaldosasCapas)
    return std::unexpected(Error("las " + std::to_string(capas_de(out.nodos)) +
                                 " capas del dibujo ocupan " + std::to_string(baldosas) +
                                 " baldosas de 256 × 256 píxeles y pasan de " + std::to_string(kMaxBaldosasCapas)));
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

namespace {

// A group's opacity inside a pattern tile, which holds a flat list of shapes: multiplied into
// each shape's paints (exact where the shapes do not overlap).
void atenuar(ParamsVector& v, float o) {
  auto alfa = [o](morvex_core::Color& c) { c[3] = alfa_de(c[3] / 255.0f * o); };
  auto degradado = [&](morvex_core::Gradiente& g) { std::visit([&](auto& x) { for (auto& p : x.paradas) alfa(p.color); }, g); };
  if (v.relleno) alfa(*v.relleno);
  if (v.trazo) alfa(*v.trazo);
  if (v.gradiente) degradado(*v.gradiente);
  if (v.gradiente_trazo) degradado(*v.gradiente_trazo);
  if (v.motivo) v.motivo->opacidad *= o;
  if (v.motivo_trazo) v.motivo_trazo->opacidad *= o;
}

// The shapes of a pattern tile, in tile coordinates (the paths' absolute transforms are
// relative to the tile). False when the budget runs out.
bool formas_de_motivo(const svg::Group& g, float opacidad, ContadoresSvg& contadores, PresupuestoMotivos& motivos,
                      std::vector<ParamsVector>& out) {
  for (const auto& hijo : g.children) {
    if (const auto* p = std::get_if<svg::Path>(&hijo)) {
      if (motivos.formas == 0) return false;
      --motivos.formas;
      for (auto v : {path_a_vector(*p, contadores, motivos), trazo_deformado(*p, contadores, motivos)})
        if (v) {
          if (opacidad < 1) atenuar(*v, opacidad);
          out.push_back(std::move(*v));
        }
    } else if (const auto* h = std::get_if<svg::Group>(&hijo)) {
      if (!formas_de_motivo(*h, opacidad * h->opacity, contadores, motivos, out)) return false;
    } else if (const auto* x = std::get_if<svg::Text>(&hijo)) {
      if (!formas_de_motivo(x->flattened, opacidad, contadores, motivos, out)) return false;
    }
  }
  return true;
}

std::optional<morvex_core::Motivo> motivo(const svg::Pattern& p, float opacidad, const geo::Affine& t,
                                          ContadoresSvg& contadores, PresupuestoMotivos& motivos) {
  if (!p.content) return std::nullopt;
  // Counted where it is given up, not again by the tiles that held it.
  if (motivos.nivel >= kNivelesMotivo) return ++contadores.motivos_descartados, std::nullopt;
  const geo::Affine m = t * p.transform * geo::Affine::translate(p.tile.x0, p.tile.y0);
  morvex_core::Motivo mo;
  mo.ancho = float(p.tile.width());
  mo.alto = float(p.tile.height());
  mo.matriz = matriz_de(m);
  mo.opacidad = std::clamp(std::isfinite(opacidad) ? opacidad : 0.0f, 0.0f, 1.0f);
  if (!m.is_finite() || !m.inverse() || !finito(mo.matriz) || !(mo.ancho > 0) || !(mo.alto > 0) ||
      !std::isfinite(mo.ancho) || !std::isfinite(mo.alto))
    return ++contadores.motivos_descartados, std::nullopt;
  // What the rasteriser's tile will cost (it cuts a tile to 2^21 pixels).
  const double tesela = std::min(std::ceil(double(mo.ancho) * std::hypot(m.a, m.b)) *
                                     std::ceil(double(mo.alto) * std::hypot(m.c, m.d)),
                                 double(1 << 21));
  if (!(tesela <= motivos.pixeles)) return ++contadores.motivos_descartados, std::nullopt;
  motivos.pixeles -= std::max(tesela, 1.0);
  ++motivos.nivel;
  const bool cabe = formas_de_motivo(*p.content, 1.0f, contadores, motivos, mo.contenido);
  --motivos.nivel;
  if (!cabe) return ++contadores.motivos_descartados, std::nullopt;
  if (mo.contenido.empty()) return std::nullopt;
  return mo;
}

}  // namespace

Relleno paint_a_relleno(const svg::Paint& paint, float opacidad, const geo::Affine& t, ContadoresSvg& contadores) {
  PresupuestoMotivos motivos;
  return paint_a_relleno(paint, opacidad, t, contadores, motivos);
}

Relleno paint_a_relleno(const svg::Paint& paint, float opacidad, const geo::Affine& t, ContadoresSvg& contadores,
                        PresupuestoMotivos& motivos) {
  const std::uint8_t a = alfa_de(opacidad);
  auto degradado = [&](const auto& g) {
    Relleno r;
    if (g.stops.empty()) return r;
    r.visible = true;
    r.color = media(g.stops, a);
    r.gradiente = gradiente(g, t, opacidad);
    if (!r.gradiente) ++contadores.degradados_aproximados;
    if constexpr (std::is_same_v<std::decay_t<decltype(g)>, svg::RadialGradient>)
      if (r.gradiente && g.fr > 0 && !radio_focal_en_su_forma(g)) ++contadores.radios_focales_sin_dibujar;
    return r;
  };
  return std::visit(overloaded{[&](const svg::Color& c) { return Relleno{true, color_con(c, a), std::nullopt}; },
                               [&](const svg::LinearGradient& g) { return degradado(g); },
                               [&](const svg::RadialGradient& g) { return degradado(g); },
                               [&](const svg::Pattern& p) {
                                 Relleno r;
                                 r.motivo = motivo(p, opacidad, t, contadores, motivos);
                                 r.visible = r.motivo.has_value();
                                 return r;
                               }},
                    paint);
}

namespace {

// A marker instance as a child of an instance layer: its shapes and, unless they lie inside it
// whole, its viewport's clip. None when it is more than shapes under one clip (then it is a group
// as any other).
std::optional<NodoSvg::Grupo> instancia(const svg::Group& g, Recorrido& r) {
  if (!g.marker || g.opacity != 1 || !g.filters.empty() || g.mask || g.blend_mode != svg::filter::BlendMode::Normal)
    return std::nullopt;
  for (const auto& hijo : g.children)
    if (!std::holds_alternative<svg::Path>(hijo)) return std::nullopt;
  std::optional<ParamsVector> clip;
  if (g.clip_path) {
    const svg::ClipPath& c = *g.clip_path;
    if (c.clip_path || c.root.children.size() != 1 || !std::holds_alternative<svg::Path>(c.root.children[0]) ||
        !c.root.filters.empty() || c.root.clip_path || c.root.mask)
      return std::nullopt;
    ContadoresSvg sin_contar;
    PresupuestoMotivos sin_motivos;
    clip = path_a_vector(std::get<svg::Path>(c.root.children[0]), sin_contar, sin_motivos);
    if (!clip) return NodoSvg::Grupo{};  // a clip of nothing hides the instance
  }
  NodoSvg::Grupo out;
  out.hijos = recorrer(g, r);
  if (out.hijos.empty()) return out;
  if (clip) {
    // The clip is its viewport's rectangle, filled opaque: where every pixel the shapes may
    // touch lies inside it whole, its coverage there is full and it changes nothing.
    std::vector<geo::Point> esquinas;
    for (const auto& k : clip->comandos)
      if (const auto* m = std::get_if<ComandoPath::MoverA>(&k)) esquinas.push_back({m->x, m->y});
      else if (const auto* l = std::get_if<ComandoPath::LineaA>(&k)) esquinas.push_back({l->x, l->y});
    bool dentro = esquinas.size() == 4;
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& h : out.hijos) {
      const CajaForma k = caja_forma(std::get<NodoSvg::Path>(h).params, 1u << 30, 1u << 30);
      x0 = std::min(x0, k.x0), y0 = std::min(y0, k.y0), x1 = std::max(x1, k.x1), y1 = std::max(y1, k.y1);
    }
    // A convex quadrilateral holds the box when it holds its corners (turning one way round).
    for (const geo::Point p : {geo::Point{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}) {
      if (!dentro) break;
      int signo = 0;
      for (std::size_t i = 0; i < 4 && dentro; ++i) {
        const geo::Point a = esquinas[i], b = esquinas[(i + 1) % 4];
        const double lado = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
        const int s = lado > 0 ? 1 : lado < 0 ? -1 : 0;
        if (s == 0 || (signo != 0 && s != signo)) dentro = false;
        signo = s;
      }
    }
    if (!dentro || !std::isfinite(x0 + y0 + x1 + y1)) {
      MascaraSvg m;
      m.contenido.push_back(NodoSvg::Path{std::move(*clip)});
      out.mascaras.push_back(std::move(m));
    }
  }
  return out;
}

}  // namespace

std::vector<NodoSvg> recorrer(const svg::Group& grupo, Recorrido& r) {
  std::vector<NodoSvg> out;
  // The markers of a shape, one after another, go into one instance layer (the last node).
  auto en_instancias = [&](NodoSvg::Grupo una) {
    auto* capa = out.empty() ? nullptr : std::get_if<NodoSvg::Grupo>(&out.back());
    if (!capa || !capa->instancias) {
      NodoSvg::Grupo nueva;
      nueva.instancias = true;
      out.push_back(std::move(nueva));
      capa = &std::get<NodoSvg::Grupo>(out.back());
    }
    capa->hijos.push_back(std::move(una));
  };
  for (const auto& hijo : grupo.children) {
    if (r.rechazo) break;
    if (const auto* g = std::get_if<svg::Group>(&hijo); g && g->marker)
      if (auto una = instancia(*g, r)) {
        if (!una->hijos.empty() && ++r.instancias > kMaxInstanciasMarcadores && !r.rechazo)
          r.rechazo = "los marcadores suman más de " + std::to_string(kMaxInstanciasMarcadores) + " instancias";
        if (!una->hijos.empty()) en_instancias(std::move(*una));
        continue;
      }
    if (const auto* g = std::get_if<svg::Group>(&hijo)) {
      NodoSvg::Grupo ng;
      ng.hijos = recorrer(*g, r);
      // Empty groups go, and their filters with them; so do groups their clip path or mask hides.
      if (ng.hijos.empty() || !enmascarar(*g, ng, r)) continue;
      if (!g->id.empty()) ng.nombre = g->id;
      ng.opacidad = g->opacity;
      ng.modo = modo_de(g->blend_mode);
      if (g->filters.empty())
        out.push_back(std::move(ng));
      else
        out.push_back(clasificar(*g, std::move(ng), r));
    } else if (const auto* t = std::get_if<svg::Text>(&hijo)) {
      // The text's outlines, as one group with the text's opacity, blend mode and filters, as
      // any group has them: a translucent or blurred label is drawn so.
      NodoSvg::Grupo ng;
      ng.hijos = recorrer(t->flattened, r);
      if (ng.hijos.empty() || !enmascarar(t->flattened, ng, r)) continue;
      ng.nombre = t->flattened.id.empty() ? std::string("texto") : t->flattened.id;
      ng.opacidad = t->flattened.opacity;
      ng.modo = modo_de(t->flattened.blend_mode);
      if (t->flattened.filters.empty())
        out.push_back(std::move(ng));
      else
        out.push_back(clasificar(t->flattened, std::move(ng), r));
    } else if (const auto* im = std::get_if<svg::Image>(&hijo)) {
      if (auto n = imagen(*im, r)) out.push_back(std::move(*n));
    } else {
      const auto& p = std::get<svg::Path>(hijo);
      if (auto v = path_a_vector(p, r.contadores, r.motivos)) out.push_back(NodoSvg::Path{std::move(*v)});
      if (auto v = trazo_deformado(p, r.contadores, r.motivos)) out.push_back(NodoSvg::Path{std::move(*v)});
    }
  }
  return out;
}

void aplanar(std::span<const NodoSvg> nodos, std::vector<ParamsVector>& salida) {
  for (const auto& n : nodos)
    std::visit(overloaded{[&](const NodoSvg::Path& p) { salida.push_back(p.params); },
                          [&](const NodoSvg::Grupo& g) { aplanar(g.hijos, salida); },
                          [&](const NodoSvg::Efecto& e) { aplanar(std::span(&*e.hijo, 1), salida); },
                          [](const NodoSvg::Imagen&) {}},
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

std::expected<SvgImportado, Error> importar_svg_con_fuentes_del_sistema(std::span<const std::uint8_t> bytes,
                                                                       const std::string& carpeta) {
  svg::Options o = fuentes_sistema();
  o.folder = carpeta;
  return importar_con(bytes, o);
}

}  // namespace foreign_svg
