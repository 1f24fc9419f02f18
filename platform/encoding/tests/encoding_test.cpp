/*
 * Checks a binary format by comparing Writer's output with bytes worked out by hand and by reading
 * bytes back through Reader. One test fixes the layout, one writes a mixed sequence and reads it
 * in the same order, and the rest feed Reader prepared input, malformed or unusual. The bytes
 * carry no type tags, so a read has to name the kind that was written at that point. Reads yield a
 * value or an error code, which the refusing test compares row by row.
 */
#include "platform/encoding.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace platform::encoding;
using Bytes = std::vector<std::uint8_t>;

namespace {
// Runs f on a fresh Writer, so the result holds just the bytes of that call. F is a template
// parameter because each lambda has its own type.
template <typename F>
Bytes write(F f) {
  Writer w;
  f(w);
  return w.out;
}
}  // namespace

TEST(Encoding, WorkedBytes) {
  // Seven bits per byte, low group first, high bit set while more follow: 65535 splits into 7+7+2
  // bits, giving FF, FF, 03. Likewise 300 is 2*128+44: 0x2C with the high bit set, then 02.
  EXPECT_EQ(write([](Writer& w) { w.u16(65535); }), (Bytes{0xFF, 0xFF, 0x03}));
  EXPECT_EQ(write([](Writer& w) { w.u32(300); }), (Bytes{0xAC, 0x02}));
  EXPECT_EQ(write([](Writer& w) { w.f32(1.0f); }), (Bytes{0x00, 0x00, 0x80, 0x3F}));
  EXPECT_EQ(write([](Writer& w) { w.u64(UINT64_MAX); }),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  // Signed values are folded onto unsigned ones so that small magnitudes stay short: -1 becomes 1,
  // 1 becomes 2, and INT64_MIN lands on UINT64_MAX.
  EXPECT_EQ(write([](Writer& w) { w.i32(-1); }), (Bytes{0x01}));
  EXPECT_EQ(write([](Writer& w) { w.i32(1); }), (Bytes{0x02}));
  EXPECT_EQ(write([](Writer& w) { w.i64(INT64_MIN); }),
            (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}));
  EXPECT_EQ(write([](Writer& w) { w.text("ab"); }), (Bytes{0x02, 'a', 'b'}));
  Uuid id{};
  id[0] = 0xAB;
  auto u = write([&](Writer& w) { w.uuid(id); });
  // One length byte (0x10) plus sixteen id bytes; ASSERT stops the test before u is indexed if the
  // size differs.
  ASSERT_EQ(u.size(), 17u);
  EXPECT_EQ(u[0], 0x10);
  EXPECT_EQ(u[1], 0xAB);
}

