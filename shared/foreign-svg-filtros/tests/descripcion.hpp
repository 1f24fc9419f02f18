#pragma once
// The pieces of a filter description as the emitter and apply tests write them.
#include <optional>
#include <string>
#include <utility>

#include "morvex_core/filtro.hpp"

inline const morvex_core::filtro::Entrada kFuente = morvex_core::filtro::Entrada::FuenteGrafica{};

inline morvex_core::filtro::Entrada res(std::string n) {
  return morvex_core::filtro::Entrada::Resultado{std::move(n)};
}

inline morvex_core::filtro::Primitiva prim(morvex_core::filtro::Clase c, std::string resultado = "") {
  return morvex_core::filtro::Primitiva{std::nullopt, std::move(resultado), false, std::move(c)};
}
