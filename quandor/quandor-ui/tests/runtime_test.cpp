// The runtime in child processes under an Xvfb of the test's own, on lavapipe: the first
// frame on the screen, dropped files, milestones and exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"
#include "found_window.hpp"

namespace proc {
using platform::testkit::Child;
using platform::testkit::run;
using platform::testkit::Xvfb;
}  // namespace proc

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

bool have(const char* tool) {
  for (const char* d : {"/usr/bin/", "/usr/local/bin/"})
    if (std::filesystem::exists(std::string(d) + tool)) return true;
  return false;
}

struct Rect {
  unsigned long id = 0;
  int x = 0, y = 0, w = 0, h = 0;
};

class Runtime : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new proc::Xvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "Xvfb could not be started";
  }
  std::vector<std::string> env(std::vector<std::string> more = {}) const {
    std::vector<std::string> e = {server_->env(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "QUANDOR_UI_SLOW_MS",
                                  "QUANDOR_UI_SLOW_VIEW_MS"};
    e.insert(e.end(), more.begin(), more.end());
    return e;
  }
  // The app's window once it has been mapped; waits for "init" first.
  Rect window(proc::Child& app) {
    std::string l;
    while (app.line(l) && l != "init") seen_.push_back(l);
    const auto v = find_window("prueba", env());
    return Rect{v.id, v.x, v.y, v.w, v.h};
  }
  int helper(std::vector<std::string> args) {
    proc::Child c(std::move(args), env());
    return c.finish();
  }
  // Reads on to the first-present milestone, unless window() already read it; the app runs with
  // QUANDOR_TIMING set and its standard error joined.
  void wait_first_present(proc::Child& app, std::vector<std::string>& lines) {
    const auto es = [](const std::string& x) { return x.rfind("[quandor-timing] primer-present", 0) == 0; };
    if (std::any_of(seen_.begin(), seen_.end(), es)) return;
    std::string l;
    while (app.line(l) && !es(l)) lines.push_back(l);
  }
  std::vector<std::string> seen_;  // what window() read before "init"
  static proc::Xvfb* server_;
};
proc::Xvfb* Runtime::server_ = nullptr;

// The window's pixels as RGB, through ImageMagick.
std::vector<std::uint8_t> screenshot(const std::string& display, const Rect& r) {
  char dir[] = "/tmp/quandor-ui-shot-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string png = std::string(dir) + "/shot.png", rgb = std::string(dir) + "/shot.rgb";
  const std::string geom = std::to_string(r.w) + "x" + std::to_string(r.h) + "+" + std::to_string(r.x) + "+" +
                           std::to_string(r.y);
  proc::run({"import", "-display", display, "-window", "root", "-crop", geom, png});
  proc::run({"convert", png, "-depth", "8", "rgb:" + rgb});
  std::vector<std::uint8_t> bytes(std::size_t(r.w) * r.h * 3);
  if (FILE* f = std::fopen(rgb.c_str(), "rb")) {
    bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
    std::fclose(f);
  } else {
    bytes.clear();
  }
  if (const char* keep = std::getenv("QUANDOR_KEEP_SHOT"))
    std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
  return bytes;
}

TEST_F(Runtime, TheFirstFrameOnTheScreenIsTheAppsRasterAndClosingEndsWithZero) {
  if (!have("import") || !have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  proc::Child app({APP_EXE, "app"}, env());
  const Rect r = window(app);
  ASSERT_NE(r.id, 0u);
  ASSERT_EQ(r.w, 1180);
  ASSERT_EQ(r.h, 720);
  // The first frame may still be on its way through lavapipe's X11 copy.
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 50; ++i) {
    px = screenshot(server_->display(), r);
    if (px.size() == std::size_t(r.w) * r.h * 3 && px[0] == 240) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(px.size(), std::size_t(r.w) * r.h * 3);
  // The app draws an orange 300 × 200 block at the top-left corner of a dark blue window.
  std::size_t wrong = 0;
  for (int y = 0; y < r.h; ++y)
    for (int x = 0; x < r.w; ++x) {
      const bool block = x < 300 && y < 200;
      const std::uint8_t want[3] = {std::uint8_t(block ? 240 : 20), std::uint8_t(block ? 140 : 40),
                                    std::uint8_t(block ? 30 : 90)};
      const std::uint8_t* p = &px[(std::size_t(y) * r.w + x) * 3];
      if (p[0] != want[0] || p[1] != want[1] || p[2] != want[2]) ++wrong;
    }
  EXPECT_EQ(wrong, 0u);
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  std::vector<std::string> lines;
  EXPECT_EQ(app.finish(&lines), 0) << joined(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "run returned"), lines.end()) << joined(lines);
}

