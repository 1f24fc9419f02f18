#pragma once
// Document filters run on pixmaps. A filter is never interpreted here: it is emitted as SVG
// text, wrapped in a one-rectangle document, parsed by the SVG parser and the parsed filter is
// run by the engine. What these functions add is the geometry the engine lacks: cropping with
// integer rounding, pixmaps that are only part of a larger raster, and tiles grown by the
// filter's reach.
//
// Every function that applies a filter, but `aplicar`, answers true when the filter ran (or, for the crop variant,
// when nothing of the crop was visible and the pixmap was cleared) and false when nothing was
// done, in which case the pixmap is unchanged.
#include <cstdint>
#include <memory>
#include <string_view>

#include "foreign_svg_filtros/filtro.hpp"
#include "morvex_core/filtro.hpp"
#include "platform/pixmap.hpp"
#include "platform/svg.hpp"

namespace foreign_svg_filtros {

// x, y, width, height in user units.
using Rectangulo = morvex_core::filtro::Rectangulo;
// From user units to the target pixmap's pixels.
using filtro::Transform;
// Shared by reference count; outlives the document it was parsed from. Null means none.
using FiltroParseado = std::shared_ptr<const platform::svg::filter::Filter>;

// What the engine spends on each pixel of the filter region, in passes over the region (one
// pass reads or writes one region-sized image once): every primitive writes its result and
// reads its inputs; a blur makes six passes, a morphology four, a convolution one per kernel
// cell, lighting nine, turbulence 24 an octave (at most the engine's 30: in the engine's
// benchmark four octaves take as long as some 17 blurs). Saturates.
std::uint64_t pasadas_por_pixel(const morvex_core::filtro::Filtro& filtro);

// Whether the filter leaves a window without a visible pixel wholly clear: each primitive only
// moves, spreads, thins or combines what its inputs hold (all of them come from the source), so
// none can give colour or alpha to clear pixels the way a flood, noise, light, tile, table,
// colour matrix, convolution bias or a positive arithmetic k4 can. Such a filter's result is
// clear beyond its content grown by the filter's margin.
bool claro_da_claro(const morvex_core::filtro::Filtro& filtro);

// The source of a filter element (the first "<filter" in `texto`, identified by its id=),
// wrapped with everything around it in the `defs` of a document of ancho × alto pixels whose
// one rectangle, the element rectangle, uses it. None when there is no usable identifier, the
// element rectangle is empty or not finite, or the document does not parse.
FiltroParseado parsear_fragmento(std::string_view texto, Rectangulo elemento, std::uint32_t ancho,
                                 std::uint32_t alto);
// The first filter of the document: the root's, else that of the first filtered group found
// depth first in document order.
FiltroParseado primer_filtro(const platform::svg::Tree& documento);

// Runs the filter on the part of the pixmap inside the crop, given in the pixmap's pixels and
// rounded out to whole ones, and makes everything outside the crop transparent.
bool en_capa(const platform::svg::filter::Filter& filtro, Rectangulo recorte, Transform ts,
             platform::pixmap::Pixmap& pixmap);
// The engine itself, on the whole pixmap.
void aplicar(const platform::svg::filter::Filter& filtro, Transform ts, platform::pixmap::Pixmap& pixmap);

bool aplicar_fragmento(std::string_view texto, Rectangulo elemento, Transform ts, platform::pixmap::Pixmap& pixmap);
bool aplicar_fragmento_en_capa(std::string_view texto, Rectangulo elemento, Rectangulo recorte, Transform ts,
                               platform::pixmap::Pixmap& pixmap);

// The document filter on the whole pixmap, cut to the crop (in the pixmap's pixels, as for
// `en_capa`).
bool aplicar_filtro(const morvex_core::filtro::Filtro& filtro, Rectangulo elemento, Rectangulo recorte, Transform ts,
                    platform::pixmap::Pixmap& pixmap);
// The pixmap is the part of a larger raster whose top-left pixel lies at (x, y) in the space
// `ts` maps into. The filter's own region is ignored: the region run is the visible part of
// the crop. A transform that cannot be inverted answers false; a crop that misses the pixmap
// clears it and answers true.
bool aplicar_filtro_en_recorte(const morvex_core::filtro::Filtro& filtro, Rectangulo elemento, Rectangulo recorte,
                               Transform ts, std::int32_t x, std::int32_t y, platform::pixmap::Pixmap& pixmap);
// The crop variant run tile by tile: each lado × lado tile is filtered from a window grown
// by the filter's margin, so where the filter's reach stays inside its margin the pixels are
// those of one run over the whole pixmap. False for lado 0 or a filter of unbounded reach.
bool aplicar_filtro_por_baldosa(const morvex_core::filtro::Filtro& filtro, Rectangulo elemento, Rectangulo recorte,
                                Transform ts, platform::pixmap::Pixmap& pixmap, std::uint32_t lado);

}  // namespace foreign_svg_filtros
