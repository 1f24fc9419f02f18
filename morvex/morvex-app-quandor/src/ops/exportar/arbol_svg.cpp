#include "ops/exportar/arbol_svg.hpp"

#include <algorithm>
#include <cmath>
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

class Arbol {
 public:
  explicit Arbol(const Lienzo& l) : l_(l) {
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
      if (auto n = nodo(c)) out.push_back(con_opacidad(std::move(*n), c.visible ? c.opacidad : 0.0f, c.modo));
    }
    return out;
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

  const Lienzo& l_;
  std::set<Id> madres_, en_cadena_;
};

}  // namespace

std::vector<NodoSvg> arbol_svg(const Lienzo& lienzo) { return Arbol(lienzo).hijos_de(std::nullopt); }

}  // namespace morvex::exportar
