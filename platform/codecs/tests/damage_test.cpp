// Damaged and cut files: every refusal carries the decoder's reason, and a file that opens in
// spite of damage says so through the receiver's warnings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "internal.hpp"
#include "platform/codecs.hpp"
#include "support.hpp"

using namespace platform::codecs;
using namespace test_support;

namespace {

// Keeps the rows and the warnings.
class Keep final : public RowSink {
 public:
  bool start(std::uint32_t w, std::uint32_t h) override {
    img.width = w, img.height = h;
    return true;
  }
  std::span<std::uint8_t> band(std::uint32_t y) override {
    band_.assign(std::size_t{img.width} * 4 * std::min(16u, img.height - y), 0xEE);
    return band_;
  }
  bool commit(std::uint32_t, std::uint32_t n) override {
    img.pixels.insert(img.pixels.end(), band_.begin(), band_.begin() + std::ptrdiff_t{img.width} * 4 * n);
    return true;
  }
  void warn(std::string aviso) override { avisos.push_back(std::move(aviso)); }
  RgbaImage img;
  std::vector<std::string> avisos;

 private:
  std::vector<std::uint8_t> band_;
};

std::vector<std::uint8_t> bytes(std::initializer_list<int> v) { return {v.begin(), v.end()}; }

void append(std::vector<std::uint8_t>& b, const std::vector<std::uint8_t>& more) { b.insert(b.end(), more.begin(), more.end()); }

// The first marker `m` of a JPEG, its position.
std::size_t marker(const std::vector<std::uint8_t>& b, std::uint8_t m) {
  for (std::size_t i = 0; i + 1 < b.size(); ++i)
    if (b[i] == 0xFF && b[i + 1] == m) return i;
  return b.size();
}

// A progressive grey JPEG's headers for a size, then `scans` scans of a few bytes each: only
// the headers are ever read when the scans' work is past the bound.
std::vector<std::uint8_t> jpeg_scans(std::uint32_t side, int scans) {
  auto b = bytes({0xFF, 0xD8});
  append(b, bytes({0xFF, 0xDB, 0, 67, 0}));
  b.insert(b.end(), 64, 1);
  append(b, bytes({0xFF, 0xC2, 0, 11, 8, int(side >> 8), int(side & 255), int(side >> 8), int(side & 255), 1, 1, 0x11, 0}));
  append(b, bytes({0xFF, 0xC4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  for (int s = 0; s < scans; ++s) append(b, bytes({0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 0, 0, 0x00, 0x00}));
  append(b, bytes({0xFF, 0xD9}));
  return b;
}

// A GIF of one w × h frame on a sw × sh screen whose LZW data are `lzw` (min code size 2,
// a four-colour global palette).
std::vector<std::uint8_t> gif(std::uint32_t sw, std::uint32_t sh, std::uint32_t w, std::uint32_t h,
                              const std::vector<std::uint8_t>& lzw) {
  auto b = bytes({'G', 'I', 'F', '8', '9', 'a', int(sw & 255), int(sw >> 8), int(sh & 255), int(sh >> 8), 0x81, 0, 0});
  append(b, bytes({0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}));
  append(b, bytes({0x2C, 0, 0, 0, 0, int(w & 255), int(w >> 8), int(h & 255), int(h >> 8), 0, 2}));
  b.push_back(std::uint8_t(lzw.size()));
  append(b, lzw);
  append(b, bytes({0, 0x3B}));
  return b;
}

}  // namespace

TEST(Damage, EveryRefusalCarriesTheDecodersReason) {
  auto png_crc = fixture("png_rgba8.png");
  png_crc[29] ^= 0xFF;  // IHDR's CRC
  auto png_zero = fixture("png_rgba8.png");
  std::memset(png_zero.data() + 16, 0, 4);  // width 0 (its CRC no longer matches either)
  auto jpeg12 = fixture("jpeg_rgb.jpg");
  jpeg12[marker(jpeg12, 0xC0) + 4] = 12;  // sample precision
  const auto webp_empty = bytes({'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 0, 0, 0, 0});
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::string reason;  // the start of mensaje()
  };
  const Case cases[] = {
      {"PNG header's CRC", png_crc, "imagen dañada o no admitida: "},
      {"PNG of width 0", png_zero, "imagen dañada o no admitida: "},
      {"WebP without data", webp_empty, "imagen dañada o no admitida: "},
      {"12-bit JPEG", jpeg12, "imagen dañada o no admitida: jpeg: Unsupported JPEG data precision 12"},
      {"JPEG past the scans' work", jpeg_scans(16384, 200),
       "imagen dañada o no admitida: jpeg: demasiados barridos progresivos para su tamaño: 200 barridos pasan "
       "838860800 veces por un bloque y el límite es 67108864"},
      // 14.7 s of decoding under the earlier bound of 2^29; some 2 s at this one.
      {"JPEG of 500 scans of 8192² grey", jpeg_scans(8192, 500),
       "imagen dañada o no admitida: jpeg: demasiados barridos progresivos para su tamaño: 500 barridos pasan "
       "524288000 veces por un bloque y el límite es 67108864"},
      {"JPEG of 127 scans of 16384² grey", jpeg_scans(16384, 127),
       "imagen dañada o no admitida: jpeg: demasiados barridos progresivos para su tamaño: 127 barridos pasan "
       "532676608 veces por un bloque y el límite es 67108864"},
      {"JPEG past the scan count", jpeg_scans(16, 1001), "imagen dañada o no admitida: jpeg: demasiados barridos progresivos"},
      // Code 7 before the table has it (after a clear: 4 colours, clear 4, end 5).
      {"GIF with an illegal LZW code", gif(4, 1, 4, 1, bytes({0x3C})),
       "imagen dañada o no admitida: gif: código LZW ilegal en los datos de la imagen"},
      {"GIF frame outside its screen", gif(4, 1, 5, 1, bytes({0x44, 0x01})),
       "imagen dañada o no admitida: gif: la imagen sale de la pantalla lógica"},
      {"BMP with 7 bits a pixel", [] {
         auto b = fixture("bmp_rgb24.bmp");
         b[28] = 7;
         return b;
       }(), "imagen dañada o no admitida: bmp: 7 bits por píxel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto r = decode(c.file);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().mensaje().starts_with(c.reason)) << r.error().mensaje();
    EXPECT_GT(r.error().mensaje().size(), std::string("imagen dañada o no admitida: ").size()) << "no reason";
    Keep k;
    const auto into = decode_into(c.file, k);
    ASSERT_FALSE(into);
    EXPECT_EQ(into.error(), r.error());
  }
}

// The scans are weighed by the blocks of the components each names: at the bound they pass.
TEST(Damage, ScansAtTheirBoundAreDecoded) {
  for (const auto& [side, scans] : {std::pair{8192u, 64}, std::pair{16384u, 16}}) {
    SCOPED_TRACE(std::to_string(scans) + " scans of " + std::to_string(side) + "²");
    const auto r = decode(jpeg_scans(side, scans));
    ASSERT_FALSE(r);  // its scans hold no real data
    EXPECT_EQ(r.error().mensaje().find("barridos"), std::string::npos) << r.error().mensaje();
  }
}

// A 1-bit BMP (bottom-up, two colours) of w × h, rows of alternating bits.
std::vector<std::uint8_t> bmp1(std::uint32_t w, std::uint32_t h) {
  const std::uint32_t stride = (w + 31) / 32 * 4;
  auto le = [](std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
  };
  std::vector<std::uint8_t> b = {'B', 'M'};
  le(b, 62 + stride * h, 4), le(b, 0, 4), le(b, 62, 4);
  le(b, 40, 4), le(b, w, 4), le(b, h, 4), le(b, 1, 2), le(b, 1, 2), le(b, 0, 4), le(b, stride * h, 4);
  le(b, 0, 4), le(b, 0, 4), le(b, 2, 4), le(b, 0, 4);
  append(b, bytes({0, 0, 0, 0, 255, 255, 255, 0}));
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t i = 0; i < stride; ++i) b.push_back(std::uint8_t(y % 2 ? 0xAA : 0x0F));
  return b;
}

// A 1-bit file holds an eighth of a byte a pixel whole: cut anywhere in its rows it still holds
// what it holds, as every other depth does.
TEST(Damage, ACutOneBitBmpOpensWithTheRowsItHolds) {
  const auto whole_file = bmp1(64, 40);
  const auto whole = decode(whole_file);
  ASSERT_TRUE(whole);
  const std::size_t stride_in = 8, stride = 64 * 4;
  for (const std::uint32_t rows : {1u, 20u, 39u}) {
    SCOPED_TRACE(std::to_string(rows) + " rows kept");
    const std::vector<std::uint8_t> cut(whole_file.begin(), whole_file.begin() + std::ptrdiff_t(62 + stride_in * rows));
    Keep k;
    const auto r = decode_into(cut, k);
    ASSERT_TRUE(r) << r.error().mensaje();
    ASSERT_EQ(k.avisos.size(), 1u);
    EXPECT_EQ(k.avisos[0], "el BMP está cortado: de sus 40 filas solo trae " + std::to_string(rows) +
                               "; las demás quedan transparentes");
    // Bottom-up: the rows kept are the picture's last ones.
    for (std::uint32_t y = 0; y < 40; ++y) {
      const auto* a = k.img.pixels.data() + y * stride;
      if (y >= 40 - rows) EXPECT_EQ(std::memcmp(a, whole->pixels.data() + y * stride, stride), 0) << y;
      else EXPECT_TRUE(std::all_of(a, a + stride, [](std::uint8_t v) { return v == 0; })) << y;
    }
  }
  // Holding none of its rows it is a few bytes stating a picture: refused.
  const std::vector<std::uint8_t> header(whole_file.begin(), whole_file.begin() + 62 + 4);
  const auto r = decode(header);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mensaje(), "imagen dañada o no admitida: datos truncados");
}

TEST(Damage, CutBmpGifAndTgaOpenWithWhatTheyHoldAndSaySo) {
  // Each file cut at several points: the rows it still holds are the whole file's, the rest
  // transparent, and a warning tells it. A BMP that holds none of its rows is refused.
  for (const char* name :
       {"bmp_rgb24.bmp", "bmp_rgba32.bmp", "bmp_palette8.bmp", "gif_first_frame.gif", "tga_rgba.tga", "tga_rle.tga"}) {
    const auto whole_file = fixture(name);
    const auto whole = decode(whole_file);
    ASSERT_TRUE(whole) << name;
    const std::size_t n = whole_file.size();
    for (const std::size_t keep : {n / 16, n / 4, n / 2, n * 7 / 8, n - 2}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep) + " of " + std::to_string(n));
      const std::vector<std::uint8_t> cut(whole_file.begin(), whole_file.begin() + std::ptrdiff_t(keep));
      Keep k;
      const auto r = decode_into(cut, k);
      if (!r) {
        // Only a file cut before its pixels begin (in its header or palette) or too short
        // for the smallest of them.
        const std::size_t pixels_at = name[0] == 'b'   ? whole_file[10] | whole_file[11] << 8
                                      : name[0] == 't' ? 18 + std::size_t{whole_file[0]}
                                                       : 13 + 3 * 256;
        EXPECT_LT(keep, std::max(pixels_at, n / 8)) << r.error().mensaje();
        continue;
      }
      ASSERT_EQ(k.img.width, whole->width);
      ASSERT_EQ(k.img.height, whole->height);
      if (k.avisos.empty()) {
        // Only the padding of the last row went: every pixel is there.
        EXPECT_EQ(k.img, *whole);
        continue;
      }
      ASSERT_EQ(k.avisos.size(), 1u);
      EXPECT_NE(k.avisos[0].find("cortado"), std::string::npos) << k.avisos[0];
      const std::size_t stride = std::size_t{whole->width} * 4;
      std::size_t same = 0, blank = 0;
      for (std::uint32_t y = 0; y < whole->height; ++y) {
        const auto* a = k.img.pixels.data() + y * stride;
        const auto* b = whole->pixels.data() + y * stride;
        if (std::memcmp(a, b, stride) == 0) ++same;
        else if (std::all_of(a, a + stride, [](std::uint8_t v) { return v == 0; })) ++blank;
      }
      EXPECT_EQ(same + blank, whole->height) << "a row that is neither the file's nor transparent";
      EXPECT_GT(blank, 0u);
      // decode() gives the same pixels, without the warning.
      const auto d = decode(cut);
      ASSERT_TRUE(d);
      EXPECT_EQ(*d, k.img);
    }
  }
}

TEST(Damage, CutPngJpegAndWebpAreRefusedWithTheReason) {
  // The libraries stop at the cut: these are refused, saying why.
  for (const char* name : {"png_rgb8.png", "jpeg_rgb.jpg", "jpeg_progressive.jpg", "webp_lossless.webp"}) {
    const auto whole = fixture(name);
    for (const std::size_t keep : {whole.size() / 4, whole.size() / 2, whole.size() * 7 / 8}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(keep));
      const auto r = decode(std::span(whole).first(keep));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, Error::Kind::Malformed);
      EXPECT_FALSE(r.error().detail.empty());
    }
  }
}

