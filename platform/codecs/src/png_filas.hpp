#pragma once
// The image data of the commonest PNGs (8-bit RGB or RGBA, not interlaced) read without
// libpng's row loop: the calling thread only inflates, and another undoes the row filters
// and widens RGB to RGBA while the next rows inflate. The rows are libpng's, byte for byte.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "internal.hpp"

namespace platform::codecs::detail {

// Reads exactly n bytes of the file, or answers false (the file ended or failed).
using PngRead = std::function<bool(std::uint8_t*, std::size_t)>;

// Reads the IDAT chunks, the first of `first_length` bytes and its header already read, of a
// w × h image of `channels` 3 or 4 and hands its rows to `out` in order (`finish` is the
// caller's). An error as libpng words it (Malformed), or Stopped when `out` stopped; the
// chunks after the image data are never read.
std::optional<Error> inflate_png_rows(const PngRead& read, std::uint32_t first_length, std::uint32_t w,
                                      std::uint32_t h, int channels, Rows& out);

// Undoes filter `type` of the n bytes of `row`, in place, over `prev` (the row above as
// unfiltered; zeros for the first row), pixels of `bpp` bytes. False for an unknown type.
bool unfilter_png_row(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp);

}  // namespace platform::codecs::detail
