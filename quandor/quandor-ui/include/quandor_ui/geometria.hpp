#pragma once
// Where the main tree's views that carry a geometry id were drawn in the last full frame:
// published by the UI thread after each frame, readable from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"

namespace quandor_ui {

struct Medido {
  quandor_layout::Rect rect;
  std::uint64_t id = 0;
  std::uint32_t indice = 0;  // the node's index in the mounted list
};

struct Geometria {
  std::vector<Medido> medidos;  // in mounted order
  std::uint64_t cuadro = 0;     // 1 for the first snapshot of the process

  // The first measured node with this id.
  std::optional<quandor_layout::Rect> rect(std::uint64_t id) const;
};

namespace geometria {
// Stamps the snapshot with the next frame number and replaces the published one.
void publicar_geometria(Geometria snapshot);
// The last published snapshot; none before the first publication.
std::shared_ptr<const Geometria> geometria();
// After a full frame: the main nodes with a geometry id and a layout box, in list order. The
// first frame with none publishes nothing; once a snapshot exists every frame publishes one.
// With `ids`, the indices in list order of the nodes with a geometry id: only those are read.
void publish_frame(const std::vector<quandor_compositor::MountedNode>& nodes,
                     const quandor_layout::ComputedLayout& layout, const std::vector<std::size_t>* ids = nullptr);
// Publications so far.
std::uint64_t cuadros();

// The primary window's inner size in pixels, the size its trees are laid out at: published by
// the runtime when the window is created and on every resize, withdrawn with the window. Views
// that place widgets against the window's edges read it; none while no window exists.
struct WindowSize {
  float w = 0, h = 0;
  friend bool operator==(WindowSize, WindowSize) = default;
};
std::optional<WindowSize> tamano_ventana();
void publicar_tamano_ventana(std::optional<WindowSize> tam);
}  // namespace geometria

}  // namespace quandor_ui
