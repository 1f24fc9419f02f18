// JPEG through libjpeg-turbo. Errors leave by longjmp, so each run keeps what it changes in a
// job record outside the frame that calls setjmp.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <jerror.h>

#include "internal.hpp"

namespace platform::codecs::detail {
namespace {

// A progressive file may hold any number of scans, each a pass over the whole image; real
// files have about ten. Beyond this the file is refused rather than decoded for minutes.
constexpr int kMaxScans = 1000;
// Each scan is a pass over the blocks of the components it holds, whatever few coefficients
// it adds: the work is bounded by the blocks all scans pass over, some 20–30 ns each (500
// scans of an 8192² grey picture, 2^29 passes, took 14.7 s), so about 2 s at the bound. A
// 2^28-pixel 4:2:0 picture in libjpeg's usual ten scans makes 2^25 of them, a 12 MP one 1.5 M.
constexpr std::uint64_t kMaxScanBlocks = std::uint64_t{1} << 26;

struct JpegJob {
  jpeg_error_mgr err{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
  bool truncated = false;
  bool too_large = false;
  std::uint64_t blocks = 0;  // of every component, what one scan may pass over
  std::uint64_t scans = 0;   // start-of-scan markers in the file, counted first
  std::array<std::uint64_t, 256> in_scans{};  // the scans that name each component id
  std::string damage;        // libjpeg's first warning about corrupt data
  std::uint32_t width = 0, height = 0;
  Rows* out = nullptr;
  std::optional<Error> refused;  // by the rows' receiver
  std::vector<std::uint8_t> row;  // encoding: one row flattened over black
  unsigned char* encoded = nullptr;  // encoding: libjpeg's growing output buffer
  unsigned long encoded_size = 0;
  // Encoding a file piece by piece: where the pieces go, and the piece being filled.
  const ByteWriter* write = nullptr;
  std::vector<std::uint8_t> piece;
  const RowSource* rows = nullptr;
};

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) { return b && a > UINT64_MAX / b ? UINT64_MAX : a * b; }

JpegJob* job_of(j_common_ptr c) { return static_cast<JpegJob*>(c->client_data); }

void on_error_exit(j_common_ptr c) {
  JpegJob* job = job_of(c);
  (*c->err->format_message)(c, job->message);
  std::longjmp(job->jump, 1);
}

void on_message(j_common_ptr c, int level) {
  // Warnings about odd but readable markers are ignored; running out of data is not, whether
  // the file ends or an end marker comes before the image is complete; nor is corrupt data
  // (libjpeg goes on with made-up coefficients: a picture of noise), which is told.
  if (level >= 0) return;
  const int code = c->err->msg_code;
  if (code == JWRN_JPEG_EOF) {
    job_of(c)->truncated = true;
    return;
  }
  // A marker inside the data: damage, not a cut (libjpeg says so when the file ends).
  if (code == JWRN_HIT_MARKER) job_of(c)->truncated = true;
  const bool corrupt = code == JWRN_HIT_MARKER || code == JWRN_HUFF_BAD_CODE || code == JWRN_ARITH_BAD_CODE || code == JWRN_MUST_RESYNC ||
                       code == JWRN_EXTRANEOUS_DATA || code == JWRN_NOT_SEQUENTIAL || code == JWRN_BOGUS_PROGRESSION;
  JpegJob* job = job_of(c);
  if (corrupt && job->damage.empty()) {
    char text[JMSG_LENGTH_MAX] = {};
    (*c->err->format_message)(c, text);
    job->damage = text;
  }
}

void on_progress(j_common_ptr c) {
  if (!c->is_decompressor) return;
  JpegJob* job = job_of(c);
  const int scans = reinterpret_cast<j_decompress_ptr>(c)->input_scan_number;
  if (scans > kMaxScans) {
    std::snprintf(job->message, JMSG_LENGTH_MAX, "demasiados barridos progresivos");
    std::longjmp(job->jump, 1);
  }
  // Counted first, the scans were weighed by what they hold; else by the whole image each.
  if (job->scans == 0 && std::uint64_t(scans) * job->blocks > kMaxScanBlocks) {
    std::snprintf(job->message, JMSG_LENGTH_MAX,
                  "demasiados barridos progresivos para su tamaño: %d barridos pasan %llu veces por un bloque y el "
                  "límite es %llu",
                  scans, static_cast<unsigned long long>(scans * job->blocks),
                  static_cast<unsigned long long>(kMaxScanBlocks));
    std::longjmp(job->jump, 1);
  }
  // libjpeg would go on decoding made-up zeros to the declared size; stop at once instead.
  if (job->truncated) {
    if (!job->damage.empty()) std::snprintf(job->message, JMSG_LENGTH_MAX, "datos dañados (%s)", job->damage.c_str());
    else std::snprintf(job->message, JMSG_LENGTH_MAX, "datos truncados");
    std::longjmp(job->jump, 1);
  }
}

void install_errors(JpegJob* job) {
  jpeg_std_error(&job->err);
  job->err.error_exit = on_error_exit;
  job->err.emit_message = on_message;
}

// The start-of-scan markers of a JPEG stream and the components each names. Inside
// entropy-coded data a 0xFF byte is always followed by 0x00 or a restart marker, so every
// FF DA is a scan; its header follows (length, count, then an id and tables per component).
struct ScanCounter {
  std::uint64_t scans = 0;
  std::array<std::uint64_t, 256> in_scans{};
  bool after_ff = false;
  int header = -1;  // bytes of the scan header seen, -1 outside one
  int components = 0;
  void feed(std::span<const std::uint8_t> b) {
    for (const std::uint8_t v : b) {
      if (header >= 0) {
        if (header == 2) components = v;
        else if (header >= 3 && (header - 3) % 2 == 0) ++in_scans[v];
        ++header;
        if (header >= 3 + 2 * components) header = -1;
      }
      if (after_ff && v == 0xDA) ++scans, header = 0, components = 0;
      after_ff = v == 0xFF;
    }
  }
};

// The scans of the file, read through once and left where it was; none when it cannot be.
std::optional<ScanCounter> scans_in(std::FILE* f) {
  const long at = std::ftell(f);
  if (at < 0) return std::nullopt;
  ScanCounter c;
  std::vector<std::uint8_t> buf(std::size_t{1} << 16);
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), f)) > 0;) c.feed({buf.data(), n});
  std::clearerr(f);
  if (std::fseek(f, at, SEEK_SET) != 0) return std::nullopt;
  return c;
}

