#pragma once
// A streaming 64-bit hash with a fixed seed, the same value in every run: each word is spread by
// a multiply–xorshift before it enters the state, and the state is avalanched at the end.
#include <bit>
#include <cstdint>

namespace quandor_raster::detalle {

class Hasher {
 public:
  void word(std::uint64_t v) {
    v *= 0x9E3779B97F4A7C15ull;
    v ^= v >> 29;
    h_ = (h_ ^ v) * 0xD6E8FEB86659FD93ull;
    h_ ^= h_ >> 32;
  }
  void f32(float v) { word(std::bit_cast<std::uint32_t>(v)); }
  std::uint64_t finish() const {
    std::uint64_t z = h_;
    z ^= z >> 33;
    z *= 0xFF51AFD7ED558CCDull;
    z ^= z >> 33;
    z *= 0xC4CEB9FE1A85EC53ull;
    z ^= z >> 33;
    return z;
  }

 private:
  std::uint64_t h_ = 0x6D6F72766578ull;
};

}  // namespace quandor_raster::detalle
