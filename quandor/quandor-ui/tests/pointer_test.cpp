// Pointer input through the runtime on the fake window system and its manual clock: clicks and
// their slop, long presses, double taps and deferred clicks, drags with their velocity, drops
// and dwell, hover and cursor, text selection, screen clicks and the overlay's capture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "platform/testkit/fuentes.hpp"
#include "quandor_ui/gestures.hpp"
#include "quandor_ui/selection.hpp"
#include "runtime.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;
namespace pw = platform::window;
using quandor_compositor::Color;
using quandor_compositor::DragPhase;

namespace {

// Every message is a text; the app notes it with the clock's time since the start.
struct Banco : App {
  // Tests replace these two callables to choose the trees; the runtime reaches them through `view`
  // and `view_overlay`.
  std::function<View()> vista = [] { return View(); };
  std::function<std::optional<View>()> above = [] { return std::nullopt; };
  // Must be set before the first text message arrives, since calling an empty std::function
  // throws. SessionOf does it in its constructor.
  std::function<Instant()> reloj;
  Instant inicio;
  std::vector<std::pair<std::string, std::chrono::milliseconds>> got;

  // The model stays the same throughout; what the input did is read from `got` and from the
  // runtime's state.
  Model init() override { return Model(0); }
  Model update(Model m, Msg msg, const Handle&) override {
    // A message that holds no string is skipped, so a handler can return an empty Msg to leave no
    // trace in `got`.
    if (auto* t = msg.como<std::string>())
      got.push_back({*t, std::chrono::duration_cast<std::chrono::milliseconds>(reloj() - inicio)});
    return m;
  }
  View view(const Model&) override { return vista(); }
  std::optional<View> view_overlay(const Model&) override { return above(); }
  std::string title() override { return "banco"; }
  Msg on_file_drop(const std::string&) override { return {}; }

