// The SDL2 loop under an Xvfb of the test's own, one scenario per child process.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>

#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"

namespace proc {
using platform::testkit::Child;
using platform::testkit::run;
using platform::testkit::Xvfb;
}  // namespace proc

namespace {

bool have(const char* tool) {
  for (const char* d : {"/usr/bin/", "/usr/local/bin/"})
    if (std::filesystem::exists(std::string(d) + tool)) return true;
  return false;
}

bool contains(const std::vector<std::string>& lines, const std::string& s) {
  return std::find(lines.begin(), lines.end(), s) != lines.end();
}

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (auto& l : lines) s += l + "\n";
  return s;
}

class SdlLoop : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new proc::Xvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "Xvfb could not be started";
  }
  std::vector<std::string> env() const { return {server_->env(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}; }
  // Starts a scenario and returns once it has shown its window; `xid` is its X window.
  std::unique_ptr<proc::Child> start(const std::string& scenario, unsigned long& xid) {
    auto c = std::make_unique<proc::Child>(std::vector<std::string>{CHILD_EXE, scenario}, env());
    std::string l;
    while (c->line(l)) {
      if (l.rfind("ready ", 0) == 0) {
        xid = std::stoul(l.substr(6));
        return c;
      }
    }
    return c;
  }
  int tool(std::vector<std::string> args) {
    proc::Child c(std::move(args), env());
    return c.finish();
  }
  static proc::Xvfb* server_;
};
proc::Xvfb* SdlLoop::server_ = nullptr;

TEST_F(SdlLoop, WindowsStartHiddenAndRedrawRequestsCoalesce) {
  proc::Child c({CHILD_EXE, "redraw"}, env());
  std::vector<std::string> lines;
  ASSERT_EQ(c.finish(&lines), 0) << joined(lines);
  EXPECT_TRUE(contains(lines, "visible-before-show 0")) << joined(lines);
  // Three requests (and the first expose) give one redraw.
  EXPECT_TRUE(contains(lines, "redraws 1")) << joined(lines);
}

// Six pointer moves already queued, each asking for a redraw, and three more that come while
// they are handled (the moves, the redraws and their order as the child saw them). Exposes may
// add redraws between batches, never inside one.
std::vector<std::string> moves_and_redraws(const char* scenario, std::vector<std::string> env,
                                           std::vector<std::string>* lines) {
  proc::Child c({CHILD_EXE, scenario}, std::move(env));
  EXPECT_EQ(c.finish(lines), 0) << joined(*lines);
  std::vector<std::string> seq;
  // The server's own pointer may move too (the window appearing under it): only the pushed
  // moves count.
  for (auto& l : *lines)
    if (((l.starts_with("move") && std::atof(l.c_str() + 5) < 30) || l == "redraw") &&
        (seq.empty() || l != "redraw" || seq.back() != "redraw"))
      seq.push_back(l);
  return seq;
}

// Handled quickly, the six are one batch, every one of them delivered, then a redraw; the
// three wait for the next batch, after it. (A busy machine may hold the batch up past the
// budget: its frame then goes through early and the order of the moves is all that is sure.)
TEST_F(SdlLoop, QueuedEventsAreOneBatchAndLaterOnesWaitForTheNextFrame) {
  std::vector<std::string> lines;
  std::vector<std::string> seq = moves_and_redraws("flood", env(), &lines);
  const auto first = std::find(seq.begin(), seq.end(), "move 10"), later = std::find(seq.begin(), seq.end(), "move 20");
  ASSERT_TRUE(first < later && later != seq.end()) << joined(lines);
  if (std::find(first, later - 1, std::string("redraw")) == later - 1) {
    EXPECT_EQ(*(later - 1), "redraw") << joined(lines);
  }
  std::erase(seq, "redraw");
  const std::vector<std::string> want = {"move 10", "move 11", "move 12", "move 13", "move 14",
                                         "move 15", "move 20", "move 21", "move 22"};
  EXPECT_EQ(seq, want) << joined(lines);
}

