// The scripted loop and its manual clock, and the key table, headless.
#include <gtest/gtest.h>

#include <thread>

#include "platform/window.hpp"
#include "sdl_keys.hpp"

using namespace platform::window;
using namespace std::chrono_literals;

namespace {

// A user event that can be told apart by its number.
struct Num : UserBox {
  int n;
  explicit Num(int v) : n(v) {}
};

// Records every callback as a line.
class Recorder : public Handler {
 public:
  std::vector<std::string> log;
  std::shared_ptr<Window> win;
  // Optional hooks: a test sets them to act from inside the loop, and an empty one is skipped.
  std::function<void(ActiveLoop&)> on_wait;
  std::function<void(ActiveLoop&, const WindowEvent&)> on_event;

  void resumed(ActiveLoop& loop) override {
    log.push_back("resumed");
    // resumed runs again after a suspend, so the window is made only the first time.
    if (!win) {
      auto w = loop.create_window({"t", 100, 50});
      if (w) win = *w;
      else log.push_back("no window: " + w.error());
    }
  }
  void window_event(ActiveLoop& loop, WindowId, const WindowEvent& e) override {
    // Logs the position of the event's type in the variant, which the constants below name.
    log.push_back("event " + std::to_string(e.index()));
    if (on_event) on_event(loop, e);
  }
  void user_event(ActiveLoop&, std::unique_ptr<UserBox> e) override {
    // The cast to a reference throws if the payload is not a Num, so a wrong type cannot pass
    // unnoticed.
    log.push_back("user " + std::to_string(dynamic_cast<Num&>(*e).n));
  }
  void about_to_wait(ActiveLoop& loop) override {
    if (on_wait) on_wait(loop);
  }
  void suspended(ActiveLoop&) override { log.push_back("suspended"); }
  void exiting(ActiveLoop&) override { log.push_back("exiting"); }
};

// Positions in the WindowEvent variant. They must follow its order: inserting an alternative ahead
// of one of these shifts the numbers.
constexpr std::size_t kResized = 0, kFocused = 3, kRedraw = 15;

// The resize is scripted second but falls earlier, at 10 ms against 20 ms, so the log shows that
// time decides and not the order of the calls. The second "resumed" comes from resume_at.
TEST(FakeLoop, PlaysTheScriptInTimeOrderWithSuspendAndResume) {
  FakeEventLoop loop;
  loop.at(20ms, 0, ev::Focused{false});
  loop.at(10ms, 0, ev::Resized{300, 200});
  loop.suspend_at(30ms);
  loop.resume_at(40ms);
  Recorder r;
  ASSERT_TRUE(loop.run(r));
  const std::vector<std::string> want = {"resumed", "event " + std::to_string(kResized), "event " + std::to_string(kFocused),
                                         "suspended", "resumed", "exiting"};
  EXPECT_EQ(r.log, want);
  ASSERT_EQ(loop.windows().size(), 1u);
  // The window was created at 100 x 50; the scripted events also change the state that the fake
  // window reports.
  EXPECT_EQ(loop.windows()[0]->inner_size(), (std::pair<std::uint32_t, std::uint32_t>{300, 200}));
  EXPECT_FALSE(loop.windows()[0]->has_focus());
  EXPECT_FALSE(loop.windows()[0]->visible());  // created hidden
  // The clock stands at the last scripted moment, the resume at 40 ms.
  EXPECT_EQ(loop.now(), loop.start() + 40ms);
}

// Three requests made while handling one event must give a single redraw, logged after that event.
// Entry 0 of the log is "resumed", so the two events are entries 1 and 2.
TEST(FakeLoop, RedrawRequestsCoalesceIntoOneRedrawAfterTheEvents) {
  FakeEventLoop loop;
  loop.at(5ms, 0, ev::Focused{true});
  Recorder r;
  r.on_event = [&](ActiveLoop&, const WindowEvent& e) {
    if (e.index() == kFocused)
      for (int i = 0; i < 3; ++i) r.win->request_redraw();
  };
  ASSERT_TRUE(loop.run(r));
  EXPECT_EQ(loop.redraws(), 1u);
  EXPECT_EQ(r.log[1], "event " + std::to_string(kFocused));
  EXPECT_EQ(r.log[2], "event " + std::to_string(kRedraw));
}

// The first two waits each ask for 600 ms more and the clock moves by exactly that. The third sets
// a plain wait with nothing left to come, so run() returns: three calls of on_wait, but two
// wakeups.
TEST(FakeLoop, WaitUntilJumpsTheClockAndAnIdleLoopEnds) {
  FakeEventLoop loop;
  Recorder r;
  std::vector<Instant> woke;
  r.on_wait = [&](ActiveLoop& l) {
    woke.push_back(l.now());
    if (woke.size() < 3) l.set_control_flow(ControlFlow::wait_until(l.now() + 600ms));
    else l.set_control_flow(ControlFlow::wait());
  };
  ASSERT_TRUE(loop.run(r));
  ASSERT_EQ(woke.size(), 3u);
  EXPECT_EQ(woke[1] - woke[0], 600ms);
  EXPECT_EQ(woke[2] - woke[1], 600ms);
  EXPECT_EQ(loop.wakeups(), 2u);  // nothing wakes an idle loop after that
}

TEST(FakeLoop, ProxiesFromOtherThreadsWakeTheLoopAndAreDroppedAfterItEnds) {
  FakeEventLoop loop;
  // Nothing is scripted here, and an idle loop ends by itself, as the test above shows; the idle
  // wait is set because the messages come from a real thread at no fixed moment.
  loop.set_idle_wait(5s);
  Proxy p = loop.proxy();
  Recorder r;
  std::thread t([p] {
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(p.send(std::make_unique<Num>(i)));
  });
  int seen = 0;
  r.on_wait = [&](ActiveLoop& l) {
    // rfind with position 0 tests for a prefix, so this counts the user events logged so far. The
    // loop is told to exit once all three are in.
    seen = int(std::count_if(r.log.begin(), r.log.end(), [](auto& s) { return s.rfind("user", 0) == 0; }));
    if (seen == 3) l.exit();
  };
  ASSERT_TRUE(loop.run(r));
  t.join();
  // Skips "resumed" at entry 0 and takes entries 1 to 3, which must keep the order of sending.
  const std::vector<std::string> users(r.log.begin() + 1, r.log.begin() + 4);
  EXPECT_EQ(users, (std::vector<std::string>{"user 1", "user 2", "user 3"}));
  // send() reports false once the loop has ended, and also on a proxy that never had a loop.
  EXPECT_FALSE(p.send(std::make_unique<Num>(4)));
  EXPECT_FALSE(Proxy().send(std::make_unique<Num>(5)));
}

// Creation fails from the first window on. The run itself still succeeds, and the handler sees the
// error as its second log entry.
TEST(FakeLoop, WindowCreationCanFail) {
  FakeEventLoop loop;
  loop.fail_windows_from(0);
  Recorder r;
  ASSERT_TRUE(loop.run(r));
  // Stops the test here if the entry is absent, since the next line indexes it.
  ASSERT_GE(r.log.size(), 2u);
  EXPECT_EQ(r.log[1].rfind("no window: ", 0), 0u);
}

TEST(FakeLoop, FakeWindowsHaveNoSurface) {
  FakeWindow w(1, {"t", 10, 10});
  EXPECT_TRUE(w.instance_extensions().empty());
  EXPECT_FALSE(w.create_surface(nullptr));
}

TEST(Cursors, CssNamesFollowTheIconOrder) {
  EXPECT_STREQ(css_name(CursorIcon::Default), "default");
  EXPECT_STREQ(css_name(CursorIcon::NotAllowed), "not-allowed");
  EXPECT_STREQ(css_name(CursorIcon::NoDrop), "no-drop");
  EXPECT_STREQ(css_name(CursorIcon::NwseResize), "nwse-resize");
  EXPECT_STREQ(css_name(CursorIcon::ZoomOut), "zoom-out");
  // A value outside the enumeration falls back to "default".
  EXPECT_STREQ(css_name(CursorIcon(200)), "default");
}

// One press and the key expected from it. An empty text means that the press typed nothing; kind
// and value are what gets compared.
struct KeyCase {
  std::int32_t sym;
  bool shift, caps;
  std::optional<std::string> text;
  LogicalKey::Kind kind;
  std::string value;
};

TEST(SdlKeys, MapToW3CNamesAndShiftedCharacters) {
  using K = LogicalKey::Kind;
  // The rows cover the order of the lookup: text that is a character wins, a control character or
  // no text falls back to the key itself, and named keys ignore the text. The keys that are not
  // characters are written as raw keycodes.
  const KeyCase cases[] = {
      {'a', false, false, "a", K::Character, "a"},
      {'a', true, false, "A", K::Character, "A"},
      {'a', true, false, std::nullopt, K::Character, "A"},   // Ctrl+Shift+A types nothing
      {'a', false, true, std::nullopt, K::Character, "A"},   // caps lock
      {'a', true, true, std::nullopt, K::Character, "a"},
      {'1', true, false, std::nullopt, K::Character, "!"},
      {'/', true, false, std::nullopt, K::Character, "?"},
      {'c', false, false, std::string("\x03"), K::Character, "c"},  // a control character is not the key
      {'e', false, false, "€", K::Character, "€"},            // AltGr+E on a layout with the euro
      {0xF1, false, false, std::nullopt, K::Character, "ñ"},
      {0x4000005A /* KP_2 */, false, false, std::nullopt, K::Character, "2"},
      {'\r', false, false, "\r", K::Named, "Enter"},
      {' ', false, false, " ", K::Named, "Space"},
      {'\t', false, false, std::nullopt, K::Named, "Tab"},
      {0x1B, false, false, std::nullopt, K::Named, "Escape"},
      {0x7F, false, false, std::nullopt, K::Named, "Delete"},
      {0x40000050 /* LEFT */, false, false, std::nullopt, K::Named, "ArrowLeft"},
      {0x40000045 /* F12 */, false, false, std::nullopt, K::Named, "F12"},
      {0x40000068 /* F13 */, false, false, std::nullopt, K::Named, "F13"},
      {0x400000E3 /* LGUI */, false, false, std::nullopt, K::Named, "Super"},
      {0x40000101 /* MODE */, false, false, std::nullopt, K::Named, "AltGraph"},
      {0x400000E1 /* LSHIFT */, true, false, std::nullopt, K::Named, "Shift"},
      {0, false, false, std::nullopt, K::Unidentified, ""},
  };
  for (const auto& c : cases) {
    const LogicalKey k = sdl::logical_key(c.sym, c.shift, c.caps, c.text);
    // Prints the keycode in hex on a mismatch, to find the row in the table.
    EXPECT_EQ(k.kind, c.kind) << std::hex << c.sym;
    EXPECT_EQ(k.value, c.value) << std::hex << c.sym;
  }
}

// SDL's modifier bits (SDL_keycode.h): LSHIFT 0x1, LCTRL 0x40, LALT 0x100, RALT 0x200,
// LGUI 0x400, MODE 0x4000.
TEST(SdlKeys, AltGrIsNeitherAltNorCtrl) {
  // typed says whether the press produced text, altgr is the expected answer of altgr_held, and
  // want lists shift, ctrl, alt and meta in that order.
  struct Caso {
    const char* name;
    std::uint16_t mod;
    bool ralt_level3, typed;
    bool altgr;
    Modifiers want;
  } casos[] = {
      {"left Alt", 0x100, true, true, false, {false, false, true, false}},
      {"right Alt on a layout without level 3", 0x200, false, true, false, {false, false, true, false}},
      {"right Alt as AltGr", 0x200, true, true, true, {false, false, false, false}},
      {"AltGr as the mode modifier", 0x4000, false, true, true, {false, false, false, false}},
      {"AltGr with shift keeps shift", 0x4001, false, true, true, {true, false, false, false}},
      {"Ctrl+AltGr typing text is text", 0x4240, true, true, true, {false, false, false, false}},
      {"Ctrl+AltGr typing nothing keeps ctrl", 0x240, true, false, true, {false, true, false, false}},
      {"Ctrl+Alt stays a shortcut", 0x140, true, true, false, {false, true, true, false}},
      {"the logo key is meta", 0x400, false, false, false, {false, false, false, true}},
  };
  for (const auto& c : casos) {
    const bool altgr = sdl::altgr_held(c.mod, c.ralt_level3);
    EXPECT_EQ(altgr, c.altgr) << c.name;
    // Text alone does not clear ctrl and alt; AltGr must be held too. Mask 0x140 with text has no
    // AltGr and keeps both, while 0x240 without text keeps ctrl, and its right Alt is not alt
    // because ralt_level3 is set.
    const Modifiers m = sdl::modifiers_of(c.mod, c.ralt_level3, altgr && c.typed);
    EXPECT_EQ(m, c.want) << c.name;
  }
}

}  // namespace
