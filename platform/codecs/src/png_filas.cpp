#include "png_filas.hpp"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define MORVEX_PNG_SSE2 1
#endif

namespace platform::codecs::detail {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint8_t paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
  return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

#ifdef MORVEX_PNG_SSE2
// One pixel's bytes (3 or 4) in the low lanes of a register, and back.
// (The size a template argument, so the copies are plain loads and stores, not calls.)
// A 3-byte pixel is read as four bytes, the fourth dropped, unless it ends the row: three
// separate bytes put together through memory stall the load that reads them back.
template <int bpp>
inline __m128i load_px8(const std::uint8_t* p, const std::uint8_t* end) {
  std::uint32_t v = 0;
  if (bpp == 4 || p + 4 <= end) {
    std::memcpy(&v, p, 4);
    if (bpp == 3) v &= 0x00FFFFFFu;
  } else {
    std::memcpy(&v, p, bpp);
  }
  return _mm_cvtsi32_si128(static_cast<int>(v));
}
template <int bpp>
inline void store_px8(std::uint8_t* p, __m128i v) {
  const auto w = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
  std::memcpy(p, &w, bpp);
}

// Sub and average a pixel at a time, the channels side by side (each pixel needs the one
// before it unfiltered). The average is floor((a + b) / 2): the rounding-up mean less the odd bit.
template <int bpp>
void sub_sse2(std::uint8_t* row, std::size_t n) {
  __m128i a = _mm_setzero_si128();
  for (std::size_t i = 0; i + bpp <= n; i += bpp) {
    a = _mm_add_epi8(load_px8<bpp>(row + i, row + n), a);
    store_px8<bpp>(row + i, a);
  }
}
template <int bpp>
void avg_sse2(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  const __m128i one = _mm_set1_epi8(1);
  __m128i a = _mm_setzero_si128();
  for (std::size_t i = 0; i + bpp <= n; i += bpp) {
    const __m128i b = load_px8<bpp>(prev + i, prev + n);
    const __m128i mean = _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    a = _mm_add_epi8(load_px8<bpp>(row + i, row + n), mean);
    store_px8<bpp>(row + i, a);
  }
}
void up_sse2(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(prev + i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(row + i), _mm_add_epi8(x, b));
  }
  for (; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
}

// One pixel's bytes (3 or 4) in 16-bit lanes, and back.
template <int bpp>
inline __m128i load_px(const std::uint8_t* p, const std::uint8_t* end) {
  return _mm_unpacklo_epi8(load_px8<bpp>(p, end), _mm_setzero_si128());
}
template <int bpp>
inline void store_px(std::uint8_t* p, __m128i v) {
  const auto w = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(v, v)));
  std::memcpy(p, &w, bpp);
}
inline __m128i abs16(__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v)); }

// Paeth a pixel at a time, the channels of a pixel side by side: each pixel needs the one
// before it unfiltered, so the pixels themselves cannot go side by side.
template <int bpp>
void paeth_sse2(std::uint8_t* row, const std::uint8_t* prev, std::size_t n) {
  const __m128i mask = _mm_set1_epi16(0xFF);
  __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
  for (std::size_t i = 0; i + bpp <= n; i += bpp) {
    const __m128i b = load_px<bpp>(prev + i, prev + n);
    const __m128i x = load_px<bpp>(row + i, row + n);
    // p − a = b − c, p − b = a − c, p − c = (a − c) + (b − c).
    const __m128i bc = _mm_sub_epi16(b, c), ac = _mm_sub_epi16(a, c);
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i not_a = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i use_c = _mm_cmpgt_epi16(pb, pc);
    const __m128i b_or_c = _mm_or_si128(_mm_and_si128(use_c, c), _mm_andnot_si128(use_c, b));
    const __m128i near = _mm_or_si128(_mm_and_si128(not_a, b_or_c), _mm_andnot_si128(not_a, a));
    a = _mm_and_si128(_mm_add_epi16(x, near), mask);
    store_px<bpp>(row + i, a);
    c = b;
  }
}
#endif

// Filtered rows go from the inflating thread to the unfiltering one in bands of about this
// many bytes, a few bands in flight.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
constexpr std::size_t kBands = 4;

struct Band {
  std::vector<std::uint8_t> raw;
  std::uint32_t y0 = 0, rows = 0;
};

