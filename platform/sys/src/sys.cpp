#include "platform/sys.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace platform::sys {

namespace fs = std::filesystem;

std::string Error::message() const {
  if (code == 0) return context;
  return context + ": " + std::strerror(code);
}

namespace {
Error err(int code, std::string ctx) { return Error{code, std::move(ctx)}; }
}  // namespace

// ---- UUID ----------------------------------------------------------------------

void random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      fatal("getrandom failed");
    }
    done += static_cast<std::size_t>(n);
  }
}

Uuid uuid_v4() {
  Uuid id;
  random_bytes(id);
  id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
  id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
  return id;
}

std::string uuid_text(const Uuid& id) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(kHex[id[i] >> 4]);
    s.push_back(kHex[id[i] & 15]);
  }
  return s;
}

std::optional<Uuid> uuid_parse(std::string_view t) {
  if (t.size() != 36) return std::nullopt;
  Uuid id{};
  std::size_t k = 0;
  for (std::size_t i = 0; i < 36;) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (t[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    auto val = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    int hi = val(t[i]), lo = val(t[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    id[k++] = static_cast<std::uint8_t>(hi * 16 + lo);
    i += 2;
  }
  return id;
}

// ---- XDG ------------------------------------------------------------------------

Env process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (!v) return std::nullopt;
    return std::string(v);
  };
}

namespace {
std::optional<fs::path> absolute_var(const Env& env, std::string_view name) {
  auto v = env(name);
  if (!v || v->empty() || (*v)[0] != '/') return std::nullopt;
  return fs::path(*v);
}
}  // namespace

std::optional<fs::path> home_dir(const Env& env) {
  if (auto h = absolute_var(env, "HOME")) return h;
  std::vector<char> buf(16384);
  passwd pw{}, *res = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir &&
      res->pw_dir[0] == '/')
    return fs::path(res->pw_dir);
  return std::nullopt;
}

namespace {
std::optional<fs::path> xdg(const Env& env, std::string_view var, const char* fallback) {
  if (auto v = absolute_var(env, var)) return v;
  auto h = home_dir(env);
  if (!h) return std::nullopt;
  return *h / fallback;
}
}  // namespace

std::optional<fs::path> config_home(const Env& env) { return xdg(env, "XDG_CONFIG_HOME", ".config"); }
std::optional<fs::path> state_home(const Env& env) { return xdg(env, "XDG_STATE_HOME", ".local/state"); }
std::optional<fs::path> data_home(const Env& env) { return xdg(env, "XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> runtime_dir(const Env& env) { return absolute_var(env, "XDG_RUNTIME_DIR"); }

// ---- files -------------------------------------------------------------------------

namespace {
bool write_all(int fd, const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

void fsync_dir(const fs::path& dir) {
  int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d >= 0) {
    ::fsync(d);
    ::close(d);
  }
}
}  // namespace

std::expected<void, Error> write_atomic(const fs::path& target, std::span<const std::uint8_t> data,
                                        unsigned mode, const std::optional<fs::path>& tmp_in) {
  fs::path tmp;
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  if (tmp_in) {
    tmp = *tmp_in;
  } else {
    Uuid r;
    random_bytes(r);
    tmp = target.parent_path() / ("." + target.filename().string() + "." + uuid_text(r).substr(0, 8) + ".tmp");
    flags |= O_EXCL;
  }
  int fd = ::open(tmp.c_str(), flags, mode);
  if (fd < 0) return std::unexpected(err(errno, "no se pudo crear " + tmp.string()));
  // The umask must not widen or narrow what the caller asked for.
  if (::fchmod(fd, mode) != 0 || !write_all(fd, data.data(), data.size()) || ::fsync(fd) != 0) {
    int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(err(e, "no se pudo escribir " + tmp.string()));
  }
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(err(e, "no se pudo cerrar " + tmp.string()));
  }
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    return std::unexpected(err(e, "no se pudo reemplazar " + target.string()));
  }
  fsync_dir(target.parent_path());
  return {};
}

