#include "platform/hash_tree.hpp"

#include <gtest/gtest.h>

#include <random>

#include "vectors.hpp"

using namespace platform::hash;
using namespace hash_tests;

namespace {

constexpr std::size_t kLeaf = TreeHash::kLeafBytes;

}  // namespace

TEST(TreeHash, PublishedVectors) {
  const auto vectors = hash_tests::published_blake3_vectors();
  ASSERT_FALSE(vectors.empty());
  for (const auto& c : vectors) {
    const auto input = hash_tests::vector_input(c.input_len);
    EXPECT_EQ(to_hex(TreeHash::of(input, 1).digest()), c.hash) << c.input_len;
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
