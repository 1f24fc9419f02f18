#include "platform/encoding.hpp"

#include <bit>
#include <cstring>

namespace platform::encoding {

const char* message(Error e) noexcept {
  switch (e) {
    case Error::UnexpectedEnd: return "la entrada termina antes de tiempo";
    case Error::VarintTooLong: return "un entero variable no cabe en su tipo";
    case Error::UnknownCase: return "índice de caso desconocido";
    case Error::InvalidBool: return "byte de booleano inválido";
    case Error::InvalidOption: return "marca de opción inválida";
    case Error::InvalidUtf8: return "texto que no es UTF-8 válido";
    case Error::InvalidUuid: return "UUID de longitud distinta de 16";
    case Error::TooLong: return "longitud mayor que la entrada";
  }
  return "error de codificación";
}

void Writer::varint(std::uint64_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<std::uint8_t>(v) | 0x80);
    v >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(v));
}

void Writer::i16(std::int16_t v) {
  auto u = static_cast<std::uint16_t>(v);
  varint(static_cast<std::uint16_t>((u << 1) ^ static_cast<std::uint16_t>(v >> 15)));
}
void Writer::i32(std::int32_t v) {
  auto u = static_cast<std::uint32_t>(v);
  varint((u << 1) ^ static_cast<std::uint32_t>(v >> 31));
}
void Writer::i64(std::int64_t v) {
  auto u = static_cast<std::uint64_t>(v);
  varint((u << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

void Writer::f32(float v) {
  auto b = std::bit_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(b >> (8 * i)));
}
void Writer::f64(double v) {
  auto b = std::bit_cast<std::uint64_t>(v);
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(b >> (8 * i)));
}

void Writer::raw(std::span<const std::uint8_t> b) { out.insert(out.end(), b.begin(), b.end()); }
void Writer::bytes(std::span<const std::uint8_t> b) {
  length(b.size());
  raw(b);
}
void Writer::text(std::string_view s) {
  length(s.size());
  out.insert(out.end(), s.begin(), s.end());
}
void Writer::uuid(const Uuid& id) {
  out.push_back(16);
  raw(id);
}

std::expected<std::uint64_t, Error> Reader::varint(unsigned max_bytes, std::uint8_t last_max) {
  std::uint64_t v = 0;
  for (unsigned i = 0; i < max_bytes; ++i) {
    if (pos_ >= in_.size()) return std::unexpected(Error::UnexpectedEnd);
    std::uint8_t b = in_[pos_++];
    if (i + 1 == max_bytes && b > last_max) return std::unexpected(Error::VarintTooLong);
    v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return v;
  }
  return std::unexpected(Error::VarintTooLong);
}

std::expected<std::uint8_t, Error> Reader::u8() {
  if (pos_ >= in_.size()) return std::unexpected(Error::UnexpectedEnd);
  return in_[pos_++];
}
std::expected<std::uint16_t, Error> Reader::u16() {
  auto v = varint(3, 0x03);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint16_t>(*v);
}
std::expected<std::uint32_t, Error> Reader::u32() {
  auto v = varint(5, 0x0F);
  if (!v) return std::unexpected(v.error());
  return static_cast<std::uint32_t>(*v);
}
std::expected<std::uint64_t, Error> Reader::u64() { return varint(10, 0x01); }

std::expected<std::int16_t, Error> Reader::i16() {
  auto v = u16();
  if (!v) return std::unexpected(v.error());
  std::uint16_t u = *v;
  return static_cast<std::int16_t>((u >> 1) ^ static_cast<std::uint16_t>(-(u & 1)));
}
std::expected<std::int32_t, Error> Reader::i32() {
  auto v = u32();
  if (!v) return std::unexpected(v.error());
  std::uint32_t u = *v;
  return static_cast<std::int32_t>((u >> 1) ^ (0u - (u & 1)));
}
std::expected<std::int64_t, Error> Reader::i64() {
  auto v = u64();
  if (!v) return std::unexpected(v.error());
  std::uint64_t u = *v;
  return static_cast<std::int64_t>((u >> 1) ^ (0ull - (u & 1)));
}

std::expected<float, Error> Reader::f32() {
  if (remaining() < 4) return std::unexpected(Error::UnexpectedEnd);
  std::uint32_t b = 0;
  for (int i = 0; i < 4; ++i) b |= static_cast<std::uint32_t>(in_[pos_ + i]) << (8 * i);
  pos_ += 4;
  return std::bit_cast<float>(b);
}
std::expected<double, Error> Reader::f64() {
  if (remaining() < 8) return std::unexpected(Error::UnexpectedEnd);
  std::uint64_t b = 0;
  for (int i = 0; i < 8; ++i) b |= static_cast<std::uint64_t>(in_[pos_ + i]) << (8 * i);
  pos_ += 8;
  return std::bit_cast<double>(b);
}

std::expected<bool, Error> Reader::boolean() {
  auto b = u8();
  if (!b) return std::unexpected(b.error());
  if (*b > 1) return std::unexpected(Error::InvalidBool);
  return *b == 1;
}
std::expected<bool, Error> Reader::option() {
  auto b = u8();
  if (!b) return std::unexpected(b.error());
  if (*b > 1) return std::unexpected(Error::InvalidOption);
  return *b == 1;
}

std::expected<std::uint32_t, Error> Reader::case_index(std::uint32_t cases) {
  auto v = u32();
  if (!v) return std::unexpected(v.error());
  if (*v >= cases) return std::unexpected(Error::UnknownCase);
  return *v;
}

std::expected<std::size_t, Error> Reader::length() {
  auto v = u64();
  if (!v) return std::unexpected(v.error());
  if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
    if (*v > SIZE_MAX) return std::unexpected(Error::TooLong);
  }
  return static_cast<std::size_t>(*v);
}

