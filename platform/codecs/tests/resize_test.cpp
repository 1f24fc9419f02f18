/*
 * Checks thumbnail and resize_lanczos3 on synthetic images whose results can be worked out by
 * hand: solid colours, an opaque half beside a transparent one, and a horizontal ramp. The helpers
 * build both the sources and the expected images, so most checks compare whole images or single
 * pixels exactly. Thumbnails read their source through an ImageView, either a BufferView over
 * bytes or a view that computes pixels and counts the reads; the Lanczos resize takes the bytes
 * directly.
 */
#include <gtest/gtest.h>

#include "platform/codecs.hpp"

using namespace platform::codecs;

namespace {

RgbaImage filled(std::uint32_t w, std::uint32_t h, Rgba8 c) {
  RgbaImage img{w, h, {}};
  for (std::size_t i = 0; i < std::size_t{w} * h; ++i) img.pixels.insert(img.pixels.end(), c.begin(), c.end());
  return img;
}

Rgba8 at(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  // Four bytes a pixel, rows without padding. There is no bounds check, so x and y must lie inside
  // the image.
  const std::uint8_t* p = &img.pixels[(std::size_t{y} * img.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Left half opaque blue; right half transparent but with red colour values underneath.
RgbaImage blue_then_hidden_red(std::uint32_t w, std::uint32_t h) {
  RgbaImage img = filled(w, h, {0, 0, 255, 255});
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = w / 2; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t{y} * w + x) * 4];
      p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 0;
    }
  return img;
}

// A source with no buffer behind it, so a 4000×3000 image costs no memory. The count is mutable
// because pixel() is const, and unsynchronised, so it holds only for reads from one thread.
class CountingView final : public ImageView {
 public:
  CountingView(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
  std::uint32_t width() const override { return w_; }
  std::uint32_t height() const override { return h_; }
  Rgba8 pixel(std::uint32_t x, std::uint32_t y) const override {
    ++reads;
    EXPECT_LT(x, w_);
    EXPECT_LT(y, h_);
    // Red grows with x but stops short of 255: at width 4000, x = 3999 gives 254.
    return {static_cast<std::uint8_t>(x * 255 / w_), 90, 30, 255};
  }
  mutable std::uint64_t reads = 0;

 private:
  std::uint32_t w_, h_;
};

}  // namespace

TEST(Thumbnail, SolidImagesStaySolidAtEveryScale) {
  struct Case {
    std::uint32_t sw, sh, tw, th;
  };
  // Shrinking, equal size, enlarging, and 1000×7, which shrinks across while it grows down. Alpha
  // 128 also shows weighting by alpha being undone exactly.
  for (const Case c : {Case{300, 200, 22, 22}, Case{22, 22, 22, 22}, Case{3, 1, 22, 22},
                       Case{1000, 7, 22, 22}, Case{5, 5, 2, 3}}) {
    const RgbaImage src = filled(c.sw, c.sh, {10, 200, 30, 128});
    auto view = BufferView::over(src.pixels, c.sw, c.sh, 4);
    ASSERT_TRUE(view);
    const RgbaImage t = thumbnail(*view, c.tw, c.th);
    ASSERT_EQ(t.width, c.tw);
    ASSERT_EQ(t.height, c.th);
    EXPECT_EQ(t, filled(c.tw, c.th, {10, 200, 30, 128})) << c.sw << "x" << c.sh;
  }
}

TEST(Thumbnail, AveragesByAlphaAndKeepsHalvesApart) {
  const RgbaImage src = blue_then_hidden_red(176, 176);
  const RgbaImage t = thumbnail(*BufferView::over(src.pixels, 176, 176, 4), 22, 22);
  EXPECT_EQ(at(t, 0, 0), (Rgba8{0, 0, 255, 255}));
  // Only alpha is compared: the colour under a fully transparent pixel is left open.
  EXPECT_EQ(at(t, 21, 21)[3], 0);
  // The column that straddles nothing: 176 / 22 = 8 source columns per output column, so
  // column 10 is all blue and column 11 all transparent; hidden red never tints the blue.
  EXPECT_EQ(at(t, 10, 5), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(at(t, 11, 5)[3], 0);
}

TEST(Thumbnail, ReadsABoundedNumberOfPixels) {
  const CountingView big(4000, 3000);
  const RgbaImage t = thumbnail(big, 22, 22);
  // At most 64 reads per output pixel, 30976 in all, against 12 million source pixels.
  EXPECT_LE(big.reads, 22u * 22u * 64u);
  // The left edge is dark red, the right edge bright.
  EXPECT_LT(at(t, 0, 0)[0], 20);
  // The last column spans source x from about 3818, where red is 243 or more; the first ends near
  // 181, where red is 11.
  EXPECT_GT(at(t, 21, 0)[0], 235);

  const CountingView small(10, 10);
  thumbnail(small, 22, 22);
  // One read per source pixel, though there are 484 output pixels.
  EXPECT_EQ(small.reads, 100u);
}

TEST(Thumbnail, GreyMasksReadAsOpaqueGrey) {
  const std::vector<std::uint8_t> mask(30 * 30, 77);
  auto view = BufferView::over(mask, 30, 30, 1);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->pixel(29, 29), (Rgba8{77, 77, 77, 255}));
  EXPECT_EQ(thumbnail(*view, 22, 22), filled(22, 22, {77, 77, 77, 255}));
  // Too few bytes, or an odd pixel size, gives no view.
  EXPECT_FALSE(BufferView::over(mask, 31, 30, 1));
  // 15 × 15 × 3 is 675 bytes and would fit in the 900, so the pixel size alone causes this
  // refusal.
  EXPECT_FALSE(BufferView::over(mask, 15, 15, 3));
  // An empty source gives a transparent thumbnail.
  EXPECT_EQ(thumbnail(*BufferView::over({}, 0, 0, 4), 22, 22), filled(22, 22, {0, 0, 0, 0}));
}

TEST(Lanczos, SolidColourSurvivesUpAndDownScaling) {
  struct Case {
    std::uint32_t w, h, nw, nh;
  };
  // Lanczos weights include negative ones, so a flat colour survives only if they sum to one at
  // every output pixel, edges included.
  for (const Case c : {Case{100, 50, 400, 200}, Case{400, 400, 37, 21}, Case{3, 1, 2, 1},
                       Case{1, 1, 9, 4}, Case{64, 64, 64, 64}}) {
    const RgbaImage src = filled(c.w, c.h, {250, 3, 128, 255});
    auto r = resize_lanczos3(src.pixels, c.w, c.h, c.nw, c.nh);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, filled(c.nw, c.nh, {250, 3, 128, 255})) << c.w << "x" << c.h << "→" << c.nw;
  }
}