TEST_F(Runtime, DroppedFilesReachTheAppOneByOneInOrder) {
  proc::Child app({APP_EXE, "app"}, env());
  const Rect r = window(app);
  ASSERT_NE(r.id, 0u);
  // The last name is not UTF-8 and arrives byte for byte.
  ASSERT_EQ(helper({X_HELPER, "drop", std::to_string(r.id), "file:///tmp/uno.png", "file:///tmp/dos%20tres.psd",
                    "file:///tmp/%FFcuatro"}),
            0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(app.finish(&lines), 0) << joined(lines);
  std::vector<std::string> drops;
  for (auto& l : lines)
    if (l.rfind("drop ", 0) == 0) drops.push_back(l.substr(5));
  const std::vector<std::string> want = {"2f746d702f756e6f2e706e67", "2f746d702f646f7320747265732e707364",
                                         "2f746d702fff63756174726f"};
  EXPECT_EQ(drops, want) << joined(lines);
}

TEST_F(Runtime, MilestonesComeInStartUpOrder) {
  // Standard error into the pipe as well, where the milestone lines go.
  proc::Child app({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", APP_EXE, "app"}, env({"QUANDOR_TIMING="}));
  const Rect r = window(app);
  ASSERT_NE(r.id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  std::vector<std::string> lines = seen_;
  ASSERT_EQ(app.finish(&lines), 0);
  std::vector<std::string> milestones;
  for (auto& l : lines)
    if (l.rfind("[quandor-timing] ", 0) == 0) milestones.push_back(l.substr(17, l.find(" epoch_ms=") - 17));
  const std::vector<std::string> want = {"run:entrada", "resumed:entrada", "resumed:antes-de-Hal", "resumed:Hal-listo",
                                         "resumed:renderer-listo", "primer-present"};
  EXPECT_EQ(milestones, want) << joined(lines);
}

TEST_F(Runtime, ARedrawWithNothingChangedPresentsTheKeptSceneWithoutCallingView) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  // Standard error into the pipe as well, for the first-present milestone: the exposure must
  // come after the first frame, which is not a kept one.
  proc::Child app({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", APP_EXE, "retener"}, env({"QUANDOR_TIMING="}));
  const Rect r = window(app);
  ASSERT_NE(r.id, 0u);
  std::vector<std::string> lines = seen_;
  wait_first_present(app, lines);
  // Unmapping and mapping again exposes the window: a redraw request and nothing else.
  helper({"xdotool", "windowunmap", "--sync", std::to_string(r.id)});
  helper({"xdotool", "windowmap", "--sync", std::to_string(r.id)});
  std::string l;
  while (app.line(l) && l != "retenido" && l != "sin retenido") lines.push_back(l);
  EXPECT_EQ(l, "retenido") << joined(lines);
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  ASSERT_EQ(app.finish(&lines), 0) << joined(lines);
  int views = -1;
  unsigned long long retained = 0;
  for (auto& x : lines) std::sscanf(x.c_str(), "views %d retenidos %llu", &views, &retained);
  EXPECT_EQ(views, 1) << joined(lines);
  EXPECT_GE(retained, 1u) << joined(lines);
}

// The pointer end to end under xdotool: a click, a drag, a hovered cursor, a label selected by
// dragging, and a button at the right edge of a root sized 100 % × 100 %.
TEST_F(Runtime, PointerClicksDragsHoverAndSelectionReachTheApp) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  proc::Child app({APP_EXE, "puntero"}, env());
  const Rect r = window(app);
  ASSERT_NE(r.id, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto at = [&](int x, int y) {
    helper({"xdotool", "mousemove", "--sync", std::to_string(r.x + x), std::to_string(r.y + y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  };
  auto button = [&](const char* what) {
    helper({"xdotool", what, "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  };
  auto cursor = [&] {
    proc::Child c({X_HELPER, "cursor", "-"}, env());
    std::string out;
    c.line(out);
    c.finish();
    return out;
  };
  at(700, 400);
  const std::string plain = cursor();
  at(300, 50);  // the hover box with the hand cursor
  const std::string hovered = cursor();
  at(700, 400);
  const std::string back = cursor();
  at(100, 50);  // the button
  button("mousedown");
  button("mouseup");
  at(r.w - 50, 50);  // the button at the right edge
  button("mousedown");
  button("mouseup");
  at(40, 180);  // the handle, dragged 100 px to the right
  button("mousedown");
  at(90, 180);
  at(140, 180);
  button("mouseup");
  at(2, 120);  // across the label
  button("mousedown");
  at(300, 120);
  at(590, 120);
  button("mouseup");
  if (have("import") && have("convert")) (void)screenshot(server_->display(), r);
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(app.finish(&lines), 0) << joined(lines);
  EXPECT_FALSE(plain.empty());
  // Before the app sets a shape the root window's own shows; the hand differs from both.
  EXPECT_NE(hovered, plain) << plain;
  EXPECT_NE(hovered, back) << back;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "click"), 1) << joined(lines);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "borde"), 1) << joined(lines);
  std::string handle;
  for (auto& l : lines)
    if (l.rfind("asa ", 0) == 0) handle = l;
  EXPECT_EQ(handle, "asa 100") << joined(lines);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "seleccion [arrastre sobre esta etiqueta]"), lines.end())
      << joined(lines);
}

struct Salida {
  const char* name;
  std::string scenario;
  bool no_display;
  int status;
  const char* text;
};

TEST_F(Runtime, ExitStatuses) {
  const Salida cases[] = {
      {"no display", "app", true, 3, "quandor-ui · no pude crear el event loop ("},
      {"second loop", "twice", false, 3, "): no hay compositor/display accesible. Salgo sin panichear."},
      {"a worker's fatal error", "worker", false, 101, "el worker falló"},
  };
  for (const auto& k : cases) {
    std::vector<std::string> e = k.no_display ? std::vector<std::string>{"DISPLAY", "WAYLAND_DISPLAY"} : env();
    // Standard error into the pipe too, so the line can be read.
    proc::Child app({"/bin/sh", "-c", std::string("exec \"$0\" \"$1\" 2>&1"), APP_EXE, k.scenario}, e);
    if (k.scenario == "worker") {
      if (!have("xdotool")) continue;
      std::string l;
      while (app.line(l) && l != "init") {
      }
      proc::Child find({X_HELPER, "find", "prueba"}, env());
      std::string out;
      find.line(out);
      find.finish();
      const std::string id = out.substr(0, out.find(' '));
      helper({"xdotool", "windowfocus", "--sync", id});
      helper({"xdotool", "key", "a"});
    }
    std::vector<std::string> lines;
    EXPECT_EQ(app.finish(&lines), k.status) << k.name << "\n" << joined(lines);
    EXPECT_NE(joined(lines).find(k.text), std::string::npos) << k.name << "\n" << joined(lines);
  }
}

// ---- the over-layer pass, secondary windows and the GPU rebuild in real windows ----------

// Reads the child's lines up to "init" into `seen`, then finds its window "ventanas".
Rect found(const std::string& title, const std::vector<std::string>& env) {
  const auto v = find_window(title, env);
  return Rect{v.id, v.x, v.y, v.w, v.h};
}
Rect windows(proc::Child& app, const std::vector<std::string>& env, std::vector<std::string>& seen) {
  std::string l;
  while (app.line(l) && l != "init") seen.push_back(l);
  return found("ventanas", env);
}

std::array<int, 3> rgb_at(const std::vector<std::uint8_t>& px, const Rect& r, int x, int y) {
  const std::size_t i = (std::size_t(y) * r.w + x) * 3;
  return {px[i], px[i + 1], px[i + 2]};
}

// Blue over-layer content lies above the backdrop blur of the striped panel: the blur mixes
// the stripes where there is no over content and never touches the box.
TEST_F(Runtime, OverLayerContentIsCompositedAboveABackdropBlur) {
  if (!have("import") || !have("convert")) GTEST_SKIP() << "ImageMagick is not installed";
  proc::Child app({VENTANAS_EXE, "over"}, env());
  const Rect r = windows(app, env(), seen_);
  ASSERT_NE(r.id, 0u);
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 50; ++i) {
    px = screenshot(server_->display(), r);
    if (px.size() == std::size_t(r.w) * r.h * 3 && rgb_at(px, r, 140, 130)[2] == 255) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(px.size(), std::size_t(r.w) * r.h * 3);
  EXPECT_EQ(rgb_at(px, r, 140, 130), (std::array<int, 3>{0, 0, 255}));
  EXPECT_EQ(rgb_at(px, r, 101, 101), (std::array<int, 3>{0, 0, 255}));
  // Under the blur a stripe and its gap meet: neither pure red nor white.
  const auto mix = rgb_at(px, r, 40, 300);
  EXPECT_GT(mix[1], 40);
  EXPECT_LT(mix[1], 215);
  EXPECT_EQ(rgb_at(px, r, 600, 300), (std::array<int, 3>{255, 255, 255}));
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  std::vector<std::string> lines;
  EXPECT_EQ(app.finish(&lines), 0) << joined(lines);
}

// A secondary window opened by OpenWindow draws its own view, takes a click and a drag and
// closes; with a device loss every fifth acquire the GPU stack is rebuilt again and again
// (the secondary window with it) while the model keeps counting and frames keep coming.
TEST_F(Runtime, ASecondaryWindowDrawsTakesClicksAndDragsAndSurvivesRebuilds) {
  if (!have("xdotool") || !have("import") || !have("convert")) GTEST_SKIP() << "xdotool or ImageMagick missing";
  proc::Child app({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", VENTANAS_EXE, "secundaria"},
                  env({"QUANDOR_SIMULATE_DEVICE_LOSS=5"}));
  const Rect r = windows(app, env(), seen_);
  ASSERT_NE(r.id, 0u);
  helper({"xdotool", "windowfocus", "--sync", std::to_string(r.id)});
  helper({"xdotool", "key", "o"});
  const Rect s = found("segunda", env());
  ASSERT_NE(s.id, 0u);
  ASSERT_EQ(s.w, 300);
  std::vector<std::uint8_t> px;
  for (int i = 0; i < 50; ++i) {
    px = screenshot(server_->display(), s);
    if (px.size() == std::size_t(s.w) * s.h * 3 && rgb_at(px, s, 50, 50)[1] == 200) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(px.size(), std::size_t(s.w) * s.h * 3);
  EXPECT_EQ(rgb_at(px, s, 50, 50), (std::array<int, 3>{0, 200, 0}));
  EXPECT_EQ(rgb_at(px, s, 200, 50), (std::array<int, 3>{200, 0, 200}));
  EXPECT_EQ(rgb_at(px, s, 50, 150), (std::array<int, 3>{20, 20, 20}));
  auto at = [&](int x, int y) {
    helper({"xdotool", "mousemove", "--sync", std::to_string(s.x + x), std::to_string(s.y + y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  };
  auto button = [&](const char* what) {
    helper({"xdotool", what, "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  };
  // A move to where the pointer already is leaves `--sync` waiting for a motion that never
  // comes (about 15 s): the pointer goes to the button once.
  // Until the app has printed the line of the click just sent (its output is line-buffered),
  // kept for the checks at the end.
  auto until_click = [&] {
    for (std::string l; app.line(l);) {
      seen_.push_back(l);
      if (l.rfind("clic segunda ", 0) == 0) return true;
    }
    return false;
  };
  at(50, 50);
  for (int i = 0; i < 4; ++i) {  // each click handled, and its frames drawn, before the next
    button("mousedown");
    button("mouseup");
    ASSERT_TRUE(until_click()) << joined(seen_);
  }
  at(160, 50);
  button("mousedown");
  at(190, 50);
  at(220, 50);
  button("mouseup");
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(s.id)}), 0);
  bool closed = false;  // the close request is handled when the loop gets to it
  // Waited for, within a deadline generous for a loaded machine.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!closed && std::chrono::steady_clock::now() < deadline) closed = helper({X_HELPER, "gone", "segunda"}) == 0;
  EXPECT_TRUE(closed);
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  std::vector<std::string> lines = seen_;
  ASSERT_EQ(app.finish(&lines), 0) << joined(lines);
  std::vector<std::string> clicks, drags;
  std::size_t rebuilds = 0, with_secondary = 0;
  for (auto& l : lines) {
    if (l.rfind("clic segunda ", 0) == 0) clicks.push_back(l);
    if (l.rfind("arrastre ", 0) == 0) drags.push_back(l);
    if (l.rfind("quandor-ui: stack GPU reconstruido tras DeviceLost", 0) == 0) ++rebuilds;
    if (l == "quandor-ui: stack GPU reconstruido tras DeviceLost (device+surface+renderer+compositores+1 secundaria/s).")
      ++with_secondary;
  }
  // The model survives every rebuild: the click counts follow the updates in order.
  ASSERT_EQ(clicks.size(), 4u) << joined(lines);
  for (std::size_t i = 1; i < clicks.size(); ++i)
    EXPECT_LT(std::stoi(clicks[i - 1].substr(13)), std::stoi(clicks[i].substr(13))) << joined(lines);
  EXPECT_EQ(drags, (std::vector<std::string>{"arrastre 30", "arrastre 30"})) << joined(lines);
  EXPECT_GE(rebuilds, 2u) << joined(lines);
  EXPECT_GE(with_secondary, 1u) << joined(lines);
}

// A rebuild without an adapter (the back end set to "gl" after start-up: the settings are read
// at every set-up) fails with its line after every frame, the window keeps its model, and the
// first rebuild after the back end is back succeeds.
TEST_F(Runtime, AFailedRebuildIsRetriedAfterEveryFrameUntilTheAdapterIsBack) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  proc::Child app({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", VENTANAS_EXE, "secundaria"},
                  env({"QUANDOR_SIMULATE_DEVICE_LOSS=3"}));
  const Rect r = windows(app, env(), seen_);
  ASSERT_NE(r.id, 0u);
  helper({"xdotool", "windowfocus", "--sync", std::to_string(r.id)});
  auto tecla = [&](const char* k) {
    helper({"xdotool", "key", k});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  };
  tecla("g");
  for (int i = 0; i < 6; ++i) tecla("r");
  tecla("v");
  for (int i = 0; i < 6; ++i) tecla("r");
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  std::vector<std::string> lines = seen_;
  ASSERT_EQ(app.finish(&lines), 0) << joined(lines);
  std::size_t fallos = 0, successes_after_failure = 0, clicks = 0;
  for (auto& l : lines) {
    if (l.rfind("quandor-ui: rebuild de device tras DeviceLost falló: ", 0) == 0) ++fallos;
    if (l.rfind("quandor-ui: stack GPU reconstruido tras DeviceLost", 0) == 0 && fallos > 0) ++successes_after_failure;
    if (l.rfind("clic segunda ", 0) == 0) ++clicks;
  }
  EXPECT_GE(fallos, 2u) << joined(lines);
  EXPECT_GE(successes_after_failure, 1u) << joined(lines);
  EXPECT_EQ(clicks, 14u) << joined(lines);  // every key reached the same model
}

// Ctrl+C over a selected label puts its text on the clipboard, where another process reads it
// while the owner runs (no clipboard manager under Xvfb: the text lives with the process).
TEST_F(Runtime, TheCopiedSelectionIsReadBackByAnotherProcess) {
  if (!have("xdotool") || !have("xclip")) GTEST_SKIP() << "xdotool or xclip is not installed";
  // Standard error into the pipe as well, for the first-present milestone: a press that comes
  // before the first frame's layout hits nothing, and the drag selects nothing.
  proc::Child app({"/bin/sh", "-c", "exec \"$0\" \"$1\" 2>&1", APP_EXE, "puntero"}, env({"QUANDOR_TIMING="}));
  const Rect r = window(app);
  ASSERT_NE(r.id, 0u);
  std::vector<std::string> lines = seen_;
  wait_first_present(app, lines);
  helper({"xdotool", "windowfocus", "--sync", std::to_string(r.id)});
  auto at = [&](int x, int y) {
    helper({"xdotool", "mousemove", "--sync", std::to_string(r.x + x), std::to_string(r.y + y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  };
  at(2, 120);
  helper({"xdotool", "mousedown", "1"});
  at(300, 120);
  at(590, 120);
  helper({"xdotool", "mouseup", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  helper({"xdotool", "key", "ctrl+c"});
  std::string copied;
  // The app copies when it gets to the key, which on a loaded machine (software Vulkan behind
  // every frame) can be seconds: the read ends as soon as the text is there.
  for (int i = 0; i < 300 && copied.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    proc::Child xclip({"xclip", "-o", "-selection", "clipboard"}, env());
    xclip.line(copied);
    xclip.finish();
  }
  EXPECT_EQ(copied, "arrastre sobre esta etiqueta");
  ASSERT_EQ(helper({X_HELPER, "close", std::to_string(r.id)}), 0);
  EXPECT_EQ(app.finish(&lines), 0) << joined(lines);
}

}  // namespace
