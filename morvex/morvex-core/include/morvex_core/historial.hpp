#pragma once
// The history of one document: a log of the commands that succeeded over a base canvas and a
// tree of steps over that log. Undo never reverses a command: it replays the log from the base
// along the path to the target step.
#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "morvex_core/comandos.hpp"
#include "morvex_core/lienzo.hpp"

namespace morvex_core {

struct Registro {
  Lienzo base;
  std::vector<Comando> comandos;

  void anotar(Comando c);
  // Applies the command to the live canvas and logs it only when it succeeded.
  std::expected<void, ErrorComando> aplicar_y_anotar(Lienzo& vivo, Comando c);
  // An `EliminarCapa` command for each id, applied together (`comando::eliminar_capas`) and
  // logged in that order only when all succeeded.
  std::expected<void, ErrorComando> eliminar_y_anotar(Lienzo& vivo, std::span<const Id> ids);
  std::expected<Lienzo, ErrorComando> reproducir_hasta(std::size_t n) const;
  std::expected<Lienzo, ErrorComando> reproducir() const;
  // Every hash any state of the log can reference (repetitions kept).
  std::vector<Digest> hashes_alcanzables() const;
};

// Consecutive closings with the same key (a slider drag on one layer) make one step.
struct ClaveFusion {
  Id capa{};
  std::string texto;
  bool operator==(const ClaveFusion&) const = default;
};

struct Paso {
  std::optional<std::size_t> padre;
  std::optional<std::size_t> recordado;  // the child that redo enters
  std::vector<std::size_t> hijos;
  std::size_t desde = 0, hasta = 0;
  std::optional<ClaveFusion> clave;
};

struct NodoPaso {
  std::size_t indice = 0;
  std::optional<std::size_t> padre;
  std::vector<std::size_t> hijos;
  std::size_t comandos = 0;
  std::optional<std::string> clave;
};

struct Pasos {
  std::optional<std::size_t> abierto;
  Registro registro;
  std::vector<Paso> pasos;
  std::size_t cursor = 0;
  std::optional<ClaveFusion> ultima_clave;
  std::size_t limite = 1;

  static Pasos nuevo(Lienzo base, std::size_t limite);

  // Opens a step when none is open, then applies and logs the command.
  std::expected<void, ErrorComando> mandar(Lienzo& vivo, Comando c);
  // `mandar` of an `EliminarCapa` for each id, in one pass over the stack.
  std::expected<void, ErrorComando> eliminar(Lienzo& vivo, std::span<const Id> ids);
  void cerrar(std::optional<ClaveFusion> clave);

  // Each closes an open step first, so the log never holds commands the live canvas has and
  // the tree does not know about; none when there is nothing to do.
  std::optional<Lienzo> deshacer();
  std::optional<Lienzo> rehacer();
  std::optional<Lienzo> rehacer_por(std::size_t hijo);
  std::optional<Lienzo> ir_a(std::size_t indice);

  std::optional<Lienzo> reproducir_paso(std::size_t s) const;
  std::optional<Lienzo> reproducir_al_cursor() const;
  // Root first; at most (number of steps + 1) entries, so a corrupt cycle cannot loop.
  static std::vector<std::size_t> camino(const std::vector<Paso>& pasos, std::size_t s);
  std::vector<std::size_t> ramas() const;
  std::vector<NodoPaso> nodos() const;
  void reiniciar(Lienzo base);
  // The hashes of `registro.hashes_alcanzables` that a state at a step's end can reference:
  // a layer's content or mask set again later in the same step, with only such settings and
  // origin changes between, is left out, since no undo, redo or jump lands between the two
  // (a stroke's samples but its last). Replaying never reads a buffer.
  std::vector<Digest> hashes_en_pasos() const;

 private:
  // Closes the open step, if any; answers how many old steps were folded into the base.
  std::size_t cerrar_y_plegar(std::optional<ClaveFusion> clave);
  std::size_t cerrar_abierto();
  std::optional<Lienzo> entrar(std::size_t destino);
};

}  // namespace morvex_core
