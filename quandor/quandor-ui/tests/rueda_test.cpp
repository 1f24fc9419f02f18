// Wheel input through the runtime on the fake window system: the amount in wheel steps and the
// direction policy, Ctrl + wheel on scale targets, the scroll chain before the app, and wheel
// events that come before the first frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <functional>
#include <limits>

#include "quandor_entrada/entrada.hpp"
#include "rueda.hpp"
#include "runtime.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;
namespace pw = platform::window;
namespace qe = quandor_entrada;

namespace {

struct Wheel : App {
  std::function<View()> vista = [] { return View(); };
  std::vector<std::string> got;                      // messages reaching update
  std::vector<std::pair<float, float>> app_wheel;  // App::on_wheel calls
  bool app_answers = true;

  Model init() override { return Model(0); }
  Model update(Model m, Msg msg, const Handle&) override {
    if (auto* t = msg.como<std::string>()) got.push_back(*t);
    return m;
  }
  View view(const Model&) override { return vista(); }
  Msg on_wheel(const Model&, float dx, float dy, float, float, qe::Modifiers) override {
    app_wheel.push_back({dx, dy});
    return app_answers ? Msg(std::string("app")) : Msg();
  }
  std::string title() override { return "rueda"; }
  Msg on_file_drop(const std::string&) override { return {}; }
};

// A 200 × 100 window whose 100 × 50 box at the origin is `box`; the pointer rests on it.
struct Session {
  pw::FakeEventLoop loop;
  Wheel app;
  std::unique_ptr<Runtime> rt;
  explicit Session(std::function<View()> box = [] { return View(); }) {
    app.vista = [box] {
      std::vector<View> kids;
      kids.push_back(box().width_px(100).height_px(50));
      return View().width_px(200).height_px(100).children(std::move(kids));
    };
    rt = std::make_unique<Runtime>(app, Handle::proxy(loop.proxy()), RuntimeOptions{true, [this] { return loop.now(); }});
    loop.at(0ms, 0, pw::ev::Resized{200, 100});
    loop.at(0ms, 0, pw::ev::CursorMoved{30, 20});
  }
  void rueda(std::chrono::nanoseconds t, pw::ScrollDelta d) { loop.at(t, 0, pw::ev::MouseWheel{d}); }
  void ctrl(std::chrono::nanoseconds t, bool on) {
    pw::Modifiers m;
    m.ctrl = on;
    loop.at(t, 0, pw::ev::ModifiersChanged{m});
  }
  void run() { ASSERT_TRUE(loop.run(*rt)); }
};

// Classic in both directions while the test runs, whatever an earlier test left.
struct ClassicExitPolicy : ::testing::Test {
  void SetUp() override { qe::fijar_politica_rueda(false, false); }
  void TearDown() override { qe::fijar_politica_rueda(false, false); }
};
using WheelPolicy = ClassicExitPolicy;
using WheelDispatch = ClassicExitPolicy;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(WheelPolicy, AmountsInWheelStepsWithTheSourcesDirection) {
  struct Case {
    const char* name;
    bool mouse, touchpad;
    pw::ScrollDelta delta;
    float dx, dy;
  } cases[] = {
      {"a notch away from the user", false, false, pw::LineDelta{0, 1}, 0, -1},
      {"the same notch, natural mouse", true, false, pw::LineDelta{0, 1}, 0, 1},
      {"natural touchpad leaves the mouse alone", false, true, pw::LineDelta{2, -1}, 2, 1},
      {"touchpad 40 px, classic", false, false, pw::PixelDelta{0, 40}, 0, -2},
      {"touchpad 40 px, natural", false, true, pw::PixelDelta{0, 40}, 0, 2},
      {"natural mouse leaves the touchpad alone", true, false, pw::PixelDelta{0, 40}, 0, -2},
      {"horizontal pixels, natural", false, true, pw::PixelDelta{10, 0}, -0.5f, 0},
      {"non-finite lines count as 0", false, false, pw::LineDelta{kInf, -kInf}, 0, 0},
      {"NaN pixels count as 0", false, true, pw::PixelDelta{kNaN, 20}, 0, 1},
      {"pixels beyond a float count as 0", false, false, pw::PixelDelta{1e300, 0}, 0, 0},
  };
  for (const auto& c : cases) {
    qe::fijar_politica_rueda(c.mouse, c.touchpad);
    const auto [dx, dy] = rueda::normalizar(c.delta);
    EXPECT_FLOAT_EQ(dx, c.dx) << c.name;
    EXPECT_FLOAT_EQ(dy, c.dy) << c.name;

    // The same amount through the window reaches the app (nothing scrolls under the pointer).
    Session r;
    r.rueda(100ms, c.delta);
    r.loop.exit_at(200ms);
    r.run();
    ASSERT_EQ(r.app.app_wheel.size(), 1u) << c.name;
    EXPECT_FLOAT_EQ(r.app.app_wheel[0].first, c.dx) << c.name;
    EXPECT_FLOAT_EQ(r.app.app_wheel[0].second, c.dy) << c.name;
    EXPECT_EQ(r.app.got, std::vector<std::string>{"app"}) << c.name;
  }
}

TEST_F(WheelPolicy, PolicyFlagsAndDirectionIdentifiers) {
  EXPECT_EQ(qe::politica_rueda().mouse, qe::SentidoRueda::Traditional);
  qe::fijar_politica_rueda(true, false);
  EXPECT_EQ(qe::politica_rueda().mouse, qe::SentidoRueda::Natural);
  EXPECT_EQ(qe::politica_rueda().touchpad, qe::SentidoRueda::Traditional);

  struct Case {
    const char* id;
    std::optional<qe::SentidoRueda> want;
  } cases[] = {
      {"natural", qe::SentidoRueda::Natural},     {"reverso", qe::SentidoRueda::Natural},
      {"invertida", qe::SentidoRueda::Natural},   {"clásico", qe::SentidoRueda::Traditional},
      {"no_reverso", qe::SentidoRueda::Traditional}, {"directo", qe::SentidoRueda::Traditional},
      {"Natural", std::nullopt},                  {" natural", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qe::desde_id(c.id), c.want) << c.id;
}

TEST(WheelTeeth, NavigationWrapsAndClamps) {
  using T = qe::ToothRequest::Tipo;
  struct Case {
    qe::ToothRequest p;
    std::size_t actual, count;
    std::optional<std::size_t> want;
  } cases[] = {
      {{T::Next}, 2, 3, 0}, {{T::Previous}, 0, 3, 2}, {{T::Ir, 7}, 0, 3, 2},
      {{T::Ir, 1}, 0, 3, 1},     {{T::Last}, 0, 4, 3},   {{T::Next}, 0, 0, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(qe::destino_diente(c.p, c.actual, c.count), c.want) << int(c.p.tipo) << " " << c.actual;
}

TEST(WheelSession, FyroneAnywhereInTheDesktopListAppliesTheDirection) {
  const char* old = std::getenv("XDG_CURRENT_DESKTOP");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  struct Case {
    const char* value;  // nullptr: unset
    bool want;
  } cases[] = {{"GNOME: FYRONE ", true}, {"fyrone", true}, {"KDE", false},
               {"fyrone-shell", false},  {"", false},      {nullptr, false},
               {"\xff:fyrone", false}};
  for (const auto& c : cases) {
    if (c.value) setenv("XDG_CURRENT_DESKTOP", c.value, 1);
    else unsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(rueda::la_sesion_ya_aplica_la_rueda(), c.want) << (c.value ? c.value : "(unset)");
  }
  if (saved) setenv("XDG_CURRENT_DESKTOP", saved->c_str(), 1);
  else unsetenv("XDG_CURRENT_DESKTOP");
}

// What the box under the pointer offers; the messages name who answered.
struct Caja {
  bool scale = false, scale_answers = true, scroll = false, scroll_answers = true;
};
View make(const Caja& c) {
  View v;
  if (c.scale)
    v = std::move(v).on_scale([a = c.scale_answers](std::uint8_t phase, float f, float x, float y) {
      char b[64];
      std::snprintf(b, sizeof b, "scale %d %.4f %g %g", int(phase), double(f), double(x), double(y));
      return a ? Msg(std::string(b)) : Msg();
    });
  if (c.scroll)
    v = std::move(v).on_scroll([a = c.scroll_answers](float dx, float dy) {
      char b[64];
      std::snprintf(b, sizeof b, "scroll %g %g", double(dx), double(dy));
      return quandor_compositor::ScrollResult{a ? Msg(std::string(b)) : Msg(), 0, 0};
    });
  return v;
}

TEST_F(WheelDispatch, CtrlScaleTargetThenScrollChainThenApp) {
  struct Case {
    const char* name;
    Caja caja;
    bool ctrl;
    pw::ScrollDelta delta;
    std::vector<std::string> got;
    std::size_t app_calls;
  } cases[] = {
      {"ctrl over a scale target: 1.1 per notch away", {true, true, true}, true, pw::LineDelta{0, 1},
       {"scale 1 1.1000 30 20"}, 0},
      {"a notch towards the user shrinks", {true}, true, pw::LineDelta{0, -1}, {"scale 1 0.9091 30 20"}, 0},
      {"a silent scale target still ends the event", {true, false, true}, true, pw::LineDelta{0, 1}, {}, 0},
      {"ctrl without a scale target scrolls", {false, true, true}, true, pw::LineDelta{0, 1}, {"scroll 0 -1"}, 0},
      {"no ctrl: the scale target is passed over", {true, true, true}, false, pw::LineDelta{0, 1},
       {"scroll 0 -1"}, 0},
      {"a silent scroll chain leaves it to the app", {false, true, true, false}, false, pw::LineDelta{0, 1},
       {"app"}, 1},
  };
  for (const auto& c : cases) {
    Session r([caja = c.caja] { return make(caja); });
    r.ctrl(50ms, c.ctrl);
    r.rueda(100ms, c.delta);
    r.loop.exit_at(200ms);
    r.run();
    EXPECT_EQ(r.app.got, c.got) << c.name;
    EXPECT_EQ(r.app.app_wheel.size(), c.app_calls) << c.name;
  }
}

TEST_F(WheelDispatch, WheelsBeforeTheFirstFrameAreAppliedOnceAsTheirSum) {
  Session r([] { return make(Caja{false, true, true}); });
  for (int k = 0; k < 3; ++k) r.rueda(0ms, pw::LineDelta{0, 1});
  r.loop.exit_at(200ms);
  r.run();
  EXPECT_EQ(r.app.got, std::vector<std::string>{"scroll 0 -3"});
}

}  // namespace
