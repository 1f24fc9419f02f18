#pragma once
// Small value types shared by every record of the document model.
#include <array>
#include <cstdint>

#include "platform/hash.hpp"

namespace morvex_core {

// A layer id: a random UUID (version 4), its 16 bytes in the order of the text form.
// Ids compare as bytes, byte 0 most significant.
using Id = std::array<std::uint8_t, 16>;

// A 32-byte BLAKE3 content hash.
using Digest = platform::hash::Digest;

// Red, green, blue, alpha; straight alpha.
using Color = std::array<std::uint8_t, 4>;

}  // namespace morvex_core
