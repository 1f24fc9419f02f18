// Decoding into a receiver of bands gives the whole decode's bytes, and stops where it is told.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/codecs.hpp"
#include "support.hpp"

using namespace platform::codecs;

namespace {

// Gathers the bands into one image, checking that they come in order, whole and within the
// image; can stop at the start, at the k-th band asked for or at the k-th handed over.
class Juntar final : public RowSink {
 public:
  explicit Juntar(std::uint32_t filas) : filas_(filas) {}
  bool start(std::uint32_t w, std::uint32_t h) override {
    ++inicios;
    img.width = w, img.height = h;
    return !parar_al_inicio;
  }
  std::span<std::uint8_t> band(std::uint32_t y) override {
    EXPECT_EQ(y, siguiente_);
    EXPECT_FALSE(pendiente_) << "a band asked for before the last was handed over";
    if (pedidas++ == parar_en_banda) return {};
    banda_.assign(std::size_t{img.width} * 4 * std::min(filas_, img.height - y), 0xEE);
    pendiente_ = true;
    return banda_;
  }
  bool commit(std::uint32_t y, std::uint32_t n) override {
    EXPECT_EQ(y, siguiente_);
    EXPECT_TRUE(pendiente_);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, filas_);
    EXPECT_LE(y + n, img.height);
    pendiente_ = false;
    img.pixels.insert(img.pixels.end(), banda_.begin(), banda_.begin() + std::ptrdiff_t{img.width} * 4 * n);
    siguiente_ = y + n;
    return entregadas++ != parar_en_entrega;
  }

  RgbaImage img;
  int inicios = 0, pedidas = 0, entregadas = 0;
  bool parar_al_inicio = false;
  int parar_en_banda = -1, parar_en_entrega = -1;

 private:
  std::uint32_t filas_;
  std::uint32_t siguiente_ = 0;
  bool pendiente_ = false;
  std::vector<std::uint8_t> banda_;
};

}  // namespace

// Every fixture, of every format and variant (interlaced PNG, progressive and CMYK JPEG, RLE
// BMP, animated WebP, 16-bit PNM…), in bands of 1, 3 and 256 rows: the same bytes as `decode`.
TEST(DecodeInto, EveryFixtureInBandsIsTheWholeDecode) {
  int vistos = 0;
  for (const auto& e : std::filesystem::directory_iterator(TEST_DATA_DIR)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".rgba" || ext == ".py") continue;
    const auto bytes = test_support::read_bytes(e.path());
    const auto entera = decode(bytes);
    ASSERT_TRUE(entera) << e.path();
    for (const std::uint32_t filas : {1u, 3u, 256u}) {
      Juntar j(filas);
      const auto r = decode_into(bytes, j);
      ASSERT_TRUE(r) << e.path() << " " << r.error().mensaje();
      EXPECT_EQ(j.inicios, 1);
      EXPECT_TRUE(j.img == *entera) << e.path() << " in bands of " << filas;
    }
    ++vistos;
  }
  EXPECT_GT(vistos, 25);
}

// The receiver stops the decode at its start, at a band or at a hand-over; a file cut short
// never hands over its last, partial band; errors are the whole decode's.
TEST(DecodeInto, StopsWhereTheReceiverSaysAndKeepsTheDecodersErrors) {
  for (const char* f : {"png_rgba8.png", "jpeg_rgb.jpg", "hdr_rgb.hdr", "pnm_rgb.ppm", "png_interlaced.png", "gif_first_frame.gif"}) {
    SCOPED_TRACE(f);
    const auto bytes = test_support::fixture(f);
    {
      Juntar j(2);
      j.parar_al_inicio = true;
      const auto r = decode_into(bytes, j);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, Error::Kind::Stopped);
      EXPECT_EQ(j.pedidas, 0);
    }
    {
      Juntar j(2);
      j.parar_en_banda = 1;
      const auto r = decode_into(bytes, j);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, Error::Kind::Stopped);
      EXPECT_EQ(j.entregadas, 1);
    }
    {
      Juntar j(2);
      j.parar_en_entrega = 0;
      const auto r = decode_into(bytes, j);
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, Error::Kind::Stopped);
      EXPECT_EQ(j.entregadas, 1);
    }
    // Cut in the middle of its pixels: the whole decode's error, and only whole bands handed over.
    const std::vector<std::uint8_t> cortado(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() * 2 / 3));
    const auto entera = decode(cortado);
    Juntar j(1u << 20);  // one band: the whole image
    const auto r = decode_into(cortado, j);
    ASSERT_EQ(r.has_value(), entera.has_value());
    if (!r) {
      EXPECT_EQ(r.error(), entera.error());
      EXPECT_EQ(j.entregadas, 0);
    }
  }
  Juntar j(4);
  EXPECT_EQ(decode_into(std::vector<std::uint8_t>(64, 0), j).error().kind, Error::Kind::UnknownFormat);
  EXPECT_EQ(j.inicios, 0);
}

// From a file, as from its bytes: a PNG is read from the file as it is decoded, every other
// format whole; a cut file gives the error its bytes give, and a missing one is an error.
TEST(DecodeInto, FromAFile) {
  test_support::TempDir tmp;
  for (const auto& e : std::filesystem::directory_iterator(TEST_DATA_DIR)) {
    const std::string ext = e.path().extension().string();
    if (ext == ".rgba" || ext == ".py") continue;
    SCOPED_TRACE(e.path().filename().string());
    Juntar j(5);
    ASSERT_TRUE(decode_file_into(e.path(), j));
    EXPECT_TRUE(j.img == *decode_file(e.path()));
    const auto bytes = test_support::read_bytes(e.path());
    const std::vector<std::uint8_t> cortado(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
    const auto ruta = tmp.path() / ("cortado" + ext);
    test_support::write_bytes(ruta, cortado);
    Juntar k(5);
    const auto r = decode_file_into(ruta, k);
    const auto entera = decode(cortado);
    ASSERT_EQ(r.has_value(), entera.has_value());
    if (!r) {
      EXPECT_EQ(r.error(), entera.error());
    }
  }
  Juntar j(7);
  EXPECT_EQ(decode_file_into(std::filesystem::path(TEST_DATA_DIR) / "no-existe.png", j).error().kind, Error::Kind::Io);
}
