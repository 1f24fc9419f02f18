/*
 * Checks when the caret is visible, how its drawn position chases the real one, and which width
 * jumps reach a log file. Blinking and chasing get their times and steps as arguments, so the
 * expected values can be worked out by hand. The log test redirects the output to a temporary
 * directory through a fake environment. It also depends on a process-wide counter, which has to be
 * reset before the first jump.
 */
#include "quandor_widget_text_input/rico.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

using namespace quandor_widget_text_input;
using quandor_widget_text_input::rico::avisar_ancho_inestable;
using quandor_widget_text_input::rico::CaretEstilo;
using quandor_widget_text_input::rico::perseguir;
namespace notify_unstable_width_detail = quandor_widget_text_input::rico::notify_unstable_width_detail;
namespace fs = std::filesystem;

TEST(Caret, BlinkPhases) {
  CaretEstilo st;
  st.parpadeo = true;
  st.solido_ms = 500;
  st.periodo_ms = 500;
  struct Case {
    std::uint64_t after;
    bool visible;
  };
  // Times count from the last activity, at 10 000. After 500 ms solid, phases of 500 ms alternate,
  // starting with a visible one: 999 is still in phase 0, 1000 opens hidden phase 1 and 1500
  // visible phase 2.
  for (const Case c : {Case{0, true}, {499, true}, {500, true}, {999, true}, {1000, false}, {1499, false},
                       {1500, true}}) {
    SCOPED_TRACE(c.after);
    EXPECT_EQ(st.visible_en(10'000 + c.after, 10'000), c.visible);
  }
  EXPECT_TRUE(st.visible_en(5, 10));  // activity after now counts as just now
  st.periodo_ms = 0;                  // no division by zero
  EXPECT_FALSE(st.visible_en(501, 0));
  st.parpadeo = false;
  EXPECT_TRUE(st.visible_en(1000, 0));
}

TEST(Caret, Chase) {
  CaretEstilo st;
  st.suave = true;
  // With equal constants the expected value below holds whichever of the two is applied.
  st.tau_cerca = st.tau_lejos = 100;
  auto [x, y, anim] = perseguir(10.4, 0, 10, 0, false, 16, st, false);
  EXPECT_EQ(x, 10.4);
  EXPECT_FALSE(anim);
  // One 16 ms step covers 1 - e^(-0.16) of the gap, about 14.8 out of 100, so the chase is still
  // running.
  std::tie(x, y, anim) = perseguir(100, 0, 0, 0, false, 16, st, false);
  EXPECT_NEAR(x, 100 * (1 - std::exp(-0.16)), 1e-9);
  EXPECT_TRUE(anim);
  std::tie(x, y, anim) = perseguir(100, 0, 0, 0, false, 16, st, true);  // reduced motion
  EXPECT_EQ(x, 100);
  std::tie(x, y, anim) = perseguir(100, 20, 0, 0, true, 16, st, false);  // another row: jump
  EXPECT_EQ(y, 20);
  std::tie(x, y, anim) = perseguir(100, 0, 99.2, 0, true, 1e6f, st, false);  // lands on the target
  EXPECT_EQ(x, 100);
  EXPECT_FALSE(anim);
}

TEST(WidthLog, AtMostTwoHundredLinesInThePrivateDirectory) {
  char tmpl[] = "/tmp/quandor-rico-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const fs::path dir = tmpl;
  ::chmod(tmpl, 0700);
  // Answers for a single variable, which keeps the log out of the user's real runtime directory.
  const platform::sys::Env env = [&](std::string_view n) -> std::optional<std::string> {
    if (n == "XDG_RUNTIME_DIR") return dir.string();
    return std::nullopt;
  };
  // A link planted where the log goes is not followed.
  const fs::path victim = dir / "victim";
  std::ofstream(victim) << "";
  fs::create_symlink(victim, dir / "quandor-input-jitter.log");
  // The cap counts the jumps of the whole process; other tests of this binary may have made some.
  notify_unstable_width_detail::VECES.store(0);
  avisar_ancho_inestable(120, 118.5f, env);
  EXPECT_EQ(fs::file_size(victim), 0u);
  fs::remove(dir / "quandor-input-jitter.log");

  avisar_ancho_inestable(0.5f, 100, env);  // previous ≤ 1: not a jump
  avisar_ancho_inestable(50, 50.5f, env);  // under a pixel
  // These jumps take numbers 1 to 260, and only those below 200 are written. The counter still
  // runs on past the cap.
  for (int i = 0; i < 260; ++i) avisar_ancho_inestable(120, 118.5f, env);
  std::ifstream in(dir / "quandor-input-jitter.log");
  std::string line, first;
  int lines = 0;
  while (std::getline(in, line)) {
    if (lines == 0) first = line;
    ++lines;
  }
  EXPECT_EQ(lines, 199);  // the planted link's jump counted as #0
  EXPECT_EQ(first, "#1 ancho 120.0 -> 118.5");
  EXPECT_EQ(notify_unstable_width_detail::VECES.load(), 261u);
  EXPECT_EQ(fs::status(dir / "quandor-input-jitter.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
}
