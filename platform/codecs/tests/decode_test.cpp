#include <gtest/gtest.h>

#include <functional>

#include <filesystem>
#include <stdlib.h>

#include "platform/codecs.hpp"
#include "platform/codecs/cabecera.hpp"
#include "support.hpp"

using namespace platform::codecs;
using namespace test_support;

namespace {

struct DecodeCase {
  const char* file;
  Format format;
  int tolerance;  // largest channel difference allowed against the reference pixels
};

// References come from the pattern itself for lossless files and from Pillow for lossy ones
// (make_fixtures.py). The HDR reader tone-maps floats back to bytes, hence its slack.
const DecodeCase kDecodeCases[] = {
    {"png_rgba8.png", Format::Png, 0},           {"png_rgb8.png", Format::Png, 0},
    {"png_rgba16.png", Format::Png, 0},          {"png_grey16.png", Format::Png, 0},
    {"png_grey1.png", Format::Png, 0},           {"png_grey_alpha.png", Format::Png, 0},
    {"png_palette_trns.png", Format::Png, 0},    {"png_grey_trns.png", Format::Png, 0},
    {"png_interlaced.png", Format::Png, 0},      {"jpeg_rgb.jpg", Format::Jpeg, 2},
    {"jpeg_grey.jpg", Format::Jpeg, 2},          {"jpeg_progressive.jpg", Format::Jpeg, 2},
    {"jpeg_cmyk.jpg", Format::Jpeg, 3},          {"webp_lossless.webp", Format::Webp, 0},
    {"webp_lossy.webp", Format::Webp, 2},        {"webp_animated.webp", Format::Webp, 0},
    {"gif_first_frame.gif", Format::Gif, 0},     {"bmp_rgb24.bmp", Format::Bmp, 0},
    {"bmp_rgba32.bmp", Format::Bmp, 0},          {"bmp_palette8.bmp", Format::Bmp, 0},
    {"tga_rgba.tga", Format::Tga, 0},            {"tga_rle.tga", Format::Tga, 0},
    {"pnm_rgb.ppm", Format::Pnm, 0},             {"pnm_grey.pgm", Format::Pnm, 0},
    {"pnm_grey16.pgm", Format::Pnm, 0},          {"hdr_rgb.hdr", Format::Hdr, 3},
};

std::string stem(const char* file) {
  std::string s = file;
  return s.substr(0, s.rfind('.'));
}

}  // namespace

TEST(Decode, EveryFormatVariantMatchesAnIndependentReading) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.file);
    const auto bytes = fixture(c.file);
    ASSERT_FALSE(bytes.empty());
    EXPECT_EQ(guess_format(bytes), c.format);
    auto img = decode(bytes);
    ASSERT_TRUE(img) << img.error().mensaje();
    EXPECT_EQ(img->width, 7u);
    EXPECT_EQ(img->height, 5u);
    auto ref = fixture(stem(c.file) + ".rgba");
    ASSERT_EQ(img->pixels.size(), ref.size());
    if (c.format == Format::Gif) {
      // The transparent pixel's colour is the decoder's choice; only its alpha is fixed.
      const std::size_t t = (2 * 7 + 3) * 4;
      EXPECT_EQ(img->pixels[t + 3], 0);
      std::copy_n(img->pixels.begin() + t, 3, ref.begin() + t);
    }
    EXPECT_LE(test_support::max_channel_diff(img->pixels, ref), c.tolerance);
  }
}

TEST(Decode, FormatComesFromTheContentNotTheName) {
  test_support::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const auto png = fixture("png_rgba8.png");
  test_support::write_bytes(dir.path() / "photo.jpg", png);
  test_support::write_bytes(dir.path() / "noextension", png);
  for (const char* name : {"photo.jpg", "noextension"}) {
    auto img = decode_file(dir.path() / name);
    ASSERT_TRUE(img) << name;
    EXPECT_EQ(img->pixels, fixture("png_rgba8.rgba"));
  }
}

TEST(Decode, UnreadableOrUnknownInputIsAnError) {
  test_support::TempDir dir;
  struct Case {
    std::function<std::expected<RgbaImage, Error>()> run;
    Error::Kind kind;
  };
  const std::vector<std::uint8_t> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  const Case cases[] = {
      {[&] { return decode({}); }, Error::Kind::UnknownFormat},
      {[&] { return decode(text); }, Error::Kind::UnknownFormat},
      {[&] { return decode_file(dir.path() / "missing.png"); }, Error::Kind::Io},
      {[&] { return decode_file(dir.path()); }, Error::Kind::Io},
  };
  for (const auto& c : cases) {
    auto r = c.run();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind) << r.error().mensaje();
  }
}

