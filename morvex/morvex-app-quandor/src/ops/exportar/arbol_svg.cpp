#include "ops/exportar/arbol_svg.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

namespace morvex::exportar {

namespace {

using foreign_svg::NodoSvg;
using morvex_core::Capa;
using morvex_core::ClaseCapa;
using morvex_core::Id;
using morvex_core::Lienzo;
using morvex_core::OrigenCapa;
using morvex_core::TransformacionPixel;

bool es_vector(const Capa& c) { return std::holds_alternative<ClaseCapa::Vector>(c.clase); }
bool es_grupo(const Capa& c) { return std::holds_alternative<ClaseCapa::Grupo>(c.clase); }

const OrigenCapa::Derivada* derivada(const Capa& c) { return std::get_if<OrigenCapa::Derivada>(&c.origen); }

// The writer names its own definitions g{n} and f{n}: a group id of that form could be taken
// for one of them.
std::optional<std::string> nombre_de(const Capa& c) {
  const std::string& s = c.nombre;
  const bool propio = s.size() > 1 && (s[0] == 'g' || s[0] == 'f') &&
                      s.find_first_not_of("0123456789", 1) == std::string::npos;
  if (s.empty() || propio) return std::nullopt;
  return s;
}

// A layer's opacity and blend mode: a group's own, or a group around any other node (the same
// picture).
NodoSvg con_opacidad(NodoSvg n, float opacidad, morvex_core::ModoFusion modo) {
  using morvex_core::ModoFusion;
  if (std::fabs(opacidad - 1.0f) <= 0.0001f && modo == ModoFusion::Normal) return n;
  opacidad = std::isfinite(opacidad) ? std::clamp(opacidad, 0.0f, 1.0f) : 1.0f;
  if (auto* g = std::get_if<NodoSvg::Grupo>(&n); g && g->opacidad == 1.0f && g->modo == ModoFusion::Normal) {
    g->opacidad = opacidad;
    g->modo = modo;
    return n;
  }
  NodoSvg::Grupo g;
  g.hijos.push_back(std::move(n));
  g.opacidad = opacidad;
  g.modo = modo;
  return g;
}

// A layer mask's bytes as the SVG mask of a node: a grey image over the box of its bytes that
// are not zero. None when the mask hides nothing or cannot be read.
std::optional<foreign_svg::MascaraSvg> mascara_de(const morvex_core::Digest& hash, const Lienzo& l,
                                                  const morvex_tiles::FuenteBuffers& almacen) {
  const std::uint32_t w = l.ancho, h = l.alto;
  const std::size_t n = std::size_t{w} * h;
  morvex_tiles::Ventana v;
  v.x0 = 0, v.y0 = 0, v.x1 = w, v.y1 = h, v.ancho = w, v.alto = h;
  std::vector<std::uint8_t> px;
  if (auto r = almacen.region(hash, v, 1)) {
    px = std::move(*r);
  } else if (auto b = almacen.obtener(hash)) {
    px.assign(b->begin(), b->end());
  }
  if (px.size() != n || n == 0) return std::nullopt;
  if (std::all_of(px.begin(), px.end(), [](std::uint8_t b) { return b == 255; })) return std::nullopt;
  std::uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      if (px[std::size_t{y} * w + x]) x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
  foreign_svg::MascaraSvg m;
  m.lectura = foreign_svg::MascaraSvg::Lectura::Luminancia;
  if (x0 >= x1) return m;  // hides everything
  NodoSvg::Imagen im;
  im.ancho = x1 - x0, im.alto = y1 - y0;
  auto rgba = std::make_shared<std::vector<std::uint8_t>>(std::size_t{im.ancho} * im.alto * 4, 255);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t g = px[std::size_t{y} * w + x];
      std::uint8_t* p = rgba->data() + (std::size_t{y - y0} * im.ancho + (x - x0)) * 4;
      p[0] = p[1] = p[2] = g;
    }
  im.rgba = std::move(rgba);
  im.transform = {1, 0, 0, 1, float(x0), float(y0)};
  m.contenido.push_back(std::move(im));
  return m;
}

class Arbol {
 public:
  Arbol(const Lienzo& l, const morvex_tiles::FuenteBuffers* almacen, const FiltrosSvgFuera* filtros = nullptr)
      : l_(l), almacen_(almacen), filtros_(filtros) {
    for (const Capa& c : l_.capas)
      if (const auto* d = derivada(c)) madres_.insert(d->madre);
    // The content of every chain that will be written: a hidden vector layer or group there is
    // written inside its chain only, not once more at its own place.
    for (const Capa& c : l_.capas)
      if (es_cima(c))
        if (const Capa* base = base_de(c)) en_cadena_.insert(base->id);
  }

