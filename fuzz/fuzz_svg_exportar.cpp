// links: foreign_svg foreign_svg_filtros
// dict: svg
// Whatever an SVG file holds, writing its import back as SVG must give a file that imports
// again (filter texts that are not well-formed are left out), and the raw filter sources it
// keeps must run through the filter application or be refused, never crash or hang. The one
// known exception: each filter of a group is written as one more nested group, so a file with
// hundreds of filters on a path of groups comes back deeper than the parser's 256 levels.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>
#include <variant>

#include "foreign_svg/exportar.hpp"
#include "foreign_svg/importar.hpp"
#include "foreign_svg_filtros/aplicar.hpp"

namespace {

using foreign_svg::NodoSvg;

// How deep the export nests groups, at most (every filter counted as a wrapper).
std::size_t profundidad(std::span<const NodoSvg> nodos) {
  std::size_t d = 0;
  for (const auto& n : nodos) {
    if (const auto* g = std::get_if<NodoSvg::Grupo>(&n)) {
      d = std::max(d, 1 + profundidad(g->hijos));
    } else if (const auto* e = std::get_if<NodoSvg::Efecto>(&n)) {
      std::size_t k = e->efectos.size() + (e->filtro ? 1 : 0);
      if (e->fuentes_crudas)
        for (std::size_t i = 0; (i = e->fuentes_crudas->find("<filter", i)) != std::string::npos; ++i) ++k;
      d = std::max(d, k + profundidad(std::span(&*e->hijo, 1)));
    }
  }
  return d;
}

void fuentes_crudas(std::span<const NodoSvg> nodos, platform::pixmap::Pixmap& p) {
  for (const auto& n : nodos) {
    if (const auto* g = std::get_if<NodoSvg::Grupo>(&n)) {
      fuentes_crudas(g->hijos, p);
    } else if (const auto* e = std::get_if<NodoSvg::Efecto>(&n)) {
      if (e->fuentes_crudas) {
        const auto& c = e->caja;
        foreign_svg_filtros::aplicar_fragmento_en_capa(*e->fuentes_crudas, {c[0], c[1], c[2], c[3]}, {0, 0, 16, 16},
                                                       {}, p);
      }
      fuentes_crudas(std::span(&*e->hijo, 1), p);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto a = foreign_svg::importar_svg({data, size});
  if (!a) return 0;
  const std::string texto = foreign_svg::exportar_svg_arbol(a->nodos, a->ancho, a->alto);
  // The parser refuses texts over 32 MiB; `use` can expand a small file past that.
  if (texto.size() < (std::size_t{16} << 20) && profundidad(a->nodos) < 200) {
    const auto b = foreign_svg::importar_svg({reinterpret_cast<const std::uint8_t*>(texto.data()), texto.size()});
    if (!b || b->ancho != a->ancho || b->alto != a->alto) std::abort();
  }
  auto p = platform::pixmap::Pixmap::try_create(16, 16).value();
  fuentes_crudas(a->nodos, p);
  return 0;
}
