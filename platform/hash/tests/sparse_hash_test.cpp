// The sparse hash: the digest of the chunks met, their bytes and the clear rest, against the plain
// hash of the whole buffer.
#include "platform/hash_tree.hpp"

#include <gtest/gtest.h>

#include <random>

#include "vectors.hpp"

using namespace platform::hash;
using namespace hash_tests;

// The sparse hash against the plain hash of the same bytes laid out whole: sizes around the
// chunk, the 256-chunk table of zero subtrees, a short last chunk and the sizes whose zero
// subtrees come from the zero tree (with a short last chunk and a last leaf cut short); no
// pieces, pieces that straddle chunks, touch the buffer's ends or cover it whole, and rows of a
// tile's box.
TEST(HashSparse, EqualsThePlainHashOfTheWholeBytes) {
  std::mt19937 rng(7);
  const std::size_t sizes[] = {0,          1,          1023,       1024,       1025,      2048,
                               88 * 1024,  100000,     256 * 1024, 256 * 1024 + 1,
                               300 * 1024, 513 * 1024 + 77, 4 << 20,   (4 << 20) + 1,
                               (5 << 20) + 3 * 1024 + 77, (9 << 20) + 2048};
  for (const std::size_t size : sizes) {
    for (int caso = 0; caso < 12; ++caso) {
      std::vector<std::uint8_t> whole(size, 0);
      std::vector<Piece> pieces;
      std::vector<std::vector<std::uint8_t>> keep;
      std::size_t at = 0;
      const int count = caso == 0 ? 0 : caso == 1 ? 1 : static_cast<int>(rng() % 9) + 1;
      for (int k = 0; k < count && at < size; ++k) {
        const std::size_t gap = caso == 1 ? 0 : rng() % (size / 4 + 1);
        const std::size_t start = std::min(size, at + gap);
        const std::size_t len = caso == 1 ? size : std::min(size - start, std::size_t(rng() % 3000));
        keep.push_back(random_bytes(len, static_cast<std::uint32_t>(rng())));
        // A run of zeros inside a piece is still part of it.
        if (len > 10 && k % 2) std::fill_n(keep.back().begin() + 3, len / 2, std::uint8_t{0});
        std::copy(keep.back().begin(), keep.back().end(), whole.begin() + static_cast<std::ptrdiff_t>(start));
        pieces.push_back({start, keep.back()});
        at = start + len;
      }
      EXPECT_EQ(hash_sparse(size, pieces), blake3(whole)) << size << " case " << caso;
    }
  }
  // The rows of a 10 × 8 box in a 256 × 256 RGBA tile and in a 100 × 88 one.
  for (const auto& [w, h] : {std::pair{256u, 256u}, std::pair{100u, 88u}}) {
    std::vector<std::uint8_t> whole(std::size_t{w} * h * 4, 0);
    const auto box = random_bytes(10 * 4 * 8, 3);
    std::vector<Piece> pieces;
    for (std::size_t r = 0; r < 8; ++r) {
      const std::size_t off = ((r + 50) * w + 37) * 4;
      std::copy_n(box.begin() + static_cast<std::ptrdiff_t>(r * 40), 40, whole.begin() + static_cast<std::ptrdiff_t>(off));
      pieces.push_back({off, std::span(box).subspan(r * 40, 40)});
    }
    EXPECT_EQ(hash_sparse(whole.size(), pieces), blake3(whole)) << w;
  }
  // A thin stroke's boxes down a 2480-pixel canvas (rows not a whole number of chunks): each
  // row meets a chunk or two of a leaf the pieces meet only in part.
  {
    const std::size_t w = 2480, h = 600;
    std::vector<std::uint8_t> whole(w * h * 4, 0);
    const auto box = random_bytes(64 * 4 * h, 13);
    std::vector<Piece> pieces;
    for (std::size_t r = 0; r < h; ++r) {
      const std::size_t off = (r * w + 300 + r * 3) * 4;
      std::copy_n(box.begin() + static_cast<std::ptrdiff_t>(r * 256), 256, whole.begin() + static_cast<std::ptrdiff_t>(off));
      pieces.push_back({off, std::span(box).subspan(r * 256, 256)});
    }
    EXPECT_EQ(hash_sparse(whole.size(), pieces), blake3(whole));
  }
  // The same stroke's rows cut to their ink, a few pixels each (the whole buffer's hash of a
  // thin stroke's pieces): most chunks meet one piece, some two, others none.
  {
    const std::size_t w = 2480, h = 1200;
    std::vector<std::uint8_t> whole(w * h * 4, 0);
    const auto ink = random_bytes(16 * h, 17);
    std::vector<Piece> pieces;
    for (std::size_t r = 0; r < h; ++r) {
      const std::size_t len = 4 + (r * 5) % 13;
      for (std::size_t x : {std::size_t{40} + r % 1000, std::size_t{1400} + (r * 7) % 900}) {
        const std::size_t off = (r * w + x) * 4 + r % 3;
        std::copy_n(ink.begin() + static_cast<std::ptrdiff_t>(r * 16), len, whole.begin() + static_cast<std::ptrdiff_t>(off));
        pieces.push_back({off, std::span(ink).subspan(r * 16, len)});
      }
    }
    EXPECT_EQ(hash_sparse(whole.size(), pieces), blake3(whole));
  }
  // The rows of a box nearly as wide as a 2000-pixel canvas: most chunks lie whole inside one
  // row's piece (read in place), and the chunk where one row ends and the next begins holds the
  // ends of two pieces.
  {
    const std::size_t w = 2000, h = 40, x0 = 37, x1 = 1990;
    std::vector<std::uint8_t> whole(w * h * 4, 0);
    const auto box = random_bytes((x1 - x0) * 4 * (h - 4), 11);
    std::vector<Piece> pieces;
    for (std::size_t r = 0; r + 4 < h; ++r) {
      const std::size_t off = ((r + 2) * w + x0) * 4, fila = (x1 - x0) * 4;
      std::copy_n(box.begin() + static_cast<std::ptrdiff_t>(r * fila), fila, whole.begin() + static_cast<std::ptrdiff_t>(off));
      pieces.push_back({off, std::span(box).subspan(r * fila, fila)});
    }
    EXPECT_EQ(hash_sparse(whole.size(), pieces), blake3(whole));
  }
}