// The IDAT chunks' data, in order, as the inflater asks for it; each chunk's CRC checked at its
// end, as libpng checks it.
class IdatStream {
 public:
  IdatStream(const PngRead& read, std::uint32_t first) : read_(read), left_(first) {
    crc_ = crc32(0, reinterpret_cast<const Bytef*>("IDAT"), 4);
  }
  // Up to `cap` bytes of image data into buf; 0 at the end of the IDAT chunks. Sets error_.
  std::size_t next(std::uint8_t* buf, std::size_t cap) {
    while (left_ == 0) {
      if (ended_) return 0;
      std::uint8_t tail[12];
      // The CRC of the chunk just read, then the next chunk's header.
      if (!read_(tail, 4)) return fail("datos truncados");
      if (be32(tail) != static_cast<std::uint32_t>(crc_)) return fail("IDAT: CRC error");
      if (!read_(tail + 4, 8)) return fail("datos truncados");
      if (std::memcmp(tail + 8, "IDAT", 4) != 0) {
        ended_ = true;
        return 0;
      }
      left_ = be32(tail + 4);
      if (left_ > 0x7FFFFFFFu) return fail("PNG unsigned integer out of range");
      crc_ = crc32(0, tail + 8, 4);
    }
    const std::size_t n = std::min<std::size_t>(cap, left_);
    if (!read_(buf, n)) return fail("datos truncados");
    crc_ = crc32(crc_, buf, static_cast<uInt>(n));
    left_ -= static_cast<std::uint32_t>(n);
    return n;
  }
  // The rest of the chunk the last bytes came from, and its CRC (libpng checks it once the
  // rows are done). False, with error_ set, when it is cut or its CRC is wrong.
  bool finish_chunk() {
    if (ended_) return error_ == nullptr;
    std::uint8_t buf[4096];
    while (left_ > 0) {
      const std::size_t n = std::min<std::size_t>(sizeof buf, left_);
      if (!read_(buf, n)) return fail("datos truncados"), false;
      crc_ = crc32(crc_, buf, static_cast<uInt>(n));
      left_ -= static_cast<std::uint32_t>(n);
    }
    if (!read_(buf, 4)) return fail("datos truncados"), false;
    ended_ = true;
    if (be32(buf) != static_cast<std::uint32_t>(crc_)) return fail("IDAT: CRC error"), false;
    return true;
  }
  const char* error() const { return error_; }

 private:
  std::size_t fail(const char* why) {
    error_ = why;
    ended_ = true;
    left_ = 0;
    return 0;
  }
  const PngRead& read_;
  std::uint32_t left_;
  uLong crc_ = 0;
  bool ended_ = false;
  const char* error_ = nullptr;
};

// The unfiltering side: rows in order, each undone in place in its band over the row above
// (the band's previous row, or the last row of the band before, kept aside).
class Unfilter {
 public:
  Unfilter(std::uint32_t w, int channels, Rows& out)
      : w_(w), ch_(channels), out_(out), above_(std::size_t{w} * channels, 0) {}
  // The band's rows into `out`; an error as libpng words it, or Stopped.
  std::optional<Error> band(Band& b) {
    const std::size_t n = std::size_t{w_} * static_cast<std::size_t>(ch_);
    const std::uint8_t* prev = above_.data();
    for (std::uint32_t r = 0; r < b.rows; ++r) {
      std::uint8_t* row = b.raw.data() + std::size_t{r} * (n + 1);
      if (!unfilter_png_row(row[0], row + 1, prev, n, ch_))
        return error(Error::Kind::Malformed, "bad adaptive filter value");
      std::uint8_t* dst = out_.row(b.y0 + r);
      if (!dst) return stopped();
      if (ch_ == 4)
        std::memcpy(dst, row + 1, n);
      else
        widen(row + 1, dst);
      prev = row + 1;
    }
    if (b.rows > 0) std::memcpy(above_.data(), prev, n);
    return std::nullopt;
  }

 private:
  // RGB to RGBA: a pixel read as four bytes (its own and the next one's first), the fourth
  // made opaque; the last pixel alone, so nothing past the row is read.
  void widen(const std::uint8_t* s, std::uint8_t* d) const {
    std::uint32_t x = 0;
    if constexpr (std::endian::native == std::endian::little)
      for (; x + 1 < w_; ++x, s += 3, d += 4) {
        std::uint32_t v;
        std::memcpy(&v, s, 4);
        v |= 0xFF000000u;
        std::memcpy(d, &v, 4);
      }
    for (; x < w_; ++x, s += 3, d += 4) d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 0xFF;
  }
  std::uint32_t w_;
  int ch_;
  Rows& out_;
  std::vector<std::uint8_t> above_;
};

