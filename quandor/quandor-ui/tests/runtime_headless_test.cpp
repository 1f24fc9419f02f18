// The runtime on the fake window system with offscreen frames on lavapipe: start-up order and
// milestones, suspend and resume, the cheap path, and what the frame holds.
#include <gtest/gtest.h>

#include <cstdlib>

#include "quandor_ui/geometria.hpp"
#include "quandor_ui/perf.hpp"
#include "runtime.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;
namespace pw = platform::window;

namespace {

struct Counter {
  int n = 0;
};
struct Add {};

// Shows its counter as the width of a red bar over black; counts its own calls.
class Counting : public App {
 public:
  int inits = 0, views = 0, last_seen = -1;
  Model init() override {
    ++inits;
    return Model(Counter{});
  }
  Model update(Model m, Msg msg, const Handle&) override {
    if (msg.como<Add>()) ++m.como<Counter>()->n;
    return m;
  }
  bool builder = false;
  std::vector<std::optional<geometria::WindowSize>> sizes;  // the published size at each view
  View view(const Model& m) override {
    ++views;
    sizes.push_back(geometria::tamano_ventana());
    if (builder) {
      // Its child's width is the space the builder is given.
      return View().width_px(64).height_px(32).children({}).layout_builder([](float w, float h) {
        return View().width_px(w / 2).height_px(h / 2);
      });
    }
    last_seen = m.como<Counter>()->n;
    std::vector<View> kids;
    kids.push_back(View().width_px(float(10 * (last_seen + 1))).height_px(8).background(quandor_compositor::Color::rgba8(255, 0, 0)));
    return View().width_px(64).height_px(32).children(std::move(kids));
  }
  std::string title() override { return "contadora"; }
  Msg on_file_drop(const std::string&) override { return Add{}; }
};

// Runs the app on a fake loop; `script` adds events, `at_end` looks at the state last seen.
struct CountingSession {
  pw::FakeEventLoop loop;
  Counting app;
  std::unique_ptr<Runtime> rt;
  CountingSession() { rt = std::make_unique<Runtime>(app, Handle::proxy(loop.proxy()), RuntimeOptions{true}); }
  void run() { ASSERT_TRUE(loop.run(*rt)); }
  pw::FakeWindow& win() { return *loop.windows().back(); }
};

TEST(RuntimeHeadless, ResumedBuildsAHiddenWindowShowsItThenInitsAndDraws) {
  setenv("QUANDOR_TIMING", "", 1);
  testing::internal::CaptureStderr();
  CountingSession c;
  c.run();
  const std::string err = testing::internal::GetCapturedStderr();
  unsetenv("QUANDOR_TIMING");
  ASSERT_EQ(c.loop.windows().size(), 1u);
  EXPECT_EQ(c.win().title(), "contadora");
  EXPECT_EQ(c.win().inner_size(), (std::pair<std::uint32_t, std::uint32_t>{1180, 720}));
  EXPECT_TRUE(c.win().visible());
  EXPECT_EQ(c.app.inits, 1);
  EXPECT_EQ(c.app.views, 1);  // the first frame
  std::size_t at = 0;
  for (const char* l : {"resumed:entrada", "resumed:antes-de-Hal", "resumed:Hal-listo", "resumed:renderer-listo"}) {
    const auto p = err.find(std::string("[quandor-timing] ") + l + " epoch_ms=", at);
    ASSERT_NE(p, std::string::npos) << l << "\n" << err;
    at = p;
  }
  ASSERT_TRUE(c.rt->state);
  EXPECT_EQ(c.rt->state->surface->presented, 1u);
  EXPECT_TRUE(c.rt->state->render_cache);
  EXPECT_TRUE(c.rt->state->last_frame);
}

TEST(RuntimeHeadless, SuspendAndResumeKeepTheModelWithOneInit) {
  CountingSession c;
  c.loop.at(5ms, 0, pw::ev::DroppedFile{"/tmp/a.png"});  // a message: the counter goes to 1
  c.loop.suspend_at(10ms);
  c.loop.resume_at(20ms);
  c.run();
  EXPECT_EQ(c.app.inits, 1);
  EXPECT_EQ(c.app.last_seen, 1);
  EXPECT_EQ(c.loop.windows().size(), 2u);  // the window was given up and made again
  ASSERT_TRUE(c.rt->state);
  EXPECT_FALSE(c.rt->parked_model);
}

// Views that place widgets against the window's edges read its size: 1180 × 720 as it opens,
// the new size from the frame after a resize, none once the window is given up or gone.
TEST(RuntimeHeadless, TheWindowSizeIsPublishedForTheViews) {
  using T = geometria::WindowSize;
  EXPECT_FALSE(geometria::tamano_ventana());
  {
    CountingSession c;
    c.loop.at(5ms, 0, pw::ev::Resized{900, 500});
    c.loop.suspend_at(10ms);
    c.loop.resume_at(20ms);
    c.loop.at(25ms, 0, pw::ev::Resized{1600, 900});
    c.run();
    ASSERT_EQ(c.app.sizes.size(), 4u);
    EXPECT_EQ(c.app.sizes[0], (T{1180, 720}));
    EXPECT_EQ(c.app.sizes[1], (T{900, 500}));
    EXPECT_EQ(c.app.sizes[2], (T{1180, 720}));  // the window made again opens at its size
    EXPECT_EQ(c.app.sizes[3], (T{1600, 900}));
    EXPECT_EQ(geometria::tamano_ventana(), (T{1600, 900}));
    CountingSession s;
    s.loop.suspend_at(5ms);
    s.run();
    EXPECT_FALSE(geometria::tamano_ventana()) << "a suspended window still publishes its size";
  }
  EXPECT_FALSE(geometria::tamano_ventana());
}

TEST(RuntimeHeadless, NothingChangedTakesTheCheapPathAnyChangeTheFullFrame) {
  CountingSession c;
  c.loop.at(5ms, 0, pw::ev::RedrawRequested{});          // nothing changed: kept scene
  c.loop.at(10ms, 0, pw::ev::DroppedFile{"/tmp/b.png"});  // a message: full frame
  c.loop.at(15ms, 0, pw::ev::Resized{100, 40});           // a new size: full frame
  c.loop.at(20ms, 0, pw::ev::RedrawRequested{});          // cheap again
  const auto before = perf::RETENIDOS.load();
  c.run();
  EXPECT_EQ(perf::RETENIDOS.load() - before, 2u);
  EXPECT_EQ(c.app.views, 3);
  EXPECT_EQ(c.rt->state->surface->presented, 5u);
}

TEST(RuntimeHeadless, TheFrameHoldsTheAppsRaster) {
  CountingSession c;
  c.loop.at(5ms, 0, pw::ev::Resized{64, 32});
  c.run();
  auto& st = *c.rt->state;
  ASSERT_NE(st.surface->offscreen_image(), nullptr);
  auto px = st.hal->device.read_image(*st.surface->offscreen_image());
  ASSERT_TRUE(px);
  ASSERT_EQ(px->size(), 64u * 32 * 4);
  // A 10 × 8 red bar at the origin over opaque black.
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      const std::uint8_t* p = &(*px)[(std::size_t(y) * 64 + x) * 4];
      const bool bar = x < 10 && y < 8;
      ASSERT_EQ(p[0], bar ? 255 : 0) << x << "," << y;
      ASSERT_EQ(p[1], 0) << x << "," << y;
      ASSERT_EQ(p[3], 255) << x << "," << y;
    }
}