TEST(Encoding, RoundTripsEveryKind) {
  const float nanp = std::bit_cast<float>(0x7FC01234u);
  Writer w;
  w.u16(0); w.u16(65535); w.u32(UINT32_MAX); w.u64(UINT64_MAX);
  w.i16(INT16_MIN); w.i32(INT32_MIN); w.i64(INT64_MAX);
  w.f32(-0.0f); w.f32(nanp); w.f64(std::numeric_limits<double>::infinity());
  w.boolean(true); w.option(false); w.case_index(3);
  w.bytes(Bytes{1, 2, 3}); w.text("ñandú ✓"); w.uuid(Uuid{1, 2, 3});
  Reader r(w.out);
  EXPECT_EQ(*r.u16(), 0);
  EXPECT_EQ(*r.u16(), 65535);
  EXPECT_EQ(*r.u32(), UINT32_MAX);
  EXPECT_EQ(*r.u64(), UINT64_MAX);
  EXPECT_EQ(*r.i16(), INT16_MIN);
  EXPECT_EQ(*r.i32(), INT32_MIN);
  EXPECT_EQ(*r.i64(), INT64_MAX);
  // Compared as bits because -0.0 equals 0.0 and a NaN does not equal even itself.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*r.f32()), 0x80000000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(*r.f32()), 0x7FC01234u);
  EXPECT_TRUE(std::isinf(*r.f64()));
  EXPECT_TRUE(*r.boolean());
  EXPECT_FALSE(*r.option());
  // The argument is the number of cases, so with 4 the last valid index is 3.
  EXPECT_EQ(*r.case_index(4), 3u);
  EXPECT_EQ(*r.bytes(), (Bytes{1, 2, 3}));
  EXPECT_EQ(*r.text(), "ñandú ✓");
  EXPECT_EQ(*r.uuid(), (Uuid{1, 2, 3}));
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(Encoding, RefusesMalformedInput) {
  struct Caso {
    const char* nombre;
    Bytes in;
    Error esperado;
    std::expected<void, Error> (*leer)(Reader&);
  };
  auto as_void = [](auto r) -> std::expected<void, Error> {
    if (!r) return std::unexpected(r.error());
    return {};
  };
  (void)as_void;
// Drops the value and keeps the error, so reads with different result types fit one function
// pointer type; the lambda captures nothing, which that conversion requires.
#define LEER(expr) [](Reader& r) -> std::expected<void, Error> { auto v = r.expr; if (!v) return std::unexpected(v.error()); return {}; }
  // The last byte of a full-width varint has few usable bits: u16 has 2 left after 14 (at most 3),
  // u32 has 4 after 28 (at most 15), u64 has 1 after 63.
  const Caso casos[] = {
      {"u16 third byte over 3", {0xFF, 0xFF, 0x04}, Error::VarintTooLong, LEER(u16())},
      {"u16 four bytes", {0x80, 0x80, 0x80, 0x00}, Error::VarintTooLong, LEER(u16())},
      {"u32 fifth byte over 15", {0xFF, 0xFF, 0xFF, 0xFF, 0x10}, Error::VarintTooLong, LEER(u32())},
      {"u32 six bytes", {0x80, 0x80, 0x80, 0x80, 0x80, 0x00}, Error::VarintTooLong, LEER(u32())},
      {"u64 tenth byte over 1", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02},
       Error::VarintTooLong, LEER(u64())},
      {"varint cut short", {0x80}, Error::UnexpectedEnd, LEER(u32())},
      {"empty", {}, Error::UnexpectedEnd, LEER(u8())},
      {"bool 2", {0x02}, Error::InvalidBool, LEER(boolean())},
      {"option 2", {0x02}, Error::InvalidOption, LEER(option())},
      {"case beyond last", {0x05}, Error::UnknownCase, LEER(case_index(5))},
      {"bad utf8", {0x02, 0xC3, 0x28}, Error::InvalidUtf8, LEER(text())},
      {"surrogate", {0x03, 0xED, 0xA0, 0x80}, Error::InvalidUtf8, LEER(text())},
      {"overlong", {0x02, 0xC0, 0xAF}, Error::InvalidUtf8, LEER(text())},
      {"text longer than input", {0x05, 'a'}, Error::UnexpectedEnd, LEER(text())},
      {"huge byte string", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, Error::UnexpectedEnd,
       LEER(bytes())},
      {"uuid length 15", {0x0F, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, Error::InvalidUuid,
       LEER(uuid())},
      {"f32 short", {0x00, 0x00, 0x80}, Error::UnexpectedEnd, LEER(f32())},
      {"count beyond input", {0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, Error::UnexpectedEnd, LEER(count(1))},
  };
#undef LEER
  for (const auto& c : casos) {
    Reader r(c.in);
    auto res = c.leer(r);
    // Must stop here on success, since error() may not be called on a result that holds a value.
    ASSERT_FALSE(res.has_value()) << c.nombre;
    EXPECT_EQ(res.error(), c.esperado) << c.nombre;
  }
}

TEST(Encoding, AcceptsNonMinimalVarintsWithinTheirWidth) {
  // Padded forms: 80 00 is 0 in two bytes and 81 80 00 is 1 in three, the most a u16 may take.
  Bytes in{0x80, 0x00, 0x81, 0x80, 0x00};
  Reader r(in);
  EXPECT_EQ(*r.u16(), 0);
  EXPECT_EQ(*r.u16(), 1);
}

TEST(Encoding, BoundedReserve) {
  Bytes in(100, 0);
  Reader r(in);
  // Capped by the 100 bytes left, not by 100/4 = 25 elements; a smaller count passes unchanged.
  EXPECT_EQ(r.bounded_reserve(1'000'000, 4), 100u);
  EXPECT_EQ(r.bounded_reserve(10, 4), 10u);
  Bytes big(4u << 20, 0);
  Reader rb(big);
  // With 4 MiB left, the cap is 1 MiB of elements: 1048576 / 64 = 16384.
  EXPECT_EQ(rb.bounded_reserve(SIZE_MAX, 64), (1u << 20) / 64);
}