// Each handled slower than a frame, a batch ends once its events have held the pending frame
// back for longer than the budget: a redraw after every move, no move dropped or reordered.
TEST_F(SdlLoop, ABatchOfSlowEventsLetsThePendingFrameThroughAndKeepsTheRestInOrder) {
  std::vector<std::string> lines;
  const std::vector<std::string> want = {"move 10", "redraw", "move 11", "redraw", "move 12", "redraw",
                                         "move 13", "redraw", "move 14", "redraw", "move 15", "redraw",
                                         "move 20", "redraw", "move 21", "redraw", "move 22"};
  EXPECT_EQ(moves_and_redraws("flood-slow", env(), &lines), want) << joined(lines);
}

TEST_F(SdlLoop, ProxyDeliversInOrderAndDropsSilentlyOnceTheLoopHasEnded) {
  proc::Child c({CHILD_EXE, "proxy"}, env());
  std::vector<std::string> lines;
  ASSERT_EQ(c.finish(&lines), 0) << joined(lines);
  auto at = [&](const std::string& s) { return std::find(lines.begin(), lines.end(), s) - lines.begin(); };
  ASSERT_TRUE(contains(lines, "user 3")) << joined(lines);
  EXPECT_LT(at("user 1"), at("user 2"));
  EXPECT_LT(at("user 2"), at("user 3"));
  EXPECT_TRUE(contains(lines, "after-end send 0")) << joined(lines);
}

TEST_F(SdlLoop, ClipboardTextRoundTrips) {
  proc::Child c({CHILD_EXE, "clipboard"}, env());
  std::vector<std::string> lines;
  ASSERT_EQ(c.finish(&lines), 0) << joined(lines);
  // "hola · ñandú" in UTF-8.
  EXPECT_TRUE(contains(lines, "clipboard 686f6c6120c2b720c3b1616e64c3ba")) << joined(lines);
}

TEST_F(SdlLoop, EveryCursorKeywordCanBeSet) {
  proc::Child c({CHILD_EXE, "cursors"}, env());
  std::vector<std::string> lines;
  ASSERT_EQ(c.finish(&lines), 0) << joined(lines);
  EXPECT_TRUE(contains(lines, "cursors 21")) << joined(lines);
}

TEST_F(SdlLoop, WindowsServeTheVulkanSurfaceSeam) {
  proc::Child c({CHILD_EXE, "seam"}, env());
  std::vector<std::string> lines;
  ASSERT_EQ(c.finish(&lines), 0) << joined(lines);
  EXPECT_TRUE(contains(lines, "ext VK_KHR_surface")) << joined(lines);
  EXPECT_TRUE(contains(lines, "seam ok 200x120")) << joined(lines);
}

TEST_F(SdlLoop, KeysCarryW3CNamesShiftedCharactersAndTheirText) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  unsigned long xid = 0;
  auto c = start("keys", xid);
  ASSERT_NE(xid, 0u);
  ASSERT_EQ(tool({"xdotool", "windowfocus", "--sync", std::to_string(xid)}), 0);
  ASSERT_EQ(tool({"xdotool", "key", "--delay", "20", "a", "shift+b", "ctrl+c", "Return", "Left", "F12", "Escape"}), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(c->finish(&lines), 0) << joined(lines);
  const char* expected[] = {
      "key down char a text=a repeat=0",
      "key up char a text=- repeat=0",
      "mods shift=1 ctrl=0 alt=0 meta=0",
      "key down named Shift text=- repeat=0",
      "key down char B text=B repeat=0",
      "mods shift=0 ctrl=0 alt=0 meta=0",
      "key up char b text=- repeat=0",  // shift was let go first
      "mods shift=0 ctrl=1 alt=0 meta=0",
      "key down char c text=- repeat=0",  // Ctrl+C types nothing
      "key down named Enter text=- repeat=0",  // control characters are no text
      "key down named ArrowLeft text=- repeat=0",
      "key down named F12 text=- repeat=0",
      "key up named Escape text=- repeat=0",
  };
  for (const char* e : expected) EXPECT_TRUE(contains(lines, e)) << e << "\n" << joined(lines);
}

