// The watchdog's thresholds, rate limit and texts.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "quandor_ui/vigia.hpp"

using namespace quandor_ui;
using namespace std::chrono_literals;

namespace {

TEST(Vigia, ThresholdValues) {
  struct Case {
    const char* v;
    double want;
  };
  const Case cases[] = {{nullptr, 100}, {"", 100}, {"abc", 100}, {" 5", 100}, {"5 ", 100}, {"0", 0},
                        {"-1", -1},     {"+2.5", 2.5}, {"+-1", 100}, {"1e2", 100}, {"250", 250}, {"\xff", 100}};
  for (const auto& c : cases) EXPECT_EQ(vigia::threshold_of(c.v, 100), c.want) << (c.v ? c.v : "unset");
}

TEST(Vigia, UpdatesReportTheFirstSlowCallThenOnlyANewWorst) {
  vigia::Vigia v;
  auto a = v.registrar("app.cpp:10", 150, 100);
  auto b = v.registrar("app.cpp:10", 120, 100);
  auto c = v.registrar("app.cpp:10", 200, 100);
  ASSERT_TRUE(a);
  EXPECT_EQ(*a,
            "quandor: update bloqueó el hilo de UI 150 ms (app.cpp:10) — el trabajo pesado va a un worker (ver "
            "COMPUTO-FUERA-DEL-HILO-UI.md)");
  EXPECT_FALSE(b);
  ASSERT_TRUE(c);
  EXPECT_EQ(*c, "quandor: update bloqueó el hilo de UI 200 ms (app.cpp:10) — peor de 3 veces en este sitio");
  // At the threshold it counts; below it and with the measurement off it does not.
  EXPECT_TRUE(v.registrar("otro", 100, 100));
  EXPECT_FALSE(v.registrar("tercero", 99.999, 100));
  EXPECT_FALSE(v.registrar("cuarto", 1e6, 0));
  EXPECT_FALSE(v.registrar("cuarto", 1e6, -1));
}

TEST(Vigia, ViewTextsCarryTheFrameCeiling) {
  vigia::Vigia v;
  auto a = v.registrar_vista("view()", 17, 1000.0 / 60);
  auto b = v.registrar_vista("view()", 18, 1000.0 / 60);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(*a,
            "quandor: view() tardó 17.0 ms y corre en CADA cuadro — si la ventana repinta en continuo, eso es un techo "
            "de 59 fps; el trabajo pesado se precomputa en `update` o va a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)");
  EXPECT_EQ(*b, "quandor: view() tardó 18.0 ms (techo 56 fps) — peor de 2 cuadros");
}

TEST(Vigia, ShortNamesStartAfterTheComponentDirectory) {
  EXPECT_EQ(vigia::nombre_corto("/w/quandor/quandor-ui/src/eventloop/redraw.cpp"), "src/eventloop/redraw.cpp");
  EXPECT_EQ(vigia::nombre_corto("/a/quandor-ui/b/quandor-ui/c.cpp"), "c.cpp");
  EXPECT_EQ(vigia::nombre_corto("/elsewhere/x.cpp"), "/elsewhere/x.cpp");
}

// Sleeps as long as it is told in the message, in ms; views sleep per call from a list.
class Slow : public App {
 public:
  std::vector<int> view_ms;
  Model init() override {
    std::this_thread::sleep_for(110ms);
    return Model(0);
  }
  Model update(Model m, Msg msg, const Handle&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(*msg.como<int>()));
    return m;
  }
  View view(const Model&) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(view_ms.at(calls_++)));
    return View();
  }
  std::optional<View> view_overlay(const Model&) override {
    std::this_thread::sleep_for(20ms);
    return std::nullopt;
  }
  std::string title() override { return "lenta"; }
  Msg on_file_drop(const std::string&) override { return {}; }

 private:
  std::size_t calls_ = 0;
};

TEST(Vigia, TimedCallsWriteTheirWarnings) {
  Slow app;
  app.view_ms = {20, 17};
  // The watchdog keeps its call sites and its first view per thread: a thread of this test's
  // own starts with none, whatever the other tests of the binary ran on theirs.
  std::optional<Model> m;
  int line = 0;
  testing::internal::CaptureStderr();
  std::thread([&] {
    m = vigia::aplicar_init(app);
    m = vigia::aplicar_update(app, std::move(*m), Msg(110), Handle());
    line = __LINE__ - 1;
    (void)vigia::aplicar_view(app, *m);
    (void)vigia::aplicar_view(app, *m);
    (void)vigia::aplicar_view_overlay(app, *m);
  }).join();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("quandor: init tardó "), std::string::npos) << out;
  EXPECT_NE(out.find("ms antes del primer cuadro — corre DENTRO de `resumed`"), std::string::npos) << out;
  EXPECT_NE(out.find("ms (tests/vigia_test.cpp:" + std::to_string(line) + ") — el trabajo pesado"), std::string::npos)
      << out;
  EXPECT_NE(out.find("quandor: el primer view() tardó "), std::string::npos) << out;
  EXPECT_NE(out.find("quandor: view() tardó "), std::string::npos) << out;
  EXPECT_NE(out.find("quandor: view_overlay() tardó "), std::string::npos) << out;
  EXPECT_EQ(out.find("el primer view_overlay()"), std::string::npos) << out;
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->como<int>());
}

// An application that names its messages: the report of a slow update names the case, each case
// its own site.
class Named : public Slow {
 public:
  const char* message_name(const Msg& m) const override { return m.como<int>() ? "Dormir" : nullptr; }
};

TEST(Vigia, TheReportNamesTheMessageCase) {
  Named app;
  int line = 0;
  testing::internal::CaptureStderr();
  std::thread([&] {
    (void)vigia::aplicar_update(app, Model(0), Msg(110), Handle());
    line = __LINE__ - 1;
  }).join();
  const std::string out = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("ms (tests/vigia_test.cpp:" + std::to_string(line) + " Dormir) — el trabajo pesado"),
            std::string::npos)
      << out;
}

}  // namespace
