// The banded PNG writer: one ordinary zlib stream whatever the bands and threads.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "platform/codecs.hpp"
#include "png_filtro.hpp"
#include "support.hpp"

using namespace platform::codecs;

namespace {

// Gradients with some noise and a transparent band: every filter type wins somewhere.
RgbaImage imagen(std::uint32_t w, std::uint32_t h) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  std::uint32_t s = 7;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 3 + (s >> 30));
      p[1] = static_cast<std::uint8_t>(y * 5);
      p[2] = static_cast<std::uint8_t>(x % 17 < 8 ? 200 : (s >> 24));
      p[3] = static_cast<std::uint8_t>(y % 40 < 5 ? 0 : 255 - x % 3);
    }
  return img;
}

// Patterns of the writer's tables: 0 gradient, 1 noise, 2 flat, 3 mixed (every filter wins somewhere).
inline std::vector<std::uint8_t> patron(std::uint32_t w, std::uint32_t h, int tipo, bool alfa) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::uint32_t s = 12345u + static_cast<std::uint32_t>(tipo) * 977u + w * 31u + h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      switch (tipo) {
        case 0:
          p[0] = static_cast<std::uint8_t>(x * 3 + y), p[1] = static_cast<std::uint8_t>(y * 2);
          p[2] = static_cast<std::uint8_t>(x ^ y), p[3] = static_cast<std::uint8_t>(x + y * 7);
          break;
        case 1:
          p[0] = static_cast<std::uint8_t>(s >> 24), p[1] = static_cast<std::uint8_t>(s >> 16);
          p[2] = static_cast<std::uint8_t>(s >> 8), p[3] = static_cast<std::uint8_t>(s >> 13);
          break;
        case 2:
          p[0] = 200, p[1] = 17, p[2] = 128, p[3] = 255;
          break;
        default:
          p[0] = static_cast<std::uint8_t>(x * 5 + (s >> 30)), p[1] = static_cast<std::uint8_t>(y * 9);
          p[2] = static_cast<std::uint8_t>(x % 19 < 9 ? 130 : (s >> 24));
          p[3] = static_cast<std::uint8_t>(y % 11 < 3 ? 0 : 255 - x % 5);
          break;
      }
      if (!alfa) p[3] = 255;
    }
  return px;
}

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The IDAT payloads joined, after checking every chunk's CRC.
std::vector<std::uint8_t> idat(const std::vector<std::uint8_t>& png) {
  std::vector<std::uint8_t> z;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t n = be32(&png[at]);
    EXPECT_LE(at + 12 + n, png.size());
    const std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, &png[at + 4], n + 4));
    EXPECT_EQ(crc, be32(&png[at + 8 + n]));
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) z.insert(z.end(), &png[at + 8], &png[at + 8 + n]);
    at += 12 + n;
  }
  return z;
}

TEST(PngBands, AnyBandsAndThreadsMakeOneValidStreamOfTheSamePixels) {
  const RgbaImage img = imagen(301, 203);
  const std::size_t filtrado = std::size_t{301 * 4 + 1} * 203;
  const auto una = encode_png(img.pixels, img.width, img.height, {1, ~std::uint64_t{0}});
  ASSERT_TRUE(una);
  struct Caso {
    unsigned hilos;
    std::uint64_t banda;
  };
  for (const Caso c : {Caso{1, 1}, Caso{4, 1}, Caso{3, 5000}, Caso{8, 40000}, Caso{0, 0},
                       Caso{64, 1 << 16}}) {
    SCOPED_TRACE(std::to_string(c.hilos) + " threads, bands of " + std::to_string(c.banda));
    const auto png = encode_png(img.pixels, img.width, img.height, {c.hilos, c.banda});
    ASSERT_TRUE(png) << png.error().mensaje();
    const auto back = decode(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, img);
    // The zlib stream inflates whole, its Adler-32 checked, to exactly the filtered rows.
    const auto z = idat(*png);
    std::vector<std::uint8_t> raw(filtrado + 1);
    uLongf n = raw.size();
    ASSERT_EQ(uncompress(raw.data(), &n, z.data(), z.size()), Z_OK);
    EXPECT_EQ(n, filtrado);
    if (auto other = test_support::pillow_decode(*png)) {
      EXPECT_EQ(*other, img);
    }
    // Bands of tens of kilobytes cost little against one stream (a few rows a band do cost).
    if (c.banda >= 40000) {
      EXPECT_LE(png->size(), una->size() + una->size() / 100);
    }
  }
}

