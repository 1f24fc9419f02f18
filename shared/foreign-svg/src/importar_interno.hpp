#pragma once
// The steps of the import, for the tests.
#include <array>
#include <cstdint>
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
  morvex_core::Color color{};  // not meant for a pattern, which has no colour of its own
  std::optional<morvex_core::Gradiente> gradiente = std::nullopt;
  std::optional<morvex_core::Motivo> motivo = std::nullopt;
};
// The shapes that the tiles of patterns may copy in one import (each use of a pattern copies
// its tile's shapes): past it, patterns are not drawn and are counted.
inline constexpr std::uint64_t kMaxFormasMotivos = 100000;
// Patterns inside pattern tiles go this deep (as the rasteriser draws them).
inline constexpr int kNivelesMotivo = 3;
// The tile pixels that drawing the patterns of one import may take (each use draws its tile
// at the resolution its map gives, up to the rasteriser's 2^21 pixels a tile): past it,
// patterns are not drawn and are counted.
inline constexpr double kMaxPixelesTeselas = double(std::uint64_t{1} << 29);
struct PresupuestoMotivos {
  std::uint64_t formas = kMaxFormasMotivos;
  double pixeles = kMaxPixelesTeselas;
  int nivel = 0;
};
// One parsed paint with its opacity, for a shape whose absolute transform is `t`.
Relleno paint_a_relleno(const platform::svg::Paint& paint, float opacidad, const platform::geometry::Affine& t,
                        ContadoresSvg& contadores);
Relleno paint_a_relleno(const platform::svg::Paint& paint, float opacidad, const platform::geometry::Affine& t,
                        ContadoresSvg& contadores, PresupuestoMotivos& motivos);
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
  PresupuestoMotivos motivos = {};
  std::uint64_t mascaras = 0, formas_mascaras = 0;  // the masks' bounds' measures, so far
  double pixeles_mascaras = 0;  // what composing the masks costs (see admitir_mascara)
  struct Medidas {
    std::uint64_t mascaras, formas;
    double pixeles;
  };
  // Each embedded image decoded once, by the hash of its bytes (none: it cannot be), so that
  // copies written out in several elements share one buffer too; each buffer's hash, known
  // once; and the images' bounds' measures.
  std::map<std::array<std::uint8_t, 32>, std::optional<NodoSvg::Imagen>> imagenes{};
  std::map<const void*, std::array<std::uint8_t, 32>> hash_de_imagen{};
  std::uint64_t pixeles_imagenes = 0, capas_imagen = 0;  // decoded pixels, canvas pixels drawn
  std::uint64_t imagenes_invalidas = 0;
  std::uint64_t instancias = 0;  // marker instances drawn into instance layers so far
  // feImage pictures: the canvas pixels still allowed, and what their drawing left out.
  std::uint64_t pixeles_imagenes_filtro = kMaxPixelesImagenesFiltro;
  std::vector<std::string> omisiones_imagenes_filtro{};
};

// The children of one parsed group, converted.
std::vector<NodoSvg> recorrer(const platform::svg::Group& grupo, Recorrido& r);

// The whole import with the parser's options given.
std::expected<SvgImportado, Error> importar_con(std::span<const std::uint8_t> bytes,
                                               const platform::svg::Options& opciones);
// The options with the system's fonts, loaded on first use and shared from then on.
const platform::svg::Options& fuentes_sistema();

}  // namespace foreign_svg
