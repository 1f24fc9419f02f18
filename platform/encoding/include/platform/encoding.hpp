#pragma once
// The compact binary encoding: fields in declaration order with no names; unsigned integers
// and lengths as LEB128 varints, signed ones zigzag, case indices as varints, options and bools
// as a 0/1 byte, floats little-endian IEEE 754 (bit for bit), UUIDs as the byte 16 and 16 bytes.
//
// Readers treat their input as hostile: every width limit is enforced, no length is trusted
// beyond the bytes that remain, and reservations are bounded. Varints that are longer than
// necessary (0x80 0x00 for 0) are accepted as long as they stay within their type's width
// limit; writers always produce the minimal form, so re-encoding normalises them.
#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::encoding {

enum class Error : std::uint8_t {
  UnexpectedEnd,     // the input ends inside a value
  VarintTooLong,     // a varint does not fit its type
  UnknownCase,       // a case index beyond the last case
  InvalidBool,       // a bool byte other than 0 or 1
  InvalidOption,     // an option tag other than 0 or 1
  InvalidUtf8,       // text that is not UTF-8
  InvalidUuid,       // a UUID whose length is not 16
  TooLong,           // a length that cannot fit in memory or in the remaining input
};

// The error's own text (Spanish, as the system shows it).
const char* message(Error e) noexcept;

using Uuid = std::array<std::uint8_t, 16>;

class Writer {
 public:
  std::vector<std::uint8_t> out;

  void u8(std::uint8_t v) { out.push_back(v); }
  void varint(std::uint64_t v);
  void u16(std::uint16_t v) { varint(v); }
  void u32(std::uint32_t v) { varint(v); }
  void u64(std::uint64_t v) { varint(v); }
  void length(std::size_t v) { varint(v); }
  void i16(std::int16_t v);
  void i32(std::int32_t v);
  void i64(std::int64_t v);
  void f32(float v);
  void f64(double v);
  void boolean(bool v) { out.push_back(v ? 1 : 0); }
  void option(bool present) { out.push_back(present ? 1 : 0); }
  void case_index(std::uint32_t i) { varint(i); }
  void raw(std::span<const std::uint8_t> bytes);  // fixed arrays: no length
  void bytes(std::span<const std::uint8_t> bytes);  // byte string: length, then bytes
  void text(std::string_view s);
  void uuid(const Uuid& id);
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}

  std::size_t remaining() const noexcept { return in_.size() - pos_; }
  std::size_t position() const noexcept { return pos_; }

  std::expected<std::uint8_t, Error> u8();
  std::expected<std::uint16_t, Error> u16();
  std::expected<std::uint32_t, Error> u32();
  std::expected<std::uint64_t, Error> u64();
  std::expected<std::int16_t, Error> i16();
  std::expected<std::int32_t, Error> i32();
  std::expected<std::int64_t, Error> i64();
  std::expected<float, Error> f32();
  std::expected<double, Error> f64();
  std::expected<bool, Error> boolean();
  // The option tag: true when a value follows.
  std::expected<bool, Error> option();
  // A case index checked against the number of cases.
  std::expected<std::uint32_t, Error> case_index(std::uint32_t cases);
  // A length (up to 10 bytes, the tenth at most 1) that must fit in size_t.
  std::expected<std::size_t, Error> length();
  // A list count; when every element takes at least `min_element_bytes`, a count that the
  // remaining input cannot hold fails at once.
  std::expected<std::size_t, Error> count(std::size_t min_element_bytes = 1);
  std::expected<void, Error> raw(std::span<std::uint8_t> dest);
  template <std::size_t N>
  std::expected<std::array<std::uint8_t, N>, Error> array() {
    std::array<std::uint8_t, N> a{};
    auto r = raw(a);
    if (!r) return std::unexpected(r.error());
    return a;
  }
  std::expected<std::vector<std::uint8_t>, Error> bytes();
  std::expected<std::string, Error> text();
  std::expected<Uuid, Error> uuid();

  // How many elements to reserve for a list of `count` elements of `element_size` bytes
  // in memory: never more than the input could hold, never more than 1 MiB up front.
  std::size_t bounded_reserve(std::size_t count, std::size_t element_size) const noexcept;

 private:
  std::expected<std::uint64_t, Error> varint(unsigned max_bytes, std::uint8_t last_max);
  std::span<const std::uint8_t> in_;
  std::size_t pos_ = 0;
};

// Whether the bytes are well-formed UTF-8 (no overlongs, no surrogates, nothing above U+10FFFF).
bool valid_utf8(std::string_view s) noexcept;

}  // namespace platform::encoding
