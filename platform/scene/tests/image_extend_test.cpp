// An image brush extends each axis its own way: padded, repeated or reflected independently.
#include <string>

#include "golden.hpp"

using namespace platform::scene;
using namespace golden;

namespace {

constexpr std::uint32_t kIw = 3, kIh = 2;
const char* const kExtendNames[] = {"pad", "repeat", "reflect"};

// Six distinct opaque colours.
std::shared_ptr<const ImageData> six() {
  std::vector<std::uint8_t> px;
  for (std::uint32_t i = 0; i < kIw * kIh; ++i) px.insert(px.end(), {std::uint8_t(40 * i + 10), std::uint8_t(200 - 30 * i), std::uint8_t(i % 2 ? 230 : 20), 255});
  return ImageData::create(kIw, kIh, std::move(px));
}

int index_of(int i, int n, Extend e) {
  switch (e) {
    case Extend::Pad: return std::clamp(i, 0, n - 1);
    case Extend::Repeat: return (i % n + n) % n;
    case Extend::Reflect: {
      const int m = (i % (2 * n) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
  }
  return 0;
}

}  // namespace

TEST(ImageExtend, EachAxisExtendsItsOwnWay) {
  // Nearest sampling at 8 device pixels an image pixel, the image at (40, 24): the centre of
  // every cell shows the image pixel the two extends pick.
  const auto img = six();
  constexpr int kCell = 8, kOx = 40, kOy = 24;
  for (int ex = 0; ex < 3; ++ex)
    for (int ey = 0; ey < 3; ++ey) {
      SCOPED_TRACE(std::string(kExtendNames[ex]) + " × " + kExtendNames[ey]);
      Scene s;
      const ImageBrush b{img, Extend(ex), Extend(ey), ImageQuality::Low};
      s.fill(Fill::NonZero, Affine::identity(), b, Affine::translate(kOx, kOy) * Affine::scale(kCell), Rect{0, 0, 120, 96});
      const auto p = render(s, 120, 96);
      for (int v = -3; v < 9; ++v)
        for (int u = -5; u < 10; ++u) {
          const int x = kOx + u * kCell + kCell / 2, y = kOy + v * kCell + kCell / 2;
          if (x < 0 || y < 0 || x >= 120 || y >= 96) continue;
          const std::size_t k = std::size_t(index_of(v, kIh, Extend(ey)) * int(kIw) + index_of(u, kIw, Extend(ex))) * 4;
          const auto want = img->pixels().subspan(k, 4);
          ASSERT_EQ(p.at(std::uint32_t(x), std::uint32_t(y)), (std::array<int, 4>{want[0], want[1], want[2], want[3]}))
              << "image cell (" << u << ", " << v << ")";
        }
    }
}

TEST(ImageExtend, MixedExtendsMatchTheirPicture) {
  // Filtered, turned and scaled: every pair of different extends, one tile each.
  const auto img = six();
  Scene s;
  int tile = 0;
  for (int ex = 0; ex < 3; ++ex)
    for (int ey = 0; ey < 3; ++ey) {
      if (ex == ey) continue;
      const double x = (tile % 3) * 40, y = (tile / 3) * 40;
      ++tile;
      const ImageBrush b{img, Extend(ex), Extend(ey), ImageQuality::Medium};
      s.fill(Fill::NonZero, Affine::identity(), b,
             Affine::translate(x + 14, y + 12) * Affine::rotate(0.25) * Affine::scale(4.5, 3.5),
             Ellipse{{x + 20, y + 20}, 18, 18});
    }
  expect_golden("image_mixed_extends", render(s, 120, 80));
}

TEST(ImageExtend, AnImageRepeatedFarDownInScaleIsDrawnWithoutWritingOutItsTiles) {
  // Hundreds of repetitions across the frame: the part a draw could sample is beyond what is
  // written out, and the horizontal extend serves both axes instead.
  const auto img = ImageData::create(600, 600, std::vector<std::uint8_t>(600 * 600 * 4, 200));
  Scene s;
  s.fill(Fill::NonZero, Affine::identity(), ImageBrush{img, Extend::Repeat, Extend::Pad, ImageQuality::Low}, Affine::scale(0.02),
         Rect{0, 0, 400, 300});
  const auto p = render(s, 400, 300, {0, 0, 0, 0});
  EXPECT_EQ(p.at(200, 150), (std::array<int, 4>{157, 157, 157, 200}));
}