  // Hidden layers too, at opacity 0: the file keeps every vector layer, and shows what the
  // editor shows.
  std::vector<NodoSvg> hijos_de(const std::optional<Id>& padre) {
    std::vector<NodoSvg> out;
    for (const Capa& c : l_.capas) {
      if (c.padre != padre) continue;
      if (auto n = nodo(c))
        out.push_back(con_opacidad(con_mascara(con_filtros(std::move(*n), c), c), c.visible ? c.opacidad : 0.0f, c.modo));
    }
    return out;
  }

  OmitidasSvg omitidas() {
    OmitidasSvg o;
    if (filtros_) {
      // Only those of layers the file writes (the walk marks them): the others go with their layers.
      (void)hijos_de(std::nullopt);
      for (const auto& [id, f] : *filtros_)
        if (escritas_.contains(id)) o.filtros += f.sin_fuente;
    }
    for (const Capa& c : l_.capas) {
      o.recortes += c.clipping && (es_vector(c) || es_grupo(c) || derivada(c));
      if (derivada(c)) {
        o.otras += es_cima(c) && !base_de(c);
      } else if (std::holds_alternative<ClaseCapa::Raster>(c.clase)) {
        ++o.raster;
      } else if (std::holds_alternative<ClaseCapa::Texto>(c.clase)) {
        ++o.texto;
      } else if (std::holds_alternative<ClaseCapa::Ajuste>(c.clase)) {
        ++o.ajuste;
      }
    }
    return o;
  }

 private:
  // A derived layer that is the last of its chain: no other derived layer is computed from it.
  bool es_cima(const Capa& c) const {
    return derivada(c) && !madres_.contains(c.id);
  }

  // The vector layer or group a chain of local adjustments and filters starts from; none when
  // a link of it has no SVG form (an AI operation) or the chain ends elsewhere.
  const Capa* base_de(const Capa& cima) const {
    const Capa* c = &cima;
    for (std::size_t pasos = 0; pasos <= l_.capas.size(); ++pasos) {
      const auto* d = derivada(*c);
      if (!d) return es_vector(*c) || es_grupo(*c) ? c : nullptr;
      if (!std::holds_alternative<TransformacionPixel::Local>(d->transformacion) &&
          !std::holds_alternative<TransformacionPixel::Filtro>(d->transformacion))
        return nullptr;
      c = l_.capa(d->madre);
      if (!c) return nullptr;
    }
    return nullptr;  // a cycle
  }

  // The content of a vector layer or group, as a derived layer's mother gives it: the group's
  // children composed, at full opacity (its own opacity is the chain's top layer's).
  std::optional<NodoSvg> contenido(const Capa& c) {
    if (const auto* v = std::get_if<ClaseCapa::Vector>(&c.clase)) return NodoSvg(NodoSvg::Path{v->params});
    NodoSvg::Grupo g;
    g.hijos = hijos_de(c.id);
    if (g.hijos.empty()) return std::nullopt;
    g.nombre = nombre_de(c);
    return NodoSvg(std::move(g));
  }

  // The chain ending at `cima` wrapped around its content, one filter per link.
  std::optional<NodoSvg> cadena(const Capa& cima) {
    std::vector<const Capa*> enlaces;
    for (const Capa* c = &cima; derivada(*c); c = l_.capa(derivada(*c)->madre)) enlaces.push_back(c);
    auto n = contenido(*base_de(cima));
    if (!n) return std::nullopt;
    for (auto it = enlaces.rbegin(); it != enlaces.rend(); ++it) {
      NodoSvg::Efecto e;
      const auto& t = derivada(**it)->transformacion;
      if (const auto* local = std::get_if<TransformacionPixel::Local>(&t))
        e.efectos.push_back(local->op);
      else
        e.filtro = std::get<TransformacionPixel::Filtro>(t).filtro;  // already in canvas space
      e.hijo = std::move(*n);
      n = NodoSvg(std::move(e));
    }
    return n;
  }

