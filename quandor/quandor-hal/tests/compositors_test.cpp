// The post-compositors on the window stack's device (lavapipe in CI), each against a CPU
// reference, and their parameter records.
#include "quandor_hal/compositors.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

using namespace quandor_hal;
using platform::gpu::TextureFormat;

namespace {

// Clears the backend override first, so a value left in the environment cannot steer the choice of
// adapter. An empty result lets each GPU test skip itself instead of failing.
std::optional<Hal> hal() {
  unsetenv("QUANDOR_GPU_BACKEND");
  auto h = Hal::new_generico();
  if (!h) return std::nullopt;
  return std::move(*h);
}

// px must hold w × h × 4 bytes with no padding between rows, since the row stride passed to the
// upload is w × 4.
Image image(Hal& h, std::uint32_t w, std::uint32_t ht, const std::vector<std::uint8_t>& px) {
  auto img = h.device.create_image(w, ht, TextureFormat::of(TextureFormat::Kind::Rgba8Unorm),
                                   platform::gpu::kImageSampled | platform::gpu::kImageRender | platform::gpu::kImageStorage,
                                   "quandor-intermediate");
  EXPECT_TRUE(img.has_value());
  EXPECT_TRUE(h.device.write_image(*img, 0, 0, w, ht, px, std::size_t(w) * 4).has_value());
  return *img;
}

// Gives each channel a different shape: red wraps around at 256, green is a checkerboard of 4 × 4
// blocks, blue a vertical ramp. In a 64 × 48 image the pixel (5, 1) is 196, 255, 5, 255.
std::vector<std::uint8_t> pattern(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &px[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t((x * 37 + y * 11) % 256);
      p[1] = std::uint8_t(((x / 4 + y / 4) % 2) * 255);
      p[2] = std::uint8_t(y * 255 / h);
      p[3] = 255;
    }
  return px;
}

// Records into a fresh encoder, submits it and waits, so the read-back sees the finished work.
// Everything a callback records goes into a single submission.
std::vector<std::uint8_t> run(Hal& h, const std::function<void(GraphicsEncoder&)>& record, const Image& target) {
  auto enc = h.device.create_encoder("test");
  EXPECT_TRUE(enc.has_value());
  record(*enc);
  EXPECT_TRUE(h.device.submit_and_wait(std::move(*enc)).has_value());
  return h.device.read_image(target).value();
}

std::uint8_t q(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// The two passes as the shaders compute them, each stored in 8 bits.
std::vector<std::uint8_t> cpu_blur(const std::vector<std::uint8_t>& src, int w, int h, Scissor s, float sigma) {
  // The reach comes from the tested library's own function, so the reference sums as many
  // neighbours as blur_radius promises.
  const int r = int(blur_radius(sigma));
  auto weight = [&](int i) { return std::exp(-double(i * i) / (2.0 * sigma * sigma)); };
  std::vector<std::uint8_t> mid = src, out = src;
  // The vertical pass reads up to r rows beyond the rectangle, so the horizontal pass must cover
  // those too. For rows 10 to 39 and r = 6 it runs over rows 4 to 45; the image's edges cut it
  // off.
  const int gy0 = std::max(0, int(s.y) - r), gy1 = std::min(h, int(s.y + s.h) + r);
  for (int y = gy0; y < gy1; ++y)
    for (int x = int(s.x); x < int(s.x + s.w); ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0, ws = 0;
        for (int i = -r; i <= r; ++i) {
          // Beyond the image the edge pixel repeats. The clamp is to the image, not to the
          // rectangle, so colours from outside the rectangle bleed into it.
          const int xx = std::clamp(x + i, 0, w - 1);
          sum += weight(i) * src[(std::size_t(y) * w + xx) * 4 + c] / 255.0;
          ws += weight(i);
        }
        // The weights do not add up to 1; dividing by their sum keeps a flat colour unchanged.
        mid[(std::size_t(y) * w + x) * 4 + c] = q(sum / ws);
      }
  for (int y = int(s.y); y < int(s.y + s.h); ++y)
    for (int x = int(s.x); x < int(s.x + s.w); ++x)
      for (int c = 0; c < 4; ++c) {
        double sum = 0, ws = 0;
        for (int i = -r; i <= r; ++i) {
          const int yy = std::clamp(y + i, 0, h - 1);
          sum += weight(i) * mid[(std::size_t(yy) * w + x) * 4 + c] / 255.0;
          ws += weight(i);
        }
        out[(std::size_t(y) * w + x) * 4 + c] = q(sum / ws);
      }
  return out;
}

// Largest difference in a single byte. It walks the length of a, so b must be at least as long.
int max_diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  int m = 0;
  for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
  return m;
}

}  // namespace