std::uint8_t mul255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// The decompressor made over its source and the header read; false with too_large set past the
// caps. libjpeg's errors jump back to run_decode: nothing here needs destroying.
bool read_header(JpegJob* job, jpeg_decompress_struct* cinfo, std::span<const std::uint8_t> in, std::FILE* file) {
  jpeg_create_decompress(cinfo);
  job->progress.progress_monitor = on_progress;
  cinfo->progress = &job->progress;
  if (file)
    jpeg_stdio_src(cinfo, file);
  else
    jpeg_mem_src(cinfo, in.data(), static_cast<unsigned long>(in.size()));
  jpeg_read_header(cinfo, TRUE);
  job->width = cinfo->image_width;
  job->height = cinfo->image_height;
  if (check_caps(job->width, job->height)) {
    job->too_large = true;
    return false;
  }
  return true;
}

// The blocks of every component, and the work of every scan the file holds, refused before
// any is decoded; false with the message set.
bool scans_within_bounds(JpegJob* job, const jpeg_decompress_struct* cinfo) {
  std::uint64_t work = 0;  // blocks passed over by all the scans counted
  int hmax = 1, vmax = 1;
  for (int i = 0; i < cinfo->num_components; ++i)
    hmax = std::max(hmax, cinfo->comp_info[i].h_samp_factor), vmax = std::max(vmax, cinfo->comp_info[i].v_samp_factor);
  for (int i = 0; i < cinfo->num_components; ++i) {
    const std::uint64_t bw = (std::uint64_t{job->width} * cinfo->comp_info[i].h_samp_factor + 8 * hmax - 1) / (8 * hmax);
    const std::uint64_t bh = (std::uint64_t{job->height} * cinfo->comp_info[i].v_samp_factor + 8 * vmax - 1) / (8 * vmax);
    job->blocks += bw * bh;
    // Every scan that names the component passes over its blocks (ids named twice count so).
    work = sat_add(work, sat_mul(job->in_scans[cinfo->comp_info[i].component_id & 255], bw * bh));
  }
  if (job->scans > 0 && work > kMaxScanBlocks) {
    std::snprintf(job->message, JMSG_LENGTH_MAX,
                  "demasiados barridos progresivos para su tamaño: %llu barridos pasan %llu veces por un bloque y el "
                  "límite es %llu",
                  static_cast<unsigned long long>(job->scans), static_cast<unsigned long long>(work),
                  static_cast<unsigned long long>(kMaxScanBlocks));
    return false;
  }
  return true;
}

