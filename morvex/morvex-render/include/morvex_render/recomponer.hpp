#pragma once
// Incremental recomposition: where a kept CPU composite must be composed again after a change,
// and the f32 accumulators a settings drag blends over. The editor keeps one composite, its
// model's, and brings it up to date through its compose module, which patches it over these
// areas with `componer_areas` and composes in full where they cannot be told (a size, layer
// list or settings change, a buffer the store no longer holds): slower, never wrong.
// When the editor falls idle (no input for a second or two) it calls
// `platform::sys::large_pool_trim()` (platform/large_blocks.hpp), which gives the kernel back
// the pooled pixel blocks unused for 2 s; `large_pool_trim(0)` after closing a document gives
// back all of them.
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "morvex_core/lienzo.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_tiles/almacen.hpp"

namespace morvex_render {

// Where the composite of `despues` can differ from that of `antes`, both read from `store`
// (which still holds the buffers of both): none when nothing that composition reads changed;
// the whole canvas when the size, the layer list or a layer's settings changed, or when a
// buffer that changed cannot be compared; otherwise the union, over every layer buffer and
// mask that changed (edited or regenerated), of the tiles whose bytes really differ.
std::optional<CajaPx> area_cambiada(const morvex_core::Lienzo& antes,
                                        const morvex_core::Lienzo& despues,
                                        const morvex_tiles::AlmacenEnMemoria& store);

// The same comparison as disjoint rectangles: the changed 256×256 tiles of the canvas joined
// into runs along each tile row, and runs of the same columns in consecutive rows stacked
// (a byte comparison marks every tile its rectangle meets). Empty when nothing that
// composition reads changed; the whole canvas alone where `area_cambiada` answers it.
// With `lado` (a divisor of the tile's side) below it, a changed tile of a tiled buffer marks only its blocks of
// that side (aligned to the canvas) whose bytes differ.
std::vector<CajaPx> areas_cambiadas(const morvex_core::Lienzo& antes, const morvex_core::Lienzo& despues,
                                        const morvex_tiles::AlmacenEnMemoria& store,
                                        std::uint32_t lado = morvex_tiles::kLadoBaldosa);

// `areas_cambiadas`, but a buffer the store can tell changed only inside some windows
// (`AlmacenEnMemoria::cambios_entre`: the in-place edits that led from one to the other, as
// between the two sides of a stroke's undo) marks the blocks those windows meet, its bytes not
// read; the others are compared as there.
std::vector<CajaPx> areas_cambiadas_por_ediciones(const morvex_core::Lienzo& antes, const morvex_core::Lienzo& despues,
                                                  const morvex_tiles::AlmacenEnMemoria& store,
                                                  std::uint32_t lado = morvex_tiles::kLadoBaldosa);

// Where the composite of `despues`, which is `antes` with layer `capa` inserted (and perhaps
// buffers changed as `areas_cambiadas` measures), can differ from that of `antes`, as the same
// kind of rectangles: the tiles where the new layer (or, for a group, a layer it holds) has a
// pixel that is not fully clear, those of the clipped layers above that take it for their base,
// and those where the other layers' buffers changed. None where that cannot be told so: the new
// layer is an adjustment or a group holding one, it becomes the base of a clipped adjustment, a
// buffer is neither held whole nor tiled, or the rest is not `antes` with comparable buffers.
std::optional<std::vector<CajaPx>> areas_tras_insertar(const morvex_core::Lienzo& antes,
                                                           const morvex_core::Lienzo& despues,
                                                           const morvex_tiles::AlmacenEnMemoria& store,
                                                           const morvex_core::Id& capa);

// The rectangles with those that overlap joined into the box of both, until none overlap, so
// that no pixel is counted twice; empty ones dropped.
std::vector<CajaPx> unir_solapadas(std::vector<CajaPx> areas);

// The canvas's 256×256 tiles in which one of `buffers` (RGBA buffers of the canvas's size, held
// whole or as tiles of the canvas's sides) has a pixel whose alpha is not 0, as the same kind of
// rectangles: outside them every one of those buffers is fully clear. None when a buffer cannot
// be read so.
std::optional<std::vector<CajaPx>> areas_no_claras(const morvex_core::Lienzo& lienzo,
                                                       const morvex_tiles::AlmacenEnMemoria& store,
                                                       std::span<const morvex_core::Digest> buffers);

// The f32 accumulators, over the whole canvas, of each stack that encloses one layer, taken
// just below it (below the layer in its own stack, below the group holding it in the next one
// up, and so on to the top level), with the clipping base at that point. A change to the
// layer's own settings, or to anything above it, then composes by blending the layer and what
// lies above it over them, each enclosing stack in turn: byte for byte `componer`'s image, with
// nothing below composed again. Up to 20 bytes a canvas pixel per nesting level, kept in
// blocks: 5 where a block holds only bytes read as byte / 255 (what lies below is layers' bytes
// that nothing blended with), next to none where all its pixels are alike.
class AcumuladoBajo {
 public:
  // None (without an error) when the layer is not in the canvas, is not reached from the top
  // level, or two layers share an id.
  static std::expected<std::optional<AcumuladoBajo>, Error> nuevo(const morvex_core::Lienzo& lienzo,
                                                                  const FuenteBuffers& fuente,
                                                                  const morvex_core::Id& capa,
                                                                  const Reparto& reparto = {});
  AcumuladoBajo(AcumuladoBajo&&) noexcept;
  AcumuladoBajo& operator=(AcumuladoBajo&&) noexcept;
  ~AcumuladoBajo();

  const morvex_core::Id& capa() const noexcept;
  // Whether the canvas still has, below the layer and the groups that enclose it, the same
  // layers in the same places (the size included).
  bool sirve(const morvex_core::Lienzo& lienzo) const;
  // The composite of a canvas it serves into `img` (the canvas's size), every pixel written;
  // with `cuentas`, its red, green and blue counts too, made as it is written.
  std::expected<void, Error> componer_en(const morvex_core::Lienzo& lienzo, const FuenteBuffers& fuente,
                                         platform::codecs::RgbaImage& img, const Reparto& reparto = {},
                                         Cuentas* cuentas = nullptr) const;

  struct Datos;

 private:
  explicit AcumuladoBajo(std::unique_ptr<Datos> d);
  std::unique_ptr<Datos> d_;
};

}  // namespace morvex_render
