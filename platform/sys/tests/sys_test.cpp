#include "platform/sys.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>

namespace fs = std::filesystem;
using namespace platform::sys;

namespace {

Env fake_env(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

fs::path fresh_dir(const char* tag) {
  char tmpl[] = "/tmp/morvex-sys-XXXXXX";
  char* d = mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  return fs::path(d) / tag;
}

struct Run {
  int status;
  std::string err;
};

Run run_child(const char* mode) {
  std::string cmd = std::string(CHILD_EXE) + " " + mode + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  int st = pclose(p);
  return {WIFEXITED(st) ? WEXITSTATUS(st) : -1, out};
}

}  // namespace

TEST(Uuid, VersionVariantTextAndParse) {
  std::set<Uuid> seen;
  for (int i = 0; i < 100; ++i) {
    Uuid id = uuid_v4();
    EXPECT_EQ(id[6] >> 4, 4);
    EXPECT_EQ(id[8] & 0xC0, 0x80);
    auto t = uuid_text(id);
    EXPECT_EQ(t.size(), 36u);
    EXPECT_EQ(t[14], '4');
    EXPECT_EQ(uuid_parse(t), id);
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 100u);
  EXPECT_TRUE(uuid_parse("0123ABCD-0000-4000-8000-00000000000F").has_value());
  EXPECT_FALSE(uuid_parse("0123abcd00004000800000000000000f").has_value());
  EXPECT_FALSE(uuid_parse("0123abcd-0000-4000-8000-00000000000g").has_value());
}

TEST(Xdg, AbsoluteValuesOnlyWithHomeFallback) {
  auto env = fake_env({{"HOME", "/home/ana"}, {"XDG_CONFIG_HOME", "relativo/cfg"},
                       {"XDG_STATE_HOME", "/srv/state"}});
  EXPECT_EQ(*config_home(env), fs::path("/home/ana/.config"));
  EXPECT_EQ(*state_home(env), fs::path("/srv/state"));
  EXPECT_EQ(*data_home(env), fs::path("/home/ana/.local/share"));
  EXPECT_FALSE(runtime_dir(env).has_value());
  EXPECT_EQ(*runtime_dir(fake_env({{"XDG_RUNTIME_DIR", "/run/user/7"}})), fs::path("/run/user/7"));
  // Without HOME the password database answers.
  EXPECT_TRUE(home_dir(fake_env({})).has_value());
}

TEST(WriteAtomic, ReplacesWithModeAndLeavesNoTemporary) {
  fs::path dir = fresh_dir("w");
  ASSERT_TRUE(create_dirs(dir, 0700));
  fs::path target = dir / "config.json";
  ASSERT_TRUE(write_atomic(target, std::string_view("uno"), 0600));
  ASSERT_TRUE(write_atomic(target, std::string_view("dos"), 0600, dir / "config.json.tmp"));
  EXPECT_EQ(*read_file(target), "dos");
  struct stat st{};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  int n = 0;
  for (auto& e : fs::directory_iterator(dir)) { (void)e; ++n; }
  EXPECT_EQ(n, 1);
  // A link planted at the temporary path is not followed.
  fs::path victim = dir / "victim";
  { std::ofstream(victim) << "intacto"; }
  fs::create_symlink(victim, dir / "x.tmp");
  EXPECT_FALSE(write_atomic(dir / "x", std::string_view("mal"), 0600, dir / "x.tmp"));
  EXPECT_EQ(*read_file(victim), "intacto");
  fs::remove_all(dir.parent_path());
}

TEST(ReadFile, RefusesNonRegularAndOversized) {
  EXPECT_FALSE(read_file("/dev/zero"));
  EXPECT_FALSE(read_file("/nonexistent/x"));
  fs::path dir = fresh_dir("r");
  ASSERT_TRUE(create_dirs(dir));
  ASSERT_TRUE(write_atomic(dir / "f", std::string_view("0123456789")));
  EXPECT_FALSE(read_file(dir / "f", 5));
  EXPECT_EQ(*read_file(dir / "f", 10), "0123456789");
  fs::remove_all(dir.parent_path());
}

TEST(PrivateDir, PrefersAPrivateRuntimeDirAndRefusesOthers) {
  fs::path dir = fresh_dir("run");
  ASSERT_TRUE(create_dirs(dir, 0700));
  EXPECT_EQ(*private_diag_dir(fake_env({{"XDG_RUNTIME_DIR", dir.string()}})), dir);
  chmod(dir.c_str(), 0755);
  // An open runtime dir is not used: the fallback under /tmp is, and it is private.
  auto fb = private_diag_dir(fake_env({{"XDG_RUNTIME_DIR", dir.string()}}));
  ASSERT_TRUE(fb) << fb.error().message();
  EXPECT_EQ(*fb, fs::path("/tmp") / ("quandor-" + std::to_string(getuid())));
  struct stat st{};
  ASSERT_EQ(lstat(fb->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_FALSE(open_private("../escape", O_WRONLY | O_CREAT));
  chmod(dir.c_str(), 0700);
  auto fd = open_private("probe.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600,
                         fake_env({{"XDG_RUNTIME_DIR", dir.string()}}));
  ASSERT_TRUE(fd);
  close(*fd);
  EXPECT_TRUE(fs::exists(dir / "probe.txt"));
  fs::remove_all(dir.parent_path());
}

TEST(ThreadName, CutAtFifteenBytesOnACharBoundary) {
  EXPECT_EQ(set_thread_name("zett-config-debounce"), "zett-config-deb");
  EXPECT_EQ(set_thread_name("corto"), "corto");
  EXPECT_EQ(set_thread_name("aaaaaaaaaaaaaañb"), "aaaaaaaaaaaaaa");  // ñ would straddle byte 15
}

TEST(Clocks, MonotonicAndWall) {
  auto a = monotonic_ns();
  auto b = monotonic_ns();
  EXPECT_LE(a, b);
  EXPECT_GT(wall_seconds(), 1.7e9);
  EXPECT_GT(wall_millis(), 1'700'000'000'000);
}

TEST(Fatal, AnyThreadEndsTheProcessWithStatus101) {
  auto t = run_child("throw-thread");
  EXPECT_EQ(t.status, kFatalStatus);
  EXPECT_NE(t.err.find("hilo caído"), std::string::npos) << t.err;
  auto f = run_child("fatal");
  EXPECT_EQ(f.status, kFatalStatus);
  EXPECT_NE(f.err.find("invariante rota"), std::string::npos) << f.err;
  EXPECT_EQ(run_child("nada").status, 0);
}