TEST(Damage, CorruptJpegDataOpensOnlyWithAWarning) {
  // An arithmetic-coding frame over Huffman-coded data decodes to noise: libjpeg warns that
  // the data are corrupt, and that is passed on.
  std::vector<std::uint8_t> rgba(256 * 256 * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4)
    rgba[i] = std::uint8_t(i / 4 % 256), rgba[i + 1] = std::uint8_t(i / 1024), rgba[i + 2] = 90, rgba[i + 3] = 255;
  const auto sound = encode_jpeg(rgba, 256, 256, 90).value();
  auto arith = sound;
  arith[marker(arith, 0xC0) + 1] = 0xC9;
  // Huffman data overwritten with stuffed 0xFF bytes, which leaves a marker inside them.
  auto huffman = sound;
  for (std::size_t i = marker(huffman, 0xDA) + 40; i < marker(huffman, 0xDA) + 56; i += 2) huffman[i] = 0xFF, huffman[i + 1] = 0;
  const std::pair<std::vector<std::uint8_t>, std::string> cases[] = {
      {arith, "marca de codificación aritmética sobre tablas de Huffman"},
      {huffman, "Corrupt JPEG data: premature end of data segment"},
  };
  for (const auto& [file, what] : cases) {
    SCOPED_TRACE(what);
    Keep k;
    // Opened with the warning, or refused for the damage when it ran into the end marker.
    if (const auto r = decode_into(file, k); r) {
      ASSERT_EQ(k.avisos.size(), 1u);
      EXPECT_EQ(k.avisos[0], "datos dañados en el JPEG (" + what + "): la imagen puede mostrar ruido o bloques que no son suyos");
    } else {
      EXPECT_EQ(r.error().mensaje(), "imagen dañada o no admitida: jpeg: datos dañados (" + what + ")");
    }
  }
  // The intact file says nothing.
  Keep sano;
  ASSERT_TRUE(decode_into(sound, sano));
  EXPECT_TRUE(sano.avisos.empty());
}

