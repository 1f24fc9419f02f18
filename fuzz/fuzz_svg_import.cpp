// links: foreign_svg morvex_ops
// dict: svg
// An SVG file is outside input: importing it must never crash, hang or grow without bound,
// the tree must keep its promises to the editor and the SVG writer, and every shape it
// yields must rasterise.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <variant>

#include "foreign_svg/importar.hpp"
#include "morvex_ops/raster_vectorial.hpp"

namespace {

using foreign_svg::NodoSvg;

void require(bool ok) {
  if (!ok) std::abort();
}

std::size_t check(std::span<const NodoSvg> nodos) {
  std::size_t formas = 0;
  for (const auto& n : nodos) {
    if (std::holds_alternative<NodoSvg::Path>(n)) {
      const auto& v = std::get<NodoSvg::Path>(n).params;
      require(!v.comandos.empty());
      require(v.relleno || v.trazo);
      ++formas;
    } else if (const auto* g = std::get_if<NodoSvg::Grupo>(&n)) {
      require(!g->hijos.empty());
      require(!g->nombre || !g->nombre->empty());
      formas += check(g->hijos);
    } else if (const auto* im = std::get_if<NodoSvg::Imagen>(&n)) {
      require(im->rgba && im->rgba->size() == std::size_t{im->ancho} * im->alto * 4);
    } else {
      const auto& e = std::get<NodoSvg::Efecto>(n);
      require(!e.efectos.empty() || e.fuentes_crudas || e.filtro || e.sin_fuente > 0);
      require(std::holds_alternative<NodoSvg::Grupo>(*e.hijo));
      if (e.fuentes_crudas) require(e.fuentes_crudas->find("<filter") == 0);
      formas += check(std::span(&*e.hijo, 1));
    }
  }
  return formas;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span bytes(data, size);
  auto r = foreign_svg::importar_svg(bytes);
  if (!r) {
    require(r.error().mensaje().starts_with("svg inválido: "));
    return 0;
  }
  require(check(r->nodos) == r->vectores.size());
  require(r->filtros_crudos + r->filtros_descartados + r->filtros_nativos <= size);
  // A few shapes on a small canvas: enough to reach every drawing path.
  std::size_t n = 0;
  for (const auto& v : r->vectores) {
    if (++n > 16) break;
    require(morvex_ops::rasterizar_vector(v, 48, 40).size() == 48u * 40 * 4);
  }

  const std::string_view texto(reinterpret_cast<const char*>(data), size);
  if (auto id = foreign_svg::id_de_filtro(texto)) {
    require(!id->empty());
    require(id->data() >= texto.data() && id->data() + id->size() <= texto.data() + texto.size());
  }
  return 0;
}
