#pragma once
// Channel decoding for layer channels and the merged image: raw, PackBits, ZIP and ZIP with
// prediction, 1, 8, 16 or 32 bits per sample. 1-bit samples come back as 8-bit white (0) and
// black (1), 8- and 16-bit ones as 8-bit planes, 32-bit floating point as 16-bit planes (two
// bytes per sample, native order) of the value clamped to [0, 1], for the caller to take
// through its transfer curve. No row is ever read or written past its end, and inflated data
// must come out at exactly the expected size.
#include <fmt/format.h>

#include <cstdint>
#include <memory>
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
  std::uint16_t depth = 8;   // 1, 8, 16 or 32
  std::uint32_t count = 1;   // planes stored one after another under one compression code
  bool long_counts = false;  // PackBits row lengths in 4 bytes (PSB) instead of 2
};

// Decodes `data` (what follows the compression code) holding `shape.count` planes and answers
// the planes whose indices are in `wanted`, in that order (at 16 bits for 32-bit samples, else
// at 8). Planes not wanted are decoded and checked all the same but not kept.
std::vector<std::vector<std::uint8_t>> decode_planes(std::span<const std::uint8_t> data,
                                                     std::uint16_t compression, const Planes& shape,
                                                     std::span<const std::uint32_t> wanted,
                                                     std::string_view what);

class Rows;

// One plane of `data` (what follows the compression code) decoded a row at a time, top to
// bottom: the rows decode_planes answers for it, each checked as it is. With `shape.count`
// planes stored, plane `index` is read. Neither copied nor moved: the row source refers to it.
class PlaneReader {
 public:
  PlaneReader(std::span<const std::uint8_t> data, std::uint16_t compression, const Planes& shape,
              std::uint32_t index, std::string what);
  ~PlaneReader();
  PlaneReader(const PlaneReader&) = delete;
  PlaneReader& operator=(const PlaneReader&) = delete;

  // The next row's samples into `out` (width × the decoded sample's bytes).
  void read(std::uint8_t* out);
  // Passes over rows without decoding more of them than their framing needs.
  void skip(std::uint64_t rows);

 private:
  std::string what_;  // before the source, which refers to it
  std::unique_ptr<Rows> src_;
  std::uint16_t compression_;
  Planes shape_;
  std::vector<std::uint8_t> row_, scratch_;
};

// The bytes of one row as stored, and of one decoded sample.
std::uint64_t row_bytes(std::uint32_t width, std::uint16_t depth) noexcept;
inline std::uint64_t sample_bytes(std::uint16_t depth) noexcept { return depth == 32 ? 2 : 1; }

// A 16-bit plane (as decode_planes answers for 32-bit samples) narrowed to 8 bits in place.
void narrow_plane(std::vector<std::uint8_t>& plane);

enum class Unpacked : std::uint8_t { Ok, Overflow, Short };

// One PackBits row into exactly `row.size()` bytes. Overflow: a run would write past the row;
// Short: the packed bytes end before the row is full.
Unpacked unpack_bits(std::span<const std::uint8_t> src, std::span<std::uint8_t> row) noexcept;

}  // namespace platform::psd::detail
