// Surfaces from raw Xlib handles under an Xvfb of the test's own: the size they are told,
// the alpha preference, resize and recovery through their handles, the simulated loss, a
// present that ignores the lost-device flag, and what reaches the screen.
#include <gtest/gtest.h>

#include <functional>

#include "platform/testkit/salida.hpp"
#include "quandor_hal/window.hpp"
#include "xvfb.hpp"

using namespace quandor_hal;
using platform::gpu::AlphaMode;

namespace {

using platform::testkit::captured;

class Raw : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<xvfb::Server>();
    if (!server_->running()) GTEST_SKIP() << "Xvfb could not be started";
    window_ = std::make_unique<xvfb::Window>(server_->display(), 160, 120);
    if (!window_->ok()) GTEST_SKIP() << "no X display";
    unsetenv("QUANDOR_GPU_BACKEND");
    const platform::gpu::XlibRawWindow raw(window_->handles());
    auto h = Hal::new_generico(&raw);
    if (!h) GTEST_SKIP() << "no Vulkan device: " << h.error().display();
    hal_ = std::move(*h);
  }
  void TearDown() override { DEVICE_PERDIDO_GLOBAL = false; }

  std::expected<RawSurface, HalError> make(platform::gpu::XlibHandles handles, std::uint32_t w, std::uint32_t h) {
    auto target = hal_->device.create_window_target(platform::gpu::XlibRawWindow(window_->handles()));
    if (!target) return std::unexpected(HalError{HalError::Kind::CreateSurface, target.error()});
    return RawSurface::from_surface(*hal_, std::move(*target), handles, w, h);
  }
  RawSurface surface(std::uint32_t w = 160, std::uint32_t h = 120) {
    auto s = make(window_->handles(), w, h);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().display());
    return std::move(*s);
  }
  void present_one(RawSurface& s) {
    auto f = s.acquire(*hal_);
    ASSERT_TRUE(f.has_value()) << f.error().display();
    s.present(std::move(*f), *hal_);
  }

  std::unique_ptr<xvfb::Server> server_;
  std::unique_ptr<xvfb::Window> window_;
  std::optional<Hal> hal_;
};

}  // namespace

TEST_F(Raw, ItsSizeIsTheOneGivenAndItsAlphaThePreferredOne) {
  RawSurface s = surface(0, 0);  // the window is 160 × 120; the surface goes by what it is told
  EXPECT_EQ(s.width(), 1u);
  EXPECT_EQ(s.height(), 1u);
  auto f = s.acquire(*hal_);
  ASSERT_TRUE(f.has_value()) << f.error().display();
  EXPECT_EQ(f->width, 1u);
  EXPECT_EQ(f->intermediate.width(), 1u);
  s.present(std::move(*f), *hal_);

  // Premultiplied, then postmultiplied, then inherit before whatever comes first.
  auto target = hal_->device.create_window_target(platform::gpu::XlibRawWindow(window_->handles()));
  ASSERT_TRUE(target.has_value());
  const auto offered = target->caps().value().alpha_modes;
  AlphaMode want = offered.empty() ? AlphaMode::Auto : offered.front();
  for (AlphaMode m : {AlphaMode::Inherit, AlphaMode::PostMultiplied, AlphaMode::PreMultiplied})
    if (std::find(offered.begin(), offered.end(), m) != offered.end()) want = m;
  EXPECT_EQ(s.config().alpha, want);
  // A window surface on the same window takes the first offered mode instead.
  struct Seam : platform::gpu::NativeWindow {
    xvfb::Window* w;
    explicit Seam(xvfb::Window* w) : w(w) {}
    std::vector<std::string> instance_extensions() const override { return w->instance_extensions(); }
    std::expected<std::uint64_t, std::string> create_surface(void* i) const override { return w->create_surface(i); }
    std::pair<std::uint32_t, std::uint32_t> inner_size() const override { return w->inner_size(); }
  };
  auto ws = WindowSurface::from_surface(*hal_, std::make_shared<Seam>(window_.get()), std::move(*target));
  ASSERT_TRUE(ws.has_value()) << ws.error().display();
  EXPECT_EQ(ws->config().alpha, offered.empty() ? AlphaMode::Auto : offered.front());
  EXPECT_EQ(ws->config().format, s.config().format);
}

