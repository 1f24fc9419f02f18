#pragma once
// Operations on the whole canvas: the crops (to a rectangle, to the selection, to the bounds of
// what the composite shows), quarter turns and the flattening of the visible layers. Each
// records its edit, recomposes, sets `estado` and answers whether the document changed; a
// refusal leaves document and history alone.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model.hpp"
#include "ops/seleccion/objetivo.hpp"

namespace morvex::ops::lienzo {

// Every layer and mask cut to [x0, x1) × [y0, y1), the canvas resized, the selection moved
// and cut with it, derived layers marked stale, recomposed. An empty rectangle or one not
// inside the canvas changes nothing (false).
bool recortar_lienzo_a(model::Model& m, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1);
// To the selection rectangle cut to the canvas; the selection is cleared afterwards.
bool recortar_lienzo_a_seleccion(model::Model& m);
// To the bounding box of the composite's pixels with a non-zero alpha.
bool recortar_lienzo_a_visible(model::Model& m);

// Every layer and mask turned by 90°, the canvas's sides swapped, the selection turned with
// them, derived layers marked stale.
bool rotar_lienzo(model::Model& m, bool horario);
// The same in two halves, so that the first can run on a worker. `preparar_giro` needs no
// model: the canvas, a store it reads (a copy sharing the canvas's tiles will do) and the kept
// composite when it may be turned with the layers (`seleccion::compuesto_rehacible`, else
// null); `en_baldosas` is the store's tiling when the work began; `mascara_seleccion` the
// selection's mask, turned with them when the store holds it. `aplicar_giro` stores the
// turned buffers, records the turn as one change and recomposes, leaving the model as
// `rotar_lienzo` does; the caller closes the step. `hay_que_rotar` is the refusal both share
// (with its text in `estado`).
struct Giro {
  bool horario = true;
  std::uint32_t ancho = 0, alto = 0;  // the sides before the turn
  model::Imagen de;                   // the composite `compuesto` was turned from
  model::Imagen compuesto;
  std::vector<seleccion::BufferRehecho> capas;
  std::optional<morvex_tiles::AlmacenEnMemoria::Preparado> mascara;  // the selection's, turned
  model::Digest mascara_de{};                                        // the mask it was turned from
};
bool hay_que_rotar(model::Model& m);
Giro preparar_giro(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen,
                   const model::Imagen& compuesto, bool en_baldosas, bool horario,
                   const std::optional<model::Digest>& mascara_seleccion);
void aplicar_giro(model::Model& m, Giro&& g);
// The layers shown (the layer and every ancestor visible) composed into one new raster layer
// where the topmost of them was; a group goes only with all of its contents.
bool aplanar_capas_visibles(model::Model& m);
// How many layers the flatten takes now (what its button announces).
std::size_t cuantas_se_aplanan(const morvex_core::Lienzo& l);
// The same count with each layer's parents walked one by one: the full path it is compared with.
std::size_t cuantas_se_aplanan_paso_a_paso(const morvex_core::Lienzo& l);
// A digest of all the count reads: each layer's id, parent, visibility and whether it is a group.
std::uint64_t huella_aplanables(const morvex_core::Lienzo& l);
// `cuantas_se_aplanan`, counted again only when the digest of what it reads changed since the
// calling thread's last count: the frame asks at every build of the canvas tooth, where a
// layer's parent lookups over a long stack cost more than the rest of the panel.
std::size_t cuantas_se_aplanan_recordadas(const morvex_core::Lienzo& l);

}  // namespace morvex::ops::lienzo