  // For tests where the order matters but the times don't.
  std::vector<std::string> textos() const {
    std::vector<std::string> out;
    for (auto& [t, _] : got) out.push_back(t);
    return out;
  }
};

Msg txt(std::string s) { return Msg(std::move(s)); }

// A 200 × 100 window; scripted times are from the loop's start.
template <class A>
struct SessionOf {
  // Declaration order matters: `rt` is built from `app` and from the loop's proxy, so it comes
  // last and is destroyed first. The clock lambdas capture `this`, so a session must stay where it
  // was made.
  pw::FakeEventLoop loop;
  A app;
  std::unique_ptr<Runtime> rt;
  SessionOf() {
    app.reloj = [this] { return loop.now(); };
    app.inicio = loop.start();
    // The runtime reads the same manual clock as the app, so its deadlines and the times in `got`
    // can be compared to the millisecond.
    rt = std::make_unique<Runtime>(app, Handle::proxy(loop.proxy()), RuntimeOptions{true, [this] { return loop.now(); }});
    loop.at(0ms, 0, pw::ev::Resized{200, 100});
    loop.set_frame_period(16ms);  // animations advance the clock frame by frame
  }
  void mover(std::chrono::nanoseconds t, double x, double y) { loop.at(t, 0, pw::ev::CursorMoved{x, y}); }
  void boton(std::chrono::nanoseconds t, pw::ElementState s, pw::MouseButton b = pw::MouseButton::Left) {
    loop.at(t, 0, pw::ev::MouseInput{s, b});
  }
  // The button event carries no position: the press lands wherever the last move put the pointer.
  // That is why the move is queued first, at the same instant.
  void press_at(std::chrono::nanoseconds t, double x, double y) {
    mover(t, x, y);
    boton(t, pw::ElementState::Pressed);
  }
  void soltar(std::chrono::nanoseconds t) { boton(t, pw::ElementState::Released); }
  // The ASSERT returns from this helper only; the test's own expectations still run after a failed
  // loop.
  void run() { ASSERT_TRUE(loop.run(*rt)); }
  // Needs a window to exist, so the tests call it after `run`.
  pw::FakeWindow& win() { return *loop.windows().back(); }
};
using Session = SessionOf<Banco>;

// A 100 × 50 box at the origin of a 200 × 100 root.
View caja(View v) {
  std::vector<View> kids;
  kids.push_back(std::move(v).width_px(100).height_px(50));
  return View().width_px(200).height_px(100).children(std::move(kids));
}

// Both limits belong to the double tap: 400 ms and 16 px still qualify, 401 ms or 16.01 px don't.
// Without an earlier tap nothing qualifies.
TEST(Gestures, DoubleTapWindowAndDistanceAreInclusive) {
  // An hour past the clock's zero, so that going back from it stays in range.
  const Instant t0 = Instant{} + 1h;
  struct Case {
    std::chrono::nanoseconds gap;
    double dx;
    bool qualifies;
  } cases[] = {{400ms, 0, true}, {401ms, 0, false}, {10ms, 16, true}, {10ms, 16.01, false}, {0ms, 0, true}};
  for (const auto& c : cases)
    EXPECT_EQ(double_tap_qualifies(Tap{t0, 10, 10}, t0 + c.gap, 10 + c.dx, 10), c.qualifies)
        << c.gap.count() << " " << c.dx;
  EXPECT_FALSE(double_tap_qualifies(std::nullopt, t0, 0, 0));
  EXPECT_TRUE(double_tap_qualifies(Tap{t0 + 5ms, 0, 0}, t0, 0, 0));  // a press not later counts as no time
}

// Speed is the summed travel over the time from the oldest sample in the window to the release.
// Five moves of 10 px at 10 … 50 ms, released at 50 ms: 50 px / 40 ms = 1250 px/s. Released at 200
// ms, the newest sample is 150 ms old and out of the window, so the speed is 0. A span under 1 ms
// gives 0 too, which avoids huge speeds from a tiny divisor.
TEST(Gestures, ReleaseVelocityOverTheLastHundredMilliseconds) {
  const Instant t0 = Instant{} + 1h;
  std::deque<VelocitySample> five;
  for (int k = 1; k <= 5; ++k) push_velocity_sample(five, {t0 + k * 10ms, 10, 0});
  struct Case {
    const char* name;
    std::deque<VelocitySample> samples;
    Instant now;
    float vx, vy;
  } cases[] = {
      {"five moves, released with the last", five, t0 + 50ms, 1250, 0},
      {"last move 150 ms before", five, t0 + 200ms, 0, 0},
      {"no samples", {}, t0, 0, 0},
      {"under a millisecond of span", {{t0, 3, 4}}, t0 + std::chrono::microseconds(999), 0, 0},
      {"one sample 10 ms old", {{t0, 3, -4}}, t0 + 10ms, 300, -400},
  };
  for (const auto& c : cases) {
    const auto [vx, vy] = compute_drag_velocity(c.samples, c.now);
    EXPECT_NEAR(vx, c.vx, 1e-2) << c.name;
    EXPECT_NEAR(vy, c.vy, 1e-2) << c.name;
  }
  std::deque<VelocitySample> many;
  for (int k = 0; k < 12; ++k) push_velocity_sample(many, {t0 + k * 1ms, double(k), 0});
  // The queue holds the last 8 samples: of the travels 0 … 11 the oldest four are gone, and 4 is
  // at the front.
  ASSERT_EQ(many.size(), 8u);
  EXPECT_EQ(many.front().dx, 4);
}

// 6 px is the last distance that keeps a click. The time checked is the release's, 30 ms, not the
// press's.
TEST(Pointer, AClickDispatchesOnceAtTheReleaseUnlessThePointerTravelledTooFar) {
  struct Case {
    double travel;
    std::size_t clicks;
  } cases[] = {{0, 1}, {5, 1}, {6, 1}, {7, 0}};
  for (const auto& c : cases) {
    Session r;
    r.app.vista = [] { return caja(View().on_click(txt("click"))); };
    r.press_at(10ms, 20, 20);
    r.mover(20ms, 20 + c.travel, 20);
    r.soltar(30ms);
    r.run();
    ASSERT_EQ(r.app.got.size(), c.clicks) << c.travel;
    if (c.clicks) {
      EXPECT_EQ(r.app.got[0].second, 30ms);
    }
  }
}

// Two limits work side by side: the click gives up beyond 6 px and the long press beyond 8. At
// 8.01 px both are gone and nothing is sent. The press is at 10 ms, so the long press is due at
// 510 ms; after it fires, the release at 700 ms adds no click.
TEST(Pointer, LongPressFiresAtFiveHundredMillisecondsWithinEightPixels) {
  struct Case {
    double travel;
    std::chrono::milliseconds release;
    std::vector<std::string> want;
  } cases[] = {
      {8.0, 700ms, {"long"}},  // 8 px keeps it, and it fires before the release
      {8.01, 700ms, {}},
      {7.0, 700ms, {"long"}},  // the click is gone, not the long press
      {0, 400ms, {"click"}},   // released first: the click, no long press
  };
  for (const auto& c : cases) {
    Session r;
    r.app.vista = [] { return caja(View().on_click(txt("click")).on_long_press(txt("long"))); };
    r.press_at(10ms, 20, 20);
    r.mover(20ms, 20 + c.travel, 20);
    r.soltar(c.release);
    r.run();
    EXPECT_EQ(r.app.textos(), c.want) << c.travel;
    if (!c.want.empty() && c.want[0] == "long") {
      EXPECT_EQ(r.app.got[0].second, 510ms);
    }
  }
}

// There is no release in the script: the timer alone must fire the message. The box sits at the
// origin, so the local point equals the window point (30, 12), followed by the node's size.
TEST(Pointer, LongPressAtCallableGetsThePressPointInTheNode) {
  Session r;
  r.app.vista = [] {
    return caja(View().on_long_press_at([](float x, float y, float w, float h) {
      return txt(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + std::to_string(int(w)) + "x" +
                 std::to_string(int(h)));
    }));
  };
  r.press_at(10ms, 30, 12);
  r.run();
  EXPECT_EQ(r.app.textos(), std::vector<std::string>{"30,12 100x50"});
}

// A deferred click waits until 400 ms after its press, 10 + 400 = 410 ms, in case a second tap
// comes. The double is sent at the second press, 310 ms, without waiting for its release. At 20 px
// the second tap is too far to pair: the first click is dropped and the second gets its own
// deadline, 310 + 400 = 710 ms.
TEST(Pointer, DeferringDoubleTapTarget) {
  struct Case {
    const char* name;
    std::chrono::milliseconds second;  // 0: one tap only
    double dx;
    std::vector<std::pair<std::string, std::chrono::milliseconds>> want;
  } cases[] = {
      {"one tap: its click 400 ms after the press", 0ms, 0, {{"click", 410ms}}},
      {"two taps 300 ms and 10 px apart", 310ms, 10, {{"double", 310ms}}},
      {"two taps 20 px apart: the second's click only", 310ms, 20, {{"click", 710ms}}},
  };
  for (const auto& c : cases) {
    Session r;
    r.app.vista = [] {
      return caja(View().width_px(100).on_click(txt("click")).on_double_tap(txt("double")).double_tap_defers_click(true));
    };
    r.press_at(10ms, 20, 20);
    r.soltar(160ms);
    if (c.second.count()) {
      r.press_at(c.second, 20 + c.dx, 20);
      r.soltar(c.second + 20ms);
    }
    r.run();
    EXPECT_EQ(r.app.got, c.want) << c.name;
  }
}

// The deadline of 410 ms passes with the button still down, so the click can't be sent then; it
// goes out with the release, at 600 ms.
TEST(Pointer, ADeferredClickWaitsForALateRelease) {
  Session r;
  r.app.vista = [] { return caja(View().on_click(txt("click")).on_double_tap(txt("d")).double_tap_defers_click(true)); };
  r.press_at(10ms, 20, 20);
  r.soltar(600ms);
  r.run();
  EXPECT_EQ(r.app.got, (decltype(r.app.got){{"click", 600ms}}));
}

// The slop cancels a deferred click only while the button is down: once released it is
// dispatched at its deadline wherever the pointer went, unless a second tap makes a double.
TEST(Pointer, AReleasedDeferredClickIsKeptWhereverThePointerGoes) {
  // The release is at 160 ms in each case, and `salida` decides on which side of it the pointer
  // leaves. In the second case the tap at 300 ms is 290 ms and 10 px from the first, so it pairs,
  // although the pointer has been at (120, 80) in between.
  struct Case {
    const char* name;
    std::chrono::milliseconds salida;  // when the pointer leaves for (120, 80)
    std::chrono::milliseconds segundo;  // a second tap at (30, 20); 0: none
    std::vector<std::pair<std::string, std::chrono::milliseconds>> want;
  } cases[] = {
      {"released, then away at once", 170ms, 0ms, {{"click", 410ms}}},
      {"released, away and back, a second tap: the double only", 170ms, 300ms, {{"double", 300ms}}},
      {"away while the button is down: no click", 100ms, 0ms, {}},
  };
  for (const auto& c : cases) {
    Session r;
    r.app.vista = [] {
      return caja(View().on_click(txt("click")).on_double_tap(txt("double")).double_tap_defers_click(true));
    };
    r.press_at(10ms, 20, 20);
    // The two tests are strict: a `salida` of exactly 160 ms would queue no move at all.
    if (c.salida < 160ms) r.mover(c.salida, 120, 80);
    r.soltar(160ms);
    if (c.salida > 160ms) r.mover(c.salida, 120, 80);
    if (c.segundo.count()) {
      r.press_at(c.segundo, 30, 20);
      r.soltar(c.segundo + 20ms);
    }
    r.run();
    EXPECT_EQ(r.app.got, c.want) << c.name;
  }
}

// The callable gets the node's box, not the press point: a press at (20, 20) still reports 0,0 and
// the size. The node has a focus key on purpose, so that the missing focus is due to the screen
// click and not to a node that can't take it. The 2 px case checks that a very narrow node is hit
// and measured the same way.
TEST(Pointer, ScreenClickGetsItsBoxAndNeverMovesTheFocus) {
  struct Case {
    float width;
    double x;
    std::string want;
  } cases[] = {{100, 20, "0,0 100x50"}, {2, 1, "0,0 2x50"}};
  for (const auto& c : cases) {
    Session r;
    // Captured by value, as the view is built later, while the loop runs.
    const float w = c.width;
    r.app.vista = [w] {
      std::vector<View> kids;
      kids.push_back(View().width_px(w).height_px(50).focus_key(7).on_click_screen([](float x, float y, float bw, float bh) {
        return txt(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + std::to_string(int(bw)) + "x" +
                   std::to_string(int(bh)));
      }));
      return View().width_px(200).height_px(100).children(std::move(kids));
    };
    r.press_at(10ms, c.x, 20);
    r.soltar(20ms);
    r.run();
    EXPECT_EQ(r.app.textos(), std::vector<std::string>{c.want}) << c.width;
    EXPECT_FALSE(r.rt->state->focus) << "a screen click never moves the focus";
  }
}

// The first press gives focus key 3 the focus and starts no splash, but its click still arrives.
// The second finds the focus in place and starts one. It has no release, hence a single click in
// the list, and the loop stops 50 ms into the 300 ms ripple so that the splash is still in the
// state.
TEST(Pointer, APressThatMovesTheFocusSkipsTheRippleButFindsItsClick) {
  Session r;
  quandor_compositor::RippleSpec ripple{Color::rgba8(255, 255, 255), 5, quandor_compositor::Duracion::ms(300)};
  r.app.vista = [ripple] { return caja(View().focus_key(3).ripple(ripple).on_click(txt("click"))); };
  r.press_at(10ms, 20, 20);
  r.soltar(20ms);
  r.press_at(1000ms, 20, 20);  // the focus is already there: this press ripples
  r.loop.exit_at(1050ms);    // while the ripple still runs
  r.run();
  EXPECT_EQ(r.app.textos(), std::vector<std::string>{"click"});
  EXPECT_EQ(r.rt->state->focus, std::optional<std::uint64_t>(3));
  EXPECT_EQ(r.rt->state->ripples.splashes.size(), 1u);
  EXPECT_EQ(r.rt->state->ripples.splashes[0].start, r.loop.start() + 1000ms);
}

// The first press falls on an overlay box without a handler, with the main button right below it:
// it must be swallowed, not passed down. The second, at x = 70, is in the overlay's second box, 50
// to 100.
TEST(Pointer, TheOverlayCapturesEveryPress) {
  Session r;
  r.app.vista = [] { return caja(View().on_click(txt("main"))); };
  r.app.above = [] {
    std::vector<View> kids;
    kids.push_back(View().width_px(50).height_px(50));
    kids.push_back(View().width_px(50).height_px(50).on_click(txt("overlay")));
    return std::optional<View>(View().width_px(200).height_px(100).flex_direction(platform::layout::FlexDirection::row).children(std::move(kids)));
  };
  r.press_at(10ms, 20, 20);  // over the main button, under no overlay node with a click
  r.soltar(20ms);
  r.press_at(30ms, 70, 20);
  r.soltar(40ms);
  r.run();
  EXPECT_EQ(r.app.textos(), std::vector<std::string>{"overlay"});
}

// Drags: a handle whose travel the app adds up.
TEST(Pointer, DragHandlersGetTheTravelOfEachMoveAndTheEnd) {
  // Each call gets the travel since the previous move, not since the press: 32 - 20 = 12, then 38
  // - 32 = 6 and 9 - 15 = -6. The point passed along stays the press's own, so the end reports
  // 20,15 although the release is at (38, 9).
  Session r;
  r.app.vista = [] {
    return caja(View().draggable_at([](DragPhase ph, float dx, float dy, float x, float y) {
      if (ph == DragPhase::End) return txt("end " + std::to_string(int(x)) + "," + std::to_string(int(y)));
      return txt(std::to_string(int(dx)) + "," + std::to_string(int(dy)));
    }));
  };
  r.press_at(10ms, 20, 15);
  r.mover(20ms, 32, 15);
  r.mover(30ms, 32, 15);  // no motion: no call
  r.mover(40ms, 38, 9);
  r.soltar(50ms);
  r.run();
  EXPECT_EQ(r.app.textos(), (std::vector<std::string>{"12,0", "6,-6", "end 20,15"}));
  EXPECT_FALSE(r.rt->state->drag);
}

// The same moves as in the velocity table, this time through the runtime: released with the last
// move they give 1250 px/s, and after a pause of 150 ms they give 0.
TEST(Pointer, VelocityDragEndsWithTheReleaseVelocity) {
  for (auto release : {50ms, 200ms}) {
    Session r;
    r.app.vista = [] {
      return caja(View().draggable_velocity([](DragPhase ph, float, float, float vx, float vy) {
        // An empty message for the other phases leaves just the end in `got`.
        if (ph != DragPhase::End) return Msg();
        return txt(std::to_string(int(std::lround(vx))) + "," + std::to_string(int(std::lround(vy))));
      }));
    };
    r.press_at(0ms, 10, 10);
    for (int k = 1; k <= 5; ++k) r.mover(k * 10ms, 10 + 10 * k, 10);
    r.soltar(release);
    r.run();
    EXPECT_EQ(r.app.textos(), std::vector<std::string>{release == 50ms ? "1250,0" : "0,0"});
  }
}

// The window loses the focus at 20 ms with the button down. That ends the drag, and the release at
// 30 ms must not send a second end.
TEST(Pointer, LosingTheFocusEndsADrag) {
  Session r;
  r.app.vista = [] {
    return caja(View().draggable([](DragPhase ph, float, float) { return ph == DragPhase::End ? txt("end") : Msg(); }));
  };
  r.press_at(10ms, 20, 20);
  r.loop.at(20ms, 0, pw::ev::Focused{false});
  r.soltar(30ms);
  r.run();
  EXPECT_EQ(r.app.textos(), std::vector<std::string>{"end"});
}

// A drag source at the left, a drop target at the right with a dwell message.
View source_and_target(std::shared_ptr<const quandor_compositor::CargaArrastre> carga = nullptr) {
  // In a row the source covers x from 0 to 50 and the target from 50 to 100; beyond 100 there is
  // only the bare root. The source's handler sends nothing, so the texts come from the target
  // alone. The key 42 is what `on_drop` receives.
  std::vector<View> kids;
  View src = View().width_px(50).height_px(50).drag_key(42).draggable([](DragPhase, float, float) { return Msg(); });
  if (carga) src = std::move(src).drag_payload(carga);
  kids.push_back(std::move(src));
  kids.push_back(View()
                     .width_px(50)
                     .height_px(50)
                     .on_drop([](std::uint64_t k) { return txt("drop " + std::to_string(k)); })
                     .on_drop_hover(txt("dwell")));
  return View().width_px(200).height_px(100).flex_direction(platform::layout::FlexDirection::row).children(std::move(kids));
}

// The stay is measured when the pointer moves, not by a timer: in the 549 ms case the pointer then
// rests on the target until 1000 ms and no dwell is sent. So the second move is what tests the
// limit, and a target that needs the dwell has to see one.
TEST(Pointer, DropTargetDwellFiresOncePerStayAtFiveHundredFiftyMilliseconds) {
  struct Case {
    std::chrono::milliseconds stay;
    std::size_t dwells;
  } cases[] = {{549ms, 0}, {550ms, 1}};
  for (const auto& c : cases) {
    Session r;
    r.app.vista = [] { return source_and_target(); };
    r.press_at(10ms, 10, 10);
    r.mover(100ms, 70, 10);  // onto the target: the dwell starts
    r.mover(100ms + c.stay, 71, 10);
    r.soltar(1000ms);
    r.run();
    const auto t = r.app.textos();
    EXPECT_EQ(std::count(t.begin(), t.end(), "dwell"), std::ptrdiff_t(c.dwells)) << c.stay.count();
    EXPECT_EQ(t.back(), "drop 42");
  }
  // Leaving and coming back starts another stay.
  Session r;
  // Entered at 100 ms, the move at 700 ms fires the first dwell. After leaving at 710 ms the count
  // starts again at 720 ms, so the move at 1300 ms, 580 ms in, fires the second.
  r.app.vista = [] { return source_and_target(); };
  r.press_at(10ms, 10, 10);
  r.mover(100ms, 70, 10);
  r.mover(700ms, 71, 10);
  r.mover(705ms, 72, 10);  // still there: once per stay
  r.mover(710ms, 150, 10);
  r.mover(720ms, 70, 10);
  r.mover(1300ms, 71, 10);
  r.soltar(1400ms);
  r.run();
  EXPECT_EQ(r.app.textos(), (std::vector<std::string>{"dwell", "dwell", "drop 42"}));
}

// The payload is handed out when the drag first leaves the window, at 40 ms. Moving on outside, or
// coming back and leaving again at 70 ms, must not repeat it within the same drag.
TEST(Pointer, DragCursorAndTheHandOutLineOncePerDrag) {
  auto carga = std::make_shared<quandor_compositor::CargaArrastre>();
  carga->label = "dos";
  carga->paths = {"/tmp/a.png", "/tmp/b.png"};
  Session r;
  r.app.vista = [carga] { return source_and_target(carga); };
  std::vector<pw::CursorIcon> seen;
  r.press_at(10ms, 10, 10);
  r.mover(20ms, 70, 10);
  r.mover(30ms, 150, 10);
  r.mover(40ms, 250, 10);  // out of the 200-px window
  r.mover(50ms, 300, 10);
  r.mover(60ms, 150, 10);
  r.mover(70ms, 260, 10);
  r.soltar(80ms);
  // Capturing has to start before the loop, because the line is written while it runs.
  testing::internal::CaptureStderr();
  r.run();
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string line = "quandor: arrastre entregado al compositor — 2 archivo(s)";
  const auto first = err.find(line);
  ASSERT_NE(first, std::string::npos) << err;
  // Searching again from just past the first match proves there is no second one.
  EXPECT_EQ(err.find(line, first + 1), std::string::npos) << err;
  EXPECT_NE(err.find("quandor: …pero no hay puente (¿X11?), se queda adentro"), std::string::npos) << err;
  // Releasing the button gives the normal cursor back, even outside the window.
  EXPECT_EQ(r.win().cursor(), pw::CursorIcon::Default);
}

// No release is scripted, so the loop ends in mid-drag and the cursor read is the drag's own. Off
// the target it shows NoDrop, or Copy while ctrl is held.
TEST(Pointer, DragCursorFollowsTheTarget) {
  struct Case {
    double x;
    bool ctrl;
    pw::CursorIcon want;
  } cases[] = {{70, false, pw::CursorIcon::Grabbing}, {150, false, pw::CursorIcon::NoDrop}, {150, true, pw::CursorIcon::Copy}};
  for (const auto& c : cases) {
    Session r;
    r.app.vista = [] { return source_and_target(); };
    // Queued ahead of the press, so ctrl is already known when the drag begins.
    if (c.ctrl) r.loop.at(5ms, 0, pw::ev::ModifiersChanged{{false, true, false, false}});
    r.press_at(10ms, 10, 10);
    r.mover(20ms, c.x, 10);
    r.run();
    EXPECT_EQ(r.win().cursor(), c.want) << c.x;
  }
}

// Going from a to b must send a's leave before b's enter. The cursor is set once for each node
// entered, two in all, and the move inside a adds none.
TEST(Pointer, HoverSendsLeaveThenEnterAndSetsTheCursorOnlyWhenTheNodeChanges) {
  Session r;
  r.app.vista = [] {
    std::vector<View> kids;
    kids.push_back(View()
                       .width_px(50)
                       .height_px(50)
                       .hover_background(Color::rgba8(1, 2, 3))
                       .cursor(1)
                       .on_pointer_enter(txt("enter a"))
                       .on_pointer_leave(txt("leave a")));
    kids.push_back(View()
                       .width_px(50)
                       .height_px(50)
                       .hover_background(Color::rgba8(1, 2, 3))
                       .cursor(2)
                       .on_pointer_enter(txt("enter b")));
    return View().width_px(200).height_px(100).flex_direction(platform::layout::FlexDirection::row).children(std::move(kids));
  };
  r.mover(10ms, 10, 10);
  r.mover(20ms, 20, 10);  // same node: nothing
  r.mover(30ms, 60, 10);
  r.run();
  EXPECT_EQ(r.app.textos(), (std::vector<std::string>{"enter a", "leave a", "enter b"}));
  EXPECT_EQ(r.win().cursor(), pw::CursorIcon::Text);
  EXPECT_EQ(r.win().cursor_sets(), 2);
}

// A move onto another hover target changes no model: a press right after it is hit-tested on
// the last frame's trees (the view is not built again for it) and finds the new node, and the
// frame after it is a full one that draws the new hover (not the kept picture of the old one).
TEST(Pointer, APressAfterAHoverChangeUsesTheLastFramesTreesAndItsFrameDrawsTheHover) {
  // Both runs must look the same from outside: whether the pointer only moves to b or also presses
  // there, the view is built once for that change and b is drawn as hovered.
  for (const bool presses : {false, true}) {
    Session r;
    std::vector<std::chrono::milliseconds> vistas;
    r.app.vista = [&] {
      // Noting the clock at each build shows not just how many views were made but which event
      // caused each.
      vistas.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(r.loop.now() - r.loop.start()));
      std::vector<View> kids;
      for (const char* nombre : {"a", "b"})
        kids.push_back(View()
                           .width_px(50)
                           .height_px(50)
                           .hover_background(Color::rgba8(200, 10, 10))
                           .on_click(txt(std::string("click ") + nombre)));
      return View().width_px(200).height_px(100).flex_direction(platform::layout::FlexDirection::row).children(std::move(kids));
    };
    r.mover(50ms, 10, 10);
    if (presses)
      r.press_at(100ms, 60, 10);
    else
      r.mover(100ms, 60, 10);
    // Stops before any release, so the press can't turn into a click and the list of texts stays
    // empty.
    r.loop.exit_at(150ms);
    r.run();
    EXPECT_TRUE(r.app.textos().empty()) << presses;
    // The views: the first frame's, the hover on a, the hover on b; none for the press.
    EXPECT_EQ(vistas, (std::vector<std::chrono::milliseconds>{0ms, 50ms, 100ms})) << presses;
    auto& st = *r.rt->state;
    // Reads back the pixels of the last frame, 4 bytes each: 200 × 100 × 4 = 80000.
    const auto px = st.hal->device.read_image(*st.surface->offscreen_image());
    ASSERT_TRUE(px && px->size() == 200u * 100u * 4u) << presses;
    // Looks at bytes 0 and 2 of the pixel, so it finds red in either channel order. For (60, 10)
    // the pixel starts at (10 × 200 + 60) × 4 = 8240. The limit of 190 leaves some room under the
    // colour's 200.
    const auto rojo = [&](int x, int y) {
      const std::size_t i = (std::size_t(y) * 200 + std::size_t(x)) * 4;
      return std::max((*px)[i], (*px)[i + 2]) >= 190;
    };
    EXPECT_FALSE(rojo(10, 10)) << presses;
    EXPECT_TRUE(rojo(60, 10)) << presses;
  }
}

