#pragma once
// One pass over a stack's parent links for what a bounded walk up each layer's ancestors finds:
// the panel's rows (depth, a folded group above) and the flatten's count (every node visible).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace morvex::ops::capas {

inline constexpr std::int64_t kSinPadre = -1;

// `padre[i]` is the stack index of layer i's parent, or kSinPadre. Each layer is visited once,
// after its parent: `desde_padre(i, p)` (p is kSinPadre for a layer without a parent) where the
// parent's chain ends within `corte` ancestors, so what the walk from i finds is what the walk
// from p found and p itself; `caminar(i)` where the parent's chain reaches the cut or the parent
// is on a cycle being resolved, so only the bounded walk itself knows where it stops (it walks at
// least `corte` ancestors there). Answers each layer's ancestors, counted up to `corte`.
template <class DesdePadre, class Caminar>
std::vector<int> por_padres(std::span<const std::int64_t> padre, int corte, DesdePadre&& desde_padre,
                            Caminar&& caminar) {
  const std::size_t n = padre.size();
  constexpr int kSinHacer = -1, kEnCurso = -2;
  std::vector<int> pasos(n, kSinHacer);
  std::vector<std::size_t> camino;
  for (std::size_t i = 0; i < n; ++i) {
    if (pasos[i] != kSinHacer) continue;
    // Up from i to the first layer already known (or a root, or back into this climb on a
    // cycle), then down again, each layer from the one above it.
    camino.clear();
    for (std::int64_t j = std::int64_t(i); j != kSinPadre && pasos[std::size_t(j)] == kSinHacer;
         j = padre[std::size_t(j)]) {
      pasos[std::size_t(j)] = kEnCurso;
      camino.push_back(std::size_t(j));
    }
    for (std::size_t k = camino.size(); k-- > 0;) {
      const std::size_t y = camino[k];
      const std::int64_t p = padre[y];
      if (p == kSinPadre) {
        pasos[y] = 0;
        desde_padre(y, p);
      } else if (const int pp = pasos[std::size_t(p)]; pp >= 0 && pp < corte) {
        pasos[y] = pp + 1;
        desde_padre(y, p);
      } else {
        pasos[y] = corte;
        caminar(y);
      }
    }
  }
  return pasos;
}

}  // namespace morvex::ops::capas
