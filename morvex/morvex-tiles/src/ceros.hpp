#pragma once
// Zero scans shared by the store's cut and its hashing of pieces.
#include <cstddef>
#include <cstdint>
#include <utility>

namespace morvex_tiles {

// The first and one past the last non-zero byte of the n bytes at p; {n, n} when all are zero.
std::pair<std::size_t, std::size_t> no_ceros(const std::uint8_t* p, std::size_t n);

}  // namespace morvex_tiles