TEST(PngBands, TheFileDependsOnTheBandsNotOnTheThreads) {
  const RgbaImage img = imagen(120, 333);
  const auto uno = encode_png(img.pixels, img.width, img.height, {1, 3000});
  ASSERT_TRUE(uno);
  for (unsigned hilos : {2u, 5u, 16u}) {
    EXPECT_EQ(encode_png(img.pixels, img.width, img.height, {hilos, 3000}), uno) << hilos;
  }
  EXPECT_EQ(encode_png(img.pixels, img.width, img.height), encode_png(img.pixels, img.width, img.height, {1, 0}));
}

// The filtered rows, row by row, of the dispatched loops (AVX2 here when the processor has
// it) against the plain ones: the filter type and every byte.
TEST(PngFilter, TheFastRowsAreThePlainOnes) {
  std::vector<std::uint8_t> s1, s2;
  for (const std::uint32_t w : {1u, 3u, 5u, 8u, 9u, 17u, 4001u})
    for (const std::uint32_t h : {1u, 7u})
      for (int tipo = 0; tipo < 4; ++tipo)
        for (const bool alfa : {false, true}) {
          SCOPED_TRACE(std::to_string(w) + "×" + std::to_string(h) + " pattern " + std::to_string(tipo) +
                       (alfa ? " alpha" : ""));
          const auto px = patron(w, h, tipo, alfa);
          const std::size_t n = std::size_t{w} * 4;
          std::vector<std::uint8_t> plano(n + 1), rapido(n + 1);
          for (std::uint32_t y = 0; y < h; ++y) {
            platform::codecs::detail::filtrar_fila_escalar(px.data(), n, y, plano.data(), s1);
            platform::codecs::detail::filtrar_fila(px.data(), n, y, rapido.data(), s2);
            ASSERT_EQ(rapido, plano) << "row " << y;
          }
        }
}

// Every filter on every (left, above, upper-left) triple of bytes: row 1 of a two-row image
// whose odd pixels have left a, above b and upper-left c for all 65536 pairs (b, c), one image
// for each a. The plain loops leave sub, up, average and Paeth in their scratch, in that order.
TEST(PngFilter, EveryFilterOnEveryTripleOfBytes) {
  constexpr std::size_t w = 2 * 65536, n = w * 4;
  std::vector<std::uint8_t> px(2 * n), fila(n + 1), scratch, rapido(n);
  std::size_t malos = 0;
  for (int a = 0; a < 256; ++a) {
    for (std::size_t k = 0; k < 65536; ++k)
      for (std::size_t j = 0; j < 4; ++j) {
        px[2 * k * 4 + j] = static_cast<std::uint8_t>(k >> 8);                 // c
        px[(2 * k + 1) * 4 + j] = static_cast<std::uint8_t>(k);                // b
        px[n + 2 * k * 4 + j] = static_cast<std::uint8_t>(a);                  // a
        px[n + (2 * k + 1) * 4 + j] = static_cast<std::uint8_t>(k * 31 + j);   // the byte itself
      }
    platform::codecs::detail::filtrar_fila_escalar(px.data(), n, 1, fila.data(), scratch);
    for (int tipo = 0; tipo < 5; ++tipo) {
      platform::codecs::detail::aplicar_filtro(tipo, px.data() + n, px.data(), n, rapido.data());
      const std::uint8_t* plano = tipo == 0 ? px.data() + n : scratch.data() + (tipo - 1) * n;
      if (std::memcmp(rapido.data(), plano, n) != 0) ++malos;
    }
  }
  EXPECT_EQ(malos, 0u);
}

