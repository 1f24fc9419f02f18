#pragma once
// FNV-1a, 64 bits: a quick digest for keys that never leave the process (memo keys, cache
// keys, a mock's seed). Not a content hash: collisions are cheap to make on purpose.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace platform::hash {

class Fnv1a {
 public:
  static constexpr std::uint64_t kOffsetBasis = 14695981039346656037ull;
  static constexpr std::uint64_t kPrime = 1099511628211ull;

  constexpr Fnv1a& bytes(const void* p, std::size_t n) noexcept {
    const auto* b = static_cast<const unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) h_ = (h_ ^ b[i]) * kPrime;
    return *this;
  }
  // The value's eight bytes in the machine's order.
  Fnv1a& value(std::uint64_t v) noexcept { return bytes(&v, sizeof v); }
  // The length first, so that consecutive texts cannot trade bytes.
  Fnv1a& text(std::string_view t) noexcept {
    value(t.size());
    return bytes(t.data(), t.size());
  }
  constexpr std::uint64_t digest() const noexcept { return h_; }

 private:
  std::uint64_t h_ = kOffsetBasis;
};

// The plain FNV-1a of a text's bytes (no length prefix); the empty text gives the offset basis.
constexpr std::uint64_t fnv1a(std::string_view t) noexcept {
  std::uint64_t h = Fnv1a::kOffsetBasis;
  for (unsigned char c : t) h = (h ^ c) * Fnv1a::kPrime;
  return h;
}

}  // namespace platform::hash
