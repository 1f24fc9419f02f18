#pragma once
// SDL keycodes to W3C key values. Kept apart from the loop so it can be tested headless.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/window.hpp"

namespace platform::window::sdl {

// `text`: what the press typed (SDL's text-input event), which wins as the character when
// it is one; otherwise shift (and caps lock for letters) is applied to the key's own
// character as on a US layout.
LogicalKey logical_key(std::int32_t keycode, bool shift, bool caps, const std::optional<std::string>& text);

// AltGr is not Ctrl+Alt. It is held when SDL reports its mode modifier, or right Alt on a
// layout that maps right Alt to level 3 (`ralt_level3`). Such a right Alt never counts as alt.
bool altgr_held(std::uint16_t sdl_mod, bool ralt_level3);
// SDL's modifier state as ours (GUI → meta). A press that typed text with AltGr held carries
// neither ctrl nor alt: it is text, not a shortcut (`altgr_text`).
Modifiers modifiers_of(std::uint16_t sdl_mod, bool ralt_level3, bool altgr_text = false);

}  // namespace platform::window::sdl