  std::optional<NodoSvg> nodo(const Capa& c) {
    if (derivada(c)) return es_cima(c) && base_de(c) ? cadena(c) : std::nullopt;
    if (!c.visible && en_cadena_.contains(c.id)) return std::nullopt;
    if (es_vector(c)) return NodoSvg(NodoSvg::Path{std::get<ClaseCapa::Vector>(c.clase).params});
    if (!es_grupo(c)) return std::nullopt;
    NodoSvg::Grupo g;
    g.hijos = hijos_de(c.id);
    if (g.hijos.empty()) return std::nullopt;
    g.nombre = nombre_de(c);
    return NodoSvg(std::move(g));
  }

  // The filters kept as source for this layer, applied before its mask and opacity as the
  // file applied them to its group.
  NodoSvg con_filtros(NodoSvg n, const Capa& c) {
    if (!filtros_) return n;
    escritas_.insert(c.id);
    const auto it = filtros_->find(c.id);
    if (it == filtros_->end() || it->second.fuentes.empty()) return n;
    NodoSvg::Efecto e;
    e.fuentes_crudas = it->second.fuentes;
    e.transform = it->second.transform;
    e.hijo = std::move(n);
    return e;
  }

  NodoSvg con_mascara(NodoSvg n, const Capa& c) const {
    if (!c.mascara || !almacen_) return n;
    auto m = mascara_de(*c.mascara, l_, *almacen_);
    if (!m) return n;
    if (auto* g = std::get_if<NodoSvg::Grupo>(&n)) {
      g->mascaras.push_back(std::move(*m));
      return n;
    }
    NodoSvg::Grupo g;
    g.hijos.push_back(std::move(n));
    g.mascaras.push_back(std::move(*m));
    return g;
  }

  const Lienzo& l_;
  const morvex_tiles::FuenteBuffers* almacen_;
  const FiltrosSvgFuera* filtros_;
  std::set<Id> madres_, en_cadena_, escritas_;
};

}  // namespace

std::vector<NodoSvg> arbol_svg(const Lienzo& lienzo) { return Arbol(lienzo, nullptr).hijos_de(std::nullopt); }

std::vector<NodoSvg> arbol_svg(const Lienzo& lienzo, const morvex_tiles::FuenteBuffers& almacen) {
  return Arbol(lienzo, &almacen).hijos_de(std::nullopt);
}

std::vector<NodoSvg> arbol_svg(const Lienzo& lienzo, const morvex_tiles::FuenteBuffers& almacen,
                               const FiltrosSvgFuera& filtros) {
  return Arbol(lienzo, &almacen, &filtros).hijos_de(std::nullopt);
}

OmitidasSvg omitidas_svg(const Lienzo& lienzo) { return Arbol(lienzo, nullptr).omitidas(); }

OmitidasSvg omitidas_svg(const Lienzo& lienzo, const FiltrosSvgFuera& filtros) {
  return Arbol(lienzo, nullptr, &filtros).omitidas();
}

std::string texto_omitidas(const OmitidasSvg& o) {
  std::string s;
  auto decir = [&](std::size_t n, const char* uno, const char* varios) {
    if (n == 0) return;
    s += s.empty() ? " · sin exportar: " : ", ";
    s += std::to_string(n) + " " + (n == 1 ? uno : varios);
  };
  decir(o.raster, "capa raster", "capas raster");
  decir(o.texto, "capa de texto", "capas de texto");
  decir(o.ajuste, "capa de ajuste", "capas de ajuste");
  decir(o.otras, "capa derivada sin forma SVG", "capas derivadas sin forma SVG");
  decir(o.recortes, "recorte a la capa de abajo", "recortes a la capa de abajo");
  decir(o.filtros, "filtro sin su definición", "filtros sin su definición");
  return s;
}

}  // namespace morvex::exportar