std::expected<std::size_t, Error> Reader::count(std::size_t min_element_bytes) {
  auto n = length();
  if (!n) return n;
  if (min_element_bytes > 0 && *n > remaining() / min_element_bytes)
    return std::unexpected(Error::UnexpectedEnd);
  return n;
}

std::expected<void, Error> Reader::raw(std::span<std::uint8_t> dest) {
  if (remaining() < dest.size()) return std::unexpected(Error::UnexpectedEnd);
  if (!dest.empty()) std::memcpy(dest.data(), in_.data() + pos_, dest.size());
  pos_ += dest.size();
  return {};
}

std::expected<std::vector<std::uint8_t>, Error> Reader::bytes() {
  auto n = length();
  if (!n) return std::unexpected(n.error());
  if (*n > remaining()) return std::unexpected(Error::UnexpectedEnd);
  std::vector<std::uint8_t> v(in_.begin() + pos_, in_.begin() + pos_ + *n);
  pos_ += *n;
  return v;
}

std::expected<std::string, Error> Reader::text() {
  auto n = length();
  if (!n) return std::unexpected(n.error());
  if (*n > remaining()) return std::unexpected(Error::UnexpectedEnd);
  std::string s(reinterpret_cast<const char*>(in_.data() + pos_), *n);
  if (!valid_utf8(s)) return std::unexpected(Error::InvalidUtf8);
  pos_ += *n;
  return s;
}

std::expected<Uuid, Error> Reader::uuid() {
  auto n = length();
  if (!n) return std::unexpected(n.error());
  if (*n != 16) return std::unexpected(Error::InvalidUuid);
  return array<16>();
}

std::size_t Reader::bounded_reserve(std::size_t count, std::size_t element_size) const noexcept {
  constexpr std::size_t kMaxUpFront = std::size_t{1} << 20;
  if (element_size == 0) element_size = 1;
  std::size_t n = count;
  if (n > remaining()) n = remaining();
  if (n > kMaxUpFront / element_size) n = kMaxUpFront / element_size;
  return n;
}

bool valid_utf8(std::string_view s) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size(), i = 0;
  while (i < n) {
    unsigned char c = p[i];
    if (c < 0x80) { ++i; continue; }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    else return false;
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

}  // namespace platform::encoding
