// Window surfaces under an Xvfb of the test's own, on whatever Vulkan driver there is
// (lavapipe): creation, resizing, recovery, the simulated loss, the lost-device present and
// what reaches the screen.
#include "platform/testkit/salida.hpp"
#include "quandor_hal/window.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "xvfb.hpp"

using namespace quandor_hal;
using platform::gpu::TextureFormat;

namespace {

using platform::testkit::captured;

class Ventana : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<xvfb::Server>();
    if (!server_->running()) GTEST_SKIP() << "Xvfb could not be started";
    window_ = std::make_shared<xvfb::Window>(server_->display(), 200, 150);
    if (!window_->ok()) GTEST_SKIP() << "no X display";
    unsetenv("QUANDOR_GPU_BACKEND");
    auto h = Hal::new_generico(window_.get());
    if (!h) GTEST_SKIP() << "no Vulkan device: " << h.error().display();
    hal_ = std::move(*h);
  }
  void TearDown() override { DEVICE_PERDIDO_GLOBAL = false; }

  WindowSurface surface() {
    auto s = WindowSurface::create(*hal_, window_);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().display());
    return std::move(*s);
  }

  std::unique_ptr<xvfb::Server> server_;
  std::shared_ptr<xvfb::Window> window_;
  std::optional<Hal> hal_;
};

}  // namespace

TEST_F(Ventana, APresentedFrameReachesTheScreen) {
  WindowSurface s = surface();
  EXPECT_EQ(s.width(), 200u);
  EXPECT_EQ(s.height(), 150u);
  auto frame = s.acquire(*hal_);
  ASSERT_TRUE(frame.has_value()) << frame.error().display();
  EXPECT_EQ(frame->width, 200u);
  // Four coloured bands, opaque.
  std::vector<std::uint8_t> px(200 * 150 * 4);
  const std::uint8_t bands[4][3] = {{230, 30, 30}, {30, 200, 60}, {40, 60, 220}, {250, 250, 250}};
  for (int y = 0; y < 150; ++y)
    for (int x = 0; x < 200; ++x) {
      const auto* c = bands[x / 50];
      std::uint8_t* p = &px[(y * 200 + x) * 4];
      p[0] = c[0], p[1] = c[1], p[2] = c[2], p[3] = 255;
    }
  ASSERT_TRUE(hal_->device.write_image(frame->intermediate, 0, 0, 200, 150, px, 800).has_value());
  s.present(std::move(*frame), *hal_);
  if (!xvfb::have_import()) GTEST_SKIP() << "ImageMagick's import is not installed";
  const auto worst = [&](const std::vector<std::uint8_t>& shot) { return xvfb::worst_difference(shot, px, 200 * 150); };
  const auto shot = xvfb::screenshot_until(server_->display(), 200, 150, [&](const auto& s) { return worst(s) <= 1; });
  ASSERT_EQ(shot.size(), 200u * 150 * 3);
  EXPECT_LE(worst(shot), 1);
}

// Frames that vouch for the rows they changed (blitted alone on a CPU device, whose swapchain
// images keep their pictures) put on the screen what whole blits would: the intermediate
// image as it stands, over a run that goes round every swapchain image several times.
TEST_F(Ventana, FramesThatNameTheirChangedRowsShowTheWholePicture) {
  if (!xvfb::have_import()) GTEST_SKIP() << "ImageMagick's import is not installed";
  WindowSurface s = surface();
  constexpr std::uint32_t W = 200, H = 150;
  std::vector<std::uint8_t> px(W * H * 4, 255);
  using Filas = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Paso {
    std::uint32_t y0, y1;  // the rows painted anew
    Filas cambiadas;       // what the frame says changed
  };
  const Paso pasos[] = {
      {0, H, std::nullopt},        // the first frame: everything
      {10, 20, Filas{{10, 20}}},   {0, 1, Filas{{0, 1}}},        {H - 1, H, Filas{{H - 1, H}}},
      {0, 0, Filas{{0, 0}}},       {40, 100, Filas{{40, 100}}},  {5, 6, Filas{{5, 6}}},
      {70, 71, Filas{{70, 71}}},   {30, 140, std::nullopt},      {0, 0, Filas{{0, 0}}},
      {120, H, Filas{{120, 400}}},  // rows past the image are cut off
  };
  int n = 0;
  for (const Paso& p : pasos) {
    SCOPED_TRACE(testing::Message() << "step " << n << ": rows " << p.y0 << "–" << p.y1);
    auto frame = s.acquire(*hal_);
    ASSERT_TRUE(frame.has_value()) << frame.error().display();
    for (std::uint32_t y = p.y0; y < p.y1; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        std::uint8_t* q = &px[(y * W + x) * 4];
        q[0] = std::uint8_t(37 * n + x), q[1] = std::uint8_t(91 * n + y), q[2] = std::uint8_t(13 * n + x + y), q[3] = 255;
      }
    if (p.y1 > p.y0) {
      ASSERT_TRUE(hal_->device
                      .write_image(frame->intermediate, 0, p.y0, W, p.y1 - p.y0,
                                   std::span(px).subspan(std::size_t(p.y0) * W * 4), W * 4)
                      .has_value());
    }
    frame->cambiadas = p.cambiadas;
    s.present(std::move(*frame), *hal_);
    const auto worst = [&](const std::vector<std::uint8_t>& shot) { return xvfb::worst_difference(shot, px, W * H); };
    const auto shot = xvfb::screenshot_until(server_->display(), W, H, [&](const auto& s) { return worst(s) <= 1; });
    ASSERT_EQ(shot.size(), std::size_t(W) * H * 3);
    EXPECT_LE(worst(shot), 1);
    ++n;
  }
}