TEST(Damage, AGifsScreenCostsOnlyTheRowsHandedOver) {
  // A 2 × 1 frame on a 16384 × 16384 screen: every row comes to the receiver, transparent but
  // for the frame's two pixels; nothing of the screen is held by the decoder.
  const auto file = gif(16384, 16384, 2, 1, bytes({0x8C, 0x2D, 0x01}));  // clear, 1, 2 … then end
  class Count final : public RowSink {
   public:
    bool start(std::uint32_t w, std::uint32_t) override {
      width = w;
      return true;
    }
    std::span<std::uint8_t> band(std::uint32_t) override {
      band_.assign(std::size_t{width} * 4 * 64, 0xEE);
      return band_;
    }
    bool commit(std::uint32_t y, std::uint32_t n) override {
      for (std::uint32_t r = 0; r < n; ++r)
        for (std::size_t i = 0; i < std::size_t{width} * 4; ++i)
          if (band_[r * std::size_t{width} * 4 + i] != 0) inked.push_back({y + r, std::uint32_t(i)});
      rows += n;
      return true;
    }
    std::uint32_t width = 0, rows = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> inked;  // (row, byte) not zero

   private:
    std::vector<std::uint8_t> band_;
  } count;
  ASSERT_TRUE(decode_into(file, count));
  EXPECT_EQ(count.rows, 16384u);
  ASSERT_FALSE(count.inked.empty());
  for (const auto& [y, i] : count.inked) {
    EXPECT_EQ(y, 0u);
    EXPECT_LT(i, 8u);
  }
}