std::expected<void, Error> write_atomic(const fs::path& target, std::string_view data, unsigned mode,
                                        const std::optional<fs::path>& tmp) {
  return write_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                      mode, tmp);
}

std::expected<void, Error> create_dirs(const fs::path& dir, unsigned mode) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return {};
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    auto parent = create_dirs(dir.parent_path(), 0755);
    if (!parent) return parent;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST)
    return std::unexpected(err(errno, "no se pudo crear el directorio " + dir.string()));
  return {};
}

std::expected<std::string, Error> read_file(const fs::path& path, std::uint64_t max_bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(err(errno, "no se pudo abrir " + path.string()));
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::unexpected(err(0, path.string() + " no es un archivo regular"));
  }
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    ::close(fd);
    return std::unexpected(err(EFBIG, "archivo demasiado grande: " + path.string()));
  }
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return std::unexpected(err(e, "no se pudo leer " + path.string()));
    }
    if (n == 0) break;
    if (out.size() + static_cast<std::size_t>(n) > max_bytes) {
      ::close(fd);
      return std::unexpected(err(EFBIG, "archivo demasiado grande: " + path.string()));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {
// A directory we own, that is not a link, and that no one else can enter.
std::expected<void, Error> check_private(const fs::path& dir) {
  struct stat st{};
  if (::lstat(dir.c_str(), &st) != 0) return std::unexpected(err(errno, "no se pudo examinar " + dir.string()));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(err(0, dir.string() + " no es un directorio"));
  if (st.st_uid != ::getuid()) return std::unexpected(err(0, dir.string() + " pertenece a otro usuario"));
  if ((st.st_mode & 077) != 0) return std::unexpected(err(0, dir.string() + " es accesible a otros usuarios"));
  return {};
}
}  // namespace

std::expected<fs::path, Error> private_diag_dir(const Env& env) {
  if (auto r = runtime_dir(env); r && check_private(*r)) return *r;
  fs::path dir = fs::path("/tmp") / ("quandor-" + std::to_string(::getuid()));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(err(errno, "no se pudo crear " + dir.string()));
  auto ok = check_private(dir);
  if (!ok) return std::unexpected(ok.error());
  return dir;
}

std::expected<int, Error> open_private(std::string_view name, int flags, unsigned mode, const Env& env) {
  if (name.empty() || name.find('/') != std::string_view::npos || name == "." || name == "..")
    return std::unexpected(err(EINVAL, "nombre de archivo inválido"));
  auto dir = private_diag_dir(env);
  if (!dir) return std::unexpected(dir.error());
  fs::path p = *dir / std::string(name);
  int fd = ::open(p.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(err(errno, "no se pudo abrir " + p.string()));
  return fd;
}

// ---- clocks, threads ----------------------------------------------------------------

std::uint64_t monotonic_ns() noexcept {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

double wall_seconds() noexcept {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::system_clock::now().time_since_epoch())
                .count();
  return static_cast<double>(ns) / 1e9;
}

std::int64_t wall_millis() noexcept {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string set_thread_name(std::string_view name) {
  std::size_t n = std::min<std::size_t>(name.size(), 15);
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  std::string cut(name.substr(0, n));
  pthread_setname_np(pthread_self(), cut.c_str());
  return cut;
}

// ---- fatal ------------------------------------------------------------------------------

namespace {
void write_stderr(std::string_view s) noexcept {
  while (!s.empty()) {
    ssize_t n = ::write(STDERR_FILENO, s.data(), s.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

[[noreturn]] void on_terminate() noexcept {
  std::string text = "morvex: error fatal";
  if (auto e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      text += ": ";
      text += ex.what();
    } catch (...) {
    }
  }
  text += "\n";
  write_stderr(text);
  std::_Exit(kFatalStatus);
}
}  // namespace

void install_fatal_handlers() {
  std::signal(SIGPIPE, SIG_IGN);
  std::set_terminate(on_terminate);
}

void fatal(std::string_view message) noexcept {
  std::string text = "morvex: error fatal: ";
  text += message;
  text += "\n";
  write_stderr(text);
  std::_Exit(kFatalStatus);
}

}  // namespace platform::sys
