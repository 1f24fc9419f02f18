#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"

extern char** environ;

namespace platform::testkit {

namespace {

// Where no session bus is named, libdbus starts one for a program on an X display by forking it
// while its other threads run; under AddressSanitizer the forked copy can wait forever on an
// allocator lock one of those threads held, and the test with it. A bus address nothing
// answers at makes the library give up at once instead.
constexpr const char* kSinBus = "DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/sin-bus";

bool nombra(const std::vector<std::string>& env, const std::string& nombre) {
  return std::any_of(env.begin(), env.end(), [&](const std::string& x) { return x.compare(0, nombre.size(), nombre) == 0; });
}

}  // namespace

Child::Child(std::vector<std::string> args, const std::vector<std::string>& env_dado) {
  std::vector<std::string> env = env_dado;
  if (nombra(env, "DISPLAY=") && !nombra(env, "DBUS_SESSION_BUS_ADDRESS") && !std::getenv("DBUS_SESSION_BUS_ADDRESS"))
    env.emplace_back(kSinBus);
  std::vector<std::string> envs;
  for (char** e = environ; *e; ++e) {
    std::string s(*e);
    bool drop = false;
    for (auto& x : env) {
      const auto name = x.substr(0, x.find('='));
      if (s.compare(0, name.size() + 1, name + "=") == 0) drop = true;
    }
    if (!drop) envs.push_back(s);
  }
  for (auto& x : env)
    if (x.find('=') != std::string::npos) envs.push_back(x);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : envs) envp.push_back(e.data());
  envp.push_back(nullptr);
  int fds[2];
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  out_ = fdopen(fds[0], "r");
}

Child::~Child() {
  if (out_) std::fclose(out_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool Child::line(std::string& s) {
  s.clear();
  if (!out_) return false;
  int c;
  while ((c = std::fgetc(out_)) != EOF && c != '\n') s += char(c);
  return c != EOF || !s.empty();
}

int Child::finish(std::vector<std::string>* lines) {
  std::string s;
  while (line(s))
    if (lines) lines->push_back(s);
  int st = 0;
  if (pid_ <= 0 || waitpid(pid_, &st, 0) != pid_) return -2;
  pid_ = -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

int run(std::vector<std::string> args) {
  Child c(std::move(args));
  return c.finish();
}

namespace {

// Whether the X server of display `n` answers a client's opening request. Xvfb names its
// display once it listens, before it has finished starting: a test's first client could meet a
// server still starting or one that failed to. A server that answers has started.
bool answers(const std::string& n) {
  // The abstract name first, as Xlib looks: a server that has just exited may have removed
  // the socket file of the one that took its number after it.
  for (const bool abstract : {true, false}) {
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + n;
    std::copy(path.begin(), path.end(), a.sun_path + (abstract ? 1 : 0));
    const socklen_t size = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
    // Little-endian, protocol 11.0, no authorisation: the reply's first byte is 1 on success.
    const unsigned char request[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), size) == 0 &&
              ::send(s, request, sizeof request, MSG_NOSIGNAL) == ssize_t(sizeof request);
    if (ok) {
      pollfd p{s, POLLIN, 0};
      unsigned char r = 0;
      ok = ::poll(&p, 1, 60'000) == 1 && ::recv(s, &r, 1, 0) == 1 && r == 1;
    }
    ::close(s);
    if (ok) return true;
  }
  return false;
}

}  // namespace

Xvfb::Xvfb(bool exportar, std::vector<std::string> extra) {
  for (int attempt = 0; attempt < 3 && display_.empty(); ++attempt) start(extra);
  if (exportar && !display_.empty()) {
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", kSinBus + std::string_view("DBUS_SESSION_BUS_ADDRESS=").size(), 0);
  }
}

void Xvfb::start(const std::vector<std::string>& extra) {
  // Xvfb picks a free display itself and writes its number to the pipe.
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  // No reset when the last client leaves: a server resetting refuses the clients that come
  // meanwhile, and a test's clients come and go (an X tool's run, an editor killed).
  std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24",
                                   "-nolisten", "tcp", "-noreset"};
  for (const auto& a : extra) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0) pid_ = -1;
  close(fds[1]);
  std::string n;
  char c;
  while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') n += c;
  close(fds[0]);
  if (pid_ > 0 && !n.empty() && answers(n)) {
    display_ = ":" + n;
  } else if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool have_import() {
  for (const char* d : {"/usr/bin/import", "/usr/local/bin/import"})
    if (std::filesystem::exists(d)) return true;
  return false;
}

std::vector<std::uint8_t> screenshot(const std::string& display, unsigned w, unsigned h) {
  char dir[] = "/tmp/quandor-shot-XXXXXX";
  if (!mkdtemp(dir)) return {};
  const std::string out = std::string(dir) + "/shot.rgb", png = std::string(dir) + "/shot.png";
  const std::string geom = std::to_string(w) + "x" + std::to_string(h) + "+0+0";
  std::vector<std::uint8_t> bytes;
  // The raw bytes straight from the capture: a PNG in between (and a second ImageMagick run to
  // read it) tripled a screenshot's cost. The PNG only when one is to be kept for a look.
  const char* keep = std::getenv("QUANDOR_KEEP_SHOT");
  const bool ok = keep ? run({"import", "-display", display, "-window", "root", "-crop", geom, png}) == 0 &&
                             run({"convert", png, "-depth", "8", "rgb:" + out}) == 0
                       : run({"import", "-display", display, "-window", "root", "-crop", geom, "-depth", "8",
                              "rgb:" + out}) == 0;
  if (ok) {
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
      bytes.resize(std::size_t(w) * h * 3);
      bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
      std::fclose(f);
    }
  }
  if (keep && std::filesystem::exists(png))
    std::filesystem::copy_file(png, keep, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove_all(dir);
  return bytes;
}

int worst_difference(const std::vector<std::uint8_t>& rgb, const std::vector<std::uint8_t>& rgba, std::size_t pixels) {
  if (rgb.size() < pixels * 3 || rgba.size() < pixels * 4) return 999;
  int worst = 0;
  for (std::size_t i = 0; i < pixels; ++i)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(rgb[i * 3 + c]) - int(rgba[i * 4 + c])));
  return worst;
}

std::vector<std::uint8_t> screenshot_until(const std::string& display, unsigned w, unsigned h,
                                           const std::function<bool(const std::vector<std::uint8_t>&)>& ready) {
  std::vector<std::uint8_t> shot;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Each screenshot (an ImageMagick run of its own) is one poll of the condition.
  for (;;) {
    shot = screenshot(display, w, h);
    if (shot.size() == std::size_t(w) * h * 3 && ready(shot)) return shot;
    if (std::chrono::steady_clock::now() > limit) return shot;
  }
}

long cpu_ticks(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  const std::string todo((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const auto cierre = todo.rfind(')');
  if (cierre == std::string::npos || cierre + 2 > todo.size()) return -1;
  std::istringstream campos(todo.substr(cierre + 2));
  std::string c;
  long utime = -1, stime = -1;
  for (int i = 3; i <= 15 && campos >> c; ++i) {
    if (i == 14) utime = std::strtol(c.c_str(), nullptr, 10);
    if (i == 15) stime = std::strtol(c.c_str(), nullptr, 10);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

}  // namespace platform::testkit
