#pragma once
// Wheel input: the amount in the runtime's wheel steps and the direction policy's seeding.
#include <utility>

#include "platform/window.hpp"

namespace quandor_ui::rueda {

// Lines (x, y) give (x, −y); pixels give (x/20, −y/20) in floats; then the policy of the
// source (mouse for lines, touchpad for pixels) flips both signs when natural. A non-finite
// component counts as 0.
std::pair<float, float> normalizar(const platform::window::ScrollDelta& delta);

// True when XDG_CURRENT_DESKTOP names fyrone, whose compositor applies the direction itself.
bool la_sesion_ya_aplica_la_rueda();

// Once per process, before the event loop: the policy from the session (classic under fyrone).
void sembrar_politica_rueda();

}  // namespace quandor_ui::rueda
