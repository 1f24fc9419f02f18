#pragma once
// What the hash tests share: the published BLAKE3 vectors, read in a unit of their own so that
// the JSON library is compiled once, and seeded random bytes.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hash_tests {

struct Blake3Vector {
  std::size_t input_len;
  std::string hash;  // the 32-byte digest in hex
};

// The cases of blake3-test-vectors.json; none when the file cannot be read.
std::vector<Blake3Vector> published_blake3_vectors();

// The input those vectors hash: byte i is i mod 251.
std::vector<std::uint8_t> vector_input(std::size_t n);

inline std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

}  // namespace hash_tests
