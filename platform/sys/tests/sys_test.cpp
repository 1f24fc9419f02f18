#include "platform/sys.hpp"
#include "platform/sys/lectura.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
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

TEST(WriteAtomic, WithoutAModeTheUmaskDecidesAsForAnyNewFile) {
  fs::path dir = fresh_dir("u");
  ASSERT_TRUE(create_dirs(dir, 0700));
  struct Caso {
    mode_t umask_;
    std::optional<unsigned> modo;
    unsigned esperado;
  };
  const Caso casos[] = {{022, std::nullopt, 0644}, {077, std::nullopt, 0600}, {002, std::nullopt, 0664},
                        {0, std::nullopt, 0666},   {077, 0644u, 0644},       {022, 0600u, 0600}};
  int i = 0;
  for (const Caso& c : casos) {
    const mode_t antes = ::umask(c.umask_);
    fs::path target = dir / ("f" + std::to_string(i++));
    auto r = write_atomic(target, std::string_view("x"), c.modo);
    ::umask(antes);
    ASSERT_TRUE(r);
    struct stat st{};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.esperado) << "umask " << std::oct << c.umask_;
  }
}

TEST(RenameToFreeName, NeverReplacesAndTakesTheNextFreeName) {
  fs::path dir = fresh_dir("n");
  ASSERT_TRUE(create_dirs(dir, 0700));
  auto nombre = [&](std::uint64_t i) { return dir / (i == 0 ? std::string("e.psd") : "e-" + std::to_string(i) + ".psd"); };
  { std::ofstream(dir / "e.psd") << "previo"; }
  fs::create_symlink(dir / "nada", dir / "e-1.psd");  // a dangling link is a taken name
  fs::path tmp = temporary_sibling(dir / "e.psd");
  EXPECT_EQ(tmp.parent_path(), dir);
  EXPECT_EQ(tmp.filename().string().front(), '.');
  ASSERT_TRUE(write_atomic(tmp, std::string_view("nuevo")));
  auto r = rename_to_free_name(tmp, nombre);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, dir / "e-2.psd");
  EXPECT_EQ(*read_file(dir / "e.psd"), "previo");
  EXPECT_EQ(*read_file(dir / "e-2.psd"), "nuevo");
  EXPECT_FALSE(fs::exists(tmp));
  // With every name taken the temporary goes and nothing else changes.
  fs::path tmp2 = temporary_sibling(dir / "e.psd");
  ASSERT_TRUE(write_atomic(tmp2, std::string_view("otro")));
  EXPECT_FALSE(rename_to_free_name(tmp2, nombre, 2));
  EXPECT_FALSE(fs::exists(tmp2));
  EXPECT_EQ(*read_file(dir / "e.psd"), "previo");
}

TEST(TemporaryTarget, RecognisesOnlyTheSiblingsItNames) {
  const fs::path tmp = temporary_sibling(fs::path("d") / "morvex-export-7.png");
  EXPECT_EQ(temporary_target(tmp.filename().string()), "morvex-export-7.png");
  const std::pair<std::string, std::optional<std::string>> casos[] = {
      {".a.png.0123456789abcdef.part", "a.png"},
      {".a.psd.89abcdef.part", "a.psd"},                                   // the older 8-hex form
      {"..a.psd.89abcdef.part.0123456789abcdef.part", "a.psd"},             // a temporary's temporary
      {"a.png.0123456789abcdef.part", std::nullopt},                       // not hidden
      {".a.png.part", std::nullopt},                                       // no random part
      {".a.png.0123456789ABCDEF.part", std::nullopt},                      // not our spelling
      {".a.png.0123456789abcdeg.part", std::nullopt},
      {".a.png.0123456789abcdef0.part", std::nullopt},                     // 17 digits
      {"..0123456789abcdef.part", std::nullopt},                           // no target
      {".a.png.0123456789abcdef.tmp", std::nullopt},
  };
  for (const auto& [n, esperado] : casos) EXPECT_EQ(temporary_target(n), esperado) << n;
}

