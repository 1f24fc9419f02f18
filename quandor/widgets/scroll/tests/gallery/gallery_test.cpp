// The gallery's window at 1180 × 720 on the CPU rasteriser against its committed picture, and
// the same window through the runtime on lavapipe under an Xvfb of its own against that
// picture.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "golden.hpp"
#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"
#include "sections.hpp"
#include "test_view.hpp"

namespace {

constexpr unsigned kW = 1180, kH = 720;
constexpr unsigned kScreenW = 1280, kScreenH = 800;  // the test server's screen
const std::filesystem::path kPhoto = std::filesystem::path(GALLERY_DATA_DIR) / "gallery.png";

platform::codecs::RgbaImage cpu() {
  const auto theme = *quandor_theme::Theme::by_name("Dark");
  return prueba::montar(gallery::gallery_view(theme, kW, kH), kW, kH).raster({0, 0, 0, 1});
}

// Where the window lies on the screen: the first pixel, in reading order, that is not the
// server's black root (the gallery's background is not black).
std::pair<unsigned, unsigned> corner(const std::vector<std::uint8_t>& rgb) {
  for (unsigned y = 0; y < kScreenH; ++y)
    for (unsigned x = 0; x < kScreenW; ++x) {
      const std::uint8_t* p = &rgb[(std::size_t(y) * kScreenW + x) * 3];
      if (p[0] | p[1] | p[2]) return {x, y};
    }
  return {0, 0};
}

// Channels of the window in the screenshot (RGB) further than `tol` from the picture (RGBA).
std::size_t different(const std::vector<std::uint8_t>& rgb, const platform::codecs::RgbaImage& want, int tol,
                       int* worst) {
  const auto [ox, oy] = corner(rgb);
  if (ox + kW > kScreenW || oy + kH > kScreenH) return std::size_t(kW) * kH * 3;
  std::size_t off = 0;
  *worst = 0;
  for (unsigned y = 0; y < kH; ++y)
    for (unsigned x = 0; x < kW; ++x)
      for (int c = 0; c < 3; ++c) {
        const int got = rgb[((std::size_t(y) + oy) * kScreenW + x + ox) * 3 + c];
        const int d = std::abs(got - int(want.pixels[(std::size_t(y) * kW + x) * 4 + c]));
        *worst = std::max(*worst, d);
        off += d > tol;
      }
  return off;
}

}  // namespace

TEST(Galeria, CpuPicture) { golden::compare(cpu(), kPhoto); }

TEST(Galeria, WindowMatchesTheCpuPicture) {
  if (!platform::testkit::have_import()) GTEST_SKIP() << "ImageMagick is not installed";
  platform::testkit::Xvfb server;
  if (!server.running()) GTEST_SKIP() << "Xvfb could not be started";
  const auto want = platform::codecs::decode_file(kPhoto);
  ASSERT_TRUE(want.has_value());
  ASSERT_EQ(want->width, kW);
  platform::testkit::Child app({GALLERY_EXE}, {server.env(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  std::string line;
  while (app.line(line) && line != "init") {
  }
  ASSERT_EQ(line, "init");
  // The first frames are still on their way through lavapipe's copy, and the toast cards fade
  // in: wait for the picture to settle.
  std::size_t off = 0;
  int worst = 0;
  for (int i = 0; i < 60; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto shot = platform::testkit::screenshot(server.display(), kScreenW, kScreenH);
    if (shot.size() != std::size_t(kScreenW) * kScreenH * 3) continue;
    off = different(shot, *want, 3, &worst);
    if (off == 0) break;
  }
  EXPECT_EQ(off, 0u) << "channels differ, by up to " << worst;
}
