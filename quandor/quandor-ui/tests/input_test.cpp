// Input types, key conversion, the message handle and the milestones, headless.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "quandor_ui/handle.hpp"
#include "quandor_ui/milestones.hpp"
#include "quandor_ui/keys.hpp"

using namespace quandor_ui;
using quandor_entrada::NamedKey;
using platform::window::LogicalKey;
using namespace std::chrono_literals;

namespace {

TEST(Teclas, PlatformKeysConvertByName) {
  using K = LogicalKey::Kind;
  struct Case {
    LogicalKey in;
    quandor_entrada::Key out;
  };
  const Case cases[] = {
      {{K::Character, "a", 0}, std::string("a")},
      {{K::Character, "A", 0}, std::string("A")},
      {{K::Named, "Enter", 0}, NamedKey::Enter},
      {{K::Named, "Space", 0}, NamedKey::Space},
      {{K::Named, "ArrowRight", 0}, NamedKey::ArrowRight},
      {{K::Named, "CapsLock", 0}, NamedKey::CapsLock},
      {{K::Named, "F1", 0}, NamedKey::F1},
      {{K::Named, "F12", 0}, NamedKey::F12},
      {{K::Named, "F13", 0}, NamedKey::Other},
      {{K::Named, "Super", 0}, NamedKey::Other},
      {{K::Named, "AltGraph", 0}, NamedKey::Other},
      {{K::Dead, "", 0x5e}, NamedKey::Other},
      {{K::Unidentified, "", 7}, NamedKey::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(tecla_de_plataforma(c.in), c.out) << c.in.value;
  EXPECT_EQ(int(NamedKey::Other) + 1, quandor_entrada::kNamedKeys);
}

TEST(Teclas, TheLogoKeyIsMetaAndEventsCopyTextStateAndRepeat) {
  const auto m = platform_modifiers({false, true, false, true});
  EXPECT_EQ(quandor_entrada::debug(m), "Modifiers { shift: false, ctrl: true, alt: false, meta: true }");
  platform::window::KeyboardInput in{{LogicalKey::Kind::Character, "ñ", 0}, "ñ",
                                     platform::window::ElementState::Released, true};
  const auto e = key_event(in, m);
  EXPECT_EQ(e.key, quandor_entrada::Key(std::string("ñ")));
  EXPECT_EQ(e.text, "ñ");
  EXPECT_EQ(e.state, quandor_entrada::KeyState::Released);
  EXPECT_TRUE(e.repeat);
  EXPECT_EQ(e.modifiers, m);
}

struct Num {
  int n;
};
int num(const Msg& m) { return m.como<Num>() ? m.como<Num>()->n : -1; }

TEST(HandleKinds, CallbackDeliversOnTheCallingThreadInertDrops) {
  std::thread::id where;
  int got = 0;
  Handle h = Handle::callback([&](Msg m) {
    where = std::this_thread::get_id();
    got = num(m);
  });
  EXPECT_EQ(h.kind(), Handle::Kind::Callback);
  h.clone().despachar(Num{7});
  EXPECT_EQ(got, 7);
  EXPECT_EQ(where, std::this_thread::get_id());

  Handle inert;
  EXPECT_EQ(inert.kind(), Handle::Kind::Inert);
  inert.despachar(Num{1});  // nothing to observe but that it returns
  EXPECT_FALSE(inert.enviar(ue::Wake{}));
}

TEST(HandleKinds, InertSpawnRunsTheWorkToCompletion) {
  std::atomic<bool> ran{false};
  Handle().spawn([&] {
    ran = true;
    return Msg(Num{1});
  });
  for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(ran);
}

// Collects the loop's messages; ends the loop after `want` of them.
class Collector : public platform::window::Handler {
 public:
  explicit Collector(std::size_t want) : want_(want) {}
  std::vector<int> got;
  std::vector<std::thread::id> threads;
  void resumed(platform::window::ActiveLoop&) override {}
  void window_event(platform::window::ActiveLoop&, platform::window::WindowId, const platform::window::WindowEvent&) override {}
  void user_event(platform::window::ActiveLoop& loop, std::unique_ptr<platform::window::UserBox> e) override {
    auto& ev = dynamic_cast<UserEventBox&>(*e).event;
    if (auto* m = std::get_if<ue::Message>(&ev)) got.push_back(num(m->msg));
    if (got.size() == want_) loop.exit();
  }

 private:
  std::size_t want_;
};

TEST(HandleKinds, ProxyWorkersEachArriveAsTheirOwnEventAndLateOnesAreDropped) {
  platform::window::FakeEventLoop loop;
  loop.set_idle_wait(10s);
  Handle h = Handle::proxy(loop.proxy());
  EXPECT_EQ(h.kind(), Handle::Kind::Proxy);
  // Only the loop's own thread is alive for the whole test, so it is the one id worth comparing
  // with: a finished worker's id may be handed to the next thread.
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<bool> a_in_ui{true}, b_in_ui{true};
  h.spawn([&] {
    a_in_ui = std::this_thread::get_id() == ui;
    return Msg(Num{1});
  });
  h.spawn([&] {
    b_in_ui = std::this_thread::get_id() == ui;
    return Msg(Num{2});
  });
  Collector c(2);
  ASSERT_TRUE(loop.run(c));
  // One event per result, each with its own message.
  std::sort(c.got.begin(), c.got.end());
  EXPECT_EQ(c.got, (std::vector<int>{1, 2}));
  EXPECT_FALSE(a_in_ui);
  EXPECT_FALSE(b_in_ui);
  // The loop has ended: a worker's result is dropped and the worker carries on.
  std::atomic<bool> after{false};
  h.spawn([&] { return Msg(Num{3}); });
  std::thread([&] {
    h.despachar(Num{4});
    after = true;
  }).join();
  EXPECT_TRUE(after);
  EXPECT_FALSE(h.enviar(ue::Wake{}));
}

TEST(Hitos, SwitchesAreOnUnlessExactlyZeroNoOrOff) {
  struct Case {
    const char* v;
    bool on;
  };
  const Case cases[] = {{nullptr, true}, {"", true}, {"0", false}, {"no", false}, {"off", false},
                        {"OFF", true},   {" 0", true}, {"0 ", true}, {"\xff", true}, {"1", true}};
  for (const auto& c : cases) EXPECT_EQ(eventloop::switch_on(c.v), c.on) << (c.v ? c.v : "unset");
}

// Sets or clears an environment variable for one scope and puts back what was there.
class Environment {
 public:
  Environment(const char* name, const char* value) : name_(name) {
    if (const char* v = std::getenv(name)) antes_ = v;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~Environment() { antes_ ? ::setenv(name_, antes_->c_str(), 1) : ::unsetenv(name_); }
  Environment(const Environment&) = delete;
  Environment& operator=(const Environment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> antes_;
};

std::string written(const std::function<void()>& f) {
  testing::internal::CaptureStderr();
  f();
  return testing::internal::GetCapturedStderr();
}

TEST(Hitos, MilestonesWriteWhileTimingIsSetAndTheFirstPresentOnce) {
  {
    Environment sin("QUANDOR_TIMING", nullptr);
    EXPECT_EQ(written([] { eventloop::timing_hito("run:entrada"); }), "");
  }
  {
    Environment con("QUANDOR_TIMING", "");
    const std::string out = written([] { eventloop::timing_hito("resumed:entrada"); });
    EXPECT_EQ(out.rfind("[quandor-timing] resumed:entrada epoch_ms=", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
  }
  // "Once per process" is seen only in a process where nothing has presented yet: the
  // threadsafe style runs the statement in a fresh run of this binary, not in a fork of this
  // one, whose other tests may have presented already.
  const std::string estilo = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Environment con("QUANDOR_TIMING", "");
        const std::string out = written([] {
          eventloop::timing_primer_present();
          eventloop::timing_primer_present();
        });
        const bool una = out.rfind("[quandor-timing] primer-present epoch_ms=", 0) == 0 &&
                         std::count(out.begin(), out.end(), '\n') == 1;
        std::fprintf(stderr, "%s", una ? "una vez\n" : out.c_str());
        std::_Exit(una ? 0 : 1);
      },
      testing::ExitedWithCode(0), "una vez");
  GTEST_FLAG_SET(death_test_style, estilo);
}

}  // namespace
