#include "platform/sys.hpp"
#include "platform/sys/lectura.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <pthread.h>
#include <sched.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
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

fs::path temporary_sibling(const fs::path& target) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::array<std::uint8_t, 8> r;
  random_bytes(r);
  std::string sufijo;
  for (std::uint8_t b : r) {
    sufijo.push_back(kHex[b >> 4]);
    sufijo.push_back(kHex[b & 15]);
  }
  return target.parent_path() / ("." + target.filename().string() + "." + sufijo + ".part");
}

std::optional<std::string> temporary_target(std::string_view n) {
  constexpr std::string_view kPart = ".part";
  if (n.size() < 2 || n.front() != '.' || !n.ends_with(kPart)) return std::nullopt;
  n.remove_prefix(1);
  n.remove_suffix(kPart.size());
  const std::size_t punto = n.rfind('.');
  if (punto == std::string_view::npos || punto == 0) return std::nullopt;
  const std::string_view azar = n.substr(punto + 1);
  // 8 hex digits is the form earlier builds wrote; their leftovers are ours too.
  if (azar.size() != 8 && azar.size() != 16) return std::nullopt;
  for (char c : azar)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
  const std::string_view objetivo = n.substr(0, punto);
  if (auto interior = temporary_target(objetivo)) return interior;
  return std::string(objetivo);
}

namespace {

// Hands `produce` a writer onto `fd`; answers false with errno set when a write failed or the
// producer gave up (ECANCELED).
bool producir(int fd, const FileProducer& produce) {
  bool escrito = true;
  int error_escritura = 0;
  const ChunkWriter write = [&](std::span<const std::uint8_t> d) {
    if (!escrito) return false;
    escrito = write_all(fd, d.data(), d.size());
    if (!escrito) error_escritura = errno;
    return escrito;
  };
  const bool ok = produce(write);
  if (ok && escrito) return true;
  errno = escrito ? ECANCELED : error_escritura;
  return false;
}

std::expected<void, Error> escribir_atomico(const fs::path& target, const FileProducer& produce,
                                            std::optional<unsigned> mode, const std::optional<fs::path>& tmp_in) {
  fs::path tmp;
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
  if (tmp_in) {
    tmp = *tmp_in;
  } else {
    tmp = temporary_sibling(target);
    flags |= O_EXCL;
  }
  int fd = ::open(tmp.c_str(), flags, mode ? *mode : 0666u);
  if (fd < 0) return std::unexpected(err(errno, "no se pudo crear " + tmp.string()));
  // An explicit mode is exact: the umask must not narrow what the caller asked for. Without
  // one, open's own masking is what the user expects of any new file.
  if ((mode && ::fchmod(fd, *mode) != 0) || !producir(fd, produce) || ::fsync(fd) != 0) {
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

FileProducer de_una_vez(std::span<const std::uint8_t> data) {
  return [data](const ChunkWriter& write) { return write(data); };
}

}  // namespace

std::expected<void, Error> write_atomic(const fs::path& target, std::span<const std::uint8_t> data,
                                        std::optional<unsigned> mode, const std::optional<fs::path>& tmp_in) {
  return escribir_atomico(target, de_una_vez(data), mode, tmp_in);
}

std::expected<void, Error> write_atomic_streamed(const fs::path& target, const FileProducer& produce) {
  return escribir_atomico(target, produce, std::nullopt, std::nullopt);
}

std::expected<void, Error> write_atomic(const fs::path& target, std::string_view data,
                                        std::optional<unsigned> mode, const std::optional<fs::path>& tmp) {
  return write_atomic(target, std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()),
                      mode, tmp);
}

std::expected<fs::path, Error> rename_to_free_name(const fs::path& tmp,
                                                   const std::function<fs::path(std::uint64_t)>& name,
                                                   std::uint64_t attempts) {
  for (std::uint64_t i = 0; i < attempts; ++i) {
    const fs::path p = name(i);
    int r = ::renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, p.c_str(), RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // A file system without the flag: a hard link refuses a taken name just the same.
      r = ::link(tmp.c_str(), p.c_str());
      if (r == 0) ::unlink(tmp.c_str());
    }
    if (r == 0) {
      fsync_dir(p.parent_path());
      return p;
    }
    if (errno != EEXIST) {
      const int e = errno;
      ::unlink(tmp.c_str());
      return std::unexpected(err(e, "no se pudo crear " + p.string()));
    }
  }
  ::unlink(tmp.c_str());
  return std::unexpected(err(EEXIST, "no hay nombre libre para " + name(0).string()));
}

