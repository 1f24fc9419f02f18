#pragma once
// Wheel input: the amount in the runtime's wheel steps and the direction policy's seeding.
#include <utility>

#include "platform/sys.hpp"
#include "platform/window.hpp"

namespace zett_config {
struct ZettConfig;
}

namespace quandor_ui::rueda {

// Lines (x, y) give (x, −y); pixels give (x/20, −y/20) in floats; then the policy of the
// source (mouse for lines, touchpad for pixels) flips both signs when natural. A non-finite
// component counts as 0.
std::pair<float, float> normalizar(const platform::window::ScrollDelta& delta);

// True when XDG_CURRENT_DESKTOP names fyrone, whose compositor applies the direction itself.
bool la_sesion_ya_aplica_la_rueda();

// Once per process, before the event loop: classic under fyrone (settings not read, no
// watcher); otherwise the suite's settings, kept current by a settings watcher that lives for
// the rest of the process. A watcher that cannot start leaves the seeded policy.
void sembrar_politica_rueda();
// The seeding without the once-guard, over the given environment (tests point it at a
// settings directory of their own). True when a watcher was started and kept.
bool seed_with(const platform::sys::Env& env);

// (mouse natural, touchpad natural) from the settings' input section.
std::pair<bool, bool> de_config(const zett_config::ZettConfig& config);

}  // namespace quandor_ui::rueda
