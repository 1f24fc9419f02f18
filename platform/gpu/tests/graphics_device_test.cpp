// The graphics device on whatever Vulkan driver there is (lavapipe in CI): images, uploads of
// regions with their own row pitch, readback.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "platform/gpu_graphics.hpp"

using namespace platform::gpu;

namespace {

// Any failure to create the device becomes nullopt with its error dropped, so a test that gets
// none skips instead of failing.
std::optional<GraphicsDevice> device() {
  auto d = GraphicsDevice::create({"test-graphics", Backends::primary(), PowerPreference::HighPerformance, {}});
  if (!d) return std::nullopt;
  return std::move(*d);
}

}  // namespace

TEST(GraphicsDevice, RegionsGoInAndTheWholeImageComesBack) {
  auto d = device();
  if (!d) GTEST_SKIP() << "no Vulkan device with a graphics queue";
  EXPECT_FALSE(d->adapter().name.empty());
  EXPECT_GT(d->adapter().max_texture_2d, 0u);
  // A row of 7 RGBA pixels is 28 bytes, so row padding left in the readback would shift the pixels
  // after it.
  auto img = d->create_image(7, 5, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm), kImageSampled, "t");
  ASSERT_TRUE(img.has_value()) << img.error().message();
  // A fresh image reads back as zeros.
  auto zeros = d->read_image(*img);
  ASSERT_TRUE(zeros.has_value());
  // Vector equality checks the length as well: 140 bytes, rows packed with no gap.
  EXPECT_EQ(*zeros, std::vector<std::uint8_t>(7 * 5 * 4, 0));

  // A 3 × 2 region at (4, 3) from rows of 16 bytes (12 used).
  std::vector<std::uint8_t> src(2 * 16);
  // The bytes run from 1 to 32, so none is zero: a written byte can't pass for an untouched one,
  // and the four unused bytes of each row would be recognised if they were copied.
  std::iota(src.begin(), src.end(), std::uint8_t(1));
  // The region ends exactly on the right and bottom edges (4 + 3 = 7, 3 + 2 = 5), the furthest a
  // valid one can reach.
  ASSERT_TRUE(d->write_image(*img, 4, 3, 3, 2, src, 16).has_value());
  auto back = d->read_image(*img);
  ASSERT_TRUE(back.has_value());
  for (std::uint32_t y = 0; y < 5; ++y)
    for (std::uint32_t x = 0; x < 7; ++x)
      for (int c = 0; c < 4; ++c) {
        const bool in = x >= 4 && y >= 3;
        // Pixel (5, 4), channel 2 reads src[1 * 16 + 1 * 4 + 2] = src[22], which is 23.
        const std::uint8_t want = in ? src[(y - 3) * 16 + (x - 4) * 4 + c] : 0;
        ASSERT_EQ((*back)[(y * 7 + x) * 4 + c], want) << x << "," << y;
      }
}

// Writes share one kept staging buffer (grown when a write needs more, left aside past 16 MiB):
// each write, whatever came before it, lands exactly its own bytes and nothing of the last one's.
TEST(GraphicsDevice, WritesInARowThroughTheKeptStagingLandTheirOwnBytes) {
  auto d = device();
  if (!d) GTEST_SKIP() << "no Vulkan device with a graphics queue";
  constexpr std::uint32_t W = 2100, H = 2100;  // 17.6 MB of RGBA: a whole write passes the kept size
  auto img = d->create_image(W, H, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm), kImageSampled, "big");
  ASSERT_TRUE(img.has_value()) << img.error().message();
  // A model of the whole image, carried from case to case: earlier writes must survive, and a
  // stray byte outside the current region shows up too.
  std::vector<std::uint8_t> want(std::size_t(W) * H * 4, 0);
  struct Caso {
    const char* nombre;
    std::uint32_t x, y, w, h, pitch_extra;
  };
  // The order is part of the test, since the cases share one device and one image: small writes
  // follow larger ones, where leftovers in the staging buffer could show.
  const Caso casos[] = {
      {"small, first", 5, 7, 3, 2, 4},
      {"a frame's rows, the buffer grows", 0, 100, 1180, 720, 0},
      {"smaller again, odd sizes", 1001, 333, 17, 9, 12},
      {"whole image, past the kept size", 0, 0, W, H, 0},
      {"one pixel at the far corner", W - 1, H - 1, 1, 1, 0},
      {"a frame again, after the large one", 13, 1200, 1180, 720, 8},
  };
  // Raised for each case, so the same source position holds a different byte than in the case
  // before.
  std::uint8_t semilla = 1;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const std::size_t pitch = std::size_t(c.w) * 4 + c.pitch_extra;
    std::vector<std::uint8_t> src(pitch * c.h);
    // The row number is added so that rows differ by more than the pitch's effect. In the first
    // case the pitch is 16, and byte 16 is 1 + 112 + 1 = 114.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = std::uint8_t(semilla + i * 7 + i / pitch);
    ++semilla;
    ASSERT_TRUE(d->write_image(*img, c.x, c.y, c.w, c.h, src, pitch).has_value());
    // Only the used bytes of each row enter the model; the pitch's extra bytes must not reach the
    // image.
    for (std::uint32_t r = 0; r < c.h; ++r)
      std::copy_n(src.data() + r * pitch, std::size_t(c.w) * 4, want.data() + ((std::size_t(c.y) + r) * W + c.x) * 4);
    auto back = d->read_image(*img);
    ASSERT_TRUE(back.has_value());
    std::size_t distintos = 0, primero = 0;
    // Mismatches are counted and the first is remembered, because distintos is still 0 only at
    // that one. A broken write then gives one message, not millions.
    for (std::size_t i = 0; i < want.size(); ++i)
      if ((*back)[i] != want[i] && distintos++ == 0) primero = i;
    EXPECT_EQ(distintos, 0u) << "first at pixel " << (primero / 4) % W << "," << (primero / 4) / W;
  }
}

