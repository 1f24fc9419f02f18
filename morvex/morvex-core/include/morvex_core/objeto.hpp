#pragma once
// The suite's storage object (content bytes plus the hashes they refer to) and the content
// hash. Self-contained so that the suite's format library can use this very type.
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include "platform/hash.hpp"

namespace morvex_core {

using Digest = platform::hash::Digest;

// The standard unkeyed 32-byte BLAKE3 digest; the buffer store keys every buffer by it.
Digest hash_bytes(std::span<const std::uint8_t> bytes) noexcept;

namespace cable {
// The same digest under the name the suite's format uses.
Digest hash(std::span<const std::uint8_t> bytes) noexcept;
}  // namespace cable

namespace objeto {
struct Error {
  enum class Caso : std::uint8_t { Serializacion, Deserializacion };
  Caso caso = Caso::Deserializacion;
  // "objeto :: serializacion fallida" / "objeto :: deserializacion fallida"
  std::string_view mensaje() const noexcept;
  bool operator==(const Error&) const = default;
};
}  // namespace objeto

struct Objeto {
  std::vector<std::uint8_t> datos;  // the content
  std::vector<Digest> refs;         // hashes of the buffers or objects the content refers to

  std::expected<std::vector<std::uint8_t>, objeto::Error> serializar() const;
  // Bytes after a complete object are ignored.
  static std::expected<Objeto, objeto::Error> deserializar(std::span<const std::uint8_t> bytes);

  bool operator==(const Objeto&) const = default;
};

}  // namespace morvex_core
