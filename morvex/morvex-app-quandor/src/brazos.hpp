#pragma once
// What every arm of the message handler shares: closing history steps with their coalescing
// keys, the status line and toast ids.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model.hpp"

namespace morvex::brazos {

using morvex_core::ClaveFusion;

// Closes the open step, merging it into the previous one when the key equals the key of the
// previous close. With no step open nothing happens: arms that close whatever their operation
// did must not fill the history with empty steps.
void cerrar(model::Model& m, std::optional<ClaveFusion> clave = std::nullopt);
// Forgets the key of the previous close, so the next close starts a new step.
void olvidar_clave(model::Model& m);
// Closes (no key) only when the operation reported a change: arms whose operation refused
// leave the history as it was.
model::Model cerrar_si(model::Model&& m, bool cambio);

// The coalescing keys: runs of closes with one of these undo as one step.
namespace claves {
ClaveFusion opacidad(const model::Id& capa);
ClaveFusion parametro(const model::Id& capa, model::ParametroSlider p);
ClaveFusion curva(const model::Id& capa);
ClaveFusion curva_reset(const model::Id& capa);
ClaveFusion texto_tamano(const model::Id& capa);
// On the active layer; none without one.
std::optional<ClaveFusion> mover_sel(const model::Model& m);
std::optional<ClaveFusion> pincel(const model::Model& m);
// "sanar" with the heal tool, else "clon".
std::optional<ClaveFusion> clon(const model::Model& m);
}  // namespace claves

// The status line: `decir` replaces it; `informar` replaces it unless a command was refused
// during this update, so a success text never hides the refusal.
void decir(model::Model& m, std::string texto);
void informar(model::Model& m, std::string texto);

// The id for the next toast; the counter moves on at once, so ids never repeat.
std::uint64_t tomar_id_toast(model::Model& m);

}  // namespace morvex::brazos