TEST_F(Raw, APresentedFrameReachesTheScreen) {
  RawSurface s = surface();
  auto frame = s.acquire(*hal_);
  ASSERT_TRUE(frame.has_value()) << frame.error().display();
  std::vector<std::uint8_t> px(160 * 120 * 4);
  for (int y = 0; y < 120; ++y)
    for (int x = 0; x < 160; ++x) {
      std::uint8_t* p = &px[(y * 160 + x) * 4];
      p[0] = std::uint8_t(x), p[1] = std::uint8_t(2 * y), p[2] = y < 60 ? 200 : 20, p[3] = 255;
    }
  ASSERT_TRUE(hal_->device.write_image(frame->intermediate, 0, 0, 160, 120, px, 640).has_value());
  s.present(std::move(*frame), *hal_);
  if (!xvfb::have_import()) GTEST_SKIP() << "ImageMagick's import is not installed";
  const auto worst = [&](const std::vector<std::uint8_t>& shot) { return xvfb::worst_difference(shot, px, 160 * 120); };
  const auto shot = xvfb::screenshot_until(server_->display(), 160, 120, [&](const auto& s) { return worst(s) <= 1; });
  ASSERT_EQ(shot.size(), 160u * 120 * 3);
  EXPECT_LE(worst(shot), 1);
}

TEST_F(Raw, ResizeReconfiguresAndKeepsFramesAtItsImages) {
  RawSurface s = surface();
  auto f = s.acquire(*hal_);
  ASSERT_TRUE(f.has_value());
  const auto before = f->intermediate.id();
  s.present(std::move(*f), *hal_);
  s.resize(*hal_, 160, 120);  // the same size: nothing is made
  f = s.acquire(*hal_);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->intermediate.id(), before);
  s.present(std::move(*f), *hal_);

  // The window changes behind the surface's back: the next acquire reconfigures, silently.
  window_->resize(100, 80);
  std::string out = captured([&] { present_one(s); });
  EXPECT_EQ(out, "");
  const std::string quiet = captured([&] { s.resize(*hal_, 100, 80); });
  EXPECT_EQ(quiet, "");
  f = s.acquire(*hal_);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->width, 100u);
  EXPECT_EQ(f->height, 80u);
  EXPECT_NE(f->intermediate.id(), before);
  s.present(std::move(*f), *hal_);
  s.resize(*hal_, 0, 0);
  EXPECT_EQ(s.width(), 1u);
  EXPECT_EQ(s.height(), 1u);
}

TEST_F(Raw, RecreateReplacesTheSurfaceOnlyWhenTheNewOneIsMade) {
  RawSurface s = surface();
  ASSERT_TRUE(s.recreate().has_value());
  present_one(s);

  // Handles that name no window: the new surface cannot be made and the old one stays.
  auto t = make({nullptr, 0}, 160, 120);
  ASSERT_TRUE(t.has_value()) << t.error().display();
  auto r = t->recreate();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().rfind("create_surface_unsafe: ", 0), 0u) << r.error();
  present_one(*t);
}

TEST_F(Raw, PresentIgnoresTheLostDeviceFlag) {
  RawSurface s = surface();
  auto f = s.acquire(*hal_);
  ASSERT_TRUE(f.has_value());
  DEVICE_PERDIDO_GLOBAL = true;
  const std::string out = captured([&] { s.present(std::move(*f), *hal_); });
  EXPECT_EQ(out, "");
  // No lost state: it goes on handing out frames.
  present_one(s);
}

TEST_F(Raw, SimulatedLossFailsEveryThirdAcquire) {
  setenv("QUANDOR_SIMULATE_DEVICE_LOSS", "3", 1);  // read once, at the first acquire
  if (simulate_device_loss_trip::period() != 3u) GTEST_SKIP() << "the period was read before this test (run it alone)";
  simulate_device_loss_trip::COUNT = 0;
  RawSurface s = surface();
  std::vector<int> lost;
  for (int i = 1; i <= 9; ++i) {
    auto f = s.acquire(*hal_);
    if (!f) {
      EXPECT_EQ(f.error().kind, SurfaceError::Kind::DeviceLost);
      lost.push_back(i);
      continue;
    }
    s.present(std::move(*f), *hal_);
  }
  EXPECT_EQ(lost, (std::vector<int>{3, 6, 9}));
}

TEST_F(Raw, AResizeWhoseImagesCannotBeMadeKeepsFramesAtTheOldImages) {
  RawSurface s = surface();
  // Beyond the largest texture: the intermediate images cannot be made.
  const std::uint32_t huge = hal_->adapter().max_texture_2d + 1;
  const std::string out = captured([&] { s.resize(*hal_, huge, 10); });
  EXPECT_NE(out.find("quandor-hal: no se pudo crear la textura intermedia " + std::to_string(huge) + "x10 ("),
            std::string::npos) << out;
  EXPECT_NE(out.find("); me quedo en 160x120\n"), std::string::npos) << out;
  std::expected<Frame, SurfaceError> f;
  captured([&] { f = s.acquire(*hal_); });
  if (f) {
    // The frame is as large as the images it carries, whatever the swapchain got.
    EXPECT_EQ(f->width, 160u);
    EXPECT_EQ(f->height, 120u);
    EXPECT_EQ(f->intermediate.width(), 160u);
    s.present(std::move(*f), *hal_);
  }
  s.resize(*hal_, 160, 120);
  present_one(s);
}
