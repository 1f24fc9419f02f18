/*
 * Wraps the BLAKE3 C library and converts digests to and from hex. The one-shot functions keep
 * their hasher on the stack, while Hasher keeps the same C state in a raw byte array, reached
 * through the state() casts.
 */
#include "platform/hash.hpp"

#include <cstring>

#include "blake3.h"

namespace platform::hash {

// The header fixes the array's size without seeing the C type, so a larger state must stop the
// build here.
static_assert(sizeof(blake3_hasher) <= 2048, "hasher state does not fit");

namespace {
blake3_hasher* state(unsigned char* p) { return reinterpret_cast<blake3_hasher*>(p); }
const blake3_hasher* state(const unsigned char* p) { return reinterpret_cast<const blake3_hasher*>(p); }
}  // namespace

Digest blake3(std::span<const std::uint8_t> data) noexcept {
  blake3_hasher h;
  blake3_hasher_init(&h);
  blake3_hasher_update(&h, data.data(), data.size());
  Digest d;
  blake3_hasher_finalize(&h, d.data(), d.size());
  return d;
}

Digest blake3(std::string_view data) noexcept {
  return blake3(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Hasher::Hasher() noexcept { blake3_hasher_init(state(state_)); }
// The C state is copied as plain bytes, which forks the running hash: both hashers then go on
// independently.
Hasher::Hasher(const Hasher& o) noexcept { std::memcpy(state_, o.state_, sizeof(blake3_hasher)); }
Hasher& Hasher::operator=(const Hasher& o) noexcept {
  std::memcpy(state_, o.state_, sizeof(blake3_hasher));
  return *this;
}
Hasher::~Hasher() = default;

Hasher& Hasher::update(std::span<const std::uint8_t> data) noexcept {
  blake3_hasher_update(state(state_), data.data(), data.size());
  return *this;
}
Hasher& Hasher::update(std::string_view data) noexcept {
  blake3_hasher_update(state(state_), data.data(), data.size());
  return *this;
}

Digest Hasher::finalize() const noexcept {
  Digest d;
  blake3_hasher_finalize(state(state_), d.data(), d.size());
  return d;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    s.push_back(kDigits[b >> 4]);
    s.push_back(kDigits[b & 15]);
  }
  return s;
}

std::optional<Digest> digest_from_hex(std::string_view hex) noexcept {
  // Checked first, so the highest index read below is 63.
  if (hex.size() != 64) return std::nullopt;
  auto val = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Digest d;
  for (std::size_t i = 0; i < 32; ++i) {
    int hi = val(hex[2 * i]), lo = val(hex[2 * i + 1]);
    // Tested before combining, as a -1 would still yield some byte.
    if (hi < 0 || lo < 0) return std::nullopt;
    // "a7" gives 10 * 16 + 7 = 167.
    d[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return d;
}

}  // namespace platform::hash
