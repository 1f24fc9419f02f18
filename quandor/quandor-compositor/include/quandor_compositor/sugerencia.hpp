#pragma once
// Repaint-boundary suggestions: a diagnostic that watches the painted frames and points out
// large subtrees, not yet boundaries, that drew exactly the same way for many frames in a
// row. It never changes what is painted. A subtree is known by its (start, end) indices, so
// inserting a node earlier in the list restarts the counts of everything after it.
#include <cstdint>
#include <unordered_map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"

namespace quandor_compositor {

struct SugerenciaBoundary {
  std::optional<std::string> label;  // the text of the subtree's first text node
  std::size_t index = 0;
  std::size_t nodes = 0;
  float x = 0, y = 0, w = 0, h = 0;  // the root's layout box, zeros without one
  std::uint32_t frames = 0;
};

class DetectorBoundaries {
 public:
  DetectorBoundaries() = default;
  static DetectorBoundaries con(std::size_t min_nodes, std::uint32_t min_frames);
  void clear();

  // The suggestions of this frame, in list order (outermost subtrees only).
  std::vector<SugerenciaBoundary> observar(const Mounted& mounted, const quandor_layout::ComputedLayout& layout,
                                           std::optional<std::size_t> hovered, std::optional<std::size_t> drop_target);

  std::size_t min_nodes() const { return min_nodes_; }
  std::uint32_t min_frames() const { return min_frames_; }

 private:
  using Clave = std::pair<std::size_t, std::size_t>;  // (start, end)
  struct Seen {
    std::uint64_t hash = 0;
    std::uint32_t frames = 0;
  };
  struct HashKey {
    std::size_t operator()(const Clave& k) const noexcept;
  };
  std::unordered_map<Clave, Seen, HashKey> previous_, current_;
  std::size_t min_nodes_ = 16;
  std::uint32_t min_frames_ = 30;
};

namespace sugerencia {
// "  nodo 12 · 20 nodos · (10,21 300×40) · 31 cuadros quieto «Capas»"
std::string describir(const SugerenciaBoundary& s);
}  // namespace sugerencia

}  // namespace quandor_compositor
