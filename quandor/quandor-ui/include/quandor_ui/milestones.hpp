#pragma once
// Start-up and present milestones, the pre-present notification and the vsync switch.
#include <string_view>

#include "platform/window.hpp"

namespace quandor_ui::eventloop {

// "[quandor-timing] <label> epoch_ms=<ms>" while QUANDOR_TIMING is in the environment
// (looked up at every call, any value).
void timing_hito(std::string_view label);
// "primer-present", once per process.
void timing_primer_present();
// The window's pre-present notification, unless QUANDOR_FRAME_CALLBACK is "0", "no" or "off".
void notificar_present(platform::window::Window& window);
// Unless QUANDOR_VSYNC_FRAMES is "0", "no" or "off" (read once).
bool modo_vsync_activo();
void aviso_error(std::string_view message);

// The rule of both switches: on unless the value is exactly "0", "no" or "off"; a value
// that is not UTF-8 counts as unset (on).
bool switch_on(const char* value);

}  // namespace quandor_ui::eventloop
