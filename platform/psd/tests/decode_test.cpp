// The channel decoders on their own: PackBits framing, exact-size inflate, prediction, depth.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "decode.hpp"
#include "psd_builder.hpp"

namespace {

using namespace psd_test;
using platform::psd::detail::decode_planes;
using platform::psd::detail::Failure;
using platform::psd::detail::Planes;
using platform::psd::detail::unpack_bits;
using platform::psd::detail::Unpacked;

struct PackCase {
  const char* what;
  Bytes src;
  std::size_t row;
  Unpacked result;
  Bytes out;  // when Ok
};

TEST(PackBits, Rows) {
  const PackCase cases[] = {
      {"literal", {0x02, 1, 2, 3}, 3, Unpacked::Ok, {1, 2, 3}},
      {"repeat", {0xFE, 9}, 3, Unpacked::Ok, {9, 9, 9}},
      {"mixed with no-ops", {0x80, 0x00, 4, 0xFF, 5, 0x80}, 3, Unpacked::Ok, {4, 5, 5}},
      {"empty row", {}, 0, Unpacked::Ok, {}},
      {"repeat past the row", {0xFD, 9}, 3, Unpacked::Overflow, {}},
      {"literal past the row", {0x03, 1, 2, 3, 4}, 3, Unpacked::Overflow, {}},
      {"more after a full row", {0xFE, 9, 0x00, 1}, 3, Unpacked::Overflow, {}},
      {"literal cut short", {0x03, 1, 2}, 4, Unpacked::Short, {}},
      {"repeat without its byte", {0xFE}, 3, Unpacked::Short, {}},
      {"row not filled", {0x00, 1}, 3, Unpacked::Short, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes row(c.row, 0xEE);
    EXPECT_EQ(unpack_bits(c.src, row), c.result);
    if (c.result == Unpacked::Ok) {
      EXPECT_EQ(row, c.out);
    }
  }
}

Bytes zip(const Bytes& raw) {
  uLongf n = compressBound(raw.size());
  Bytes out(n);
  EXPECT_EQ(compress2(out.data(), &n, raw.data(), raw.size(), 9), Z_OK);
  out.resize(n);
  return out;
}

std::vector<Bytes> decode(const Bytes& data, std::uint16_t compression, Planes shape,
                          std::vector<std::uint32_t> wanted = {0}) {
  return decode_planes(data, compression, shape, wanted, "prueba");
}

std::string failure(const Bytes& data, std::uint16_t compression, Planes shape) {
  try {
    decode(data, compression, shape);
  } catch (const Failure& f) {
    return f.text;
  }
  return "";
}

TEST(Planes, ZipMustInflateToExactlyThePlane) {
  const Bytes plane = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(decode(zip(plane), 2, {3, 2, 8, 1})[0], plane);

  Bytes longer = plane;
  longer.push_back(7);
  Bytes cut = zip(plane);
  cut.resize(cut.size() - 3);
  struct {
    const char* what;
    Bytes data;
    const char* text;
  } const cases[] = {
      {"one byte too many", zip(longer), "más bytes"},
      {"one byte too few", zip(Bytes(plane.begin(), plane.end() - 1)), "menos bytes"},
      {"stream cut off", cut, "truncados"},
      {"not zlib", Bytes{0x12, 0x34, 0x56, 0x78}, "dañados"},
      {"nothing", Bytes{}, "truncados"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(failure(c.data, 2, {3, 2, 8, 1}), testing::HasSubstr(c.text));
  }
}

TEST(Planes, PredictionAddsEachSampleToItsLeft) {
  // 8 bits: each row restarts; sums wrap at 256.
  EXPECT_EQ(decode(zip({10, 1, 1, 250, 20, 0, 5, 6}), 3, {4, 2, 8, 1})[0],
            (Bytes{10, 11, 12, 6, 20, 20, 25, 31}));
  // 16 bits: big-endian sums wrap at 65536, then scale to 8 bits.
  EXPECT_EQ(decode(zip({0x01, 0x01, 0x01, 0x00, 0xFE, 0xFF}), 3, {3, 1, 16, 1})[0],
            (Bytes{1, 2, 1}));
}

TEST(Planes, SixteenBitsScaleWithRounding) {
  const Bytes raw = {0x00, 0x00, 0xFF, 0xFF, 0x01, 0x01, 0x00, 0x80, 0x00, 0x81, 0x80, 0x00};
  EXPECT_EQ(decode(raw, 0, {6, 1, 16, 1})[0], (Bytes{0, 255, 1, 0, 1, 128}));
}

TEST(Planes, FramingIsChecked) {
  struct {
    const char* what;
    Bytes data;
    std::uint16_t compression;
    Planes shape;
    const char* text;
  } const cases[] = {
      {"raw too short", {1, 2, 3}, 0, {2, 2, 8, 1}, "se necesitan 4"},
      {"RLE table larger than the data", {0, 2}, 1, {2, 2, 8, 1}, "tabla RLE"},
      {"RLE row longer than what is left", {0, 9, 0, 1, 0xFF, 1}, 1, {2, 2, 8, 1}, "fila 0 declara 9"},
      {"RLE row overflowing", {0, 2, 0, 2, 0xFC, 1, 0xFF, 1}, 1, {2, 2, 8, 1}, "se pasa de su ancho"},
      {"RLE row short", {0, 2, 0, 1, 0xFF, 1, 0x00}, 1, {2, 2, 8, 1}, "queda incompleta"},
      {"unknown method", {}, 4, {2, 2, 8, 1}, "compresión 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THAT(failure(c.data, c.compression, c.shape), testing::HasSubstr(c.text));
  }
}

TEST(Planes, ChoosesPlanesAndChecksTheOthers) {
  // Three RLE planes of 2×1; only the last and the first are kept, in that order.
  const Bytes rle = {0, 2, 0, 2, 0, 2, 0xFF, 1, 0xFF, 2, 0xFF, 3};
  const auto planes = decode(rle, 1, {2, 1, 8, 3}, {2, 0});
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_EQ(planes[0], (Bytes{3, 3}));
  EXPECT_EQ(planes[1], (Bytes{1, 1}));
  // A broken plane that is not kept still fails the whole image.
  Bytes broken = rle;
  broken[8] = 0xFE;
  EXPECT_THROW(decode(broken, 1, {2, 1, 8, 3}, {0}), Failure);
  // One stream for all planes: the planes not kept still count toward its exact size.
  const Bytes all = {1, 2, 3, 4, 5, 6};
  EXPECT_EQ(decode(zip(all), 2, {2, 1, 8, 3}, {1})[0], (Bytes{3, 4}));
  EXPECT_THROW(decode(zip(all), 2, {2, 1, 8, 2}, {1}), Failure);
}

// Checked alone (no plane kept), PackBits planes are checked each on its own thread: the same
// refusal as a decode of all of them, that of the first row that fails.
TEST(Planes, PlanesCheckedAtOnceFailAsInOrder) {
  // Three planes of 2×2: per row a count (2 bytes each), then the rows.
  auto rle = [](const std::vector<Bytes>& rows) {
    Bytes out;
    for (const Bytes& r : rows) out.push_back(0), out.push_back(static_cast<std::uint8_t>(r.size()));
    for (const Bytes& r : rows) out.insert(out.end(), r.begin(), r.end());
    return out;
  };
  const Bytes ok = {0xFF, 1}, over = {0xFC, 1}, shrt = {0x00, 1};
  struct {
    const char* what;
    Bytes data;
  } const cases[] = {
      {"sound", rle({ok, ok, ok, ok, ok, ok})},
      {"a later plane fails after an earlier one", rle({ok, ok, ok, over, shrt, ok})},
      {"the last plane alone", rle({ok, ok, ok, ok, ok, shrt})},
      {"a count past the data after a broken row", [&] {
         Bytes b = rle({ok, shrt, ok, ok, ok, ok});
         b[9] = 40;  // the fifth row's count
         return b;
       }()},
      {"a count past the data", [&] {
         Bytes b = rle({ok, ok, ok, ok, ok, ok});
         b[7] = 40;
         return b;
       }()},
  };
  const std::vector<std::uint32_t> all = {0, 1, 2};
  auto same = [&](const Bytes& data, Planes shape) {
    std::string in_order, alone;
    try {
      decode(data, 1, shape, all);
    } catch (const Failure& f) {
      in_order = f.text;
    }
    try {
      decode(data, 1, shape, {});
    } catch (const Failure& f) {
      alone = f.text;
    }
    EXPECT_EQ(alone, in_order);
    return in_order;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    same(c.data, {2, 2, 8, 3});
  }
  // Planes large enough to be checked on threads of their own: 256 rows of 256, one broken row
  // in the second plane and one in the third.
  std::vector<Bytes> rows(3 * 256, Bytes{0x81, 7, 0x81, 7});  // two runs of 128
  rows[256 + 200] = {0x81, 7, 0x82, 7};                       // 127: one short
  rows[512 + 10] = {0x81, 7, 0x81, 7, 0xFF, 7};               // 258: two over
  EXPECT_EQ(same(rle(rows), {256, 256, 8, 3}), "prueba: la fila 456 de PackBits queda incompleta");
  rows[256 + 200] = {0x81, 7, 0x81, 7};
  EXPECT_EQ(same(rle(rows), {256, 256, 8, 3}), "prueba: la fila 522 de PackBits se pasa de su ancho");
}

}  // namespace