bool halt_seen(std::mutex& m, const bool& halt) {
  std::lock_guard lock(m);
  return halt;
}


// The zlib header by hand, then raw deflate: libpng's reads never fail on the trailing
// Adler-32 (it only warns), so it is not computed, which saves a pass over every byte.
std::optional<Error> read_zlib_header(IdatStream& idat) {
  std::uint8_t head[2];
  std::size_t got = 0;
  while (got < 2) {
    const std::size_t n = idat.next(head + got, 2 - got);
    if (n == 0) return error(Error::Kind::Malformed, idat.error() ? idat.error() : "Not enough image data");
    got += n;
  }
  if ((head[0] & 0x0F) != 8 || (head[0] >> 4) > 7 || (head[1] & 0x20) || ((head[0] << 8) | head[1]) % 31 != 0)
    return error(Error::Kind::Malformed, "IDAT: invalid zlib header");
  return std::nullopt;
}

// Raw deflate over the IDAT data, a band's rows at a time. zlib's state points back at the
// stream, so an inflater stays where it is made.
class BandInflater {
 public:
  BandInflater(IdatStream& idat, std::size_t stride) : idat_(idat), stride_(stride) {}
  BandInflater(const BandInflater&) = delete;
  BandInflater& operator=(const BandInflater&) = delete;
  ~BandInflater() {
    if (started_) inflateEnd(&z_);
  }

  bool start() {
    started_ = inflateInit2(&z_, -15) == Z_OK;
    if (started_) input_.resize(std::size_t{1} << 16);
    return started_;
  }

  // Inflates band b's rows; an error as libpng words it.
  std::optional<Error> band(Band& b) {
    b.raw.resize(std::size_t{b.rows} * stride_);
    z_.next_out = b.raw.data();
    z_.avail_out = static_cast<uInt>(b.raw.size());
    while (z_.avail_out > 0) {
      if (stream_end_) return error(Error::Kind::Malformed, "Not enough image data");
      if (z_.avail_in == 0) {
        const std::size_t n = idat_.next(input_.data(), input_.size());
        if (n == 0) return error(Error::Kind::Malformed, idat_.error() ? idat_.error() : "Not enough image data");
        z_.next_in = input_.data();
        z_.avail_in = static_cast<uInt>(n);
      }
      const int r = inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END) {
        stream_end_ = true;
      } else if (r != Z_OK) {
        return error(Error::Kind::Malformed, z_.msg ? z_.msg : "IDAT: inflate error");
      }
    }
    return std::nullopt;
  }

 private:
  IdatStream& idat_;
  const std::size_t stride_;
  z_stream z_{};
  std::vector<std::uint8_t> input_;
  bool started_ = false, stream_end_ = false;
};

// The bands between the inflating thread and the unfiltering worker: those free to fill, those
// ready to unfilter in order, and how the worker ended.
struct BandQueue {
  std::mutex m;
  std::condition_variable cv;
  std::vector<Band*> free_bands, ready;
  bool done = false, halt = false;
  std::optional<Error> worker_error;
  std::exception_ptr worker_exception;
};

// The worker: each ready band unfiltered and given back, until the bands are done or a band
// fails (or throws), which halts the inflating thread too.
void unfilter_bands(BandQueue& q, Unfilter& unfilter) {
  for (;;) {
    Band* b = nullptr;
    {
      std::unique_lock lock(q.m);
      q.cv.wait(lock, [&] { return !q.ready.empty() || q.done; });
      if (q.ready.empty()) return;
      b = q.ready.front();
      q.ready.erase(q.ready.begin());
    }
    std::optional<Error> e;
    try {
      e = unfilter.band(*b);
    } catch (...) {
      std::lock_guard lock(q.m);
      q.worker_exception = std::current_exception();
      q.halt = true;
      q.cv.notify_all();
      return;
    }
    std::lock_guard lock(q.m);
    q.free_bands.push_back(b);
    if (e) {
      q.worker_error = std::move(e);
      q.halt = true;
    }
    q.cv.notify_all();
    if (q.halt) return;
  }
}

// A free band to fill, once one is; none when the worker halted.
Band* take_free(BandQueue& q) {
  std::unique_lock lock(q.m);
  q.cv.wait(lock, [&] { return !q.free_bands.empty() || q.halt; });
  if (q.halt) return nullptr;
  Band* b = q.free_bands.back();
  q.free_bands.pop_back();
  return b;
}

