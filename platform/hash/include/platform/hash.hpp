#pragma once
// Unkeyed 32-byte BLAKE3: one-shot and incremental, plus hex helpers.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform::hash {

using Digest = std::array<std::uint8_t, 32>;

Digest blake3(std::span<const std::uint8_t> data) noexcept;
Digest blake3(std::string_view data) noexcept;

class Hasher {
 public:
  Hasher() noexcept;
  Hasher(const Hasher&) noexcept;
  Hasher& operator=(const Hasher&) noexcept;
  ~Hasher();
  Hasher& update(std::span<const std::uint8_t> data) noexcept;
  Hasher& update(std::string_view data) noexcept;
  // The digest of everything so far; the hasher may go on taking input.
  Digest finalize() const noexcept;

 private:
  // Room for the C library's hasher state without exposing its header.
  alignas(16) unsigned char state_[2048];
};

// Lower-case hex out; either case in. nullopt unless exactly 64 hex digits.
std::string to_hex(std::span<const std::uint8_t> bytes);
std::optional<Digest> digest_from_hex(std::string_view hex) noexcept;

}  // namespace platform::hash
