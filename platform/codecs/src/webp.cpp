// WebP through libwebp: still images, the first frame of animations, lossless exact encoding.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "internal.hpp"

namespace platform::codecs::detail {
namespace {

const char* status_text(VP8StatusCode s) {
  switch (s) {
    case VP8_STATUS_OUT_OF_MEMORY: return "sin memoria";
    case VP8_STATUS_INVALID_PARAM: return "parámetro inválido";
    case VP8_STATUS_BITSTREAM_ERROR: return "flujo de bits inválido";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "variante no admitida";
    case VP8_STATUS_SUSPENDED: return "decodificación suspendida";
    case VP8_STATUS_USER_ABORT: return "decodificación interrumpida";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "datos truncados";
    default: return "error desconocido";
  }
}

// Where a picture's rows land in the image handed over: a still picture fills it, an
// animation's first frame is a key frame over a transparent canvas, decoded into its rectangle
// with nothing under it to blend with (libwebp's animation decoder would keep two more
// canvases, the frame and the one disposed for the next, which for a frame of one pixel on a
// large canvas is nearly all of the work).
struct Placement {
  std::uint32_t width, height;         // of the image handed over
  std::uint32_t x = 0, y = 0, fw, fh;  // the decoded picture's rectangle in it
  const char* broken;                  // the error when its data cannot be decoded
};

// libwebp's output, an anonymous mapping whose rows go back to the kernel once handed over:
// the decoded picture is never whole beside the receiver's copy, and a short file that
// declares a large size touches only the memory of the rows it holds.
class Salida {
 public:
  explicit Salida(std::size_t bytes) : len_(std::max<std::size_t>(bytes, 1)) {
    void* p = ::mmap(nullptr, len_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (p != MAP_FAILED) p_ = static_cast<std::uint8_t*>(p);
  }
  ~Salida() {
    if (p_) ::munmap(p_, len_);
  }
  Salida(const Salida&) = delete;
  Salida& operator=(const Salida&) = delete;
  std::uint8_t* data() const { return p_; }
  // The first `bytes` are not read again.
  void release(std::size_t bytes) {
    static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t upto = bytes / page * page;
    if (upto > released_ && ::madvise(p_ + released_, upto - released_, MADV_DONTNEED) == 0) released_ = upto;
  }

 private:
  std::uint8_t* p_ = nullptr;
  std::size_t len_;
  std::size_t released_ = 0;
};

struct Incremental {
  void operator()(WebPIDecoder* d) const noexcept { WebPIDelete(d); }
};

// Decodes `data` (a whole file, or a frame's bitstream) with libwebp's incremental decoder, fed
// `step` bytes more at a time, and hands each row of the image over as soon as the picture's
// rows under it are complete.
std::expected<void, Error> decode_placed(std::span<const std::uint8_t> data, const Placement& at, Rows& rows,
                                         std::size_t step) {
  const auto bad = [&] { return std::unexpected(error(Error::Kind::Malformed, at.broken)); };
  const std::size_t fstride = std::size_t{at.fw} * 4, stride = std::size_t{at.width} * 4;
  Salida out(fstride * at.fh);
  if (!out.data()) return std::unexpected(error(Error::Kind::TooLarge, "sin memoria"));
  std::unique_ptr<WebPIDecoder, Incremental> dec(
      WebPINewRGB(MODE_RGBA, out.data(), fstride * at.fh, static_cast<int>(fstride)));
  if (!dec) return std::unexpected(error(Error::Kind::TooLarge, "sin memoria"));
  if (auto e = rows.start(at.width, at.height)) return std::unexpected(*e);
  std::uint32_t next = 0;  // the next row of the image to hand over
  // Hands over the image's rows down to those under the picture's first `done` rows.
  const auto hand_over = [&](std::uint32_t done) -> bool {
    const std::uint32_t upto = done >= at.fh ? at.height : at.y + done;
    for (; next < upto; ++next) {
      std::uint8_t* dst = rows.row(next);
      if (!dst) return false;
      if (next < at.y || next >= at.y + at.fh) {
        std::memset(dst, 0, stride);
        continue;
      }
      const std::uint8_t* src = out.data() + fstride * (next - at.y);
      if (at.fw == at.width) {
        std::memcpy(dst, src, stride);
        continue;
      }
      std::memset(dst, 0, stride);
      std::memcpy(dst + std::size_t{at.x} * 4, src, fstride);
    }
    if (next > at.y) out.release(fstride * std::min(next - at.y, at.fh));
    return true;
  };
  // What is fed more at a time: fixed when asked, else adapted so that a call makes about
  // `aim` rows (a 128th of the picture, at least 64: a call that suspends inside a group of
  // rows decodes it again on the next). The rows a byte makes vary widely: a lossy picture's
  // first partition, every macroblock's modes, makes none, a flat picture's data make many.
  const bool adapt = step == 0;
  const std::uint32_t aim = std::max<std::uint32_t>(64, at.fh / 128);
  if (adapt) step = std::size_t{1} << 12;
  std::uint32_t done = 0;
  for (std::size_t fed = 0;;) {
    fed = std::min(data.size(), fed + step);
    const VP8StatusCode st = WebPIUpdate(dec.get(), data.data(), fed);
    if (st != VP8_STATUS_OK && (st != VP8_STATUS_SUSPENDED || fed == data.size())) return bad();
    int last = 0, w = 0, h = 0;
    // Null, or no rows and no size yet, until the headers are in.
    if (WebPIDecGetRGB(dec.get(), &last, &w, &h, nullptr) && (last > 0 || st == VP8_STATUS_OK)) {
      if (w != static_cast<int>(at.fw) || h != static_cast<int>(at.fh))
        return std::unexpected(error(Error::Kind::Malformed, "webp: el tamaño cambió al decodificar"));
      if (st == VP8_STATUS_OK) last = h;
      const auto now = static_cast<std::uint32_t>(std::clamp(last, 0, h));
      if (!hand_over(now)) return std::unexpected(stopped());
      if (adapt && now > done) {
        if (now - done > aim) step = std::max<std::size_t>(step / 2, 256);
        else if (now - done < aim / 2) step = std::min<std::size_t>(step * 2, std::size_t{1} << 24);
      }
      done = now;
    }
    if (st == VP8_STATUS_OK) break;
  }
  if (next < at.height) return bad();
  if (!rows.finish()) return std::unexpected(stopped());
  return {};
}

std::expected<Placement, Error> first_frame(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                            std::uint32_t height, std::span<const std::uint8_t>& frame_bytes) {
  const WebPData data{bytes.data(), bytes.size()};
  std::unique_ptr<WebPDemuxer, decltype(&WebPDemuxDelete)> demux(WebPDemux(&data), WebPDemuxDelete);
  if (!demux) return std::unexpected(error(Error::Kind::Malformed, "webp: animación inválida"));
  if (WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH) != width ||
      WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT) != height)
    return std::unexpected(error(Error::Kind::Malformed, "webp: animación inválida"));
  WebPIterator frame;
  if (!WebPDemuxGetFrame(demux.get(), 1, &frame))
    return std::unexpected(error(Error::Kind::Malformed, "webp: primer cuadro ilegible"));
  std::unique_ptr<WebPIterator, decltype(&WebPDemuxReleaseIterator)> release(&frame, WebPDemuxReleaseIterator);
  // The demuxer has checked that the frame lies inside the canvas; checked again, cheaply.
  if (frame.width <= 0 || frame.height <= 0 || frame.x_offset < 0 || frame.y_offset < 0 ||
      std::uint64_t(frame.x_offset) + std::uint64_t(frame.width) > width ||
      std::uint64_t(frame.y_offset) + std::uint64_t(frame.height) > height)
    return std::unexpected(error(Error::Kind::Malformed, "webp: primer cuadro fuera del lienzo"));
  WebPBitstreamFeatures f;
  if (WebPGetFeatures(frame.fragment.bytes, frame.fragment.size, &f) != VP8_STATUS_OK ||
      f.width != frame.width || f.height != frame.height)
    return std::unexpected(error(Error::Kind::Malformed, "webp: primer cuadro ilegible"));
  // The fragment points into `bytes`.
  frame_bytes = {frame.fragment.bytes, frame.fragment.size};
  return Placement{width, height, static_cast<std::uint32_t>(frame.x_offset), static_cast<std::uint32_t>(frame.y_offset),
                   static_cast<std::uint32_t>(frame.width), static_cast<std::uint32_t>(frame.height),
                   "webp: primer cuadro ilegible"};
}

std::expected<Placement, Error> features(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t>& picture) {
  WebPBitstreamFeatures f;
  const VP8StatusCode st = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (st != VP8_STATUS_OK)
    return std::unexpected(error(Error::Kind::Malformed, std::string("webp: ") + status_text(st)));
  if (f.width <= 0 || f.height <= 0)
    return std::unexpected(error(Error::Kind::Malformed, "webp: tamaño inválido"));
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  if (auto e = check_caps(w, h)) return std::unexpected(*e);
  if (f.has_animation) return first_frame(bytes, w, h, picture);
  // A file shorter than its RIFF header states is cut, whatever the pixels it still holds: the
  // incremental decoder would take it, libwebp's one-shot decoder refuses it.
  const std::uint64_t riff = 8 + (std::uint64_t{bytes[4]} | std::uint64_t{bytes[5]} << 8 |
                                  std::uint64_t{bytes[6]} << 16 | std::uint64_t{bytes[7]} << 24);
  constexpr const char* broken = "webp: datos inválidos o truncados";
  if (bytes.size() < riff) return std::unexpected(error(Error::Kind::Malformed, broken));
  picture = bytes;
  return Placement{w, h, 0, 0, w, h, broken};
}

}  // namespace