TEST(GraphicsDevice, RefusesRegionsOutsideAndShortSources) {
  auto d = device();
  if (!d) GTEST_SKIP() << "no Vulkan device with a graphics queue";
  // One byte per pixel: the full image is 64 bytes, the size of src.
  auto img = d->create_image(8, 8, TextureFormat::of(TextureFormat::Kind::R8Unorm), kImageSampled, "r8");
  ASSERT_TRUE(img.has_value());
  std::vector<std::uint8_t> src(64, 9);
  EXPECT_FALSE(d->write_image(*img, 6, 0, 3, 1, src, 8).has_value());  // past the right edge
  // The row pitch is right, but the last row ends at byte 64 and the span has 63.
  EXPECT_FALSE(d->write_image(*img, 0, 0, 8, 8, std::span(src).first(63), 8).has_value());
  EXPECT_TRUE(d->write_image(*img, 0, 0, 0, 5, src, 8).has_value());  // empty: nothing to do
  // An empty write succeeds, while an image with a zero side is refused.
  EXPECT_FALSE(d->create_image(0, 4, TextureFormat::of(TextureFormat::Kind::R8Unorm), 0, "none").has_value());
  // Only Vulkan exists here: a set without it finds nothing.
  auto gl = GraphicsDevice::create({"gl", Backends{Backends::Gl}, PowerPreference::LowPower, {}});
  ASSERT_FALSE(gl.has_value());
  // The kind is checked so that a refusal for another reason doesn't pass.
  EXPECT_EQ(gl.error().kind, Error::Kind::NoAdapter);
}

TEST(GraphicsDevice, TextureBindGroupsTakeOnlyThisDevicesObjects) {
  auto d = device();
  auto other = device();
  if (!d || !other) GTEST_SKIP() << "no Vulkan device with a graphics queue";
  auto layout = d->create_texture_layout("layout");
  auto sampler = d->create_sampler(Filter::Nearest, "sampler");
  auto img = d->create_image(4, 4, TextureFormat::of(TextureFormat::Kind::R8Unorm), kImageSampled, "img");
  // Same filter as the device's own sampler, so the refusal below can't come from the sampler's
  // settings.
  auto foreign = other->create_sampler(Filter::Nearest, "foreign");
  ASSERT_TRUE(layout && sampler && img && foreign);
  auto g = d->create_bind_group(*layout, *img, *sampler, "group");
  ASSERT_TRUE(g.has_value()) << g.error().message();
  EXPECT_EQ(g->label(), "group");
  EXPECT_TRUE(g->layout() == *layout);
  EXPECT_TRUE(g->sampler() == *sampler);
  EXPECT_FALSE(g->sampler() == *foreign);
  EXPECT_EQ(g->image().id(), img->id());
  EXPECT_FALSE(d->create_bind_group(*layout, *img, *foreign, "mixed").has_value());
  // Default-made handles belong to no device and must come back as an error.
  EXPECT_FALSE(d->create_bind_group(TextureLayout{}, *img, *sampler, "empty").has_value());
  EXPECT_FALSE(d->create_bind_group(*layout, Image{}, *sampler, "empty").has_value());
}
