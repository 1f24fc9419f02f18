#pragma once
// The accessibility tree the runtime publishes after a frame, built from that frame's mounted
// list and layout: for benchmarks that feed a platform adapter as the window does (they link
// platform_a11y themselves).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/a11y.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "quandor_layout/layout.hpp"

namespace quandor_ui {

platform::a11y::TreeUpdate arbol_accesible(const std::vector<quandor_compositor::MountedNode>& nodes,
                                           const quandor_layout::ComputedLayout& layout,
                                           std::optional<std::size_t> focus, const std::string& title,
                                           std::uint64_t tree_id);

}  // namespace quandor_ui
