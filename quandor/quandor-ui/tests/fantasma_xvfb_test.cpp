// Under an Xvfb of the test's own, on lavapipe: a drag with a payload shows the ghost at the
// pointer, and QUANDOR_PERF=2 prints a summary line every two frames.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"

namespace {

using platform::testkit::Child;
using platform::testkit::Xvfb;

// Looks only in these two directories, not along PATH; a tool installed elsewhere counts as
// missing and the test is skipped.
bool have(const char* tool) {
  for (const char* d : {"/usr/bin/", "/usr/local/bin/"})
    if (std::filesystem::exists(std::string(d) + tool)) return true;
  return false;
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

// Plain ints, so that the difference of two channels can go below zero before its absolute value
// is taken.
struct Px {
  int r, g, b;
};
bool near(Px p, Px q, int tol) {
  return std::abs(p.r - q.r) <= tol && std::abs(p.g - q.g) <= tol && std::abs(p.b - q.b) <= tol;
}

TEST(VentanaFantasma, TheGhostFollowsThePointerAndTheProfilerReportsEveryTwoFrames) {
  if (!have("xdotool") || !platform::testkit::have_import()) GTEST_SKIP() << "xdotool or ImageMagick missing";
  Xvfb server;
  if (!server.running()) GTEST_SKIP() << "Xvfb could not be started";
  const std::vector<std::string> env = {server.env(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "QUANDOR_PERF=2",
                                        "QUANDOR_UI_SLOW_MS", "QUANDOR_UI_SLOW_VIEW_MS"};
  // The shell joins stderr to stdout, so the profiler's lines can be read whichever stream they
  // use, and `exec` puts the app in the shell's place, so the exit status checked at the end is
  // the app's own. The path arrives as `$0`.
  Child app({"/bin/sh", "-c", "exec \"$0\" 2>&1", FANTASMA_EXE}, env);
  std::vector<std::string> lines;
  std::string l;
  while (app.line(l) && l != "init") lines.push_back(l);
  Child find({X_HELPER, "find", "fantasma"}, env);
  std::string out;
  find.line(out);
  find.finish();
  unsigned long id = 0;
  int wx = 0, wy = 0, ww = 0, wh = 0;
  // If the helper printed nothing the extraction fails and `id` stays 0, which the assertion below
  // reports.
  std::istringstream(out) >> id >> wx >> wy >> ww >> wh;
  ASSERT_NE(id, 0u) << out;
  auto run = [&](std::vector<std::string> args) {
    Child c(std::move(args), env);
    return c.finish();
  };
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Takes window coordinates and adds the window's origin, since xdotool moves the pointer in
  // screen coordinates.
  auto at = [&](int x, int y) {
    run({"xdotool", "mousemove", "--sync", std::to_string(wx + x), std::to_string(wy + y)});
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
  };
  at(100, 100);
  run({"xdotool", "mousedown", "1"});
  // The button stays down through these moves and through the screenshots, because the ghost is
  // shown only during the drag.
  at(200, 200);
  at(300, 300);
  at(400, 350);
  // The ghost's box starts 14 px right of and below the pointer; it may take a few frames to
  // reach the screen through lavapipe's copy.
  const int bx = 414, by = 364, mid = by + 13;
  // The pointer rests at (400, 350), so the box begins at (414, 364), and half its height of 26
  // gives the middle row, 377.
  const Px box_background{24, 25, 33}, blue{20, 40, 90}, insignia{86, 148, 246};
  bool caja = false, fuera = false, badge = false;
  // All three flags are set anew from each screenshot, so they must hold together in one picture.
  // The pauses alone allow about 6 s.
  for (int attempt = 0; attempt < 40 && !(caja && fuera && badge); ++attempt) {
    const auto px = platform::testkit::screenshot(server.display(), 1280, 800);
    if (px.size() != 1280u * 800 * 3) continue;
    auto en = [&](int x, int y) {
      const std::uint8_t* p = &px[(std::size_t(wy + y) * 1280 + std::size_t(wx + x)) * 3];
      return Px{p[0], p[1], p[2]};
    };
    caja = near(en(bx + 4, mid), box_background, 8);
    fuera = near(en(bx - 4, mid), blue, 4) && near(en(bx + 4, by - 4), blue, 4);
    badge = false;
    // The badge sits at the box's right end, whose place depends on the label's width, so the row
    // is searched from the least box width, 64, to the greatest, 260.
    for (int x = bx + 64; x < bx + 260 && !badge; ++x) badge = near(en(x, mid - 6), insignia, 12);
    if (!(caja && fuera && badge)) std::this_thread::sleep_for(std::chrono::milliseconds(150));
  }
  run({"xdotool", "mouseup", "1"});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(caja) << "the ghost's box is not at the pointer";
  EXPECT_TRUE(fuera) << "the ghost's box spills outside its place";
  EXPECT_TRUE(badge) << "no count badge";
  ASSERT_EQ(run({X_HELPER, "close", std::to_string(id)}), 0);
  EXPECT_EQ(app.finish(&lines), 0) << joined(lines);
  // Counted once the app has ended, so that the output read before and after `init` is complete.
  // `rfind` from position 0 matches only at the start of a line.
  int reports = 0;
  for (const auto& x : lines)
    if (x.rfind("[quandor-perf] n=2 nodes=2 View=", 0) == 0) {
      ++reports;
      EXPECT_NE(x.find(" µs (media/p95) | pared "), std::string::npos) << x;
      EXPECT_NE(x.find(" | alloc "), std::string::npos) << x;  // figures only with the counting allocator
    }
  EXPECT_GE(reports, 2) << joined(lines);
}

}  // namespace