TEST(Compositores, ParameterRecordsAndRectangleClipping) {
  // The three values fit 3 × sigma held between 1 and 32: 0.9 gives 1, 60 gives 32 and 6 stays.
  EXPECT_EQ(blur_radius(0.3f), 1.0f);
  EXPECT_EQ(blur_radius(20.0f), 32.0f);
  EXPECT_EQ(blur_radius(2.0f), 6.0f);
  // Direction, size of one texel, sigma, then the radius: 3 × 4 = 12.
  const auto p = blur_params(1, 0, 200, 100, 4);
  EXPECT_EQ(p, (std::array<float, 8>{1, 0, 1 / 200.0f, 1 / 100.0f, 4, 12, 0, 0}));

  struct Case {
    RectF rect;
    std::optional<std::array<std::uint32_t, 4>> want;
  };
  // Rectangles are x, y, width, height against a 100 × 100 target. The first loses 10 on its left
  // and top and keeps 40 × 40; the second is cut at the far edges to 10 × 5.
  const Case cases[] = {
      {{-10, -10, 50, 50}, std::array<std::uint32_t, 4>{0, 0, 40, 40}},
      {{90, 95, 50, 50}, std::array<std::uint32_t, 4>{90, 95, 10, 5}},
      {{120, 0, 10, 10}, std::nullopt},  // entirely outside
      {{10, 10, 0, 20}, std::nullopt},   // zero width
      {{10.7f, 3.2f, 5, 5}, std::array<std::uint32_t, 4>{10, 3, 5, 5}},
      {{NAN, 0, 10, 10}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto s = recorte(c.rect, 100, 100);
    ASSERT_EQ(s.has_value(), c.want.has_value()) << c.rect[0];
    if (s) {
      EXPECT_EQ((std::array<std::uint32_t, 4>{s->x, s->y, s->w, s->h}), *c.want);
    }
  }
  // Rows of four coefficients then the offsets.
  std::array<float, 20> m{};
  // Each entry holds its own index, so the expected record shows where every value came from: 4,
  // 9, 14 and 19 are the fifth entries of the four rows.
  for (int i = 0; i < 20; ++i) m[i] = float(i);
  EXPECT_EQ(color_params(m), (std::array<float, 20>{0, 1, 2, 3, 5, 6, 7, 8, 10, 11, 12, 13, 15, 16, 17, 18, 4, 9, 14, 19}));
  // Vertical coordinates point up here: the top left corner maps to (-1, 1), and (50, 25), the
  // middle of 100 × 50, to (0, 0).
  EXPECT_EQ(ndc_of_rect({0, 0, 50, 25}, 100, 50), (std::array<float, 4>{-1, 1, 0, 0}));
  EXPECT_EQ(ndc_of_rect({0, 0, 1, 1}, 0, 0), (std::array<float, 4>{-1, 1, 1, -1}));  // a side of 0 counts as 1
}

TEST(Compositores, BlurMatchesTheCpuTwoPassesAndKeepsItsScratch) {
  auto h = hal();
  if (!h) GTEST_SKIP() << "no Vulkan device";
  constexpr std::uint32_t W = 64, H = 48;
  const auto src = pattern(W, H);
  BlurCompositor blur = BlurCompositor::create(*h);
  // The sigmas cover radii 1, 6 and 32; with the last, the sums run past the top and bottom of the
  // image.
  for (float sigma : {0.3f, 2.0f, 20.0f}) {
    const Image target = image(*h, W, H, src);
    const RectF rect{-6, 10, 40, 30};  // clipped to (0, 10)–(34, 40)
    const auto got = run(*h, [&](GraphicsEncoder& e) { blur.blur(*h, e, target, W, H, rect, sigma); }, target);
    const auto want = cpu_blur(src, W, H, *recorte(rect, W, H), sigma);
    // Each of the two passes rounds to 8 bits, hence a tolerance of 2 where the single-pass colour
    // filter is allowed 1.
    EXPECT_LE(max_diff(got, want), 2) << "sigma " << sigma;
  }
  ASSERT_TRUE(blur.scratch().has_value());
  const auto first = blur.scratch()->image.id();
  const Image same = image(*h, W, H, src);
  run(*h, [&](GraphicsEncoder& e) { blur.blur(*h, e, same, W, H, {0, 0, 8, 8}, 1); }, same);
  EXPECT_EQ(blur.scratch()->image.id(), first);  // the same size keeps it
  const Image other = image(*h, 32, 32, pattern(32, 32));
  // This target has a new size, so an unchanged scratch id afterwards proves that both calls
  // returned before touching it. The next blur, with a valid rectangle and sigma, is the one that
  // replaces it.
  run(*h, [&](GraphicsEncoder& e) {
    blur.blur(*h, e, other, 32, 32, {40, 0, 8, 8}, 1);  // outside: nothing, not even a new scratch
    blur.blur(*h, e, other, 32, 32, {0, 0, 8, 8}, 0);   // no sigma: nothing
  }, other);
  EXPECT_EQ(blur.scratch()->image.id(), first);
  const auto untouched = run(*h, [&](GraphicsEncoder& e) { blur.blur(*h, e, other, 32, 32, {0, 0, 8, 8}, 1); }, other);
  EXPECT_NE(blur.scratch()->image.id(), first);
  EXPECT_EQ(blur.scratch()->width, 32u);
  // Outside the rectangle nothing changed.
  const auto p = pattern(32, 32);
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 8; x < 32; ++x)
      ASSERT_EQ(untouched[(y * 32 + x) * 4], p[(y * 32 + x) * 4]) << x << "," << y;
}