// An arithmetic-coded frame has no use for Huffman tables: a file that holds them is most
// likely Huffman-coded data under a wrong frame marker, which decodes to noise, and libjpeg
// does not always notice.
void note_arithmetic_over_huffman(JpegJob* job, const jpeg_decompress_struct* cinfo) {
  if (!cinfo->arith_code || !job->damage.empty()) return;
  for (int i = 0; i < NUM_HUFF_TBLS; ++i)
    if (cinfo->dc_huff_tbl_ptrs[i] || cinfo->ac_huff_tbl_ptrs[i]) {
      job->damage = "marca de codificación aritmética sobre tablas de Huffman";
      break;
    }
}

// Adobe's CMYK files store inverted values (255 = no ink); others store ink amounts.
void cmyk_to_rgba(unsigned char* dst, std::size_t stride, bool inverted) {
  for (std::size_t i = 0; i < stride; i += 4) {
    unsigned c = dst[i], m = dst[i + 1], y = dst[i + 2], k = dst[i + 3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    dst[i] = mul255(c, k);
    dst[i + 1] = mul255(m, k);
    dst[i + 2] = mul255(y, k);
    dst[i + 3] = 255;
  }
}

// Row by row: a short file that declares a large size touches only the memory of the rows
// it really holds. False when the receiver stops.
bool read_rows(JpegJob* job, jpeg_decompress_struct* cinfo, bool cmyk) {
  const bool inverted = cinfo->saw_Adobe_marker != 0;
  const std::size_t stride = std::size_t{job->width} * 4;
  while (cinfo->output_scanline < cinfo->output_height && !job->truncated) {
    unsigned char* dst = job->out->row(cinfo->output_scanline);
    if (!dst) {
      job->refused = stopped();
      return false;
    }
    JSAMPROW rows[1] = {dst};
    if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
    if (cmyk) cmyk_to_rgba(dst, stride, inverted);
  }
  return true;
}

// The rows read: short or damaged data answered, and the receiver's finish.
bool finish_rows(JpegJob* job, const jpeg_decompress_struct* cinfo) {
  if (job->truncated || cinfo->output_scanline < cinfo->output_height) {
    // Corrupt data often runs into the end marker early: the damage is the reason then.
    if (!job->damage.empty()) std::snprintf(job->message, JMSG_LENGTH_MAX, "datos dañados (%s)", job->damage.c_str());
    else std::snprintf(job->message, JMSG_LENGTH_MAX, "datos truncados");
    return false;
  }
  if (!job->damage.empty())
    job->out->warn("datos dañados en el JPEG (" + job->damage + "): la imagen puede mostrar ruido o bloques que no son suyos");
  if (!job->out->finish()) {
    job->refused = stopped();
    return false;
  }
  return true;
}

// From `in`, or from `file` when it is set.
bool run_decode(JpegJob* job, jpeg_decompress_struct* cinfo, std::span<const std::uint8_t> in, std::FILE* file) {
  if (setjmp(job->jump)) return false;
  if (!read_header(job, cinfo, in, file) || !scans_within_bounds(job, cinfo)) return false;
  note_arithmetic_over_huffman(job, cinfo);
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);
  if (cinfo->output_width != job->width || cinfo->output_height != job->height ||
      cinfo->output_components != 4) {
    std::snprintf(job->message, JMSG_LENGTH_MAX, "salida inesperada del decodificador");
    return false;
  }
  if (auto e = job->out->start(job->width, job->height)) {
    job->refused = *e;
    return false;
  }
  // jpeg_finish_decompress is skipped on purpose: every pixel is in, and it would only read
  // on past the image for markers nothing here uses.
  return read_rows(job, cinfo, cmyk) && finish_rows(job, cinfo);
}