// One bad coordinate discards the whole move: at 30 ms x is a valid 40, yet the stored cursor
// stays at (30, 12) and no handler is called.
TEST(Pointer, PointerMoveHandlersGetTheLocalPointAndNonFinitePositionsAreIgnored) {
  Session r;
  r.app.vista = [] {
    return caja(View().on_pointer_move([](float x, float y, float w, float h) {
      return txt(std::to_string(int(x)) + "," + std::to_string(int(y)) + " " + std::to_string(int(w)) + "x" +
                 std::to_string(int(h)));
    }));
  };
  r.mover(10ms, 30, 12);
  r.mover(20ms, std::nan(""), 12);
  r.mover(30ms, 40, INFINITY);
  r.run();
  EXPECT_EQ(r.app.textos(), std::vector<std::string>{"30,12 100x50"});
  EXPECT_EQ(r.rt->state->cursor, (std::pair<double, double>{30, 12}));
}

// The right click is sent at the release, which is why a move of 10 px between press and release
// can still cancel the second one. The cancelled click must not affect the middle button that
// follows.
TEST(Pointer, RightAndMiddleClicks) {
  Session r;
  r.app.vista = [] {
    return caja(View()
                    .on_right_click_at([](float x, float y, float, float) {
                      return txt("right " + std::to_string(int(x)) + "," + std::to_string(int(y)));
                    })
                    .on_middle_click(txt("middle")));
  };
  r.mover(10ms, 30, 12);
  r.boton(10ms, pw::ElementState::Pressed, pw::MouseButton::Right);
  r.boton(20ms, pw::ElementState::Released, pw::MouseButton::Right);
  r.boton(30ms, pw::ElementState::Pressed, pw::MouseButton::Right);
  r.mover(40ms, 40, 12);  // beyond 6 px: dropped
  r.boton(50ms, pw::ElementState::Released, pw::MouseButton::Right);
  r.boton(60ms, pw::ElementState::Pressed, pw::MouseButton::Middle);
  r.boton(70ms, pw::ElementState::Released, pw::MouseButton::Middle);
  r.run();
  EXPECT_EQ(r.app.textos(), (std::vector<std::string>{"right 30,12", "middle"}));
}