namespace {

std::uint32_t crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void put_be16(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void put_le(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The PNG with its IHDR size replaced (and the chunk's CRC recomputed).
std::vector<std::uint8_t> png_sized(std::uint32_t w, std::uint32_t h) {
  auto b = fixture("png_rgba8.png");
  put_be32(b, 16, w);
  put_be32(b, 20, h);
  put_be32(b, 29, crc32(b.data() + 12, 17));
  return b;
}

std::vector<std::uint8_t> jpeg_sized(std::uint32_t w, std::uint32_t h) {
  auto b = fixture("jpeg_rgb.jpg");
  for (std::size_t i = 0; i + 9 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      put_be16(b, i + 5, h);
      put_be16(b, i + 7, w);
      break;
    }
  return b;
}

// The lossless WebP with the 14-bit width and height of its VP8L header replaced.
std::vector<std::uint8_t> webp_sized(std::uint32_t w, std::uint32_t h) {
  auto b = fixture("webp_lossless.webp");
  const std::size_t at = 21;  // RIFF header, "VP8L", chunk size, signature byte 0x2f
  std::uint32_t bits = b[at] | b[at + 1] << 8 | b[at + 2] << 16 | std::uint32_t{b[at + 3]} << 24;
  bits = (bits & ~((1u << 28) - 1)) | (w - 1) | (h - 1) << 14;
  put_le(b, at, bits, 4);
  return b;
}

std::vector<std::uint8_t> text_file(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST(Decode, DeclaredSizesOverTheCapsAreRefusedBeforeDecoding) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  auto bmp = fixture("bmp_rgb24.bmp");
  put_le(bmp, 18, 40000, 4);
  auto gif = fixture("gif_first_frame.gif");
  put_le(gif, 6, 40000, 2);
  auto tga = fixture("tga_rgba.tga");
  put_le(tga, 12, 30001, 2);
  auto webp = fixture("webp_animated.webp");
  put_le(webp, 24, 40000 - 1, 3);  // VP8X canvas width minus one
  const Case cases[] = {
      {"png wide", png_sized(30001, 1)},
      {"png over the pixel cap", png_sized(20000, 20000)},
      {"jpeg tall", jpeg_sized(8, 30001)},
      {"jpeg over the pixel cap", jpeg_sized(17000, 17000)},
      {"webp canvas", webp},
      {"bmp", bmp},
      {"gif", gif},
      {"tga", tga},
      {"pnm", text_file("P5\n40000 10\n255\n" + std::string(64, 'x'))},
      {"hdr", text_file("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 10 +X 40000\n" +
                        std::string(64, 'x'))},
  };
  for (const auto& c : cases) {
    auto r = decode(c.bytes);
    ASSERT_FALSE(r) << c.what;
    EXPECT_EQ(r.error().kind, Error::Kind::TooLarge) << c.what << ": " << r.error().mensaje();
  }
}

TEST(Decode, ShortFilesDeclaringLargeImagesAreTruncated) {
  // Within the caps, so the size check passes; each file is far too short for its pixels and
  // is refused as truncated (before its declared size is reserved, where the format allows).
  auto bmp = fixture("bmp_rgb24.bmp");
  put_le(bmp, 18, 20000, 4);
  put_le(bmp, 22, 10000, 4);
  auto tga = fixture("tga_rle.tga");
  put_le(tga, 12, 20000, 2);
  put_le(tga, 14, 10000, 2);
  const std::pair<const char*, std::vector<std::uint8_t>> cases[] = {
      {"png", png_sized(16384, 16384)},
      {"jpeg", jpeg_sized(16000, 16000)},
      {"webp", webp_sized(16383, 16383)},
      {"bmp", bmp},
      {"tga", tga},
      {"hdr", text_file("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 10000 +X 20000\n" +
                        std::string(64, 'x'))},
      {"pnm", text_file("P6\n20000 10000\n255\n" + std::string(64, 'x'))},
  };
  for (const auto& [what, bytes] : cases) {
    SCOPED_TRACE(what);
    auto r = decode(bytes);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Error::Kind::Malformed) << what << ": " << r.error().mensaje();
  }
}

TEST(Decode, TruncatedFilesNeverCrash) {
  for (const auto& c : kDecodeCases) {
    const auto whole = fixture(c.file);
    for (const std::size_t keep : {std::size_t{8}, whole.size() / 2, whole.size() - 1}) {
      SCOPED_TRACE(std::string(c.file) + " cut to " + std::to_string(keep));
      const std::vector<std::uint8_t> cut(whole.begin(), whole.begin() + keep);
      auto r = decode(cut);
      // The compressed formats know where their data ends; the simple ones may fill the
      // missing part, but never with another size. A PNG that lost only its end chunk still
      // has every pixel.
      if (c.format == Format::Png && keep == whole.size() - 1) {
        ASSERT_TRUE(r);
        EXPECT_EQ(r->pixels, decode(whole)->pixels);
      } else if (c.format == Format::Png || c.format == Format::Jpeg || c.format == Format::Webp) {
        EXPECT_FALSE(r);
      } else if (r) {
        EXPECT_EQ(r->pixels.size(), std::size_t{r->width} * r->height * 4);
      }
    }
  }
}

// The size a header states, read from the first bytes alone, is the size the decoder gives.
TEST(DeclaredSize, MatchesTheDecodedSizeOfEveryFixture) {
  for (const auto& e : std::filesystem::directory_iterator(TEST_DATA_DIR)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".rgba" || ext == ".py") continue;
    const auto bytes = test_support::read_bytes(e.path());
    const auto img = decode(bytes);
    ASSERT_TRUE(img) << e.path();
    const auto head = std::span(bytes).first(std::min(bytes.size(), kDeclaredSizeHead));
    const auto d = declared_size(head);
    ASSERT_TRUE(d) << e.path();
    EXPECT_EQ(d->first, img->width) << e.path();
    EXPECT_EQ(d->second, img->height) << e.path();
  }
  EXPECT_FALSE(declared_size(std::vector<std::uint8_t>(64, 0)));
  EXPECT_FALSE(declared_size(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));
  // Headers cut before their size, or an HDR in an orientation the decoder does not read.
  const auto texto = [](std::string_view t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
  EXPECT_FALSE(declared_size(texto("P6\n# un comentario\n300")));
  EXPECT_EQ(declared_size(texto("P5 # ancho\n300\n# alto\n200\n255\n")), (std::pair<std::uint64_t, std::uint64_t>{300, 200}));
  EXPECT_FALSE(declared_size(texto("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n+Y 10 +X 20\n")));
  EXPECT_EQ(declared_size(texto("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 10 +X 20\n")),
            (std::pair<std::uint64_t, std::uint64_t>{20, 10}));
}

// A file is judged by its first bytes and size: one that is no image, or states a size past the
// caps, is refused without being read whole.
TEST(DecodeFile, RefusedByItsHeadBeforeItIsRead) {
  char tmpl[] = "/tmp/morvex-codecs-XXXXXX";
  const std::filesystem::path dir = mkdtemp(tmpl);
  auto disperso = [&](const char* nombre, std::vector<std::uint8_t> cabeza, std::uint64_t tam) {
    const auto p = dir / nombre;
    test_support::write_bytes(p, cabeza);
    std::filesystem::resize_file(p, tam);
    return p;
  };
  const std::uint64_t kGiB = std::uint64_t{1} << 30;
  std::vector<std::uint8_t> png = test_support::fixture("png_rgba8.png");
  png.resize(33);
  png[16] = 0x00, png[17] = 0x01, png[18] = 0x00, png[19] = 0x00;  // 65536 wide
  const auto ceros = decode_file(disperso("ceros.png", {}, kGiB));
  ASSERT_FALSE(ceros);
  EXPECT_EQ(ceros.error().kind, Error::Kind::UnknownFormat);
  const auto ancho = decode_file(disperso("ancho.png", png, kGiB));
  ASSERT_FALSE(ancho);
  EXPECT_EQ(ancho.error().kind, Error::Kind::TooLarge);
  const auto grande = decode_file(disperso("grande.png", test_support::fixture("png_rgba8.png"), kGiB + 1));
  ASSERT_FALSE(grande);
  EXPECT_EQ(grande.error().kind, Error::Kind::TooLarge);
  std::filesystem::remove_all(dir);
}
