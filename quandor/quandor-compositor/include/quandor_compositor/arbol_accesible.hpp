#pragma once
// An accessibility tree that a view supplies itself (`View::accessible_subtree`), for content
// its own nodes do not describe (a canvas, a custom list). Shared and immutable.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quandor_compositor/view.hpp"

namespace quandor_compositor {

struct NodoAccesible {
  std::vector<std::uint32_t> hijos;  // item indices; only links forward are followed
  std::optional<std::string> etiqueta, descripcion, valor;
  float x = 0, y = 0, w = 0, h = 0;  // relative to the carrying view's box
  std::optional<Role> rol;
  bool deshabilitado = false, solo_lectura = false, requerido = false, pulsable = false, enfocable = false;
  std::optional<bool> marcado, expandido;
};

struct ArbolAccesible {
  std::vector<NodoAccesible> nodos;  // item 0 is the root
  std::optional<std::uint32_t> foco;
};

}  // namespace quandor_compositor