class Seleccion : public ::testing::Test {
 protected:
  // Runs once, before the suite's first test: these tests shape real text, so the font setup has
  // to be in place by then.
  static void SetUpTestSuite() { platform::testkit::usar_fontconfig_privado(FONT_EMOJI_PATH); }
};

// The drag goes from the label's left edge to far past the end of its text, so all of it is
// selected whatever the glyph widths are.
TEST_F(Seleccion, DraggingAcrossALabelPublishesItsTextAndAPressElsewhereEmptiesTheSlot) {
  Session r;
  r.app.vista = [] {
    std::vector<View> kids;
    kids.push_back(View().text_aligned("hola mundo", 16, Color::rgba8(255, 255, 255), 0).selectable(9).width_px(200).height_px(30));
    kids.push_back(View().width_px(200).height_px(30));
    return View().width_px(200).height_px(100).children(std::move(kids));
  };
  r.press_at(10ms, 0.5, 10);
  r.mover(20ms, 100, 10);
  r.mover(30ms, 199, 10);
  r.soltar(40ms);
  std::optional<std::string> during, after;
  r.loop.at(50ms, 0, pw::ev::Occluded{false});  // a pause to read the slot
  r.run();
  // Read after the loop has ended: the selected text outlives the run that published it.
  during = texto_seleccionado();
  ASSERT_TRUE(during);
  EXPECT_EQ(*during, "hola mundo");
  ASSERT_TRUE(r.rt->state->selection);
  // The release ends the selecting but keeps the selection itself.
  EXPECT_FALSE(r.rt->state->selection->selecting);

  // The slot isn't tied to a session and still holds the first one's text. This session selects
  // again, then presses on the plain box, and both the slot and its own selection must be gone.
  Session r2;
  r2.app.vista = r.app.vista;
  r2.press_at(10ms, 0.5, 10);
  r2.mover(20ms, 199, 10);
  r2.soltar(30ms);
  r2.press_at(40ms, 50, 50);  // on the plain box below
  r2.soltar(50ms);
  r2.run();
  EXPECT_FALSE(texto_seleccionado());
  EXPECT_FALSE(r2.rt->state->selection);
}


