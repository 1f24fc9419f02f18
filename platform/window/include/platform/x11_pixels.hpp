#pragma once
// A window's picture through X11 MIT-SHM: an image in memory shared with the X server (a
// memfd passed to it, MIT-SHM 1.2), put into the window box by box on a connection of its own.
#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include "platform/gpu_graphics.hpp"

namespace platform::window {

// The presenter for X window `window` on the display named `display` (as DISPLAY names it).
// It fails, with the reason, when the server has no MIT-SHM 1.2, refuses the shared memory,
// or the window's pixels are not 32-bit B, G, R, X in memory (a 24- or 32-bit TrueColor
// visual, least significant byte first). `whole_owed` is shared with whoever learns that the
// server dropped the window's picture (its exposes); the presenter takes it.
std::expected<std::unique_ptr<platform::gpu::PixelPresenter>, std::string> x11_shm_presenter(
    const std::string& display, std::uint64_t window, std::shared_ptr<std::atomic<bool>> whole_owed = nullptr);

}  // namespace platform::window