TEST(Lanczos, TransparentPixelsLendNoColourAndRingingStaysInRange) {
  const RgbaImage src = blue_then_hidden_red(64, 16);
  auto r = resize_lanczos3(src.pixels, 64, 16, 150, 40);
  ASSERT_TRUE(r);
  for (std::uint32_t y = 0; y < 40; ++y)
    for (std::uint32_t x = 0; x < 150; ++x) {
      const Rgba8 p = at(*r, x, y);
      // Any visible pixel must be pure blue, however faint, even beside the edge where the filter
      // over- and undershoots.
      if (p[3] != 0) {
        EXPECT_EQ(p[0], 0) << x << "," << y;
        EXPECT_EQ(p[2], 255) << x << "," << y;
      }
    }
  EXPECT_EQ(at(*r, 0, 0), (Rgba8{0, 0, 255, 255}));
  EXPECT_EQ(at(*r, 149, 39)[3], 0);
}

TEST(Lanczos, RefusesBadSizes) {
  const RgbaImage src = filled(4, 4, {1, 2, 3, 4});
  struct Case {
    std::uint32_t w, h, nw, nh;
    std::size_t bytes;
    Error::Kind kind;
  };
  // A 4×4 source needs 64 bytes, so 60 is one pixel short. The last case has shorter sides than
  // 30001 but asks for 400 million pixels.
  for (const Case c : {Case{4, 4, 0, 3, 64, Error::Kind::InvalidSize},
                       Case{4, 4, 3, 0, 64, Error::Kind::InvalidSize},
                       Case{4, 4, 3, 3, 60, Error::Kind::InvalidSize},
                       Case{4, 4, 30001, 1, 64, Error::Kind::TooLarge},
                       Case{4, 4, 20000, 20000, 64, Error::Kind::TooLarge}}) {
    auto r = resize_lanczos3(std::span(src.pixels).first(c.bytes), c.w, c.h, c.nw, c.nh);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
  }
}