// The Adler-32 of the filtered rows against zlib's: lengths about the 32-byte blocks and the
// runs between reductions, starting values near the modulus, and all-255 bytes (the largest
// sums).
TEST(PngFilter, AdlerIsZlibs) {
  std::vector<std::uint8_t> ruido = patron(1024, 800, 1, true), blanco(ruido.size(), 255);
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{31}, std::size_t{32}, std::size_t{33},
                              std::size_t{5552}, std::size_t{32768}, std::size_t{32769}, std::size_t{1} << 20,
                              ruido.size()})
    for (const std::uint32_t inicio : {1u, 0xFFF0FFF0u, 0x12345678u})
      for (const auto* datos : {&ruido, &blanco}) {
        SCOPED_TRACE(std::to_string(n) + " bytes from " + std::to_string(inicio));
        EXPECT_EQ(platform::codecs::detail::adler32_rapido(inicio, datos->data(), n),
                  adler32(inicio, datos->data(), static_cast<uInt>(n)));
      }
}

// Whole files of this writer, pinned by length and CRC-32 as it wrote them before its loops
// were vectorised: odd sizes, one row, several bands and IDAT chunks, 1 to 8 threads. Each
// decodes (libpng) to its pixels.
TEST(PngBands, TheFilesAreTheWritersOwn) {
  struct Caso {
    std::uint32_t w, h;
    int tipo;
    bool alfa;
    unsigned hilos;
    std::uint64_t banda;
    std::size_t largo;
    std::uint32_t crc;
  };
  for (const Caso& c : {
           Caso{1, 1, 1, true, 1, 0, 70, 0xedc797cdu},
           Caso{3, 7, 3, true, 2, 1, 178, 0xc29bc918u},
           Caso{5, 1, 0, false, 1, 0, 75, 0x1d45e516u},
           Caso{17, 33, 3, true, 3, 200, 1473, 0x75598a4eu},
           Caso{17, 33, 1, false, 1, 0, 2101, 0x0e021fffu},
           Caso{4001, 5, 0, true, 4, 40000, 524, 0xf7b6d0d5u},
           Caso{4001, 3, 1, false, 8, 0, 41179, 0xba87e745u},
           Caso{4001, 9, 3, true, 2, 16005, 55871, 0xfc696b8fu},
           Caso{301, 203, 3, true, 8, 5000, 98851, 0xe031717eu},
           Caso{301, 203, 2, false, 1, 0, 752, 0x77d81337u},
           Caso{120, 333, 0, true, 5, 3000, 3415, 0x539284aau},
           Caso{999, 257, 1, true, 0, 0, 1027607, 0x4807661eu},
           Caso{1201, 1001, 3, true, 3, 0, 1868862, 0xa39149d0u},
           Caso{700, 900, 1, false, 8, 0, 2203872, 0x58ff4e13u},
       }) {
    SCOPED_TRACE(std::to_string(c.w) + "×" + std::to_string(c.h) + " pattern " + std::to_string(c.tipo) + ", " +
                 std::to_string(c.hilos) + " threads, bands of " + std::to_string(c.banda));
    const auto px = patron(c.w, c.h, c.tipo, c.alfa);
    const auto png = encode_png(px, c.w, c.h, {c.hilos, c.banda});
    ASSERT_TRUE(png) << png.error().mensaje();
    EXPECT_EQ(png->size(), c.largo);
    EXPECT_EQ(static_cast<std::uint32_t>(crc32(0, png->data(), static_cast<uInt>(png->size()))), c.crc);
    const auto back = decode(*png);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels, px);
  }
}

TEST(PngBands, TinyImagesAndTheirHeader) {
  for (const auto& [w, h] : {std::pair{1u, 1u}, std::pair{1u, 9u}, std::pair{9u, 1u}}) {
    const RgbaImage img = imagen(w, h);
    const auto png = encode_png(img.pixels, w, h, {3, 1});
    ASSERT_TRUE(png);
    ASSERT_GE(png->size(), 8u + 25 + 12);
    EXPECT_EQ(be32(&(*png)[16]), w);
    EXPECT_EQ(be32(&(*png)[20]), h);
    EXPECT_EQ((*png)[24], 8);  // bit depth
    EXPECT_EQ((*png)[25], 6);  // RGBA
    EXPECT_EQ(decode(*png), img);
  }
}

}  // namespace
