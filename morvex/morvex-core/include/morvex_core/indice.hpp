#pragma once
// Layers looked up by id across a whole walk of the stack.
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "morvex_core/lienzo.hpp"

namespace morvex_core {

// The layers of one canvas by id, sorted once, for a walk that looks up many ids (parents,
// mothers) where `Lienzo::capa` would scan the stack for each. Answers as `Lienzo::capa` does
// (the first layer in stack order with that id); valid while the canvas's stack is unchanged.
class IndiceCapas {
 public:
  explicit IndiceCapas(const Lienzo& lienzo);
  const Capa* capa(const Id& id) const;

 private:
  const Lienzo& lienzo_;
  std::vector<std::pair<Id, std::size_t>> orden_;  // by id, then by stack position
};

namespace lienzo {

// How many ids the calling thread has compared in layer lookups (`Lienzo::capa` and
// `IndiceCapas`), for tests and benches that check how a walk's work grows with the layers.
std::uint64_t comparaciones_de_id();

}  // namespace lienzo
}  // namespace morvex_core