// A destination that hands each filled piece to the job's writer.
constexpr std::size_t kPieza = std::size_t{1} << 16;

void piece_init(j_compress_ptr c) {
  JpegJob* job = static_cast<JpegJob*>(c->client_data);
  c->dest->next_output_byte = job->piece.data();
  c->dest->free_in_buffer = job->piece.size();
}

void piece_out(JpegJob* job, std::size_t n) {
  if (!(*job->write)(std::span<const std::uint8_t>(job->piece.data(), n))) {
    std::snprintf(job->message, JMSG_LENGTH_MAX, "no se pudo escribir");
    std::longjmp(job->jump, 1);
  }
}

boolean piece_full(j_compress_ptr c) {
  JpegJob* job = static_cast<JpegJob*>(c->client_data);
  piece_out(job, job->piece.size());
  piece_init(c);
  return TRUE;
}

void piece_end(j_compress_ptr c) {
  JpegJob* job = static_cast<JpegJob*>(c->client_data);
  piece_out(job, job->piece.size() - c->dest->free_in_buffer);
}

bool run_encode(JpegJob* job, jpeg_compress_struct* cinfo, int quality) {
  if (setjmp(job->jump)) return false;
  jpeg_create_compress(cinfo);
  jpeg_destination_mgr* dest = nullptr;
  if (job->write) {
    dest = static_cast<jpeg_destination_mgr*>(
        (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(jpeg_destination_mgr)));
    dest->init_destination = piece_init;
    dest->empty_output_buffer = piece_full;
    dest->term_destination = piece_end;
    cinfo->dest = dest;
  } else {
    jpeg_mem_dest(cinfo, &job->encoded, &job->encoded_size);
  }
  cinfo->image_width = job->width;
  cinfo->image_height = job->height;
  // RGBX reads four bytes per pixel and ignores the fourth: opaque rows go without a copy.
  cinfo->input_components = 4;
  cinfo->in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t stride = std::size_t{job->width} * 4;
  const unsigned char* filas = nullptr;
  std::uint32_t y_filas = 0, n_filas = 0;
  while (cinfo->next_scanline < cinfo->image_height) {
    const std::uint32_t y = cinfo->next_scanline;
    if (y >= y_filas + n_filas) {
      y_filas = y;
      n_filas = std::min<std::uint32_t>(kRowsAsked, cinfo->image_height - y);
      filas = (*job->rows)(y_filas, n_filas);
      if (!filas) {
        std::snprintf(job->message, JMSG_LENGTH_MAX, "filas no disponibles");
        std::longjmp(job->jump, 1);
      }
    }
    const unsigned char* src = filas + stride * (y - y_filas);
    // libjpeg takes non-const rows but only reads them when compressing. An opaque row goes
    // as it is; any other is flattened over black first, colour times alpha.
    JSAMPROW rows[1] = {const_cast<unsigned char*>(src)};
    bool opaque = true;
    for (std::size_t i = 3; i < stride; i += 4) opaque &= src[i] == 255;
    if (!opaque) {
      unsigned char* dst = job->row.data();
      for (std::size_t i = 0; i < stride; i += 4) {
        const unsigned a = src[i + 3];
        dst[i] = mul255(src[i], a), dst[i + 1] = mul255(src[i + 1], a), dst[i + 2] = mul255(src[i + 2], a);
      }
      rows[0] = dst;
    }
    jpeg_write_scanlines(cinfo, rows, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

namespace {

std::expected<void, Error> decode_jpeg_de(std::span<const std::uint8_t> bytes, std::FILE* file, Rows& out) {
  JpegJob job;
  job.out = &out;
  if (file) {
    if (const auto c = scans_in(file)) job.scans = c->scans, job.in_scans = c->in_scans;
  } else {
    ScanCounter c;
    c.feed(bytes);
    job.scans = c.scans, job.in_scans = c.in_scans;
  }
  jpeg_decompress_struct cinfo{};
  install_errors(&job);
  cinfo.err = &job.err;
  cinfo.client_data = &job;
  bool ok = false;
  try {
    ok = run_decode(&job, &cinfo, bytes, file);
  } catch (...) {
    jpeg_destroy_decompress(&cinfo);
    throw;
  }
  jpeg_destroy_decompress(&cinfo);
  if (job.too_large) return std::unexpected(*check_caps(job.width, job.height));
  if (job.refused) return std::unexpected(*job.refused);
  if (!ok) return std::unexpected(error(Error::Kind::Malformed, std::string("jpeg: ") + job.message));
  return {};
}

}  // namespace

std::expected<void, Error> decode_jpeg(std::span<const std::uint8_t> bytes, Rows& out) {
  return decode_jpeg_de(bytes, nullptr, out);
}

std::expected<void, Error> decode_jpeg(std::FILE* file, Rows& out) { return decode_jpeg_de({}, file, out); }

std::expected<RgbaImage, Error> decode_jpeg(std::span<const std::uint8_t> bytes) {
  return whole_image([&](Rows& rows) { return decode_jpeg(bytes, rows); });
}

}  // namespace platform::codecs::detail

namespace platform::codecs {

namespace {
// One compression over the job's rows, whole or piece by piece: libjpeg's state lives only here.
bool comprimir(detail::JpegJob& job, int q) {
  jpeg_compress_struct cinfo{};
  detail::install_errors(&job);
  cinfo.err = &job.err;
  cinfo.client_data = &job;
  const bool ok = detail::run_encode(&job, &cinfo, q);
  jpeg_destroy_compress(&cinfo);
  return ok;
}
}  // namespace

std::expected<std::vector<std::uint8_t>, Error> encode_jpeg(std::span<const std::uint8_t> rgba,
                                                            std::uint32_t width,
                                                            std::uint32_t height,
                                                            std::uint8_t quality) {
  using detail::error;
  if (auto e = detail::check_encodable(rgba, width, height, "jpeg", JPEG_MAX_DIMENSION))
    return std::unexpected(*e);
  const int q = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  detail::JpegJob job;
  job.width = width;
  job.height = height;
  try {
    job.row.resize(std::size_t{width} * 4);
  } catch (const std::bad_alloc&) {
    return std::unexpected(error(Error::Kind::Encode, "jpeg: sin memoria"));
  }
  const RowSource rows = [&](std::uint32_t y, std::uint32_t) { return rgba.data() + std::size_t{y} * width * 4; };
  job.rows = &rows;
  const bool ok = comprimir(job, q);
  std::expected<std::vector<std::uint8_t>, Error> out =
      std::unexpected(error(Error::Kind::Encode, std::string("jpeg: ") + job.message));
  if (ok) {
    try {
      out = std::vector<std::uint8_t>(job.encoded, job.encoded + job.encoded_size);
    } catch (const std::bad_alloc&) {
      out = std::unexpected(error(Error::Kind::Encode, "jpeg: sin memoria"));
    }
  }
  std::free(job.encoded);
  return out;
}

std::expected<void, Error> encode_jpeg_rows(std::uint32_t width, std::uint32_t height, std::uint8_t quality,
                                            const RowSource& rows, const ByteWriter& write) {
  using detail::error;
  if (auto e = detail::check_encodable_size(width, height, "jpeg", JPEG_MAX_DIMENSION)) return std::unexpected(*e);
  const int q = quality < 1 ? 1 : (quality > 100 ? 100 : quality);
  detail::JpegJob job;
  job.width = width;
  job.height = height;
  try {
    job.row.resize(std::size_t{width} * 4);
    job.piece.resize(detail::kPieza);
  } catch (const std::bad_alloc&) {
    return std::unexpected(error(Error::Kind::Encode, "jpeg: sin memoria"));
  }
  job.rows = &rows;
  job.write = &write;
  if (!comprimir(job, q)) return std::unexpected(error(Error::Kind::Encode, std::string("jpeg: ") + job.message));
  return {};
}

}  // namespace platform::codecs
