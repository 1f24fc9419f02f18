#pragma once
// Stale derived layers regenerated on a worker, so that a document whose filters take seconds
// opens at once: the window shows the document with those layers stale (marked in the layers
// panel, the status line saying what runs) and keeps answering; the worker's pass, composite,
// histogram and thumbnails come back as one message, taken only while the canvas is still the
// one the worker was given (otherwise the pass starts again on the canvas as it is then).
#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "model.hpp"
#include "morvex_ops/error.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::model::msg {
// What the worker made: the canvas and the store after its pass (a copy of the document's
// that it owned), the pass's answer, and what the canvas shows then.
struct ResultadoRegeneracion {
  morvex_core::Lienzo lienzo;
  morvex_tiles::AlmacenEnMemoria almacen;
  std::expected<std::vector<morvex_core::Capa>, morvex_ops::Error> hechas;
  Imagen compuesto;
  std::optional<Histograma> histograma;
  Miniaturas miniaturas, miniaturas_mascara;
  bool sin_memoria = false;  // the worker ran out of memory: nothing of it is taken
};
}  // namespace morvex::model::msg

namespace morvex::segundo_plano {

// Whether the canvas has a stale derived or compound layer.
bool hay_stale(const morvex_core::Lienzo& lienzo);

// The canvas as it can be shown while some layers are stale: a stale layer whose buffer the
// store does not hold (a filter over a group has none until it is first made) is hidden.
morvex_core::Lienzo a_la_vista(const morvex_core::Lienzo& lienzo, const morvex_tiles::AlmacenEnMemoria& almacen);

// Starts regenerating the canvas's stale layers on a worker through `h`, on copies of the
// canvas and the store; records the run in `m.regeneracion` and says so in the status line.
// Nothing when no layer is stale or `h` delivers nothing (the inert kind): false then.
bool lanzar(model::Model& m, const quandor_ui::Handle& h, bool desde_inicio);

// The worker's message: taken when it is the run in course and the canvas is still the one it
// was given (the canvas, store, composite, histogram, thumbnails and status then stand as a
// synchronous regeneration would leave them, the history's base too when start-up began it);
// started again on the canvas as it is when that changed; dropped when it is an old run's.
model::Model recibir(model::Model&& m, model::msg::RegeneracionLista&& r, quandor_ui::Handle& h);

// After the window has closed: asks running workers to stop before their next layers and
// waits for them.
void esperar();

// For tests: called on the worker before its pass (a latch that holds it).
void al_empezar(std::function<void()> f);

}  // namespace morvex::segundo_plano
