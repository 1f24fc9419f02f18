#pragma once
// The quarter turn of the canvas on a worker, as the exports and the start-up load run: the
// worker turns every layer, mask and the kept composite from copies that share the document's
// tiles, and its result comes back as a message that stores the turned buffers and records the
// turn as one step, the same bytes the turn in place makes. Meanwhile the status line says what
// runs, the window keeps answering (the view, the panels, the tool), and messages that would
// edit a document are dropped, as while the start-up file opens: none of them is applied to
// the canvas that is being turned away.
#include <cstdint>
#include <functional>
#include <string>

#include "model.hpp"
#include "ops/lienzo/lienzo.hpp"
#include "quandor_ui/handle.hpp"

namespace morvex::model::msg {
struct ResultadoGiro {
  ops::lienzo::Giro giro;
  bool sin_memoria = false;  // the worker ran out of memory: nothing of it is taken
};
}  // namespace morvex::model::msg

namespace morvex::ops::lienzo::giro {

// From this many pixels (the canvas's times its layers) a turn goes to a worker: below it the
// turn in place takes a few milliseconds, less than a round trip through the event loop.
inline constexpr std::uint64_t kPixelesEnHilo = std::uint64_t{4} << 20;

// `RotarLienzo`: started on a worker through `h`, `m.giro` recording it; in place (and the
// step closed) when `h` delivers nothing (the inert kind), when there is nothing to turn or
// when the canvas is under `kPixelesEnHilo`.
model::Model rotar(model::Model&& m, bool horario, const quandor_ui::Handle& h);

// The worker's message: taken while it is the turn in course and the canvas is still the one
// it was given (the model then stands as the turn in place leaves it, the step closed); the
// turn made again on the canvas as it is when that changed (a regeneration landed meanwhile);
// dropped when it is an old turn's.
model::Model recibir(model::Model&& m, model::msg::GiroListo&& r, const quandor_ui::Handle& h);

// The status line while a turn runs.
std::string texto_en_curso(bool horario);

// After the window has closed: waits for a turn still running; its result has nowhere to go.
void esperar();

// For tests: called on the worker before it turns anything (a latch that holds it). Without
// one, MORVEX_CERROJO_GIRO names a file (a FIFO) read to its end first, so that a window test
// can hold a real process's turn.
void al_girar(std::function<void()> f);

}  // namespace morvex::ops::lienzo::giro
