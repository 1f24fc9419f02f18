#include "platform/hash.hpp"
#include "platform/fnv.hpp"

#include <gtest/gtest.h>

#include "vectors.hpp"

using namespace platform::hash;
using namespace hash_tests;

TEST(Blake3, PublishedVectorsWholeAndSplit) {
  const auto cases = hash_tests::published_blake3_vectors();
  ASSERT_GT(cases.size(), 30u);
  for (const auto& c : cases) {
    const std::size_t n = c.input_len;
    const std::string& expected = c.hash;
    auto input = vector_input(n);
    EXPECT_EQ(to_hex(blake3(input)), expected) << "len " << n;
    // The same digest however the input is split across updates.
    for (std::size_t step : {1u, 7u, 64u, 1023u, 1024u, 1025u}) {
      Hasher h;
      for (std::size_t off = 0; off < n; off += step)
        h.update(std::span(input).subspan(off, std::min(step, n - off)));
      EXPECT_EQ(to_hex(h.finalize()), expected) << "len " << n << " step " << step;
    }
  }
}

TEST(Blake3, EmptyInputAndHex) {
  const auto d = blake3(std::string_view{});
  EXPECT_EQ(to_hex(d), "af1349b9f5f9a1a6a0404dea36dcc9499bcb25c9adc112b7cc9a93cae41f3262");
  auto up = digest_from_hex("AF1349B9F5F9A1A6A0404DEA36DCC9499BCB25C9ADC112B7CC9A93CAE41F3262");
  ASSERT_TRUE(up.has_value());
  EXPECT_EQ(*up, d);
  EXPECT_FALSE(digest_from_hex("af13").has_value());
  std::string no_hex(64, '0');
  no_hex.back() = 'g';
  EXPECT_FALSE(digest_from_hex(no_hex).has_value());
  // finalize does not consume: a hasher can go on.
  Hasher h;
  h.update("ab");
  auto mid = h.finalize();
  h.update("c");
  EXPECT_EQ(mid, blake3(std::string_view("ab")));
  EXPECT_EQ(h.finalize(), blake3(std::string_view("abc")));
}

// The published FNV-1a 64 vectors, and the record's framing: a text carries its length, so two
// texts that split the same bytes differently digest apart.
TEST(Fnv1a, PublishedVectorsAndTextFraming) {
  struct Caso {
    std::string_view text;
    std::uint64_t digest;
  };
  for (const Caso& c : {Caso{"", 0xcbf29ce484222325ull}, Caso{"a", 0xaf63dc4c8601ec8cull},
                        Caso{"foobar", 0x85944171f73967e8ull}}) {
    EXPECT_EQ(fnv1a(c.text), c.digest) << c.text;
    EXPECT_EQ(Fnv1a{}.bytes(c.text.data(), c.text.size()).digest(), c.digest) << c.text;
  }
  EXPECT_NE(Fnv1a{}.text("ab").text("c").digest(), Fnv1a{}.text("a").text("bc").digest());
  std::uint64_t v = 0x0102030405060708ull;
  EXPECT_EQ(Fnv1a{}.value(v).digest(), Fnv1a{}.bytes(&v, sizeof v).digest());
}
