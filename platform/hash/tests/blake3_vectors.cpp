// The published BLAKE3 vectors, read from the test data.
#include <fstream>
#include <nlohmann/json.hpp>

#include "vectors.hpp"

namespace hash_tests {

std::vector<Blake3Vector> published_blake3_vectors() {
  std::ifstream f(TEST_DATA_DIR "/blake3-test-vectors.json");
  // The tests assert on the count, so an unreadable file fails them.
  if (!f.good()) return {};
  const auto j = nlohmann::json::parse(f);
  std::vector<Blake3Vector> out;
  // The file's hashes are extended output; their first 64 hex digits are the 32-byte digest.
  for (const auto& c : j.at("cases"))
    out.push_back({c.at("input_len").get<std::size_t>(), c.at("hash").get<std::string>().substr(0, 64)});
  return out;
}

std::vector<std::uint8_t> vector_input(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // A period of 251 keeps 1024-byte chunks from repeating: byte 1024 is 20, not 0.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(i % 251);
  return v;
}

}  // namespace hash_tests