TEST_F(Ventana, ResizeToNothingIsOnePixelAndAFailedResizeKeepsTheSize) {
  WindowSurface s = surface();
  s.resize(*hal_, 0, 0);
  EXPECT_EQ(s.width(), 1u);
  EXPECT_EQ(s.height(), 1u);
  auto f = s.acquire(*hal_);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->width, 1u);
  s.present(std::move(*f), *hal_);
  // Beyond the largest texture: the intermediate images cannot be made.
  const std::uint32_t huge = hal_->adapter().max_texture_2d + 1;
  const std::string out = captured([&] { s.resize(*hal_, huge, 10); });
  EXPECT_EQ(out.rfind("quandor-hal: no se pudo crear la textura intermedia " + std::to_string(huge) + "x10 (", 0), 0u) << out;
  EXPECT_NE(out.find("); me quedo en 1x1\n"), std::string::npos) << out;
  EXPECT_EQ(s.width(), 1u);
  auto g = s.acquire(*hal_);
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->width, 1u);
  EXPECT_EQ(g->height, 1u);
  s.present(std::move(*g), *hal_);
}

TEST_F(Ventana, AnOutdatedSwapchainIsRecoveredInTheSameAcquire) {
  WindowSurface s = surface();
  window_->resize(120, 90);  // the window changes behind the surface's back
  for (int i = 0; i < 3; ++i) {
    std::expected<Frame, SurfaceError> f;
    const std::string out = captured([&] { f = s.acquire(*hal_); });
    ASSERT_TRUE(f.has_value()) << f.error().display();
    EXPECT_EQ(out, "");  // reconfiguring worked: nothing to say
    s.present(std::move(*f), *hal_);
  }
  s.resize(*hal_, 120, 90);
  auto f = s.acquire(*hal_);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->width, 120u);
  s.present(std::move(*f), *hal_);
}

TEST_F(Ventana, SimulatedLossFailsEveryThirdAcquire) {
  // The period is read once per process, at the first acquire: seen in a fresh run of this
  // binary (the threadsafe style execs it anew), where no other test has acquired a frame.
  const std::string estilo = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("QUANDOR_SIMULATE_DEVICE_LOSS", " +3 ", 1);
        std::vector<int> lost;
        bool is_lost = true;
        {
          WindowSurface s = surface();
          for (int i = 1; i <= 9; ++i) {
            auto f = s.acquire(*hal_);
            if (!f) {
              is_lost = is_lost && f.error().kind == SurfaceError::Kind::DeviceLost;
              lost.push_back(i);
              continue;
            }
            s.present(std::move(*f), *hal_);
          }
        }
        // _Exit skips the fixture's teardown: the child's own X server goes with it here.
        hal_.reset();
        window_.reset();
        server_.reset();
        std::_Exit(is_lost && lost == std::vector<int>{3, 6, 9} ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, estilo);
}

TEST_F(Ventana, AMinimisedWindowIsOccluded) {
  // A window reporting no extent, as a minimised one does.
  struct Minimised : xvfb::Window {
    using xvfb::Window::Window;
    bool min = true;
    std::pair<std::uint32_t, std::uint32_t> inner_size() const override {
      return min ? std::pair<std::uint32_t, std::uint32_t>{0, 0} : xvfb::Window::inner_size();
    }
  };
  auto w = std::make_shared<Minimised>(server_->display(), 64, 64);
  auto s = WindowSurface::create(*hal_, w);
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->width(), 1u);  // 0 × 0 is configured as 1 × 1
  EXPECT_EQ(s->acquire(*hal_).error().kind, SurfaceError::Kind::Occluded);
  w->min = false;
  s->resize(*hal_, 64, 64);
  auto f = s->acquire(*hal_);
  ASSERT_TRUE(f.has_value());
  s->present(std::move(*f), *hal_);
}

