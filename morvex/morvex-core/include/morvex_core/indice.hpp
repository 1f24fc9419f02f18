#pragma once
// Layers looked up by id across a whole walk of the stack.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "morvex_core/lienzo.hpp"

namespace morvex_core {

// The layers of one canvas by id, hashed once (a build in one pass, no sort), for a walk that looks up many ids (parents,
// mothers) where `Lienzo::capa` would scan the stack for each. Answers as `Lienzo::capa` does
// (the first layer in stack order with that id); valid while the canvas's stack is unchanged.
class IndiceCapas {
 public:
  explicit IndiceCapas(const Lienzo& lienzo);
  const Capa* capa(const Id& id) const;

 private:
  const Lienzo& lienzo_;
  // Open addressing: each cell holds the stack index of the first layer with an id, or ~0, and
  // beside it (where it holds one) that id's two words, so that a probe reads no layer.
  std::vector<std::uint32_t> celdas_;
  std::unique_ptr<std::uint64_t[]> claves_;
  std::size_t mascara_ = 0;
};

namespace lienzo {

// How many ids the calling thread has compared in layer lookups (`Lienzo::capa` and
// `IndiceCapas`), for tests and benches that check how a walk's work grows with the layers.
std::uint64_t comparaciones_de_id();

}  // namespace lienzo
}  // namespace morvex_core
