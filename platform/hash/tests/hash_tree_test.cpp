#include "platform/hash_tree.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

using namespace platform::hash;

namespace {

std::vector<std::uint8_t> random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

constexpr std::size_t kLeaf = TreeHash::kLeafBytes;

}  // namespace

TEST(TreeHash, PublishedVectors) {
  std::ifstream f(TEST_DATA_DIR "/blake3-test-vectors.json");
  ASSERT_TRUE(f.good());
  const auto vectors = nlohmann::json::parse(f);
  for (const auto& c : vectors.at("cases")) {
    const std::size_t n = c.at("input_len").get<std::size_t>();
    std::vector<std::uint8_t> input(n);
    for (std::size_t i = 0; i < n; ++i) input[i] = static_cast<std::uint8_t>(i % 251);
    EXPECT_EQ(to_hex(TreeHash::of(input, 1).digest()), c.at("hash").get<std::string>().substr(0, 64)) << n;
  }
  EXPECT_EQ(TreeHash().digest(), blake3(std::string_view{}));
}

// Sizes on each side of the chunk, leaf, work-item (64 leaves) and per-thread (1 MiB)
// boundaries, and of powers of two of leaves, where the tree's right edge changes shape.
TEST(TreeHash, WholeBufferEqualsPlainHashForAnyThreadCount) {
  const std::size_t sizes[] = {1,          1023,           1024,           1025,          3 * 1024,
                               kLeaf - 1,  kLeaf,          kLeaf + 1,      2 * kLeaf,     3 * kLeaf + 1,
                               8 * kLeaf,  8 * kLeaf + 1024, 64 * kLeaf - 1, 64 * kLeaf,   65 * kLeaf + 5,
                               1u << 20,   (1u << 20) + 1, (3u << 20) + 777, (4u << 20) - 1};
  for (std::size_t n : sizes) {
    const auto bytes = random_bytes(n, static_cast<std::uint32_t>(n));
    const Digest plain = blake3(bytes);
    for (unsigned threads : {1u, 3u, 8u}) {
      const TreeHash t = TreeHash::of(bytes, threads);
      EXPECT_EQ(t.digest(), plain) << "size " << n << " threads " << threads;
      EXPECT_EQ(t.size(), n);
    }
  }
}

// Random edits, each reported as its range, against the plain hash of the edited buffer;
// edits land at leaf edges, in the short tail, across many leaves, several at once and
// overlapping.
TEST(TreeHash, RandomEditsRehashToThePlainDigest) {
  for (const std::size_t n : {std::size_t{5 * 1024 + 17}, 64 * kLeaf + 3000, std::size_t{(5u << 20) + 123}}) {
    for (unsigned threads : {1u, 4u}) {
      auto bytes = random_bytes(n, 7);
      TreeHash t = TreeHash::of(bytes, threads);
      std::mt19937 rng(static_cast<std::uint32_t>(n + threads));
      for (int step = 0; step < 40; ++step) {
        std::vector<TreeHash::Range> ranges;
        const int edits = 1 + static_cast<int>(rng() % 3);
        for (int e = 0; e < edits; ++e) {
          std::size_t off, len;
          switch (rng() % 4) {
            case 0:  // one byte on either side of a leaf edge
              off = (rng() % (n / kLeaf + 1)) * kLeaf - (rng() % 2);
              len = 1;
              break;
            case 1:  // the last bytes
              len = 1 + rng() % 1500;
              off = n - std::min(len, n);
              break;
            case 2:  // a long run
              off = rng() % n;
              len = rng() % (n / 2 + 1) + 1;
              break;
            default:
              off = rng() % n;
              len = 1 + rng() % 5000;
          }
          off = std::min(off, n - 1);
          len = std::min(len, n - off);
          for (std::size_t i = off; i < off + len; ++i) bytes[i] = static_cast<std::uint8_t>(rng());
          ranges.push_back({off, len});
        }
        if (rng() % 2) ranges.push_back(ranges.front());  // reported twice
        std::shuffle(ranges.begin(), ranges.end(), rng);
        ASSERT_TRUE(t.update(bytes, ranges, threads));
        ASSERT_EQ(t.digest(), blake3(bytes)) << "size " << n << " threads " << threads << " step " << step;
      }
    }
  }
}

TEST(TreeHash, UpdateRefusesAnotherLengthAndIgnoresRangesPastTheEnd) {
  auto bytes = random_bytes(10 * kLeaf + 5, 3);
  TreeHash t = TreeHash::of(bytes, 1);
  const Digest before = t.digest();
  const TreeHash::Range whole{0, bytes.size()};
  bytes.push_back(1);
  EXPECT_FALSE(t.update(bytes, {&whole, 1}));
  EXPECT_EQ(t.digest(), before);
  bytes.pop_back();
  const TreeHash::Range past[] = {{bytes.size(), 100}, {bytes.size() + kLeaf, 1}, {0, 0}};
  EXPECT_TRUE(t.update(bytes, past));
  EXPECT_EQ(t.digest(), before);
  // A range running past the end still covers its part inside.
  bytes.back() ^= 0xff;
  const TreeHash::Range tail{bytes.size() - 1, std::size_t(-1)};
  EXPECT_TRUE(t.update(bytes, {&tail, 1}));
  EXPECT_EQ(t.digest(), blake3(bytes));
}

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