std::expected<fs::path, Error> write_new_streamed(const std::function<fs::path(std::uint64_t)>& name,
                                                 const FileProducer& produce, std::uint64_t attempts) {
  fs::path tmp;
  int fd = -1;
  // 64 random bits: a taken name means someone guesses them; a few more draws, then give up.
  for (int intento = 0; intento < 8 && fd < 0; ++intento) {
    tmp = temporary_sibling(name(0));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(err(errno, "no se pudo crear " + tmp.string()));
  // Held until the file has its name: a start-up sweep of stale temporaries leaves it alone.
  (void)::flock(fd, LOCK_EX);
  auto fallo = [&](const char* que) {
    const int e = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(err(e, que + tmp.string()));
  };
  if (!producir(fd, produce)) return fallo("no se pudo escribir ");
  // The data reaches the disk before the name does: after a crash the name never shows an
  // empty or partial file.
  if (::fsync(fd) != 0) return fallo("no se pudo escribir ");
  auto r = rename_to_free_name(tmp, name, attempts);
  ::close(fd);
  return r;
}

std::expected<fs::path, Error> write_new(const std::function<fs::path(std::uint64_t)>& name,
                                        std::span<const std::uint8_t> data, std::uint64_t attempts) {
  return write_new_streamed(name, de_una_vez(data), attempts);
}

std::size_t remove_stale_temporaries(const fs::path& dir, const std::function<bool(std::string_view)>& ours,
                                     std::chrono::system_clock::time_point before) {
  const int d = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return 0;
  DIR* lista = ::fdopendir(d);
  if (!lista) {
    ::close(d);
    return 0;
  }
  auto antes = [&](const struct stat& st) {
    const auto t = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    return t < before;
  };
  std::vector<std::string> candidatos;
  while (const dirent* e = ::readdir(lista)) {
    const std::string_view n = e->d_name;
    const auto objetivo = temporary_target(n);
    if (objetivo && ours(*objetivo)) candidatos.emplace_back(n);
  }
  std::size_t quitados = 0;
  for (const std::string& n : candidatos) {
    struct stat st{};
    if (::fstatat(d, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) || !antes(st)) continue;
    const int f = ::openat(d, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (f < 0) continue;
    struct stat abierto{};
    // A writer still holds it: an export of a process running beside us.
    const bool libre = ::fstat(f, &abierto) == 0 && abierto.st_dev == st.st_dev && abierto.st_ino == st.st_ino &&
                       ::flock(f, LOCK_EX | LOCK_NB) == 0;
    struct stat ahora{};
    if (libre && ::fstatat(d, n.c_str(), &ahora, AT_SYMLINK_NOFOLLOW) == 0 && ahora.st_dev == st.st_dev &&
        ahora.st_ino == st.st_ino && ::unlinkat(d, n.c_str(), 0) == 0)
      ++quitados;
    ::close(f);
  }
  ::closedir(lista);
  return quitados;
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

unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// ---- terminal output ---------------------------------------------------------------------

namespace {
// The code point of a well-formed UTF-8 sequence at the front of `s` and its length; length 0
// when the front is not one (overlong forms and surrogates included).
std::pair<char32_t, std::size_t> utf8_front(std::string_view s) noexcept {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  if (c < 0x80) return {c, 1};
  std::size_t n = 0;
  char32_t cp = 0, min = 0;
  if ((c & 0xE0) == 0xC0) n = 2, cp = c & 0x1F, min = 0x80;
  else if ((c & 0xF0) == 0xE0) n = 3, cp = c & 0x0F, min = 0x800;
  else if ((c & 0xF8) == 0xF0) n = 4, cp = c & 0x07, min = 0x10000;
  else return {0, 0};
  if (s.size() < n) return {0, 0};
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0) != 0x80) return {0, 0};
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0, 0};
  return {cp, n};
}

// Characters that move the cursor, change the terminal's state or reorder what follows.
bool needs_escape(char32_t cp) noexcept {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}
}  // namespace

std::string cut_with_ellipsis(std::string text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  constexpr std::string_view kEllipsis = "…";
  std::size_t cut = max_bytes - kEllipsis.size();
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  text += kEllipsis;
  return text;
}

std::string terminal_safe(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const auto [cp, n] = utf8_front(text);
    if (n == 0 || (n == 1 && needs_escape(cp))) {
      const auto c = static_cast<unsigned char>(text[0]);
      out += "\\x";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
      text.remove_prefix(1);
      continue;
    }
    if (needs_escape(cp)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(cp >> shift) & 15]);
    } else {
      out.append(text.substr(0, n));
    }
    text.remove_prefix(n);
  }
  return out;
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
      text += terminal_safe(ex.what());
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
  text += terminal_safe(message);
  text += "\n";
  write_stderr(text);
  std::_Exit(kFatalStatus);
}

}  // namespace platform::sys

// ---- checked reads ------------------------------------------------------------------------

namespace platform::sys {

namespace {
// Reads until `n` bytes are in or the file ends; the count read, or -1 with errno.
ssize_t read_up_to(int fd, std::uint8_t* p, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(fd, p + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<ssize_t>(got);
}
}  // namespace

std::expected<std::vector<std::uint8_t>, Error> read_file_checked(const fs::path& path, std::size_t head,
                                                                  const HeadCheck& check) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(err(errno, "no se pudo abrir " + path.string()));
  struct Cerrar {
    int fd;
    ~Cerrar() { ::close(fd); }
  } cerrar{fd};
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    return std::unexpected(err(0, path.string() + " no es un archivo regular"));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(std::min<std::uint64_t>(head, size)));
  const ssize_t n = read_up_to(fd, out.data(), out.size());
  if (n < 0) return std::unexpected(err(errno, "no se pudo leer " + path.string()));
  out.resize(static_cast<std::size_t>(n));
  auto cap = check(out, size);
  if (!cap) return std::unexpected(err(0, std::move(cap.error())));
  if (size > *cap) return std::unexpected(err(EFBIG, "archivo demasiado grande: " + path.string()));
  // One byte past the size the file had: a file that grew meanwhile is refused, not cut.
  const std::uint64_t want = std::min<std::uint64_t>(size + 1, *cap + 1);
  const std::size_t had = out.size();
  out.resize(static_cast<std::size_t>(std::max<std::uint64_t>(want, had)));
  const ssize_t m = read_up_to(fd, out.data() + had, out.size() - had);
  if (m < 0) return std::unexpected(err(errno, "no se pudo leer " + path.string()));
  out.resize(had + static_cast<std::size_t>(m));
  if (out.size() > *cap) return std::unexpected(err(EFBIG, "archivo demasiado grande: " + path.string()));
  return out;
}

}  // namespace platform::sys
