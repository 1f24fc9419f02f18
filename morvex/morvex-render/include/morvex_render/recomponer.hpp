#pragma once
// Incremental recomposition: a kept CPU composite patched over the area whose bytes changed.
//
// The editor's step, with one CompuestoVivo per open canvas composed on the CPU:
//   store.insertar_desde(old_hash, bytes);       // an edited buffer: tiled and hashed only where it differs
//   store.preparar(lienzo, protected_hashes);
//   store.recolectar(reachable_hashes);          // keep the history's hashes: they hold the buffers of the
//                                                // canvas the composite was last brought to
//   morvex_ops::regenerar_stale_con_ia(lienzo, store, provider);
//   auto area = vivo.actualizar(lienzo, store);  // the rectangle to redraw; empty: nothing changed
//   if (!area) { report area.error(); }          // the composite is forgotten; the next call composes in full
//   else if (!area->vacio()) { upload area of vivo.imagen(); }
// When a buffer of the kept canvas is gone from the store, or the layer list or a layer's
// settings changed, `actualizar` composes in full: slower, never wrong. A GPU-made composite is
// never patched here: call `olvidar()` whenever another compositor drew the canvas meanwhile.
// When the editor falls idle (no input for a second or two) it calls
// `platform::sys::large_pool_trim()` (platform/large_blocks.hpp), which gives the kernel back
// the pooled pixel blocks unused for 2 s; `large_pool_trim(0)` after closing a document gives
// back all of them.
#include <expected>
#include <optional>

#include "morvex_core/lienzo.hpp"
#include "morvex_render/componer.hpp"
#include "morvex_tiles/almacen.hpp"

namespace morvex_render {

// Where the composite of `despues` can differ from that of `antes`, both read from `store`
// (which still holds the buffers of both): none when nothing that composition reads changed;
// the whole canvas when the size, the layer list or a layer's settings changed, or when a
// buffer that changed cannot be compared; otherwise the union, over every layer buffer and
// mask that changed (edited or regenerated), of the tiles whose bytes really differ.
std::optional<Rectangulo> area_cambiada(const morvex_core::Lienzo& antes,
                                        const morvex_core::Lienzo& despues,
                                        const morvex_tiles::AlmacenEnMemoria& store);

// A composite kept from one call to the next, made and patched by the CPU compositor only.
class CompuestoVivo {
 public:
  // Brings the composite up to `lienzo`: in full the first time (or after `olvidar` or an
  // error), otherwise over `area_cambiada` from the canvas it was last brought to. Answers
  // the area recomposed (empty when nothing changed). After an error the composite is
  // forgotten.
  std::expected<Rectangulo, Error> actualizar(const morvex_core::Lienzo& lienzo,
                                              const morvex_tiles::AlmacenEnMemoria& store,
                                              const Reparto& reparto = {});
  // Valid after a successful `actualizar`.
  const platform::codecs::RgbaImage& imagen() const noexcept { return imagen_; }
  bool vigente() const noexcept { return lienzo_.has_value(); }
  void olvidar() noexcept { lienzo_.reset(); }

 private:
  std::optional<morvex_core::Lienzo> lienzo_;
  platform::codecs::RgbaImage imagen_;
};

}  // namespace morvex_render