std::expected<void, Error> decode_webp(std::span<const std::uint8_t> bytes, Rows& rows, std::size_t step) {
  std::span<const std::uint8_t> picture;
  const auto at = features(bytes, picture);
  if (!at) return std::unexpected(at.error());
  return decode_placed(picture, *at, rows, step);
}

std::expected<RgbaImage, Error> decode_webp(std::span<const std::uint8_t> bytes) {
  return whole_image([&](Rows& rows) { return decode_webp(bytes, rows); });
}

std::expected<RgbaImage, Error> decode_webp_one_shot(std::span<const std::uint8_t> bytes) {
  std::span<const std::uint8_t> picture;
  const auto at = features(bytes, picture);
  if (!at) return std::unexpected(at.error());
  RgbaImage img{at->width, at->height, {}};
  img.pixels.assign(std::size_t{at->width} * at->height * 4, 0);
  const std::size_t stride = std::size_t{at->width} * 4;
  const std::size_t off = std::size_t(at->y) * stride + std::size_t(at->x) * 4;
  if (!WebPDecodeRGBAInto(picture.data(), picture.size(), img.pixels.data() + off, img.pixels.size() - off,
                          static_cast<int>(stride)))
    return std::unexpected(error(Error::Kind::Malformed, at->broken));
  return img;
}

}  // namespace platform::codecs::detail

