// PNG decoding through libpng (the encoder is png_encode.cpp). libpng reports errors by longjmp, so each run keeps everything it
// changes in a job record outside the frame that calls setjmp.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "internal.hpp"
#include "png_filas.hpp"

namespace platform::codecs::detail {
namespace {

struct PngJob {
  std::span<const std::uint8_t> input;
  std::FILE* file = nullptr;  // read from here instead, when set
  std::uint64_t size = 0;     // the input's bytes
  std::size_t pos = 0;
  char message[256] = {};
  bool too_large = false;
  std::uint32_t width = 0, height = 0;
  Rows* out = nullptr;
  std::optional<Error> refused;   // by the rows' receiver
  std::vector<std::uint8_t> own;  // the even rows of an interlaced image whose rows go elsewhere
  std::vector<std::uint8_t> spare;  // one row, for the rows a pass leaves alone
  std::vector<png_bytep> rows;
  bool libpng_rows = false;   // the rows through libpng's own loop, whatever the image
  std::uint64_t consumed = 0;  // bytes handed to libpng so far
  // The last 8-byte read, a chunk header when libpng stops before the image data, and where
  // it ended.
  std::uint8_t header[8] = {};
  std::uint64_t header_end = 0;
};

void on_error(png_structp png, png_const_charp msg) {
  auto* job = static_cast<PngJob*>(png_get_error_ptr(png));
  std::snprintf(job->message, sizeof job->message, "%s", msg ? msg : "");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

bool read_exact(PngJob* job, std::uint8_t* out, std::size_t n) {
  if (job->file) {
    if (std::fread(out, 1, n, job->file) != n) return false;
  } else {
    if (n > job->input.size() - job->pos) return false;
    std::memcpy(out, job->input.data() + job->pos, n);
    job->pos += n;
  }
  job->consumed += n;
  return true;
}

void read_input(png_structp png, png_bytep out, std::size_t n) {
  auto* job = static_cast<PngJob*>(png_get_io_ptr(png));
  if (!read_exact(job, out, n)) png_error(png, "datos truncados");
  if (n == 8) {
    std::memcpy(job->header, out, 8);
    job->header_end = job->consumed;
  }
}

// libpng stopped right after the first IDAT chunk's header: the image data is next.
bool at_image_data(const PngJob* job) {
  return job->header_end == job->consumed && std::memcmp(job->header + 4, "IDAT", 4) == 0;
}

// What the decoder reads the rows as, once libpng's transforms to 8-bit RGBA are set.
struct PngShape {
  png_uint_32 w = 0, h = 0;
  int depth = 0, type = 0, passes = 1;
  bool trns = false;
};

// The header read and the transforms to 8-bit RGBA set; false with too_large set past the caps.
// libpng's errors jump back to run_decode: nothing here needs destroying.
bool read_header(PngJob* job, png_structp png, png_infop info, PngShape& s) {
  // Our own caps decide; libpng's default limit would only turn a large size into a vaguer error.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_set_read_fn(png, job, read_input);
  png_read_info(png, info);
  s.w = png_get_image_width(png, info);
  s.h = png_get_image_height(png, info);
  if (check_caps(s.w, s.h)) {
    job->width = s.w;
    job->height = s.h;
    job->too_large = true;
    return false;
  }
  s.depth = png_get_bit_depth(png, info);
  s.type = png_get_color_type(png, info);
  // Deflate packs at most 1032 bytes into one, so a file far shorter than its pixels need
  // cannot hold them: refuse it before reserving memory for a size it only declares.
  const std::uint64_t packed =
      std::uint64_t{s.h} * ((std::uint64_t{s.w} * png_get_channels(png, info) * s.depth + 7) / 8);
  if (packed > job->size * 1032) png_error(png, "datos truncados");
  if (s.depth == 16) png_set_scale_16(png);
  if (s.type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (s.type == PNG_COLOR_TYPE_GRAY && s.depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  s.trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (s.trns) png_set_tRNS_to_alpha(png);
  if (s.type == PNG_COLOR_TYPE_GRAY || s.type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(s.type & PNG_COLOR_MASK_ALPHA) && !s.trns) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  s.passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != std::size_t{s.w} * 4) png_error(png, "formato de fila inesperado");
  return true;
}

// 8-bit RGB and RGBA, the commonest by far: inflated here while another thread unfilters.
bool inflated_rows(PngJob* job, const PngShape& s) {
  const std::uint32_t first = std::uint32_t{job->header[0]} << 24 | std::uint32_t{job->header[1]} << 16 |
                              std::uint32_t{job->header[2]} << 8 | job->header[3];
  const PngRead read = [job](std::uint8_t* out, std::size_t n) { return read_exact(job, out, n); };
  if (auto e = inflate_png_rows(read, first, s.w, s.h, s.type == PNG_COLOR_TYPE_RGB ? 3 : 4, *job->out)) {
    if (e->kind == Error::Kind::Stopped)
      job->refused = *e;
    else
      std::snprintf(job->message, sizeof job->message, "%s", e->detail.c_str());
    return false;
  }
  return true;
}

// Interlaced passes revisit rows: a whole image is filled as libpng does it. Otherwise Adam7's
// last pass holds every odd row whole and no even one; the passes before it touch only even
// rows. So only the even rows are kept (half the picture), and the last pass hands the rows
// over in order: an even one from what is kept, an odd one decoded straight into the
// receiver's row.
bool interlaced_rows(PngJob* job, png_structp png, const PngShape& s) {
  const std::size_t stride = std::size_t{s.w} * 4;
  if (std::uint8_t* all = job->out->whole()) {
    job->rows.resize(s.h);
    for (png_uint_32 y = 0; y < s.h; ++y) job->rows[y] = all + y * stride;
    png_read_image(png, job->rows.data());
    return true;
  }
  job->own.assign(stride * ((std::size_t{s.h} + 1) / 2), 0);
  job->spare.assign(stride, 0);
  std::uint8_t* untouched = job->spare.data();
  for (int pass = 0; pass + 1 < s.passes; ++pass)
    for (png_uint_32 y = 0; y < s.h; ++y)
      png_read_row(png, y % 2 == 0 ? job->own.data() + y / 2 * stride : untouched, nullptr);
  for (png_uint_32 y = 0; y < s.h; ++y) {
    std::uint8_t* dst = job->out->row(y);
    if (!dst) {
      job->refused = stopped();
      return false;
    }
    if (y % 2 == 0) {
      std::memcpy(dst, job->own.data() + y / 2 * stride, stride);
      png_read_row(png, untouched, nullptr);
    } else {
      png_read_row(png, dst, nullptr);
    }
  }
  return true;
}

bool plain_rows(PngJob* job, png_structp png, const PngShape& s) {
  for (png_uint_32 y = 0; y < s.h; ++y) {
    std::uint8_t* dst = job->out->row(y);
    if (!dst) {
      job->refused = stopped();
      return false;
    }
    png_read_row(png, dst, nullptr);
  }
  return true;
}

// Fills job->out, or answers false with job->message (or too_large, or refused) set.
bool run_decode(PngJob* job, png_structp png, png_infop info) {
  if (setjmp(png_jmpbuf(png))) return false;
  PngShape s;
  if (!read_header(job, png, info, s)) return false;
  job->width = s.w;
  job->height = s.h;
  if (auto e = job->out->start(s.w, s.h)) {
    job->refused = *e;
    return false;
  }
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  bool ok;
  if (!job->libpng_rows && !interlaced && s.depth == 8 && !s.trns &&
      (s.type == PNG_COLOR_TYPE_RGB || s.type == PNG_COLOR_TYPE_RGB_ALPHA) && at_image_data(job))
    ok = inflated_rows(job, s);
  else if (interlaced)
    ok = interlaced_rows(job, png, s);
  else
    ok = plain_rows(job, png, s);
  if (!ok) return false;
  if (!job->out->finish()) {
    job->refused = stopped();
    return false;
  }
  // The trailing chunks are not read: the pixels are complete, and a file cut after its
  // image data still opens.
  return true;
}

std::expected<void, Error> run(PngJob& job) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, on_error, on_warning);
  if (!png) return std::unexpected(error(Error::Kind::Malformed, "png: sin memoria"));
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return std::unexpected(error(Error::Kind::Malformed, "png: sin memoria"));
  }
  bool ok = false;
  try {
    ok = run_decode(&job, png, info);
  } catch (...) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw;
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (job.too_large) return std::unexpected(*check_caps(job.width, job.height));
  if (job.refused) return std::unexpected(*job.refused);
  if (!ok) return std::unexpected(error(Error::Kind::Malformed, std::string("png: ") + job.message));
  return {};
}

}  // namespace

std::expected<void, Error> decode_png(std::span<const std::uint8_t> bytes, Rows& out) {
  PngJob job;
  job.input = bytes;
  job.size = bytes.size();
  job.out = &out;
  return run(job);
}

std::expected<void, Error> decode_png(std::FILE* file, std::uint64_t size, Rows& out) {
  PngJob job;
  job.file = file;
  job.size = size;
  job.out = &out;
  return run(job);
}

std::expected<RgbaImage, Error> decode_png(std::span<const std::uint8_t> bytes) {
  return whole_image([&](Rows& rows) { return decode_png(bytes, rows); });
}

std::expected<RgbaImage, Error> decode_png_libpng_rows(std::span<const std::uint8_t> bytes) {
  RgbaImage img;
  WholeRows rows(img);
  PngJob job;
  job.input = bytes;
  job.size = bytes.size();
  job.out = &rows;
  job.libpng_rows = true;
  if (auto r = run(job); !r) return std::unexpected(r.error());
  return img;
}

}  // namespace platform::codecs::detail
