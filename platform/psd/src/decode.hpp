#pragma once
// Channel decoding for layer channels and the merged image: raw, PackBits, ZIP and ZIP with
// prediction, 8 or 16 bits per sample, always answered as 8-bit planes. No row is ever read
// or written past its end, and inflated data must come out at exactly the expected size.
#include <fmt/format.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::psd::detail {

// Raised inside this library only; read() answers it as an Error.
struct Failure {
  std::string text;
};

template <typename... A>
[[noreturn]] void fail(fmt::format_string<A...> f, A&&... args) {
  throw Failure{fmt::format(f, std::forward<A>(args)...)};
}

enum Compression : std::uint16_t { kRaw = 0, kRle = 1, kZip = 2, kZipPrediction = 3 };

struct Planes {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t depth = 8;   // 8 or 16
  std::uint32_t count = 1;   // planes stored one after another under one compression code
  bool long_counts = false;  // PackBits row lengths in 4 bytes (PSB) instead of 2
};

// Decodes `data` (what follows the compression code) holding `shape.count` planes and answers
// the planes whose indices are in `wanted`, in that order, at 8 bits. Planes not wanted are
// decoded and checked all the same but not kept.
std::vector<std::vector<std::uint8_t>> decode_planes(std::span<const std::uint8_t> data,
                                                     std::uint16_t compression, const Planes& shape,
                                                     std::span<const std::uint32_t> wanted,
                                                     std::string_view what);

enum class Unpacked : std::uint8_t { Ok, Overflow, Short };

// One PackBits row into exactly `row.size()` bytes. Overflow: a run would write past the row;
// Short: the packed bytes end before the row is full.
Unpacked unpack_bits(std::span<const std::uint8_t> src, std::span<std::uint8_t> row) noexcept;

}  // namespace platform::psd::detail
