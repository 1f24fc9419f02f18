#pragma once
// Bringing stale derived and compound layers up to date: each is recomputed from its mothers'
// current buffers, mothers first, its new buffer stored under its content hash, and the layer
// marked fresh with that hash.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "morvex_core/capa.hpp"
#include "morvex_core/lienzo.hpp"
#include "morvex_ops/error.hpp"
#include "morvex_tiles/almacen.hpp"
#include "pixel_drano_core/pixel_drano_core.hpp"

namespace morvex_ops {

// What a pass made of one derived layer: its transformation, the content of the mother it read
// and the buffer it made. A later pass given this finds the layer still showing that buffer
// with the same transformation, compares the mother's tiles with that content, and makes again
// only what the changed tiles reach: a colour adjustment the changed pixels, a mirror their
// mirror image, a blur of the sampled kernel those pixels grown by its radius, a filter of
// bounded reach the tiles whose windows (grown by its margin) meet them. The bytes and the hash
// are those of the whole layer made again; anything else (an AI operation, a filter of unbounded
// reach, a mother no longer in the store) is made whole.
struct Regenerada {
  morvex_core::TransformacionPixel transformacion;
  morvex_core::Digest madre{};
  morvex_core::Digest resultado{};
};
using MemoriaRegeneracion = std::map<morvex_core::Id, Regenerada>;

// What one document's regeneration may hold at once in whole buffers (the mothers read whole,
// a group's composed content, copies, pixmaps, the new buffers): 1 GiB. Layers are computed
// together only while their sum fits; a layer that alone passes it is refused with
// `Presupuesto` before anything of it is made, and ends the pass as any error does. What the
// pass made beyond half of it is kept only as tiles once stored (read again from them).
inline constexpr std::uint64_t kPresupuestoRegeneracion = std::uint64_t{1} << 30;

// The whole buffers computing `capa` holds at once, in bytes, by its case: a group mother's
// composed content, the mother read whole, the copies the operation makes and its result (a
// filter of bounded reach works one grown tile at a time). Zero for a layer of its own.
std::uint64_t memoria_de_capa(const morvex_core::Lienzo& lienzo, const morvex_core::Capa& capa);

struct OpcionesRegeneracion {
  std::uint64_t presupuesto = kPresupuestoRegeneracion;
  // Asked before each group of layers is computed: false ends the pass there, answering what
  // it made; the rest stays stale (a worker whose window has closed).
  std::function<bool()> seguir;
};

// The pass with its options; without a provider AI layers are left stale as by
// `regenerar_stale`; `memoria` may be null.
std::expected<std::vector<morvex_core::Capa>, Error> regenerar_stale_con(morvex_core::Lienzo& lienzo,
                                                                        morvex_tiles::AlmacenEnMemoria& almacen,
                                                                        const pixel_drano_core::Proveedor* proveedor,
                                                                        MemoriaRegeneracion* memoria,
                                                                        const OpcionesRegeneracion& opciones);

// Every stale derived and compound layer, in `Lienzo::orden_regeneracion`; AI transformations
// through `proveedor` (a blocking call). Answers copies of the regenerated layers as they stand
// afterwards (new hash, fresh), in the order they were done; empty when nothing was stale.
// The first error ends the pass: layers done before it stay fresh, the failing one and those
// after it stay stale with their previous buffers. A mother buffer that is not W × H × 4 bytes
// is refused with `TamanioRgba`, so no layer is ever given a buffer of another size. A mother
// that is a group is read as its visible children composed as the compositor composes the
// group; that content goes into the store like any buffer (and out at its next collection).
// Layers that do not depend on one another are computed together on several threads, so the
// provider's `aplicar` may run for several layers at once (the mock's and the daemon client's
// calls are independent of each other); the results are stored in the order above.
std::expected<std::vector<morvex_core::Capa>, Error> regenerar_stale_con_ia(morvex_core::Lienzo& lienzo,
                                                                           morvex_tiles::AlmacenEnMemoria& almacen,
                                                                           const pixel_drano_core::Proveedor& proveedor);

// The same pass, remembering in `memoria` what it made of each derived layer and using what an
// earlier pass left there (entries of layers that are gone are dropped).
std::expected<std::vector<morvex_core::Capa>, Error> regenerar_stale_con_ia(morvex_core::Lienzo& lienzo,
                                                                           morvex_tiles::AlmacenEnMemoria& almacen,
                                                                           const pixel_drano_core::Proveedor& proveedor,
                                                                           MemoriaRegeneracion& memoria);

// The same pass for callers without a provider: AI layers are left stale, without an error, and
// so is every layer computed from one of them in the pass (its mother's pixels are not current,
// and a layer marked fresh would not be redone once the AI layer is).
std::expected<std::vector<morvex_core::Capa>, Error> regenerar_stale(morvex_core::Lienzo& lienzo,
                                                                    morvex_tiles::AlmacenEnMemoria& almacen);
std::expected<std::vector<morvex_core::Capa>, Error> regenerar_stale(morvex_core::Lienzo& lienzo,
                                                                    morvex_tiles::AlmacenEnMemoria& almacen,
                                                                    MemoriaRegeneracion& memoria);

// The recomputed buffer of a stale compound layer (not stored); none when the id names no layer,
// a layer that is not compound, or a fresh one. The boolean takes exactly two mothers, and paints
// the second over the first.
std::expected<std::optional<std::vector<std::uint8_t>>, Error> recalcular_compuesta(
    const morvex_core::Lienzo& lienzo, morvex_tiles::AlmacenEnMemoria& almacen, const morvex_core::Id& id);

// A transformation that needs neither a provider nor a store, on a whole W × H buffer: `Local`
// and `Filtro` run here; `Ia` and `IaAtestada` answer `IaNoLocal` with their model name.
std::expected<std::vector<std::uint8_t>, Error> aplicar_transformacion(const morvex_core::TransformacionPixel& t,
                                                                       std::span<const std::uint8_t> rgba,
                                                                       std::uint32_t ancho, std::uint32_t alto);

}  // namespace morvex_ops
