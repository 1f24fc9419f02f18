#pragma once
// The byte helpers these tests share.
#include <array>
#include <cstdint>

#include "platform/ed25519.hpp"
#include "platform/testkit/bytes.hpp"

namespace prueba {
using platform::testkit::be8;
using platform::testkit::hex;
using platform::testkit::hex_texto;
using platform::testkit::repetido;
using platform::testkit::texto;
using platform::testkit::unir;
inline std::vector<std::uint8_t> bytes_hex(std::string_view s) { return hex(s); }
}  // namespace prueba

// 32 bytes of one value: a hash, a key, an id.
inline std::array<std::uint8_t, 32> lleno(std::uint8_t b) {
  std::array<std::uint8_t, 32> h;
  h.fill(b);
  return h;
}

// A signing seed of 32 bytes of one value.
inline std::array<std::uint8_t, 32> semilla(std::uint8_t b) { return lleno(b); }

inline platform::ed25519::KeyPair par(std::uint8_t b) { return platform::ed25519::KeyPair::from_seed(lleno(b)); }
