#pragma once
// File loading: a file becomes a canvas, its buffer store, the layer to make active and a
// one-line description. The reader is chosen by extension: SVG, PSD, else raster.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foreign_svg/capas.hpp"
#include "foreign_svg/importar.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_tiles/almacen.hpp"
#include "ops/exportar/filtros_fuera.hpp"

namespace morvex::carga {

struct Cargado {
  morvex_core::Lienzo lienzo;
  morvex_tiles::AlmacenEnMemoria almacen;
  morvex_core::Id activa{};
  std::string descripcion;
  // What the file held that the document does not carry, or damage found while reading it: a
  // sentence each, for the status line when the file opens and for `info` after its summary.
  std::vector<std::string> avisos;
  // The filters an SVG kept as source and did not apply, by their layers, for the SVG export.
  exportar::FiltrosSvgFuera filtros_svg;
};

// The status line's text for a file just opened: its description, then its notices.
std::string estado_de(const Cargado& c);

// What an import left out, (kind, name) pairs in file order, as one notice: the count of each
// kind in the order first met, with its distinct names, "3 efectos de capa (sombra, bisel) y
// 1 capa de ajuste (umbral) no se importan". Empty when nothing was left out.
std::string frase_no_importados(const std::vector<std::pair<std::string, std::string>>& fuera);

struct Imagen {
  std::uint32_t ancho = 0, alto = 0;
  std::vector<std::uint8_t> pixeles;
};

// The largest canvas the editor opens, in every format: a side of kLadoMaximoEditor and
// kPixelesMaximosEditor in all. `info` refuses the same files with the same words, so that what
// it describes can be opened.
inline constexpr std::uint64_t kLadoMaximoEditor = 30000;
inline constexpr std::uint64_t kPixelesMaximosEditor = std::uint64_t{1} << 28;
std::string texto_lienzo_grande(std::uint64_t ancho, std::uint64_t alto);

// The file as a document. A file that is refused for a reason of its own (not a readable
// image, too large for the editor, an import error) has that reason written to standard error
// and, with `motivo`, into it. With `progreso`, an SVG drawing tells how far it has got as its
// layers are made (foreign_svg::Progreso), on this thread.
std::optional<Cargado> cargar_arg(const std::filesystem::path& ruta, std::string* motivo = nullptr,
                                  const foreign_svg::Progreso* progreso = nullptr);
std::optional<Imagen> cargar_png(const std::filesystem::path& ruta);
// The layers an SVG file gives on a canvas of the given size, and the drawing's own size
// (each at least 1); none on a read or import error. With `avisos`, what the file held that
// was not drawn, as opening it says so.
std::optional<std::vector<morvex_core::Capa>> capas_de_svg(const std::filesystem::path& ruta,
                                                           morvex_tiles::AlmacenEnMemoria& almacen,
                                                           std::uint32_t ancho, std::uint32_t alto,
                                                           std::uint32_t& ancho_svg, std::uint32_t& alto_svg,
                                                           std::vector<std::string>* avisos = nullptr,
                                                           exportar::FiltrosSvgFuera* filtros_svg = nullptr);
// Appends the layers of the nodes, as the SVG import draws them (`foreign_svg::construir_capas`).
void construir_nodos_svg(std::span<const foreign_svg::NodoSvg> nodos, const std::optional<morvex_core::Id>& padre,
                         morvex_core::Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen,
                         std::uint32_t ancho, std::uint32_t alto, std::uint32_t& contador,
                         exportar::FiltrosSvgFuera* filtros_svg = nullptr);
// Scales (up or down, aspect kept, Lanczos) and centres the image on a transparent canvas.
std::optional<std::vector<std::uint8_t>> ajustar_a_lienzo(const std::vector<std::uint8_t>& pixeles,
                                                         std::uint32_t w, std::uint32_t h, std::uint32_t W,
                                                         std::uint32_t H);
std::string titulo_de(const std::optional<std::filesystem::path>& ruta);

}  // namespace morvex::carga
