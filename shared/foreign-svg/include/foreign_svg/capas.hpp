#pragma once
// An imported drawing as the editor's layers, drawn into a buffer store: shapes as rasterised
// vector layers, groups as group layers, a shape's markers as one raster layer, embedded images
// as raster layers, filtered groups as their content followed by stale derived layers, clip paths
// and masks as group masks.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foreign_svg/filtros_fuera.hpp"
#include "foreign_svg/importar.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_tiles/almacen.hpp"

namespace foreign_svg {

// Appends the layers of the nodes to a canvas of the given size, with `padre` as the parent of
// the top ones; `contador` numbers the shapes ("path {}") and goes on from where it stands. With
// `filtros`, the filters kept as source and not applied go there by their layers.
void construir_capas(std::span<const NodoSvg> nodos, const std::optional<morvex_core::Id>& padre,
                     morvex_core::Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, std::uint32_t ancho,
                     std::uint32_t alto, std::uint32_t& contador, FiltrosSvgFuera* filtros = nullptr);

// How far the drawing of a new document has got: of its `total` shapes, `formas` drawn; the
// layers made so far.
struct Avance {
  std::uint64_t formas = 0, total = 0, capas = 0;
};
// Told now and then (at most every 50 ms, and at the start and the end), on the thread that
// builds the document.
using Progreso = std::function<void(const Avance&)>;

// The drawing as a new document: `lienzo` empty at the drawing's size, `almacen` the document's
// own and empty. Each shape is stored by the tiles its box meets (no canvas-sized buffer), the
// shapes drawn ahead on the threads the process may use; afterwards the store keeps only what
// the layers and their masks reference. A drawing with nothing to draw is one clear layer,
// "fondo". The answer is the import's report: what it did not draw as the file has it, a
// sentence each. With `filtros`, as in `construir_capas`.
std::vector<std::string> construir_documento(const SvgImportado& svg, morvex_core::Lienzo& lienzo,
                                             morvex_tiles::AlmacenEnMemoria& almacen, const Progreso& progreso = {},
                                             FiltrosSvgFuera* filtros = nullptr);

// The import's report alone (as `construir_documento` answers it).
std::vector<std::string> avisos_de(const SvgImportado& svg);

// While set on a thread, a group's mask is composed over the whole canvas rather than over the
// box its layers paint (the drawing the boxes are held to, for the tests).
void componer_mascaras_enteras(bool si);
// The canvas pixels composed on this thread for masks so far.
std::uint64_t pixeles_compuestos_en_mascaras();

}  // namespace foreign_svg