namespace {

// A BMP of w × h with `bpp` bits, header of `hsz` bytes, bit fields when masks are given,
// pixel bytes from a fixed pattern (so alpha, padding and palette indices all vary).
std::vector<std::uint8_t> bmp(std::uint32_t w, std::int32_t h, int bpp, std::uint32_t hsz, bool fields,
                              bool zero_alpha = false, std::uint32_t short_palette = 0) {
  const std::uint32_t rows = std::uint32_t(h < 0 ? -h : h);
  const std::uint32_t row = (w * std::uint32_t(bpp) + 31) / 32 * 4;
  const std::uint32_t pal = bpp <= 8 ? (1u << bpp) - short_palette : 0;
  const std::uint32_t masks = fields && hsz == 40 ? 12 : 0;
  const std::uint32_t offset = 14 + hsz + masks + pal * 4;
  std::vector<std::uint8_t> b = {'B', 'M'};
  le(b, offset + row * rows, 4), le(b, 0, 4), le(b, offset, 4);
  le(b, hsz, 4), le(b, w, 4), le(b, std::uint32_t(h), 4), le(b, 1, 2), le(b, std::uint32_t(bpp), 2);
  le(b, fields ? 3 : 0, 4);
  while (b.size() < 14 + 40) b.push_back(0);
  const std::uint32_t m[4] = {bpp == 16 ? 0xF800u : 0x00FF0000u, bpp == 16 ? 0x07E0u : 0x0000FF00u,
                              bpp == 16 ? 0x001Fu : 0x000000FFu, bpp == 16 ? 0u : 0xFF000000u};
  if (hsz > 40)
    for (int i = 0; i < 4; ++i) le(b, fields ? m[i] >> (i == 3 ? 0 : 1) : 0, 4);  // shifted: not the easy masks
  while (b.size() < 14 + hsz) b.push_back(0);
  if (masks)
    for (int i = 0; i < 3; ++i) le(b, m[i], 4);
  for (std::uint32_t i = 0; i < pal; ++i) b.insert(b.end(), {std::uint8_t(i * 7), std::uint8_t(i * 13), std::uint8_t(255 - i), 0});
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t i = 0; i < row; ++i)
      b.push_back(zero_alpha && bpp == 32 && i % 4 == 3 ? 0 : std::uint8_t((y * 31 + i * 17) ^ (i >> 2)));
  return b;
}

