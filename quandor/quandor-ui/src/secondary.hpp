#pragma once
// Secondary windows: extra top-level windows an application opens by id (`OpenWindow`), drawn
// from `App::view_window` on the primary window's GPU stack, with a reduced set of inputs.
#include "state.hpp"

namespace quandor_ui {

// Members are destroyed in reverse order: the window first, then its surface, scene,
// typesetter, layout tree, last frame's trees and drag.
struct SecondaryState {
  std::optional<DragState> drag;
  std::optional<RenderCache::Part> render_cache;
  quandor_layout::LayoutTree layout_tree;
  std::unique_ptr<quandor_text::Typesetter> typesetter;
  platform::scene::Scene scene;
  std::optional<Surface> surface;
  std::shared_ptr<platform::window::Window> window;

  std::optional<std::size_t> hovered;
  std::uint64_t id = 0;  // the application's
  std::pair<double, double> cursor{0, 0};
  quandor_entrada::Modifiers modifiers;
};

}  // namespace quandor_ui
