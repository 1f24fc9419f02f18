#pragma once
// The compositor's own streaming 64-bit hash with a fixed seed: signatures and boundary
// hashes must be equal for equal input in every run, and never leave the process.
#include <bit>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quandor_compositor::detail {

class Hash64 {
 public:
  void u64(std::uint64_t v) {
    h_ ^= v + 0x9E3779B97F4A7C15ull + (h_ << 6) + (h_ >> 2);
    h_ *= 0xBF58476D1CE4E5B9ull;
    h_ ^= h_ >> 31;
  }
  void u32(std::uint32_t v) { u64(v); }
  void u8(std::uint8_t v) { u64(0x100u | v); }
  void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
  void f64(double v) { u64(std::bit_cast<std::uint64_t>(v)); }
  // The bytes, then a terminator, so "ab"+"c" and "a"+"bc" differ.
  void str(std::string_view s) {
    std::uint64_t w = 0;
    int k = 0;
    for (unsigned char c : s) {
      w |= std::uint64_t(c) << (8 * k);
      if (++k == 8) {
        u64(w);
        w = 0;
        k = 0;
      }
    }
    u64(w);
    u64(0xFFu + s.size());
  }
  template <class T, class F>
  void opt(const std::optional<T>& v, F&& feed) {
    u8(v ? 1 : 0);
    if (v) feed(*v);
  }
  std::uint64_t finish() const {
    std::uint64_t z = h_;
    z ^= z >> 33;
    z *= 0xFF51AFD7ED558CCDull;
    z ^= z >> 33;
    z *= 0xC4CEB9FE1A85EC53ull;
    return z ^ (z >> 33);
  }

 private:
  std::uint64_t h_ = 0x7175616E646F72ull;  // fixed seed
};

}  // namespace quandor_compositor::detail
