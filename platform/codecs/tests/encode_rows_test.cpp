// The encoders that take rows and write the file in pieces: the same bytes as the whole-picture
// encoders, whatever the sizes, bands and threads, reading no row they did not ask for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/codecs.hpp"

using namespace platform::codecs;

namespace {

// Gradients, noise and transparent rows (the JPEG flattens those; WebP keeps the colour under them).
std::vector<std::uint8_t> imagen(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  std::uint32_t s = 99u + w * 7u + h;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      s = s * 1664525u + 1013904223u;
      std::uint8_t* p = &px[(std::size_t{y} * w + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 5 + (s >> 29));
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = static_cast<std::uint8_t>(x % 13 < 6 ? 90 : (s >> 24));
      p[3] = static_cast<std::uint8_t>(y % 11 == 3 ? 0 : (y % 11 == 4 ? 128 : 255));
    }
  return px;
}

// Hands out each range asked as a fresh copy of exactly those rows (reading past them reads
// nothing of the picture), and checks the order promised: ranges start at rows that never go
// back by more than a band's context, and stay within the picture.
struct Fuente {
  Fuente(const std::vector<std::uint8_t>& p, std::uint32_t ancho, std::uint32_t alto) : px(p), w(ancho), h(alto) {}
  const std::vector<std::uint8_t>& px;
  std::uint32_t w, h;
  std::vector<std::uint8_t> copia;
  std::uint32_t ultimo = 0;
  bool en_orden = true;
  RowSource fuente() {
    return [this](std::uint32_t y, std::uint32_t n) -> const std::uint8_t* {
      en_orden = en_orden && n > 0 && std::uint64_t{y} + n <= h && y >= ultimo;
      ultimo = y;
      copia.assign(px.begin() + std::ptrdiff_t(std::size_t{y} * w * 4),
                   px.begin() + std::ptrdiff_t(std::size_t{y + n} * w * 4));
      return copia.data();
    };
  }
};

struct Escrito {
  std::vector<std::uint8_t> bytes;
  std::size_t piezas = 0;
  ByteWriter escritor() {
    return [this](std::span<const std::uint8_t> d) {
      bytes.insert(bytes.end(), d.begin(), d.end());
      ++piezas;
      return true;
    };
  }
};

struct Tam {
  std::uint32_t w, h;
};
// Sizes that divide into neither the rows asked (64), nor the PNG bands, nor the JPEG's blocks.
constexpr Tam kTamanos[] = {{1, 1}, {7, 5}, {130, 67}, {1031, 3}, {3, 1031}, {257, 129}};

TEST(CodificarFilas, PngIgualAlEntero) {
  for (const Tam t : kTamanos)
    for (const PngOptions o : {PngOptions{}, PngOptions{1, 600}, PngOptions{3, 1}, PngOptions{4, 5000}}) {
      SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h) + " hilos " + std::to_string(o.threads) +
                   " banda " + std::to_string(o.band_bytes));
      const auto px = imagen(t.w, t.h);
      const auto entero = encode_png(px, t.w, t.h, o);
      ASSERT_TRUE(entero);
      Fuente f{px, t.w, t.h};
      Escrito e;
      ASSERT_TRUE(encode_png_rows(t.w, t.h, f.fuente(), e.escritor(), o));
      EXPECT_TRUE(f.en_orden);
      EXPECT_EQ(e.bytes, *entero);
    }
}

TEST(CodificarFilas, JpegYWebpIgualesAlEntero) {
  for (const Tam t : kTamanos) {
    SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
    const auto px = imagen(t.w, t.h);
    for (const std::uint8_t q : {std::uint8_t{1}, std::uint8_t{90}}) {
      const auto entero = encode_jpeg(px, t.w, t.h, q);
      ASSERT_TRUE(entero);
      Fuente f{px, t.w, t.h};
      Escrito e;
      ASSERT_TRUE(encode_jpeg_rows(t.w, t.h, q, f.fuente(), e.escritor()));
      EXPECT_TRUE(f.en_orden);
      EXPECT_EQ(e.bytes, *entero);
    }
    const auto entero = encode_webp_lossless(px, t.w, t.h);
    ASSERT_TRUE(entero);
    Fuente f{px, t.w, t.h};
    Escrito e;
    ASSERT_TRUE(encode_webp_lossless_rows(t.w, t.h, f.fuente(), e.escritor()));
    EXPECT_TRUE(f.en_orden);
    EXPECT_EQ(e.bytes, *entero);
  }
}

// A picture whose file is megabytes goes out in many pieces, never as one.
TEST(CodificarFilas, ElArchivoSaleEnPiezas) {
  const std::uint32_t w = 1500, h = 1100;
  const auto px = imagen(w, h);
  Fuente f{px, w, h};
  Escrito png, jpeg;
  ASSERT_TRUE(encode_png_rows(w, h, f.fuente(), png.escritor()));
  ASSERT_TRUE(encode_jpeg_rows(w, h, 100, f.fuente(), jpeg.escritor()));
  EXPECT_GT(png.piezas, 2u);
  EXPECT_GT(jpeg.piezas, 2u);
}

// A writer that refuses, a source that stops, an empty size: an error each, never a file
// reported as written.
TEST(CodificarFilas, FallosDeLaEscrituraYDeLasFilas) {
  const std::uint32_t w = 300, h = 200;
  const auto px = imagen(w, h);
  // The first piece goes, the next fails; a file small enough to go in one piece fails at once.
  std::size_t llamadas = 0, tope = 1;
  const ByteWriter rechaza = [&](std::span<const std::uint8_t>) { return ++llamadas <= tope; };
  const RowSource corta = [&](std::uint32_t y, std::uint32_t) -> const std::uint8_t* {
    return y >= 64 ? nullptr : px.data() + std::size_t{y} * w * 4;
  };
  Fuente f{px, w, h};
  Escrito e;
  using Codificar = std::function<std::expected<void, Error>(const RowSource&, const ByteWriter&)>;
  const std::pair<const char*, Codificar> formatos[] = {
      {"png", [&](const RowSource& r, const ByteWriter& b) { return encode_png_rows(w, h, r, b, PngOptions{2, 4000}); }},
      {"jpeg", [&](const RowSource& r, const ByteWriter& b) { return encode_jpeg_rows(w, h, 90, r, b); }},
      {"webp", [&](const RowSource& r, const ByteWriter& b) { return encode_webp_lossless_rows(w, h, r, b); }},
  };
  for (const auto& [nombre, codificar] : formatos) {
    SCOPED_TRACE(nombre);
    for (const std::size_t t : {std::size_t{0}, std::size_t{1}}) {
      llamadas = 0, tope = t;
      const auto a = codificar(f.fuente(), rechaza);
      if (t == 1 && llamadas == 1) continue;  // the whole file was one piece
      ASSERT_FALSE(a) << "failing from piece " << t;
      EXPECT_EQ(a.error().kind, Error::Kind::Encode);
    }
    const auto b = codificar(corta, e.escritor());
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().kind, Error::Kind::Encode);
  }
  Escrito vacio;
  EXPECT_FALSE(encode_png_rows(0, 5, f.fuente(), vacio.escritor()));
  EXPECT_FALSE(encode_jpeg_rows(5, 0, 90, f.fuente(), vacio.escritor()));
  EXPECT_FALSE(encode_webp_lossless_rows(0, 0, f.fuente(), vacio.escritor()));
  EXPECT_TRUE(vacio.bytes.empty());
}

}  // namespace