// A TGA of w × h: `type` 1, 2, 3 (+8 for runs), `bpp` bits, bottom-up unless `top`.
std::vector<std::uint8_t> tga(std::uint32_t w, std::uint32_t h, int type, int bpp, bool top) {
  const bool mapped = (type & 7) == 1;
  std::vector<std::uint8_t> b = {3, std::uint8_t(mapped), std::uint8_t(type)};
  le(b, 0, 2), le(b, mapped ? 20 : 0, 2), b.push_back(mapped ? 24 : 0);
  le(b, 0, 2), le(b, 0, 2), le(b, w, 2), le(b, h, 2), b.push_back(std::uint8_t(bpp)), b.push_back(top ? 0x20 : 0);
  b.insert(b.end(), {'i', 'd', '!'});
  if (mapped)
    for (int i = 0; i < 20; ++i) b.insert(b.end(), {std::uint8_t(i * 9), std::uint8_t(i * 5), std::uint8_t(200 - i)});
  const std::size_t psz = std::size_t(bpp + 7) / 8;
  auto px = [&](std::uint32_t i, std::vector<std::uint8_t>& out) {
    for (std::size_t k = 0; k < psz; ++k) out.push_back(mapped ? std::uint8_t(i % 23) : std::uint8_t(i * 37 + k * 91));
  };
  const std::uint32_t n = w * h;
  if (type < 8) {
    for (std::uint32_t i = 0; i < n; ++i) px(i, b);
  } else {
    // Runs of 1 to 128, repeated and raw by turns, crossing the rows.
    for (std::uint32_t i = 0, k = 0; i < n; ++k) {
      const std::uint32_t len = std::min<std::uint32_t>(n - i, 1 + (k * 53) % 128);
      if (k % 2) {
        b.push_back(std::uint8_t(0x80 | (len - 1)));
        px(i, b);
      } else {
        b.push_back(std::uint8_t(len - 1));
        for (std::uint32_t j = 0; j < len; ++j) px(i + j, b);
      }
      i += len;
    }
  }
  return b;
}

}  // namespace

