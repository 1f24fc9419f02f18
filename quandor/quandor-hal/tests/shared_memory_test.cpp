// The two present routes: which one a window takes, the shared image's boxes, and that both
// put the same pixels on the screen of an Xvfb of the test's own, also after a resize, an
// expose and on a server without MIT-SHM.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "platform/testkit/salida.hpp"
#include "platform/x11_pixels.hpp"
#include "quandor_hal/window.hpp"
#include "xvfb.hpp"

using namespace quandor_hal;
using platform::gpu::DeviceType;
using platform::gpu::PixelBox;
using platform::testkit::captured;

namespace {

// A scoped value of one environment variable (unset when `v` is null).
struct Environment {
  const char* name;
  explicit Environment(const char* n, const char* v) : name(n) {
    if (v) setenv(n, v, 1);
    else unsetenv(n);
  }
  ~Environment() { unsetenv(name); }
};

TEST(PresentPath, TheDeviceChoosesUnlessTheSettingAsks) {
  using R = PresentPath;
  struct Case {
    DeviceType device;
    std::optional<R> pedida;
    R ruta;
  };
  const Case cases[] = {
      {DeviceType::Cpu, std::nullopt, R::SharedMemory},  {DeviceType::Discrete, std::nullopt, R::Swapchain},
      {DeviceType::Integrated, std::nullopt, R::Swapchain}, {DeviceType::Virtual, std::nullopt, R::Swapchain},
      {DeviceType::Cpu, R::Swapchain, R::Swapchain},           {DeviceType::Discrete, R::SharedMemory, R::SharedMemory},
  };
  for (const auto& c : cases)
    EXPECT_EQ(choose_path(c.device, c.pedida), c.ruta) << platform::gpu::device_type_name(c.device);
  EXPECT_EQ(texto(R::Swapchain), "swapchain");
  EXPECT_EQ(texto(R::SharedMemory), "shm");
}

TEST(PresentPath, TheSettingIsReadAfreshTrimmedAndLowered) {
  struct Case {
    const char* valor;
    std::optional<PresentPath> ruta;
    const char* aviso;
  };
  const Case cases[] = {
      {nullptr, std::nullopt, ""},
      {"", std::nullopt, ""},
      {"  ", std::nullopt, ""},
      {" SHM ", PresentPath::SharedMemory, ""},
      {"mit-shm", PresentPath::SharedMemory, ""},
      {"Swapchain", PresentPath::Swapchain, ""},
      {"vulkan", PresentPath::Swapchain, ""},
      {" XPutImage", std::nullopt, "quandor-hal: QUANDOR_PRESENT_ROUTE=«xputimage» no reconocido; elijo por el dispositivo\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.valor ? c.valor : "(unset)");
    Environment e("QUANDOR_PRESENT_ROUTE", c.valor);
    std::optional<PresentPath> r;
    EXPECT_EQ(captured([&] { r = requested_path(); }), c.aviso);
    EXPECT_EQ(r, c.ruta);
  }
}

// Rows of 6 pixels: a picture held by the shared image, and the rows read back from the
// frame; only what differs is written and sent.
TEST(VolcarFilas, ChangedPixelsAreWrittenSwizzledAndMakeTheBoxes) {
  constexpr std::uint32_t W = 6, H = 40;
  struct Cambio {
    std::uint32_t x, y;
  };
  struct Case {
    const char* name;
    std::uint32_t y0, y1, joint;
    std::vector<Cambio> cambios;
    std::vector<PixelBox> cajas;
  };
  const Case cases[] = {
      {"nothing changed", 0, H, 16, {}, {}},
      {"one pixel", 0, H, 16, {{3, 7}}, {{3, 7, 4, 8}}},
      {"a run's box is as wide as its rows reach", 0, H, 16, {{1, 2}, {4, 3}, {2, 4}}, {{1, 2, 5, 5}}},
      {"rows close together make one box", 0, H, 16, {{0, 1}, {5, 17}}, {{0, 1, 6, 18}}},
      {"rows farther apart make two", 0, H, 4, {{0, 1}, {5, 17}}, {{0, 1, 1, 2}, {5, 17, 6, 18}}},
      {"rows outside the range read are not looked at", 10, 20, 16, {{0, 5}, {2, 12}, {1, 25}}, {{2, 12, 3, 13}}},
      {"first and last rows and columns", 0, H, 2, {{0, 0}, {5, H - 1}}, {{0, 0, 1, 1}, {5, H - 1, 6, H}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> frame(W * H * 4), shared(W * H * 4);
    for (std::uint32_t i = 0; i < W * H; ++i) {
      const std::uint8_t r = std::uint8_t(i), g = std::uint8_t(i * 3), b = std::uint8_t(i * 7), a = 255;
      std::uint8_t* f = &frame[i * 4];
      f[0] = r, f[1] = g, f[2] = b, f[3] = a;
      std::uint8_t* s = &shared[i * 4];
      s[0] = b, s[1] = g, s[2] = r, s[3] = a;  // what the screen holds: the same picture
    }
    for (const auto& k : c.cambios) frame[(k.y * W + k.x) * 4 + 1] ^= 0x55;
    const auto cajas = detail::copy_rows(std::span(frame).subspan(std::size_t(c.y0) * W * 4), W * 4, shared, W * 4,
                                            W, c.y0, c.y1, c.joint);
    EXPECT_EQ(cajas, c.cajas);
    // Every row read now holds the frame, its red and blue swapped.
    for (std::uint32_t y = c.y0; y < c.y1; ++y)
      for (std::uint32_t x = 0; x < W; ++x) {
        const std::uint8_t* f = &frame[(y * W + x) * 4];
        const std::uint8_t* s = &shared[(y * W + x) * 4];
        ASSERT_TRUE(s[0] == f[2] && s[1] == f[1] && s[2] == f[0] && s[3] == f[3]) << x << "," << y;
      }
  }
}

// An X window whose shared image is the platform's MIT-SHM presenter.
struct SharedWindow : xvfb::Window {
  SharedWindow(const std::string& display, unsigned w, unsigned h) : xvfb::Window(display, w, h), display_(display) {}
  std::expected<std::unique_ptr<platform::gpu::PixelPresenter>, std::string> pixel_presenter() const override {
    return platform::window::x11_shm_presenter(display_, handles().window, exposed);
  }
  std::string display_;
  std::shared_ptr<std::atomic<bool>> exposed = std::make_shared<std::atomic<bool>>(false);
};

class Compartida : public ::testing::Test {
 protected:
  void SetUp() override { start({}); }
  void TearDown() override { DEVICE_PERDIDO_GLOBAL = false; }
  void start(std::vector<std::string> extra) {
    hal_.reset();
    window_.reset();
    server_ = std::make_unique<platform::testkit::Xvfb>(true, std::move(extra));
    if (!server_->running()) GTEST_SKIP() << "Xvfb could not be started";
    if (!xvfb::have_import()) GTEST_SKIP() << "ImageMagick's import is not installed";
    window_ = std::make_shared<SharedWindow>(server_->display(), W, H);
    if (!window_->ok()) GTEST_SKIP() << "no X display";
    unsetenv("QUANDOR_GPU_BACKEND");
    auto h = Hal::new_generico(window_.get());
    if (!h) GTEST_SKIP() << "no Vulkan device: " << h.error().display();
    hal_ = std::move(*h);
  }
  WindowSurface surface(const char* ruta) {
    Environment e("QUANDOR_PRESENT_ROUTE", ruta);
    auto s = WindowSurface::create(*hal_, window_);
    EXPECT_TRUE(s.has_value()) << (s ? "" : s.error().display());
    return std::move(*s);
  }
  // The screen once it shows `px` (the last shot when it never does).
  std::vector<std::uint8_t> screen(const std::vector<std::uint8_t>& px, std::uint32_t w = W, std::uint32_t h = H) {
    return xvfb::screenshot_until(server_->display(), w, h, [&](const auto& s) { return worst(s, px, w, h) == 0; });
  }
  // The frame's rows [y0, y1) painted with the step's colours, and the frame presented naming
  // `cambiadas`; `px` is the whole picture the intermediate image then holds, and the frame
  // carries it as its CPU picture when `on_cpu`.
  void step(WindowSurface& s, std::vector<std::uint8_t>& px, int n, std::uint32_t y0, std::uint32_t y1,
            std::optional<std::pair<std::uint32_t, std::uint32_t>> cambiadas, bool on_cpu = false) {
    auto frame = s.acquire(*hal_);
    ASSERT_TRUE(frame.has_value()) << frame.error().display();
    const std::uint32_t w = frame->width;
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* q = &px[(y * w + x) * 4];
        // Strokes of colour, some columns left as they were.
        if ((x + n) % 5 == 0) continue;
        q[0] = std::uint8_t(37 * n + x), q[1] = std::uint8_t(91 * n + y), q[2] = std::uint8_t(13 * n + x + y), q[3] = 255;
      }
    if (y1 > y0) {
      ASSERT_TRUE(hal_->device
                      .write_image(frame->intermediate, 0, y0, w, y1 - y0, std::span(px).subspan(std::size_t(y0) * w * 4), w * 4)
                      .has_value());
    }
    frame->cambiadas = cambiadas;
    if (on_cpu) frame->pixeles = px;
    s.present(std::move(*frame), *hal_);
  }
  static int worst(const std::vector<std::uint8_t>& shot, const std::vector<std::uint8_t>& px, std::uint32_t w,
                  std::uint32_t h) {
    return xvfb::worst_difference(shot, px, std::size_t(w) * h);
  }

  static constexpr std::uint32_t W = 200, H = 150;
  std::unique_ptr<platform::testkit::Xvfb> server_;
  std::shared_ptr<SharedWindow> window_;
  std::optional<Hal> hal_;
};

TEST_F(Compartida, ACpuDeviceTakesTheSharedImageAndTheSettingForcesEitherRoute) {
  const auto want_path =
      hal_->adapter().type == DeviceType::Cpu ? PresentPath::SharedMemory : PresentPath::Swapchain;
  EXPECT_EQ(surface(nullptr).ruta(), want_path);
  EXPECT_EQ(surface("swapchain").ruta(), PresentPath::Swapchain);
  EXPECT_EQ(surface("shm").ruta(), PresentPath::SharedMemory);
}

// The same frames, each naming the rows it changed (or none), through either route, and through
// the shared image from the frame's CPU picture instead of the device's: the screen holds the
// intermediate image after every present, and the shared image sends only the boxes that
// changed.
TEST_F(Compartida, BothRoutesPutTheSamePixelsOnTheScreen) {
  using Filas = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Paso {
    std::uint32_t y0, y1;
    Filas cambiadas;
  };
  const Paso pasos[] = {
      {0, H, std::nullopt},      {10, 20, Filas{{10, 20}}},  {0, 1, Filas{{0, 1}}},      {H - 1, H, Filas{{H - 1, H}}},
      {0, 0, Filas{{0, 0}}},     {40, 100, Filas{{40, 100}}}, {30, 140, std::nullopt},  {120, H, Filas{{120, 400}}},
  };
  std::vector<std::vector<std::uint8_t>> screens[3];
  for (int via = 0; via < 3; ++via) {
    const char* ruta = via == 1 ? "swapchain" : "shm";
    SCOPED_TRACE(testing::Message() << ruta << (via == 2 ? " from the CPU picture" : ""));
    WindowSurface s = surface(ruta);
    std::vector<std::uint8_t> px(W * H * 4, 0);
    int n = 0;
    for (const Paso& p : pasos) {
      SCOPED_TRACE(testing::Message() << "step " << n << ": rows " << p.y0 << "–" << p.y1);
      step(s, px, n, p.y0, p.y1, p.cambiadas, via == 2);
      const auto shot = screen(px);
      EXPECT_EQ(worst(shot, px, W, H), 0);
      screens[via].push_back(shot);
      if (via != 1 && n > 0 && p.cambiadas) {
        // What went to the server: the changed rows, less the columns the step left alone at
        // both ends, never more than the rows named.
        const std::uint64_t filas = std::min(p.cambiadas->second, H) - std::min(p.cambiadas->first, H);
        EXPECT_LE(s.pixels_sent(), filas * W);
      }
      ++n;
    }
  }
  EXPECT_EQ(screens[0], screens[1]);
  EXPECT_EQ(screens[2], screens[1]);
}

// A window resized between frames, grown and shrunk, and a window whose picture the server
// dropped (another window lay over it): the shared image sends itself whole again.
TEST_F(Compartida, AResizeAndAnExposeSendTheWholePictureAgain) {
  WindowSurface s = surface("shm");
  ASSERT_EQ(s.ruta(), PresentPath::SharedMemory);
  std::vector<std::uint8_t> px(W * H * 4, 0);
  step(s, px, 1, 0, H, std::nullopt);
  for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{260, 190}, {120, 90}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    window_->resize(w, h);
    s.resize(*hal_, w, h);
    std::vector<std::uint8_t> q(std::size_t(w) * h * 4, 0);
    step(s, q, 2, 0, h, std::nullopt);
    EXPECT_EQ(worst(screen(q, w, h), q, w, h), 0);
    EXPECT_EQ(s.pixels_sent(), std::uint64_t(w) * h);
    // Nothing changed: nothing is sent.
    step(s, q, 3, 0, 0, std::pair<std::uint32_t, std::uint32_t>{0, 0});
    EXPECT_EQ(s.pixels_sent(), 0u);
    px = q;
  }
  {
    // Another window over this one, then gone: the server drew its background where it was.
    xvfb::Window above(server_->display(), 120, 90);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  window_->exposed->store(true);  // as the window system reports the expose
  step(s, px, 4, 0, 0, std::pair<std::uint32_t, std::uint32_t>{0, 0});
  EXPECT_EQ(s.pixels_sent(), 120u * 90);
  EXPECT_EQ(worst(screen(px, 120, 90), px, 120, 90), 0);
}

// A server without MIT-SHM: the shared route, even when asked for, falls back to the
// swapchain with a warning, and the screen shows the same pixels.
TEST_F(Compartida, WithoutMitShmTheSwapchainPresents) {
  start({"-extension", "MIT-SHM"});
  if (IsSkipped()) return;
  std::optional<WindowSurface> s;
  const std::string out = captured([&] { s = surface("shm"); });
  ASSERT_TRUE(s);
  EXPECT_EQ(s->ruta(), PresentPath::Swapchain);
  EXPECT_EQ(out,
            "quandor-hal: sin imagen compartida con el servidor de ventanas (the X server has no MIT-SHM); presento por "
            "el swapchain\n");
  std::vector<std::uint8_t> px(W * H * 4, 0);
  step(*s, px, 1, 0, H, std::nullopt);
  step(*s, px, 2, 30, 60, std::pair<std::uint32_t, std::uint32_t>{30, 60});
  EXPECT_EQ(worst(screen(px), px, W, H), 0);
}

}  // namespace