TEST(Compositores, ColourMatrixMatchesTheCpu) {
  auto h = hal();
  if (!h) GTEST_SKIP() << "no Vulkan device";
  constexpr std::uint32_t W = 16, H = 12;
  auto src = pattern(W, H);
  for (std::size_t i = 3; i < src.size(); i += 4) src[i] = std::uint8_t(i * 5 % 256);  // alphas vary
  ColorFilterCompositor cf = ColorFilterCompositor::create(*h);
  const std::array<float, 20> identity = {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0};
  std::array<float, 20> opaque = identity;
  // Alpha becomes a + 1, which clamps to 255 whatever the source held.
  opaque[19] = 1;  // alpha offset 1
  // Red is the mean of red and green plus 0.1, green is minus red and so ends at 0, blue is 0.2 of
  // itself plus 0.3, and alpha stays.
  const std::array<float, 20> mixed = {0.5f, 0.5f, 0, 0, 0.1f, -1, 0, 0, 0, 0, 0, 0, 0.2f, 0, 0.3f, 0, 0, 0, 1, 0};
  const RectF rect{2, 2, 10, 8};
  for (const auto& m : {identity, opaque, mixed}) {
    const Image target = image(*h, W, H, src);
    const auto got = run(*h, [&](GraphicsEncoder& e) { cf.apply(*h, e, target, W, H, rect, m); }, target);
    std::vector<std::uint8_t> want = src;
    // The bounds are the rectangle's: x from 2 to 11, y from 2 to 9. Pixels outside keep their
    // source value in want, so the comparison also catches writes beyond it.
    for (std::uint32_t y = 2; y < 10; ++y)
      for (std::uint32_t x = 2; x < 12; ++x) {
        const std::uint8_t* s = &src[(y * W + x) * 4];
        double c[4];
        for (int k = 0; k < 4; ++k) c[k] = s[k] / 255.0;
        for (int row = 0; row < 4; ++row) {
          double v = m[row * 5 + 4];
          for (int k = 0; k < 4; ++k) v += m[row * 5 + k] * c[k];
          want[(y * W + x) * 4 + row] = q(v);  // negative results become 0
        }
      }
    EXPECT_LE(max_diff(got, want), 1);
  }
}