TEST(Damage, OurBmpAndTgaReadersGiveStbsPixels) {
  // stb_image read these formats before; the readers a row at a time give its very bytes.
  struct Case {
    std::string what;
    std::vector<std::uint8_t> file;
  };
  std::vector<Case> cases;
  for (const int bpp : {1, 4, 8, 16, 24, 32})
    for (const std::uint32_t hsz : {40u, 124u}) {
      cases.push_back({"bmp " + std::to_string(bpp) + " hsz " + std::to_string(hsz), bmp(23, 13, bpp, hsz, false)});
      if (bpp == 16 || bpp == 32)
        cases.push_back({"bmp fields " + std::to_string(bpp) + " hsz " + std::to_string(hsz), bmp(23, 13, bpp, hsz, true)});
      // stb refused top-down files (a negative height); ours reads them as the same rows
      // stored the other way up.
      SCOPED_TRACE("top-down bmp " + std::to_string(bpp));
      const auto up = decode(bmp(23, 13, bpp, hsz, false)), down = decode(bmp(23, -13, bpp, hsz, false));
      ASSERT_TRUE(up && down);
      for (std::uint32_t y = 0; y < 13; ++y)
        EXPECT_TRUE(std::equal(up->pixels.begin() + y * 23 * 4, up->pixels.begin() + (y + 1) * 23 * 4,
                               down->pixels.begin() + (12 - y) * 23 * 4));
    }
  cases.push_back({"bmp 32 with no alpha", bmp(23, 13, 32, 40, false, true)});
  {
    // An index past a short palette is opaque black (stb read what its stack held there).
    const auto file = bmp(23, 13, 8, 40, false, false, 56);
    const auto img = decode(file);
    ASSERT_TRUE(img);
    const std::size_t offset = file[10] | file[11] << 8;
    std::size_t past = 0;
    for (std::uint32_t y = 0; y < 13; ++y)
      for (std::uint32_t x = 0; x < 23; ++x)
        if (file[offset + (12 - y) * 24 + x] >= 200) {
          ++past;
          EXPECT_EQ(std::vector<std::uint8_t>(img->pixels.begin() + (y * 23 + x) * 4, img->pixels.begin() + (y * 23 + x) * 4 + 4),
                    (std::vector<std::uint8_t>{0, 0, 0, 255}));
        }
    EXPECT_GT(past, 0u);
  }
  for (const int type : {1, 2, 3, 9, 10, 11})
    for (const int bpp : {8, 16, 24, 32})
      for (const bool top : {false, true}) {
        if ((type & 7) == 1 && bpp != 8) continue;
        if ((type & 7) == 3 && bpp > 16) continue;
        cases.push_back({"tga " + std::to_string(type) + " bpp " + std::to_string(bpp) + (top ? " top" : ""),
                         tga(37, 11, type, bpp, top)});
      }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto stb = detail::decode_stb(c.file);
    ASSERT_TRUE(stb) << stb.error().mensaje();
    const auto ours = decode(c.file);
    ASSERT_TRUE(ours) << ours.error().mensaje();
    EXPECT_TRUE(*ours == *stb);
  }
}

TEST(Damage, ABmpFileIsReadARowAtATimeWithTheSameRowsAndWarnings) {
  // From the file (each row read where it lies) as from its bytes, whole or cut.
  test_support::TempDir dir;
  for (const bool cut : {false, true}) {
    for (const char* name : {"bmp_rgb24.bmp", "bmp_rgba32.bmp", "bmp_palette8.bmp"}) {
      SCOPED_TRACE(std::string(name) + (cut ? " cut" : ""));
      auto b = fixture(name);
      if (cut) b.resize(b.size() * 7 / 8);
      const auto p = dir.path() / name;
      test_support::write_bytes(p, b);
      Keep from_file, from_bytes;
      const auto a = decode_file_into(p, from_file);
      const auto c = decode_into(b, from_bytes);
      if (!c) {
        // Cut inside its palette (most of this small file): refused both ways alike.
        ASSERT_FALSE(a);
        EXPECT_EQ(a.error(), c.error());
        continue;
      }
      ASSERT_TRUE(a) << a.error().mensaje();
      EXPECT_EQ(from_file.img, from_bytes.img);
      EXPECT_EQ(from_file.avisos, from_bytes.avisos);
      EXPECT_EQ(from_file.avisos.size(), cut ? 1u : 0u);
    }
  }
}