TEST_F(Ventana, OnceTheDeviceIsLostNothingIsPresentedAndAcquiresFail) {
  WindowSurface s = surface();
  auto f = s.acquire(*hal_);
  ASSERT_TRUE(f.has_value());
  DEVICE_PERDIDO_GLOBAL = true;
  const std::string out = captured([&] { s.present(std::move(*f), *hal_); });
  EXPECT_EQ(out, "quandor-hal: device perdido — no presento este frame; DeviceLost en el próximo acquire\n");
  EXPECT_TRUE(s.device_lost());
  DEVICE_PERDIDO_GLOBAL = false;  // the surface stays lost all the same
  auto g = s.acquire(*hal_);
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().kind, SurfaceError::Kind::DeviceLost);

  WindowSurface t = surface();
  t.soltar_vk_surface();
  EXPECT_EQ(t.acquire(*hal_).error().kind, SurfaceError::Kind::DeviceLost);
  t.resize(*hal_, 50, 50);  // released: nothing beyond the size check
  EXPECT_EQ(t.width(), 200u);

  // The rebuild: the old surfaces let go of the window, then a new stack and surface for it
  // present again.
  s.soltar_vk_surface();
  auto rebuilt = recreate_for_window(window_);
  ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error().display();
  auto& [hal2, surface2] = *rebuilt;
  auto f2 = surface2.acquire(hal2);
  ASSERT_TRUE(f2.has_value());
  surface2.present(std::move(*f2), hal2);
}

// What each swapchain image is owed, over sequences of frames and blits: three images of 100
// rows; `+` a frame's changed rows (absent: all), `>` a blit of image i (with what it must
// get), `!` a failed blit.
TEST(PendingRows, EachImageIsOwedEveryChangeSinceItsLastBlit) {
  using detail::PendingRows;
  using Filas = PendingRows::Filas;
  struct Op {
    char kind;
    std::uint32_t i = 0;
    std::optional<Filas> filas;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
  };
  const Filas todas{0, 100}, nothing{0, 0};
  const Case cases[] = {
      {"fresh images lack everything", {{'>', 0, todas}, {'>', 1, todas}, {'>', 2, todas}, {'>', 0, nothing}}},
      {"a change is owed to every image",
       {{'>', 0, todas}, {'>', 1, todas}, {'>', 2, todas}, {'+', 0, Filas{10, 20}}, {'>', 1, Filas{10, 20}},
        {'>', 2, Filas{10, 20}}, {'>', 1, nothing}, {'>', 0, Filas{10, 20}}}},
      {"changes add up to their span until the blit",
       {{'>', 0, todas}, {'+', 0, Filas{50, 60}}, {'+', 0, Filas{5, 6}}, {'>', 0, Filas{5, 60}},
        {'+', 0, Filas{99, 100}}, {'>', 0, Filas{99, 100}}}},
      {"an image still owed everything stays owed everything",
       {{'>', 0, todas}, {'+', 0, Filas{10, 20}}, {'>', 1, todas}, {'>', 0, Filas{10, 20}}}},
      {"rows past the height are dropped, empty changes change nothing",
       {{'>', 0, todas}, {'+', 0, Filas{90, 400}}, {'+', 0, Filas{30, 30}}, {'+', 0, Filas{200, 300}},
        {'>', 0, Filas{90, 100}}}},
      {"an unknown change is everything", {{'>', 0, todas}, {'+', 0, std::nullopt}, {'>', 0, todas}}},
      {"a failed blit owes everything again",
       {{'>', 0, todas}, {'+', 0, Filas{1, 2}}, {'!', 0, std::nullopt}, {'>', 0, todas}, {'>', 0, nothing}}},
      {"an image the swapchain does not have gets everything", {{'>', 7, todas}, {'>', 7, todas}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PendingRows p;
    p.reiniciar(3, 100);
    for (const Op& op : c.ops) {
      if (op.kind == '+') p.anotar(op.filas);
      else if (op.kind == '!') p.lose(op.i);
      else EXPECT_EQ(p.tomar(op.i), *op.filas) << "image " << op.i;
    }
  }
}