namespace platform::codecs {

std::expected<std::vector<std::uint8_t>, Error> encode_webp_lossless(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  using detail::error;
  if (auto e = detail::check_encodable(rgba, width, height, "webp", WEBP_MAX_DIMENSION))
    return std::unexpected(*e);
  WebPConfig config;
  if (!WebPConfigInit(&config))
    return std::unexpected(error(Error::Kind::Encode, "webp: versión de biblioteca"));
  config.lossless = 1;
  // Effort: method 3 at quality 30 gives the same file as the library's default (method 4,
  // quality 75) to within 0.2% on a 4000 × 3000 composite, in about 30% less time; below
  // quality 30 the file grows by 15% or more for the time saved.
  config.method = kWebpMethod;
  config.quality = kWebpQuality;
  // Without this the encoder rewrites the colour under transparent pixels, and a straight-alpha
  // image would not come back as it went in.
  config.exact = 1;
  WebPPicture pic;
  if (!WebPPictureInit(&pic))
    return std::unexpected(error(Error::Kind::Encode, "webp: versión de biblioteca"));
  pic.use_argb = 1;
  pic.width = static_cast<int>(width);
  pic.height = static_cast<int>(height);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  std::expected<std::vector<std::uint8_t>, Error> out =
      std::unexpected(error(Error::Kind::Encode, "webp: sin memoria"));
  if (WebPPictureImportRGBA(&pic, rgba.data(), static_cast<int>(width * 4))) {
    if (WebPEncode(&config, &pic)) {
      try {
        out = std::vector<std::uint8_t>(writer.mem, writer.mem + writer.size);
      } catch (const std::bad_alloc&) {
      }
    } else {
      out = std::unexpected(error(Error::Kind::Encode,
                                  "webp: código " + std::to_string(static_cast<int>(pic.error_code))));
    }
  }
  WebPPictureFree(&pic);
  WebPMemoryWriterClear(&writer);
  return out;
}

namespace {

int escribir_trozo(const std::uint8_t* data, std::size_t size, const WebPPicture* pic) {
  return (*static_cast<const ByteWriter*>(pic->custom_ptr))(std::span<const std::uint8_t>(data, size)) ? 1 : 0;
}

}  // namespace

std::expected<void, Error> encode_webp_lossless_rows(std::uint32_t width, std::uint32_t height,
                                                     const RowSource& rows, const ByteWriter& write) {
  using detail::error;
  if (auto e = detail::check_encodable_size(width, height, "webp", WEBP_MAX_DIMENSION)) return std::unexpected(*e);
  WebPConfig config;
  if (!WebPConfigInit(&config)) return std::unexpected(error(Error::Kind::Encode, "webp: versión de biblioteca"));
  config.lossless = 1;
  config.method = kWebpMethod;
  config.quality = kWebpQuality;
  config.exact = 1;
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return std::unexpected(error(Error::Kind::Encode, "webp: versión de biblioteca"));
  pic.use_argb = 1;
  pic.width = static_cast<int>(width);
  pic.height = static_cast<int>(height);
  if (!WebPPictureAlloc(&pic)) return std::unexpected(error(Error::Kind::Encode, "webp: sin memoria"));
  // The picture's ARGB words as WebPPictureImportRGBA packs them, a range of rows at a time.
  std::expected<void, Error> out;
  for (std::uint32_t y = 0; y < height && out; y += kRowsAsked) {
    const std::uint32_t n = std::min(kRowsAsked, height - y);
    const std::uint8_t* f = rows(y, n);
    if (!f) {
      out = std::unexpected(error(Error::Kind::Encode, "webp: filas no disponibles"));
      break;
    }
    for (std::uint32_t j = 0; j < n; ++j) {
      std::uint32_t* argb = pic.argb + std::size_t{y + j} * static_cast<std::size_t>(pic.argb_stride);
      const std::uint8_t* p = f + std::size_t{j} * width * 4;
      for (std::uint32_t x = 0; x < width; ++x, p += 4)
        argb[x] = std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    }
  }
  if (out) {
    pic.writer = escribir_trozo;
    pic.custom_ptr = const_cast<ByteWriter*>(&write);
    if (!WebPEncode(&config, &pic))
      out = std::unexpected(error(Error::Kind::Encode, pic.error_code == VP8_ENC_ERROR_BAD_WRITE
                                                           ? std::string("webp: no se pudo escribir")
                                                           : "webp: código " + std::to_string(static_cast<int>(pic.error_code))));
  }
  WebPPictureFree(&pic);
  return out;
}

}  // namespace platform::codecs
