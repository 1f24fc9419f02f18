#pragma once
// Operations that change the stack of the active canvas by adding layers or replacing layers
// with new ones: fill, drop shadow, merge down, selection to a layer, a file as layers, text
// along the shape below, text to outlines and the pixel boolean with the layer below. Each
// records its commands in the open history step and recomposes once; the caller closes the
// step. A failure leaves canvas and history unchanged and, where it has one, says why in
// `estado`.
#include <cstdint>
#include <filesystem>
#include <string>

#include "model.hpp"

namespace morvex::ops::capas {

// "relleno #RRGGBB" in the current colour (mid grey without one), above the active layer.
bool agregar_capa_relleno(model::Model& m);
// The layer's silhouette, offset (8, 8), blurred 8, black at alpha 160, directly below it in
// its group.
bool agregar_sombra(model::Model& m, const model::Id& capa);
// The layer and the one below composed alone (outside their groups) into "A ⊕ B" at the lower
// layer's place; both must hold pixels of their own class (raster, text or vector). Where the
// update lets whole compositions go to a worker (composicion_en_hilo.hpp), a large pair is
// composed and stored there: false then, and the merge enters the document, its step closed,
// as the pixels land.
bool combinar_capa_abajo(model::Model& m, const model::Id& capa);
// The active layer's pixels inside the selection rectangle (cut to the canvas) as a new layer
// directly above it.
bool duplicar_seleccion_a_capa(model::Model& m);
// An ".svg" file (any ASCII case) as its vector layers, unscaled, above the active layer; any
// other file decoded and fitted to the canvas as one raster layer.
bool agregar_capa_desde_archivo(model::Model& m, const std::filesystem::path& ruta);
// The text layer's text laid along the vector layer directly below it, as a new vector layer.
bool texto_sobre_capa_abajo(model::Model& m, const model::Id& capa);
// The text layer becomes a vector layer of its glyph outlines, same id, name and place.
bool convertir_texto_a_vector(model::Model& m, const model::Id& capa);
// Operation 0 union, 1 intersection, 2 difference of the layer (first operand) with the one
// below: live (`booleana_viva`, a compound layer above both, which are hidden) or baked (both
// replaced by the result).
bool booleano_segun_perilla(model::Model& m, const model::Id& capa, std::uint8_t operacion);

// The name a file gives its layer: the file name when it is valid UTF-8, else `sustituto`.
std::string nombre_de_archivo(const std::filesystem::path& ruta, const char* sustituto);
// Whether the extension is exactly "svg" ignoring ASCII case.
bool es_svg(const std::filesystem::path& ruta);

}  // namespace morvex::ops::capas