// Characters the US keymap has no key for come as text alone (typed through a spare key code
// the loop never knew, bound to them by the scenario): each once, in order among the keys, and
// a key's own text is not sent again on its own. The loop is stopped while they are typed, so
// that it reads them all late, in one batch, as a busy machine would have it do.
TEST_F(SdlLoop, TextWithoutAKeyPressArrivesOnceInOrder) {
  if (!have("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  unsigned long xid = 0;
  auto c = start("text", xid);
  ASSERT_NE(xid, 0u);
  ASSERT_EQ(tool({"xdotool", "windowfocus", "--sync", std::to_string(xid)}), 0);
  ASSERT_EQ(kill(c->pid(), SIGSTOP), 0);
  const int tecleo = tool({"xdotool", "key", "--delay", "40", "a", "Cyrillic_ZHE", "b", "rightarrow"});
  ASSERT_EQ(kill(c->pid(), SIGCONT), 0);
  ASSERT_EQ(tecleo, 0);
  ASSERT_EQ(tool({"xdotool", "key", "Escape"}), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(c->finish(&lines), 0) << joined(lines);
  ASSERT_FALSE(contains(lines, "spare key 0")) << "no spare key code\n" << joined(lines);
  std::vector<std::string> texto;
  for (const auto& l : lines)
    if (l.rfind("ime ", 0) == 0 || (l.rfind("key down", 0) == 0 && l.find("text=-") == std::string::npos)) texto.push_back(l);
  const std::vector<std::string> esperado = {
      "key down char a text=a repeat=0",
      "ime commit \u0416",
      "key down char b text=b repeat=0",
      "ime commit \u2192",
  };
  EXPECT_EQ(texto, esperado) << joined(lines);
}

TEST_F(SdlLoop, DroppedFilesArriveOneByOneInOrderWithTheirBytes) {
  unsigned long xid = 0;
  auto c = start("drop", xid);
  ASSERT_NE(xid, 0u);
  // The second name is not UTF-8: it must arrive byte for byte.
  ASSERT_EQ(tool({XDND_EXE, std::to_string(xid), "file:///tmp/a%20b.png", "file:///tmp/%FF%FEraw", "file:///tmp/tercero"}), 0);
  std::vector<std::string> lines;
  ASSERT_EQ(c->finish(&lines), 0) << joined(lines);
  std::vector<std::string> drops;
  for (auto& l : lines)
    if (l.rfind("drop ", 0) == 0) drops.push_back(l.substr(5));
  const std::vector<std::string> want = {"2f746d702f6120622e706e67", "2f746d702ffffe726177", "2f746d702f7465726365726f"};
  EXPECT_EQ(drops, want) << joined(lines);
}

struct NoLoopCase {
  const char* name;
  std::vector<std::string> env;
  std::string scenario;
  const char* text;
};

TEST_F(SdlLoop, TheLoopCannotBeCreatedWithoutARealDisplayOrTwice) {
  const NoLoopCase cases[] = {
      {"no display", {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}, "redraw", "no loop: "},
      {"offscreen driver", {server_->env(), "SDL_VIDEODRIVER=offscreen"}, "redraw", "offscreen"},
      {"dummy driver", {server_->env(), "SDL_VIDEODRIVER=dummy"}, "redraw", "dummy"},
      {"second loop", env(), "twice", "second an event loop was already created in this process"},
  };
  for (const auto& k : cases) {
    proc::Child c({CHILD_EXE, k.scenario}, k.env);
    std::vector<std::string> lines;
    EXPECT_EQ(c.finish(&lines), 3) << k.name << "\n" << joined(lines);
    EXPECT_NE(joined(lines).find(k.text), std::string::npos) << k.name << "\n" << joined(lines);
  }
}

}  // namespace
