#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/sys/proceso.hpp"

using namespace platform::sys;

namespace platform::sys {
namespace {
namespace fs = std::filesystem;

struct Dir {
  fs::path p;
  Dir() {
    char tmpl[] = "/tmp/sys-proceso-XXXXXX";
    p = ::mkdtemp(tmpl);
  }
  ~Dir() { fs::remove_all(p); }
};

std::string leer(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

fs::path script(const fs::path& dir, const std::string& name, const std::string& body) {
  fs::path p = dir / name;
  std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

TEST(Spawn, ArgumentsAreNotShellWords) {
  Dir d;
  auto prog = script(d.p, "rec", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$OUT\"");
  const std::vector<std::string> args = {"a b", "$(touch hacked)", ";", "*"};
  auto c = spawn(prog.string(), args, EnvVar{"OUT", (d.p / "out").string()});
  ASSERT_TRUE(c) << c.error().message();
  auto st = c->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(WIFEXITED(*st) && WEXITSTATUS(*st) == 0);
  EXPECT_EQ(leer(d.p / "out"), "a b\n$(touch hacked)\n;\n*\n");
  EXPECT_FALSE(fs::exists(d.p / "hacked"));
}

TEST(Spawn, AddedVariableReplacesAndDescriptorsAreClosed) {
  Dir d;
  ::setenv("SPAWN_TEST_VAR", "viejo", 1);
  int leak = ::open("/dev/null", O_RDONLY);  // not close-on-exec on purpose
  ASSERT_GE(leak, 3);
  auto prog = script(d.p, "fds", "ls /proc/self/fd > \"$OUT.fds\"; env | grep '^SPAWN_TEST_VAR=' > \"$OUT.env\"");
  auto c = spawn(prog.string(), {}, EnvVar{"OUT", (d.p / "o").string()});
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->wait());
  ::close(leak);
  EXPECT_EQ(leer(d.p / "o.env"), "SPAWN_TEST_VAR=viejo\n");
  // The shell's own descriptors: 0, 1, 2, and the one ls lists itself with.
  std::istringstream fds(leer(d.p / "o.fds"));
  int n = 0;
  for (std::string l; std::getline(fds, l);) n += std::stoi(l) > 3;
  EXPECT_EQ(n, 0) << leer(d.p / "o.fds");

  auto prog2 = script(d.p, "env2", "env | grep '^SPAWN_TEST_VAR=' > '" + (d.p / "o2.env").string() + "'");
  auto c2 = spawn(prog2.string(), {}, EnvVar{"SPAWN_TEST_VAR", "nuevo"});
  ASSERT_TRUE(c2);
  ASSERT_TRUE(c2->wait());
  ::unsetenv("SPAWN_TEST_VAR");
  EXPECT_EQ(leer(d.p / "o2.env"), "SPAWN_TEST_VAR=nuevo\n");
}

TEST(Spawn, MissingProgramIsAnError) {
  auto c = spawn("morvex-no-such-program-here", {});
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().code, ENOENT);
  EXPECT_NE(c.error().message().find("morvex-no-such-program-here"), std::string::npos);
}

int zombies_of_ours() {
  int n = 0;
  const std::string yo = std::to_string(::getpid());
  for (auto& e : fs::directory_iterator("/proc")) {
    std::ifstream f(e.path() / "stat");
    std::string line;
    if (!std::getline(f, line)) continue;
    auto cierre = line.rfind(')');
    if (cierre == std::string::npos) continue;
    std::istringstream rest(line.substr(cierre + 2));
    std::string estado, ppid;
    rest >> estado >> ppid;
    n += estado == "Z" && ppid == yo;
  }
  return n;
}

TEST(Spawn, LetGoChildrenAreReaped) {
  for (int i = 0; i < 100; ++i) {
    auto c = spawn("true", {});
    ASSERT_TRUE(c);
  }  // each handle dropped unwaited
  for (int i = 0; i < 500 && (reaper_pending() > 0 || zombies_of_ours() > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(reaper_pending(), 0u);
  EXPECT_EQ(zombies_of_ours(), 0);
}

TEST(Spawn, TryWaitThenWait) {
  auto c = spawn("sleep", std::vector<std::string>{"0.2"});
  ASSERT_TRUE(c);
  auto early = c->try_wait();
  ASSERT_TRUE(early);
  EXPECT_FALSE(early->has_value());
  auto st = c->wait();
  ASSERT_TRUE(st);
  EXPECT_TRUE(WIFEXITED(*st));
  EXPECT_FALSE(c->valid());
  EXPECT_FALSE(c->wait());
}

TEST(RunCapture, OutputTimeoutAndFlood) {
  Dir d;
  auto both = run_capture("sh", std::vector<std::string>{"-c", "printf uno; printf dos >&2; exit 3"},
                          std::chrono::seconds(10));
  ASSERT_TRUE(both);
  EXPECT_EQ(both->out, "uno");
  EXPECT_EQ(both->err, "dos");
  EXPECT_EQ(WEXITSTATUS(both->status), 3);
  EXPECT_FALSE(both->timed_out);

  auto lento = run_capture("sleep", std::vector<std::string>{"30"}, std::chrono::milliseconds(200));
  ASSERT_TRUE(lento);
  EXPECT_TRUE(lento->timed_out);
  EXPECT_TRUE(WIFSIGNALED(lento->status));

  // A child that closes its output and keeps running is still bounded by the time-out.
  auto cerrado = run_capture("sh", std::vector<std::string>{"-c", "exec >&- 2>&-; sleep 30"},
                             std::chrono::milliseconds(200));
  ASSERT_TRUE(cerrado);
  EXPECT_TRUE(cerrado->timed_out);

  // Far more than a pipe holds, on stderr: drained, never a deadlock.
  auto flood = run_capture("sh", std::vector<std::string>{"-c", "head -c 4000000 /dev/zero >&2; echo fin"},
                           std::chrono::seconds(20));
  ASSERT_TRUE(flood);
  EXPECT_FALSE(flood->timed_out);
  EXPECT_EQ(flood->status, 0);
  EXPECT_EQ(flood->out, "fin\n");
  EXPECT_GE(flood->err.size(), std::size_t{1} << 20);
  EXPECT_LT(flood->err.size(), (std::size_t{1} << 20) + 4096);
  EXPECT_FALSE(run_capture("morvex-no-such-program-here", {}, std::chrono::seconds(1)));
}

}  // namespace
}  // namespace platform::sys