TEST(WriteNew, TheNameAppearsOnlyOnceTheFileIsWholeAndNothingIsReplaced) {
  fs::path dir = fresh_dir("w");
  ASSERT_TRUE(create_dirs(dir, 0700));
  { std::ofstream(dir / "e.png") << "previo"; }
  const std::string datos(300000, 'x');
  std::vector<std::string> vistos;  // what the directory held each time a name was asked for
  auto nombre = [&](std::uint64_t i) {
    std::string todo;
    for (const auto& e : fs::directory_iterator(dir)) {
      const std::string n = e.path().filename().string();
      todo += n + "=" + std::to_string(fs::file_size(e.path())) + " ";
    }
    vistos.push_back(todo);
    return dir / (i == 0 ? std::string("e.png") : "e-" + std::to_string(i) + ".png");
  };
  auto r = write_new(nombre, std::span(reinterpret_cast<const std::uint8_t*>(datos.data()), datos.size()));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, dir / "e-1.png");
  EXPECT_EQ(*read_file(dir / "e.png"), "previo");
  EXPECT_EQ(*read_file(*r), datos);
  // The first call names the sibling; by the next ones the sibling holds every byte and no
  // visible name has appeared yet.
  ASSERT_GE(vistos.size(), 2u);
  EXPECT_EQ(vistos[0], "e.png=6 ");
  for (std::size_t i = 1; i < vistos.size(); ++i) {
    EXPECT_NE(vistos[i].find("=300000 "), std::string::npos) << vistos[i];
    EXPECT_EQ(vistos[i].find("e-1.png"), std::string::npos) << vistos[i];
  }
  std::size_t entradas = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entradas;
  EXPECT_EQ(entradas, 2u) << "the temporary stayed";
  // Every name taken: an error, the temporary gone, nothing replaced.
  auto todas = [&](std::uint64_t) { return dir / "e.png"; };
  EXPECT_FALSE(write_new(todas, std::span(reinterpret_cast<const std::uint8_t*>(datos.data()), 10), 3));
  entradas = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++entradas;
  EXPECT_EQ(entradas, 2u);
  EXPECT_EQ(*read_file(dir / "e.png"), "previo");
}

TEST(RemoveStaleTemporaries, RemovesOnlyOldUnheldTemporariesOfOurs) {
  fs::path dir = fresh_dir("l");
  ASSERT_TRUE(create_dirs(dir, 0700));
  const auto ahora = std::chrono::system_clock::now();
  auto crear = [&](const std::string& n, int segundos_atras) {
    { std::ofstream(dir / n) << "x"; }
    const timespec t[2] = {{time(nullptr) - segundos_atras, 0}, {time(nullptr) - segundos_atras, 0}};
    EXPECT_EQ(utimensat(AT_FDCWD, (dir / n).c_str(), t, 0), 0);
  };
  auto nuestro = [](std::string_view objetivo) { return objetivo.starts_with("morvex-export-"); };
  crear(".morvex-export-1.png.0123456789abcdef.part", 60);   // goes
  crear(".morvex-export-1.psd.89abcdef.part", 60);           // goes: an older build's
  crear(".morvex-export-2.png.0123456789abcdef.part", -60);  // written after `before`: stays
  crear(".notas.txt.0123456789abcdef.part", 60);             // not ours: stays
  crear("morvex-export-3.png", 60);                          // a finished export: stays
  crear(".morvex-export-4.png.part", 60);                    // not a name we make: stays
  crear(".morvex-export-5.png.0123456789abcdef.part", 60);   // held by a writer: stays
  const int escritor = ::open((dir / ".morvex-export-5.png.0123456789abcdef.part").c_str(), O_RDONLY);
  ASSERT_GE(escritor, 0);
  ASSERT_EQ(::flock(escritor, LOCK_EX), 0);
  crear("destino", 60);
  fs::create_symlink(dir / "destino", dir / ".morvex-export-6.png.0123456789abcdef.part");  // a link: stays
  fs::create_directory(dir / ".morvex-export-7.png.0123456789abcdef.part");                  // a folder: stays

  EXPECT_EQ(remove_stale_temporaries(dir, nuestro, ahora - std::chrono::seconds(1)), 2u);
  ::close(escritor);
  std::set<std::string> quedan;
  for (const auto& e : fs::directory_iterator(dir)) quedan.insert(e.path().filename().string());
  EXPECT_EQ(quedan, (std::set<std::string>{".morvex-export-2.png.0123456789abcdef.part",
                                           ".notas.txt.0123456789abcdef.part", "morvex-export-3.png",
                                           ".morvex-export-4.png.part", ".morvex-export-5.png.0123456789abcdef.part",
                                           "destino", ".morvex-export-6.png.0123456789abcdef.part",
                                           ".morvex-export-7.png.0123456789abcdef.part"}));
  // Once its writer is gone, the held one goes too.
  EXPECT_EQ(remove_stale_temporaries(dir, nuestro, ahora - std::chrono::seconds(1)), 1u);
}

