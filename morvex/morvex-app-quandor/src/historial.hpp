#pragma once
// The gateway through which every recorded change reaches the active canvas: each edit is a
// command applied to `lienzo` and logged in the open step of `pasos`. Nothing here closes a
// step (except `pushear_snapshot`) or recomposes; callers do both afterwards.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "model.hpp"

namespace morvex::historial {

using morvex_core::Capa;
using morvex_core::Carga;

// Wraps the edit in a command with a fresh id and applies and logs it; on refusal the canvas
// and the history are unchanged (no step left open) and `estado` reads "comando rechazado: …".
// Answers whether it was applied.
bool mandar(model::Model& m, Carga carga);
// `mandar` of an `EliminarCapa` for each id, in that order, applied in one pass over the stack
// (a flatten's thousands cost one); refused whole as the first refused of them would be.
bool eliminar_capas(model::Model& m, std::span<const model::Id> ids);

// `InsertarCapa` at the stack index (beyond the end: on top).
bool insertar_capa(model::Model& m, Capa capa, std::size_t indice);
// Just above the reference layer, or on top when no layer has that id.
bool insertar_encima_de(model::Model& m, Capa capa, const model::Id& referencia);
// Above the active layer, or on top without one.
bool insertar_encima_de_la_seleccionada(model::Model& m, Capa capa);
// `PonerMascara` with a hash, `QuitarMascara` without.
bool poner_mascara(model::Model& m, const model::Id& capa, const std::optional<model::Digest>& mascara);
bool escribir_contenido(model::Model& m, const model::Id& capa, const model::Digest& hash);
bool cambiar_origen(model::Model& m, const model::Id& capa, morvex_core::OrigenCapa origen);
bool redimensionar_lienzo(model::Model& m, std::uint32_t ancho, std::uint32_t alto);
// Closes the open step exactly as `Pasos::cerrar`.
void pushear_snapshot(model::Model& m, std::optional<morvex_core::ClaveFusion> clave);

// Undo / redo on the model: the restored canvas replaces the live one. False when there was
// nothing to do (then nothing changed).
bool aplicar_undo(model::Model& m);
bool aplicar_redo(model::Model& m);
// After a restore: an active id that names no layer becomes the top layer (none when empty).
void ajustar_seleccion_tras_restaurar(model::Model& m);

// Marks a derived or compound layer stale (even when it already is), then its dependants.
// Answers whether its own command was applied.
bool marcar_stale(model::Model& m, const model::Id& capa);
// Marks stale every fresh derived or compound layer computed, directly or not, from the
// layer, in the dependency graph's order; the layer itself is left alone.
void propagar_stale(model::Model& m, const model::Id& capa);

}  // namespace morvex::historial
