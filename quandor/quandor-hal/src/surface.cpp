#include "quandor_hal/surface.hpp"

#include <charconv>
#include <cstdlib>

#include "text.hpp"

namespace quandor_hal {

std::string SurfaceError::display() const {
  switch (kind) {
    case Kind::Lost: return "surface lost";
    case Kind::Outdated: return "surface outdated";
    case Kind::OutOfMemory: return "surface out of memory";
    case Kind::Timeout: return "surface timeout";
    case Kind::Occluded: return "ventana tapada (no es falla: saltear el cuadro)";
    case Kind::DeviceLost: return "device lost (full GPU-stack rebuild required)";
    case Kind::Other: return "surface error: " + text;
  }
  return {};
}

std::string SurfaceError::debug() const {
  switch (kind) {
    case Kind::Lost: return "Lost";
    case Kind::Outdated: return "Outdated";
    case Kind::OutOfMemory: return "OutOfMemory";
    case Kind::Timeout: return "Timeout";
    case Kind::Occluded: return "Occluded";
    case Kind::DeviceLost: return "DeviceLost";
    case Kind::Other: return "Other(" + text + ")";
  }
  return {};
}

namespace simulate_device_loss_trip {

std::atomic<std::uint64_t> COUNT{0};

std::optional<std::uint64_t> parse_period(std::string_view value) noexcept {
  std::string_view v = text_detail::recortar(value);
  if (!v.empty() && v.front() == '+') v.remove_prefix(1);
  if (v.empty() || v.front() < '0' || v.front() > '9') return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
  if (ec != std::errc{} || end != v.data() + v.size() || n == 0) return std::nullopt;
  return n;
}

std::optional<std::uint64_t> period() noexcept {
  static const std::optional<std::uint64_t> p = [] {
    const char* v = std::getenv("QUANDOR_SIMULATE_DEVICE_LOSS");
    if (!v || !text_detail::is_valid_utf8(v)) return std::optional<std::uint64_t>{};
    return parse_period(v);
  }();
  return p;
}

bool tripped() noexcept {
  const auto p = period();
  if (!p) return false;
  const std::uint64_t n = COUNT.fetch_add(1, std::memory_order_relaxed) + 1;
  return n % *p == 0;
}

}  // namespace simulate_device_loss_trip

}  // namespace quandor_hal