TEST(TerminalSafe, EscapesControlsAndBidiAndKeepsTheRest) {
  const std::pair<std::string, std::string> casos[] = {
      {"capa normal", "capa normal"},
      {"a\x1b[2Jb", "a\\x1b[2Jb"},
      {"uno\r\ndos\tfin", "uno\\x0d\\x0ados\\x09fin"},
      {std::string("n\0ul", 4), "n\\x00ul"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b" "31m", "\\u009b31m"},                        // C1 CSI
      {"abc\xe2\x80\xae" "cba", "abc\\u202ecba"},              // right-to-left override
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\u2066x\\u2069"},        // isolates
      {"\xe2\x80\x8f\xd8\x9c", "\\u200f\\u061c"},              // RLM, ALM
      {"l\xe2\x80\xa8p", "l\\u2028p"},
      {"ñandú ✓ 🎨", "ñandú ✓ 🎨"},
      {"mal\xff\xc3", "mal\\xff\\xc3"},                        // not UTF-8
      {"\xc0\xaf", "\\xc0\\xaf"},                              // overlong
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                     // surrogate
  };
  for (const auto& [entrada, salida] : casos) EXPECT_EQ(terminal_safe(entrada), salida) << salida;
}

TEST(ReadFileChecked, TheHeadAndSizeAreJudgedBeforeTheRestIsRead) {
  fs::path dir = fresh_dir("r");
  ASSERT_TRUE(create_dirs(dir, 0700));
  const fs::path f = dir / "f.bin";
  { std::ofstream(f, std::ios::binary) << "CABEZA y el resto del archivo"; }
  std::vector<std::uint8_t> visto;
  std::uint64_t tam = 0;
  auto mirar = [&](std::uint64_t cap) {
    return [&, cap](std::span<const std::uint8_t> head, std::uint64_t size) -> std::expected<std::uint64_t, std::string> {
      visto.assign(head.begin(), head.end());
      tam = size;
      if (head.size() < 6 || std::string(head.begin(), head.begin() + 6) != "CABEZA") return std::unexpected(std::string("sin cabeza"));
      return cap;
    };
  };
  auto r = read_file_checked(f, 6, mirar(1000));
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(r->begin(), r->end()), "CABEZA y el resto del archivo");
  EXPECT_EQ(std::string(visto.begin(), visto.end()), "CABEZA");
  EXPECT_EQ(tam, 29u);
  // Past the cap the check allows: refused without the rest.
  auto grande = read_file_checked(f, 6, mirar(28));
  ASSERT_FALSE(grande);
  EXPECT_EQ(grande.error().code, EFBIG);
  // A head asked for beyond the file: the whole file is the head.
  ASSERT_TRUE(read_file_checked(f, 4096, mirar(29)));
  EXPECT_EQ(visto.size(), 29u);
  // The check's refusal comes back with its words and code 0.
  { std::ofstream(f, std::ios::binary) << "otra cosa"; }
  auto no = read_file_checked(f, 6, mirar(1000));
  ASSERT_FALSE(no);
  EXPECT_EQ(no.error().code, 0);
  EXPECT_EQ(no.error().message(), "sin cabeza");
  EXPECT_FALSE(read_file_checked(dir, 6, mirar(1000)));  // not a regular file
}