void hand_over(BandQueue& q, Band* b) {
  std::lock_guard lock(q.m);
  q.ready.push_back(b);
  q.cv.notify_all();
}

// No more bands; after an inflate error those still waiting are not unfiltered.
void finish(BandQueue& q, bool drop_ready) {
  std::lock_guard lock(q.m);
  q.done = true;
  if (drop_ready) q.ready.clear();
  q.cv.notify_all();
}

}  // namespace

bool unfilter_png_row(std::uint8_t type, std::uint8_t* row, const std::uint8_t* prev, std::size_t n, int bpp) {
  const auto k = static_cast<std::size_t>(bpp);
  switch (type) {
    case 0:
      return true;
    case 1:
#ifdef MORVEX_PNG_SSE2
      if (bpp == 3 || bpp == 4) {
        bpp == 3 ? sub_sse2<3>(row, n) : sub_sse2<4>(row, n);
        return true;
      }
#endif
      for (std::size_t i = k; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + row[i - k]);
      return true;
    case 2:
#ifdef MORVEX_PNG_SSE2
      up_sse2(row, prev, n);
      return true;
#endif
      for (std::size_t i = 0; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      return true;
    case 3:
#ifdef MORVEX_PNG_SSE2
      if (bpp == 3 || bpp == 4) {
        bpp == 3 ? avg_sse2<3>(row, prev, n) : avg_sse2<4>(row, prev, n);
        return true;
      }
#endif
      for (std::size_t i = 0; i < std::min(k, n); ++i) row[i] = static_cast<std::uint8_t>(row[i] + (prev[i] >> 1));
      for (std::size_t i = k; i < n; ++i) row[i] = static_cast<std::uint8_t>(row[i] + ((row[i - k] + prev[i]) >> 1));
      return true;
    case 4:
#ifdef MORVEX_PNG_SSE2
      if (bpp == 3 || bpp == 4) {
        bpp == 3 ? paeth_sse2<3>(row, prev, n) : paeth_sse2<4>(row, prev, n);
        return true;
      }
#endif
      for (std::size_t i = 0; i < std::min(k, n); ++i) row[i] = static_cast<std::uint8_t>(row[i] + prev[i]);
      for (std::size_t i = k; i < n; ++i)
        row[i] = static_cast<std::uint8_t>(row[i] + paeth(row[i - k], prev[i], prev[i - k]));
      return true;
    default:
      return false;
  }
}

std::optional<Error> inflate_png_rows(const PngRead& read, std::uint32_t first_length, std::uint32_t w,
                                      std::uint32_t h, int channels, Rows& out) {
  const std::size_t stride = std::size_t{w} * static_cast<std::size_t>(channels) + 1;
  IdatStream idat(read, first_length);
  if (auto e = read_zlib_header(idat)) return e;
  BandInflater inflater(idat, stride);
  if (!inflater.start()) return error(Error::Kind::Malformed, "sin memoria");
  const std::uint32_t per_band = static_cast<std::uint32_t>(std::clamp<std::size_t>(kBandBytes / stride, 1, h));

  Unfilter unfilter(w, channels, out);
  std::vector<Band> bands(kBands);
  BandQueue q;
  for (Band& b : bands) q.free_bands.push_back(&b);
  std::optional<std::jthread> worker;
  try {
    worker.emplace([&] { unfilter_bands(q, unfilter); });
  } catch (const std::system_error&) {
    // No thread to be had: each band is unfiltered here once it is inflated.
  }

  std::optional<Error> inflate_error;
  for (std::uint32_t y0 = 0; y0 < h; y0 += per_band) {
    Band* b = take_free(q);
    if (!b) break;
    b->y0 = y0;
    b->rows = std::min(per_band, h - y0);
    inflate_error = inflater.band(*b);
    if (inflate_error) break;
    if (!worker) {
      if (auto e = unfilter.band(*b)) return e;
      q.free_bands.push_back(b);
      continue;
    }
    hand_over(q, b);
  }
  if (!inflate_error && !halt_seen(q.m, q.halt) && !idat.finish_chunk())
    inflate_error = error(Error::Kind::Malformed, idat.error());
  finish(q, inflate_error.has_value());
  if (worker) worker->join();
  if (q.worker_exception) std::rethrow_exception(q.worker_exception);
  if (inflate_error) return inflate_error;
  return q.worker_error;
}

}  // namespace platform::codecs::detail