TEST(RuntimeHeadless, ViewIsCalledTwiceOnlyWhenTheTreeHoldsLayoutBuilders) {
  CountingSession plain;
  plain.run();
  EXPECT_EQ(plain.app.views, 1);
  CountingSession built;
  built.app.builder = true;
  built.run();
  EXPECT_EQ(built.app.views, 2);
}

TEST(RuntimeHeadless, AcquireFailuresWarnThreeTimesRetryToSevenAndAskForARebuildAtEight) {
  using K = quandor_hal::SurfaceError::Kind;
  CountingSession c;
  // The first event arms eight timeouts before the first frame; each failed frame asks for
  // the next redraw until the eighth, which asks for a rebuild instead.
  c.loop.at(0ms, 0, pw::ev::CursorMoved{0, 0});
  testing::internal::CaptureStderr();
  auto* rt = c.rt.get();
  struct Hook : pw::Handler {
    Runtime* rt;
    bool armed = false;
    void resumed(pw::ActiveLoop& l) override { rt->resumed(l); }
    void window_event(pw::ActiveLoop& l, pw::WindowId id, const pw::WindowEvent& e) override {
      if (!armed && rt->state) {
        for (int i = 0; i < 8; ++i) rt->state->surface->fallos.push_back({K::Timeout, ""});
        rt->state->last_frame.reset();  // off the cheap path
        armed = true;
      }
      rt->window_event(l, id, e);
    }
    void user_event(pw::ActiveLoop& l, std::unique_ptr<pw::UserBox> e) override { rt->user_event(l, std::move(e)); }
    void about_to_wait(pw::ActiveLoop& l) override { rt->about_to_wait(l); }
  } hook;
  hook.rt = rt;
  ASSERT_TRUE(c.loop.run(hook));
  const std::string err = testing::internal::GetCapturedStderr();
  for (int n = 1; n <= 3; ++n)
    EXPECT_NE(err.find("quandor-ui: acquire falló (" + quandor_hal::SurfaceError{K::Timeout, ""}.display() + "), salteo el frame (" +
                       std::to_string(n) + "/8)"),
              std::string::npos)
        << err;
  EXPECT_EQ(err.find("(4/8)"), std::string::npos) << err;
  EXPECT_NE(err.find("quandor-ui: 8 acquire fallidos seguidos (último: "), std::string::npos) << err;
  EXPECT_NE(err.find(") → rehago el stack GPU"), std::string::npos) << err;
  ASSERT_TRUE(rt->state);
  // The rebuild the eighth failure asked for follows that frame.
  EXPECT_NE(err.find("quandor-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+0 "
                     "secundaria/s)."),
            std::string::npos)
      << err;
  EXPECT_FALSE(rt->state->device_lost);
  EXPECT_EQ(rt->state->acquire_failures, 0u);
  EXPECT_TRUE(rt->state->surface->fallos.empty());
}

}  // namespace
