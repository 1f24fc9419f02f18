#pragma once
// The steps of the import, for the tests.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foreign_svg/importar.hpp"
#include "platform/svg.hpp"

namespace foreign_svg {

// Filter id → the filter element's source text, found by a plain scan of the file's text.
using FuentesFiltros = std::map<std::string, std::string, std::less<>>;
FuentesFiltros fuentes_de_filtros(std::string_view texto);

struct Relleno {
  bool visible = false;
  morvex_core::Color color{};
  std::optional<morvex_core::Gradiente> gradiente;
};
// One parsed paint with its opacity, for a shape whose absolute transform is `t`.
Relleno paint_a_relleno(const platform::svg::Paint& paint, float opacidad, const platform::geometry::Affine& t,
                        ContadoresSvg& contadores);
std::vector<morvex_core::Parada> paradas(const std::vector<platform::svg::Stop>& stops, float opacidad);

// How much filter source text one import may copy into its tree. A file can have many
// groups use one large filter; past this the sources count as not found, so the filters
// degrade as filters without text do instead of memory running out.
inline constexpr std::size_t kMaxFuentesCopiadas = std::size_t{64} << 20;

struct Recorrido {
  const FuentesFiltros& fuentes;
  ContadoresSvg& contadores;
  std::size_t fuentes_restantes = kMaxFuentesCopiadas;
  std::uint64_t capas_derivadas = 0;   // what the editor will derive from the filters so far
  std::optional<std::string> rechazo = std::nullopt;  // a filter past the caps: the whole import is refused
  double ancho = 1e30, alto = 1e30;  // the canvas, to which filter regions are cut
  std::uint64_t trabajo_filtros = 0;  // kMaxTrabajoFiltros' measure, so far
  std::uint64_t mascaras = 0, formas_mascaras = 0;  // the masks' bounds' measures, so far
  struct Medidas {
    std::uint64_t mascaras, formas;
  };
  // Each embedded image decoded once (none: it cannot be), and the images' bounds' measures.
  std::map<const void*, std::optional<NodoSvg::Imagen>> imagenes{};
  std::uint64_t pixeles_imagenes = 0, capas_imagen = 0;  // decoded pixels, canvas pixels drawn
  std::uint64_t imagenes_invalidas = 0;
};

// The children of one parsed group, converted.
std::vector<NodoSvg> recorrer(const platform::svg::Group& grupo, Recorrido& r);

// The whole import with the parser's options given.
std::expected<SvgImportado, Error> importar_con(std::span<const std::uint8_t> bytes,
                                               const platform::svg::Options& opciones);
// The options with the system's fonts, loaded on first use and shared from then on.
const platform::svg::Options& fuentes_sistema();

}  // namespace foreign_svg