// Keys: Tab with and without a focus order, the selection copy, and the runtime's own repeat.
namespace teclas {

// Logs each key the app receives: a character as itself, a named key as # and its enum number,
// then " up" for a release and " rep" for a repeat. A held ArrowLeft that repeats is "#13 rep".
struct KeyboardBench : Banco {
  std::vector<std::string> keys;
  Msg on_key(const Model&, const quandor_entrada::KeyEvent& k) override {
    std::string s = std::holds_alternative<std::string>(k.key) ? std::get<std::string>(k.key)
                                                                : "#" + std::to_string(int(std::get<quandor_entrada::NamedKey>(k.key)));
    keys.push_back(s + (k.state == quandor_entrada::KeyState::Released ? " up" : "") + (k.repeat ? " rep" : ""));
    return {};
  }
};

// Builds a key event for the script. `named` picks between a named key and a character, and `text`
// is left out unless the test passes it, so a release normally carries none.
pw::ev::Keyboard tecla(std::string v, bool named, bool down, std::optional<std::string> text = std::nullopt,
                       bool repeat = false) {
  pw::KeyboardInput in;
  in.logical = {named ? pw::LogicalKey::Kind::Named : pw::LogicalKey::Kind::Character, std::move(v), 0};
  in.text = std::move(text);
  in.state = down ? pw::ElementState::Pressed : pw::ElementState::Released;
  in.repeat = repeat;
  return {in};
}

using SessionT = SessionOf<KeyboardBench>;
// With a focus order the runtime keeps the Tab presses for itself and the app sees only the
// release. Without one, all five events, four presses and a release, go to the app.
TEST(Keys, TabMovesTheFocusOnlyWithAFocusOrder) {
  for (bool focusable : {false, true}) {
    SessionT r;
    r.app.vista = [focusable] {
      std::vector<View> kids;
      for (std::uint64_t k : {1, 2}) {
        View v = View().width_px(50).height_px(50);
        if (focusable) v = std::move(v).focus_key(k);
        kids.push_back(std::move(v));
      }
      return View().width_px(200).height_px(100).children(std::move(kids));
    };
    r.loop.at(10ms, 0, tecla("Tab", true, true));
    r.loop.at(20ms, 0, tecla("Tab", true, false));
    r.loop.at(30ms, 0, tecla("Tab", true, true));
    r.loop.at(40ms, 0, tecla("Tab", true, true));
    // The first flag is shift. It turns Tab around, and from key 1 going back wraps to key 2.
    r.loop.at(50ms, 0, pw::ev::ModifiersChanged{{true, false, false, false}});
    r.loop.at(60ms, 0, tecla("Tab", true, true));
    // Tab stays down from 60 ms until here, well past the time a repeat would be due, and the
    // count of five shows that none was made.
    r.loop.exit_at(1s);
    ASSERT_TRUE(r.loop.run(*r.rt));
    if (focusable) {
      EXPECT_EQ(r.app.keys, std::vector<std::string>{"#3 up"});  // releases still reach the app
      EXPECT_EQ(r.rt->state->focus, std::optional<std::uint64_t>(2));  // 1, 2, 1, then back to 2
    } else {
      EXPECT_EQ(r.app.keys.size(), 5u);
      EXPECT_FALSE(r.rt->state->focus);
    }
  }
}

// A suite of its own that inherits the font setup.
class Copia : public Seleccion {};

// A copy uses up the key press, so the app sees only the release. When nothing is copied, because
// alt was held or the selection is collapsed, the clipboard stays unset and the app gets both the
// press and the release.
TEST_F(Copia, ControlCCopiesANonEmptySelectionAndAltCDoesNot) {
  struct Case {
    const char* name;
    pw::Modifiers mods;
    const char* key;
    bool drag;  // a drag selects the word; a click leaves a collapsed selection
    bool copied;
  } cases[] = {
      {"ctrl+c", {false, true, false, false}, "c", true, true},
      {"ctrl+shift+C", {true, true, false, false}, "C", true, true},
      {"alt+c", {false, false, true, false}, "c", true, false},
      {"ctrl+c, collapsed", {false, true, false, false}, "c", false, false},
  };
  for (const auto& c : cases) {
    SessionT r;
    r.app.vista = [] {
      std::vector<View> kids;
      kids.push_back(View().text_aligned("hola", 16, Color::rgba8(255, 255, 255), 0).selectable(4).width_px(200).height_px(30));
      return View().width_px(200).height_px(100).children(std::move(kids));
    };
    r.loop.at(10ms, 0, pw::ev::CursorMoved{0.5, 10});
    r.loop.at(10ms, 0, pw::ev::MouseInput{pw::ElementState::Pressed, pw::MouseButton::Left});
    // Without this move, press and release happen at one point and the selection stays empty.
    if (c.drag) r.loop.at(20ms, 0, pw::ev::CursorMoved{199, 10});
    r.loop.at(30ms, 0, pw::ev::MouseInput{pw::ElementState::Released, pw::MouseButton::Left});
    r.loop.at(40ms, 0, pw::ev::ModifiersChanged{c.mods});
    r.loop.at(50ms, 0, tecla(c.key, false, true, c.key));
    r.loop.at(60ms, 0, tecla(c.key, false, false));
    r.loop.exit_at(1s);
    ASSERT_TRUE(r.loop.run(*r.rt));
    EXPECT_EQ(r.loop.clipboard(), c.copied ? std::optional<std::string>("hola") : std::nullopt) << c.name;
    const std::string up = std::string(c.key) + " up";
    const std::vector<std::string> want = c.copied ? std::vector<std::string>{up} : std::vector<std::string>{c.key, up};
    EXPECT_EQ(r.app.keys, want) << c.name;
  }
}

// Arrows and plain text repeat; Enter, and text typed with ctrl held, must not, so a shortcut or a
// confirmation runs once however long the key is down.
TEST(Keys, ARepeatIsArmedAfterSixHundredMillisecondsAndEndsOnAPlatformRepeat) {
  struct Case {
    const char* name;
    pw::ev::Keyboard press;
    bool ctrl;
    std::size_t repeats;
  } cases[] = {
      {"arrow", tecla("ArrowLeft", true, true), false, 3},
      {"text", tecla("a", false, true, "a"), false, 3},
      {"text with ctrl", tecla("a", false, true, "a"), true, 0},
      {"enter", tecla("Enter", true, true), false, 0},
  };
  for (const auto& c : cases) {
    SessionT r;
    if (c.ctrl) r.loop.at(5ms, 0, pw::ev::ModifiersChanged{{false, true, false, false}});
    r.loop.at(10ms, 0, c.press);
    // Due at 610 ms, then every 40 ms: 610, 650, 690 before the release at 700.
    pw::ev::Keyboard up = c.press;
    // The release is the same key with the state changed and no text.
    up.input.state = pw::ElementState::Released;
    up.input.text.reset();
    r.loop.at(700ms, 0, up);
    // Far beyond the release, so a repeat that failed to stop there would be counted.
    r.loop.exit_at(2s);
    ASSERT_TRUE(r.loop.run(*r.rt));
    std::size_t reps = 0;
    for (auto& k : r.app.keys) reps += k.ends_with(" rep");
    EXPECT_EQ(reps, c.repeats) << c.name;
  }
  // The platform's own repeat comes at 300 ms, before the runtime's is due at 610. From then on
  // the runtime must add none, although the key is held until 2000 ms; otherwise each repeat would
  // come twice.
  SessionT r;
  r.loop.at(10ms, 0, tecla("ArrowLeft", true, true));
  r.loop.at(300ms, 0, tecla("ArrowLeft", true, true, std::nullopt, true));  // the platform repeats itself
  r.loop.at(2000ms, 0, tecla("ArrowLeft", true, false));
  r.loop.exit_at(3s);
  ASSERT_TRUE(r.loop.run(*r.rt));
  EXPECT_EQ(r.app.keys, (std::vector<std::string>{"#13", "#13 rep", "#13 up"}));
}

// Text without a key press goes to the application's `on_ime` as it comes, between the keys:
// each once, in order, through `update`, and a key's own text stays with its key.
struct Write : Banco {
  // Only presses are noted, with the key and its text, or "-" if it has none: Enter becomes "key #
  // -". Returning the text as a message takes it through `update` into `got`, in one list with the
  // input-method text.
  Msg on_key(const Model&, const quandor_entrada::KeyEvent& k) override {
    if (k.state != quandor_entrada::KeyState::Pressed) return {};
    return txt("key " + (std::holds_alternative<std::string>(k.key) ? std::get<std::string>(k.key) : "#") + " " +
               k.text.value_or("-"));
  }
  // The cursor range is added only when there is one, as in "preedit ni @2-2".
  Msg on_ime(const Model&, const quandor_entrada::ImeEvent& e) override {
    const bool commit = e.kind == quandor_entrada::ImeEvent::Kind::Commit;
    std::string s = std::string(commit ? "commit " : "preedit ") + e.text;
    if (e.cursor) s += " @" + std::to_string(e.cursor->first) + "-" + std::to_string(e.cursor->second);
    return txt(std::move(s));
  }
};

// Events that share an instant must keep their queued order: the commit at 20 ms comes before b,
// and the one at 40 ms before Enter. An empty preedit is passed on as well, which lets the app
// clear what it was showing.
TEST(Keys, TextWithoutAKeyReachesTheApplicationOnceInOrderAmongTheKeys) {
  using Ime = pw::ev::Ime;
  SessionOf<Write> r;
  r.loop.at(10ms, 0, tecla("a", false, true, "a"));
  r.loop.at(10ms, 0, tecla("a", false, false));
  r.loop.at(20ms, 0, Ime{Ime::Kind::Commit, "\u0416", std::nullopt});
  r.loop.at(20ms, 0, tecla("b", false, true, "b"));
  r.loop.at(30ms, 0, Ime{Ime::Kind::Preedit, "ni", std::pair<std::size_t, std::size_t>{2, 2}});
  r.loop.at(30ms, 0, Ime{Ime::Kind::Preedit, "", std::nullopt});
  r.loop.at(40ms, 0, Ime{Ime::Kind::Commit, "\u00f1\u2192", std::nullopt});
  r.loop.at(40ms, 0, tecla("Enter", true, true));
  // Neither b nor Enter is released, yet no repeat shows up before this point: Enter came after b,
  // and Enter doesn't repeat.
  r.loop.exit_at(1s);
  ASSERT_TRUE(r.loop.run(*r.rt));
  EXPECT_EQ(r.app.textos(), (std::vector<std::string>{"key a a", "commit \u0416", "key b b", "preedit ni @2-2",
                                                      "preedit ", "commit \u00f1\u2192", "key # -"}));
}

}  // namespace teclas

}  // namespace
