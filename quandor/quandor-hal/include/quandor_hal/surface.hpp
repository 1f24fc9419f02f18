#pragma once
// What window surfaces report, and the simulated device loss that every surface of the
// process shares.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quandor_hal {

struct SurfaceError {
  enum class Kind : std::uint8_t { Lost, Outdated, OutOfMemory, Timeout, Occluded, DeviceLost, Other };
  Kind kind = Kind::Other;
  std::string text;  // only for Other: the status's name
  std::string display() const;
  // The case name, with the text in parentheses for Other.
  std::string debug() const;
  friend bool operator==(const SurfaceError&, const SurfaceError&) = default;
};

namespace simulate_device_loss_trip {

// QUANDOR_SIMULATE_DEVICE_LOSS read as a period: trimmed, a decimal u64 with an optional
// leading "+"; zero or anything else gives none.
std::optional<std::uint64_t> parse_period(std::string_view value) noexcept;
// The period, read from the environment once per process.
std::optional<std::uint64_t> period() noexcept;
extern std::atomic<std::uint64_t> COUNT;
// One acquire: true when it is to fail as a lost device (every period-th of the process).
bool tripped() noexcept;

}  // namespace simulate_device_loss_trip

}  // namespace quandor_hal
