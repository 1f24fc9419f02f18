#pragma once
// Where a window lies on the screen, for readers that place its contents there (the
// accessibility bridge's screen coordinates). Kept out of window.hpp, which most units include.
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/window.hpp"

namespace platform::window {

// The top-left of the window's inner area on the screen as the window system last said it;
// none for a window of the fake loop.
std::optional<std::pair<std::int32_t, std::int32_t>> posicion(const Window& w);

}  // namespace platform::window
