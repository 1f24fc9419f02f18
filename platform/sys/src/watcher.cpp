#include "platform/sys/watcher.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace platform::sys {

namespace fs = std::filesystem;

struct DirWatcher::State {
  fs::path dir;
  Handler handler;
  int inotify = -1;
  int stop = -1;  // eventfd: written once to end the thread
  std::thread thread;

  ~State() {
    if (inotify >= 0) ::close(inotify);
    if (stop >= 0) ::close(stop);
  }
};

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF | IN_ONLYDIR;

ChangeKind kind_of(std::uint32_t m) {
  if (m & IN_Q_OVERFLOW) return ChangeKind::Overflow;
  if (m & IN_CREATE) return ChangeKind::Create;
  if (m & (IN_DELETE | IN_DELETE_SELF)) return ChangeKind::Remove;
  if (m & (IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF))
    return ChangeKind::Modify;
  if (m & (IN_ACCESS | IN_OPEN | IN_CLOSE_NOWRITE)) return ChangeKind::Access;
  return ChangeKind::Other;
}

void run(DirWatcher::State& s) {
  set_thread_name("dir-watcher");
  alignas(inotify_event) char buf[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  pollfd fds[2] = {{s.inotify, POLLIN, 0}, {s.stop, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      s.handler(std::unexpected(Error{errno, "poll de inotify"}));
      return;
    }
    if (fds[1].revents) return;
    if (!(fds[0].revents & POLLIN)) continue;
    ssize_t n = ::read(s.inotify, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      // The descriptor is broken for good; report once rather than spin.
      s.handler(std::unexpected(Error{errno, "lectura de inotify"}));
      return;
    }
    for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
      ChangeEvent ce;
      ce.kind = kind_of(ev->mask);
      if (ce.kind != ChangeKind::Overflow) {
        if (ev->len > 0)
          ce.paths.push_back(s.dir / std::string(ev->name, ::strnlen(ev->name, ev->len)));
        else
          ce.paths.push_back(s.dir);
      }
      s.handler(ce);
    }
  }
}

}  // namespace

std::expected<DirWatcher, Error> DirWatcher::watch(const fs::path& dir, Handler handler) {
  auto s = std::make_unique<State>();
  s->dir = dir;
  s->handler = std::move(handler);
  s->inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (s->inotify < 0) return std::unexpected(Error{errno, "inotify_init1"});
  s->stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (s->stop < 0) return std::unexpected(Error{errno, "eventfd"});
  if (::inotify_add_watch(s->inotify, dir.c_str(), kMask) < 0)
    return std::unexpected(Error{errno, "no se pudo vigilar " + dir.string()});
  try {
    State* raw = s.get();
    s->thread = std::thread([raw] { run(*raw); });
  } catch (const std::system_error& e) {
    return std::unexpected(Error{e.code().value(), "no se pudo crear el hilo del vigilante"});
  }
  return DirWatcher(std::move(s));
}

DirWatcher::DirWatcher(std::unique_ptr<State> s) : s_(std::move(s)) {}
DirWatcher::DirWatcher(DirWatcher&&) noexcept = default;
DirWatcher& DirWatcher::operator=(DirWatcher&& o) noexcept {
  if (this != &o) {
    DirWatcher dead(std::move(*this));
    s_ = std::move(o.s_);
  }
  return *this;
}

DirWatcher::~DirWatcher() {
  if (!s_) return;
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t w = ::write(s_->stop, &one, sizeof one);
  if (s_->thread.joinable()) {
    if (s_->thread.get_id() == std::this_thread::get_id()) {
      // Dropped from its own handler: the thread ends after this call returns, so its state
      // must outlive us.
      s_->thread.detach();
      (void)s_.release();
      return;
    }
    s_->thread.join();
  }
}

}  // namespace platform::sys
