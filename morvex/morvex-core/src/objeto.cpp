#include "morvex_core/objeto.hpp"

namespace morvex_core {

Digest hash_bytes(std::span<const std::uint8_t> bytes) noexcept {
  return platform::hash::blake3(bytes);
}

namespace cable {
Digest hash(std::span<const std::uint8_t> bytes) noexcept { return hash_bytes(bytes); }
}  // namespace cable

}  // namespace morvex_core
