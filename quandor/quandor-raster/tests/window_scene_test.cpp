// A scene rendered into a window surface's frame and presented under an Xvfb of the test's
// own: the screen shows the CPU raster.
#include <gtest/gtest.h>

#include "quandor_hal/window.hpp"
#include "quandor_raster/renderer.hpp"
// Last: Xlib's macros.
#include "platform/testkit/ventana_x.hpp"
#include "platform/testkit/xvfb.hpp"

namespace xvfb {
struct Server : platform::testkit::Xvfb {
  Server() : Xvfb(true) {}
};
using Window = platform::testkit::VentanaX;
using platform::testkit::have_import;
using platform::testkit::screenshot;
}  // namespace xvfb

using namespace platform::scene;

TEST(VentanaEscena, ThePresentedSceneIsItsRaster) {
  xvfb::Server server;
  if (!server.running()) GTEST_SKIP() << "Xvfb could not be started";
  auto window = std::make_shared<xvfb::Window>(server.display(), 160, 120);
  if (!window->ok()) GTEST_SKIP() << "no X display";
  unsetenv("QUANDOR_GPU_BACKEND");
  auto hal = quandor_hal::Hal::new_generico(window.get());
  if (!hal) GTEST_SKIP() << "no Vulkan device";
  auto surface = quandor_hal::WindowSurface::create(*hal, window);
  ASSERT_TRUE(surface.has_value()) << surface.error().display();
  auto renderer = quandor_raster::Renderer::create(*hal);
  ASSERT_TRUE(renderer.has_value());

  Scene s;
  s.fill(Fill::NonZero, Affine::identity(), Color::rgba8(40, 44, 52), std::nullopt, Rect{0, 0, 160, 120});
  s.draw_blurred_rounded_rect(Affine::identity(), Rect{20, 20, 100, 70}, {0, 0, 0, 0.7f}, 8, 5);
  s.fill(Fill::NonZero, Affine::identity(),
         Gradient{Linear{{20, 0}, {100, 0}}, Extend::Pad, {{0, Color::rgba8(220, 40, 40)}, {1, Color::rgba8(30, 60, 200)}}},
         std::nullopt, RoundedRect::from_rect(Rect{20, 20, 100, 70}, 8));
  Stroke pen;
  pen.width = 3;
  s.stroke(pen, Affine::identity(), Color{1, 1, 1, 1}, std::nullopt, Ellipse{{125, 85}, 22, 18});

  auto frame = surface->acquire(*hal);
  ASSERT_TRUE(frame.has_value()) << frame.error().display();
  ASSERT_TRUE(renderer->render(*hal, s, {frame->intermediate, frame->width, frame->height}, {0, 0, 0, 1}).has_value());
  surface->present(std::move(*frame), *hal);
  if (!xvfb::have_import()) GTEST_SKIP() << "ImageMagick's import is not installed";
  Rasterizer cpu;
  const auto want = cpu.render(s, 160, 120, {0, 0, 0, 1}).value();
  const auto worst = [&](const std::vector<std::uint8_t>& shot) {
    return platform::testkit::worst_difference(shot, want, 160 * 120);
  };
  const auto shot = platform::testkit::screenshot_until(server.display(), 160, 120, [&](const auto& s) { return worst(s) <= 1; });
  ASSERT_EQ(shot.size(), 160u * 120 * 3);
  EXPECT_LE(worst(shot), 1);
}
