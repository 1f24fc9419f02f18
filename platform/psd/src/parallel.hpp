#pragma once
// Work split over the cores this process may run on (its affinity, not the machine's count).
#include <algorithm>
#include <cstdint>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/sys.hpp"

namespace platform::psd::detail {

// At most eight: past that the decoders' parts gain nothing.
inline std::uint32_t usable_cores() {
  static const std::uint32_t n = std::clamp(platform::sys::usable_cores(), 1u, 8u);
  return n;
}

// Pixels below which work stays on the calling thread: starting threads would cost more.
inline constexpr std::uint64_t kThreadedPixels = std::uint64_t{1} << 16;

// `parts` when there are at least kThreadedPixels, else one.
inline std::uint32_t parts_for(std::uint64_t pixels, std::uint32_t parts) { return pixels >= kThreadedPixels ? parts : 1; }

// f(part) for every part in [0, parts), the first on this thread and the rest each on its own.
// The first exception thrown (by any part) is rethrown here once every part has ended.
template <typename F>
void for_parts(std::uint32_t parts, F&& f) {
  if (parts <= 1) {
    if (parts == 1) f(0u);
    return;
  }
  std::vector<std::exception_ptr> errors(parts);
  auto run = [&](std::uint32_t p) {
    try {
      f(p);
    } catch (...) {
      errors[p] = std::current_exception();
    }
  };
  {
    std::vector<std::jthread> others;
    others.reserve(parts - 1);
    std::uint32_t started = 1;
    try {
      for (; started < parts; ++started) others.emplace_back(run, started);
    } catch (const std::system_error&) {
      // No thread to be had: the parts left run here.
    }
    run(0);
    for (std::uint32_t p = started; p < parts; ++p) run(p);
  }
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

}  // namespace platform::psd::detail