TEST(Compositores, OverlayStraightAndPremultipliedAndOwnRectangles) {
  auto h = hal();
  if (!h) GTEST_SKIP() << "no Vulkan device";
  std::vector<std::uint8_t> black(8 * 8 * 4, 0), half(4 * 4 * 4, 0);
  for (std::size_t i = 3; i < black.size(); i += 4) black[i] = 255;
  // Red 128 with alpha 128, over opaque black. Taken as premultiplied, red is added as it is and
  // stays 128; taken as straight, it is first scaled by alpha: 128 × 128 / 255 ≈ 64.
  for (std::size_t i = 0; i < half.size(); i += 4) half[i] = 128, half[i + 3] = 128;
  struct Case {
    const char* setting;
    int red;
  };
  // The spaces and the capital letter check that the setting is recognised regardless of padding
  // and case.
  for (auto [setting, red] : {Case{nullptr, 128}, Case{" Straight ", 64}}) {
    if (setting) setenv("QUANDOR_OVERLAY_BLEND", setting, 1);
    else unsetenv("QUANDOR_OVERLAY_BLEND");
    OverlayCompositor ov = OverlayCompositor::create(*h);
    EXPECT_EQ(ov.straight(), setting != nullptr);
    const Image target = image(*h, 8, 8, black), source = image(*h, 4, 4, half);
    const auto got = run(*h, [&](GraphicsEncoder& e) { ov.composite(*h, e, target, source); }, target);
    EXPECT_NEAR(got[0], red, 1) << (setting ? setting : "unset");
    EXPECT_EQ(got[3], 255);
  }
  unsetenv("QUANDOR_OVERLAY_BLEND");

  // Two composites in one submission, each into its own rectangle.
  OverlayCompositor ov = OverlayCompositor::create(*h);
  std::vector<std::uint8_t> red(2 * 2 * 4, 0), blue(2 * 2 * 4, 0);
  for (std::size_t i = 0; i < red.size(); i += 4) red[i] = 255, red[i + 3] = 255, blue[i + 2] = 255, blue[i + 3] = 255;
  const Image target = image(*h, 8, 8, black), r = image(*h, 2, 2, red), b = image(*h, 2, 2, blue);
  // Both draws are recorded before anything runs. If the second overwrote the first one's
  // rectangle, red would be missing from the top left corner.
  const auto got = run(*h, [&](GraphicsEncoder& e) {
    ov.composite_rect(*h, e, target, r, {0, 0, 4, 4}, 8, 8);
    ov.composite_rect(*h, e, target, b, {4, 4, 4, 4}, 8, 8);
  }, target);
  auto px = [&](int x, int y) { return std::array<int, 4>{got[(y * 8 + x) * 4], got[(y * 8 + x) * 4 + 1], got[(y * 8 + x) * 4 + 2], got[(y * 8 + x) * 4 + 3]}; };
  EXPECT_EQ(px(1, 1), (std::array<int, 4>{255, 0, 0, 255}));
  EXPECT_EQ(px(6, 6), (std::array<int, 4>{0, 0, 255, 255}));
  EXPECT_EQ(px(6, 1), (std::array<int, 4>{0, 0, 0, 255}));  // untouched
}
