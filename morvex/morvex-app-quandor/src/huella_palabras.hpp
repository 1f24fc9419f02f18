#pragma once
// A digest of a layer stack's shape taken a 64-bit word at a time: cheap enough for every frame
// (byte by byte it cost as much as the rest of the panel's view). Not for storage: a key of
// caches that live while the editor runs.

#include <bit>
#include <cstdint>
#include <cstring>

#include "morvex_core/tipos.hpp"

namespace huella_palabras {

class Huella {
 public:
  explicit Huella(std::uint64_t semilla) : h_(semilla) {}
  void palabra(std::uint64_t w) { h_ = std::rotl(h_ ^ (w * 0x9E3779B97F4A7C15ull), 29) * 0xBF58476D1CE4E5B9ull; }
  void id(const morvex_core::Id& x) {
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, x.data(), 8);
    std::memcpy(&b, x.data() + 8, 8);
    palabra(a);
    palabra(b);
  }
  std::uint64_t valor() const { return h_; }

 private:
  std::uint64_t h_;
};

}  // namespace huella_palabras
