// WebP through libwebp: still images, the first frame of animations, lossless exact encoding.
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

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

// The first frame of an animation is a key frame: the canvas starts transparent and the frame
// is decoded into its rectangle, with nothing under it to blend with. Decoding just that
// rectangle into the image costs the canvas once; libwebp's animation decoder keeps two more
// canvases (the frame and the one disposed for the next), which for a frame of one pixel on a
// large canvas is nearly all of the work.
std::expected<RgbaImage, Error> first_frame(std::span<const std::uint8_t> bytes,
                                            std::uint32_t width, std::uint32_t height) {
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
  RgbaImage img{width, height, {}};
  img.pixels.assign(std::size_t{width} * height * 4, 0);
  const std::size_t stride = std::size_t{width} * 4;
  const std::size_t at = std::size_t(frame.y_offset) * stride + std::size_t(frame.x_offset) * 4;
  if (!WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, img.pixels.data() + at,
                          img.pixels.size() - at, static_cast<int>(stride)))
    return std::unexpected(error(Error::Kind::Malformed, "webp: primer cuadro ilegible"));
  return img;
}

}  // namespace

std::expected<RgbaImage, Error> decode_webp(std::span<const std::uint8_t> bytes) {
  WebPBitstreamFeatures f;
  const VP8StatusCode st = WebPGetFeatures(bytes.data(), bytes.size(), &f);
  if (st != VP8_STATUS_OK)
    return std::unexpected(error(Error::Kind::Malformed, std::string("webp: ") + status_text(st)));
  if (f.width <= 0 || f.height <= 0)
    return std::unexpected(error(Error::Kind::Malformed, "webp: tamaño inválido"));
  const auto w = static_cast<std::uint32_t>(f.width), h = static_cast<std::uint32_t>(f.height);
  if (auto e = check_caps(w, h)) return std::unexpected(*e);
  if (f.has_animation) return first_frame(bytes, w, h);

  // libwebp's own buffer, copied only once the whole image is decoded: a short file that
  // declares a large size must not cost the clearing of memory for all of it.
  int dw = 0, dh = 0;
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> px(
      WebPDecodeRGBA(bytes.data(), bytes.size(), &dw, &dh), WebPFree);
  if (!px) return std::unexpected(error(Error::Kind::Malformed, "webp: datos inválidos o truncados"));
  if (dw != f.width || dh != f.height)
    return std::unexpected(error(Error::Kind::Malformed, "webp: el tamaño cambió al decodificar"));
  RgbaImage img{w, h, {}};
  img.pixels.assign(px.get(), px.get() + std::size_t{w} * h * 4);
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
