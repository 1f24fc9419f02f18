#include "platform/sys/watcher.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;
using namespace platform::sys;
using namespace std::chrono_literals;

namespace {

fs::path temp_dir() {
  char tmpl[] = "/tmp/morvex-watch-XXXXXX";
  char* d = ::mkdtemp(tmpl);
  EXPECT_NE(d, nullptr);
  return fs::path(d);
}

struct Log {
  std::mutex m;
  std::condition_variable cv;
  std::vector<ChangeEvent> events;

  DirWatcher::Handler handler() {
    return [this](const std::expected<ChangeEvent, Error>& e) {
      std::lock_guard l(m);
      if (e) events.push_back(*e);
      cv.notify_all();
    };
  }
  // Waits until an event of `kind` naming `name` arrives.
  bool wait_for(ChangeKind kind, const std::string& name) {
    std::unique_lock l(m);
    return cv.wait_for(l, 5s, [&] {
      for (const ChangeEvent& e : events)
        for (const fs::path& p : e.paths)
          if (e.kind == kind && p.filename() == name) return true;
      return false;
    });
  }
  bool saw_name(const std::string& name) {
    std::lock_guard l(m);
    for (const ChangeEvent& e : events)
      for (const fs::path& p : e.paths)
        if (p.filename() == name) return true;
    return false;
  }
};

void write(const fs::path& p, const char* text) { std::ofstream(p) << text; }

TEST(DirWatcher, ReportsCreationModificationRenameAndRemoval) {
  fs::path dir = temp_dir();
  fs::create_directory(dir / "sub");
  Log log;
  auto w = DirWatcher::watch(dir, log.handler());
  ASSERT_TRUE(w) << w.error().message();

  write(dir / "a.json", "1");
  EXPECT_TRUE(log.wait_for(ChangeKind::Create, "a.json"));
  EXPECT_TRUE(log.wait_for(ChangeKind::Modify, "a.json"));

  write(dir / "a.json.tmp", "2");
  fs::rename(dir / "a.json.tmp", dir / "a.json");
  EXPECT_TRUE(log.wait_for(ChangeKind::Modify, "a.json.tmp"));

  fs::remove(dir / "a.json");
  EXPECT_TRUE(log.wait_for(ChangeKind::Remove, "a.json"));

  // Neither reads nor changes inside a subdirectory are reported.
  write(dir / "sub" / "inner.ftl", "x");
  write(dir / "marker", "x");
  EXPECT_TRUE(log.wait_for(ChangeKind::Create, "marker"));
  EXPECT_FALSE(log.saw_name("inner.ftl"));
  fs::remove_all(dir);
}

TEST(DirWatcher, RenameOverTheTargetNamesTheTarget) {
  fs::path dir = temp_dir();
  write(dir / "a.json", "1");
  Log log;
  auto w = DirWatcher::watch(dir, log.handler());
  ASSERT_TRUE(w);
  write(dir / "a.json.tmp", "2");
  fs::rename(dir / "a.json.tmp", dir / "a.json");
  EXPECT_TRUE(log.wait_for(ChangeKind::Modify, "a.json"));
  fs::remove_all(dir);
}

TEST(DirWatcher, ReportsAQueueOverflow) {
  std::uint64_t cola = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> cola;
  if (cola > 100000) GTEST_SKIP() << "inotify queue too long to overflow quickly";
  fs::path dir = temp_dir();
  std::mutex puerta;
  std::unique_lock cerrada(puerta);
  std::atomic<bool> desbordo{false};
  auto w = DirWatcher::watch(dir, [&](const std::expected<ChangeEvent, Error>& e) {
    std::lock_guard espera(puerta);  // the first event holds the reader until the queue is full
    if (e && e->kind == ChangeKind::Overflow) {
      EXPECT_TRUE(e->paths.empty());
      desbordo = true;
    }
  });
  ASSERT_TRUE(w);
  // Distinct names: the kernel merges only identical consecutive events.
  for (std::uint64_t i = 0; i < cola + 64; ++i) {
    int fd = ::open((dir / std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  cerrada.unlock();
  for (int i = 0; i < 500 && !desbordo; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(desbordo);
  w = std::unexpected(Error{});  // stop the reader before the directory goes
  fs::remove_all(dir);
}

TEST(DirWatcher, MissingDirectoryFailsAndDroppingStopsTheThread) {
  fs::path dir = temp_dir();
  auto bad = DirWatcher::watch(dir / "absent", [](const auto&) {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, ENOENT);

  Log log;
  {
    auto w = DirWatcher::watch(dir, log.handler());
    ASSERT_TRUE(w);
  }
  // The handler is gone with the watcher: nothing may call it now.
  write(dir / "after", "x");
  EXPECT_FALSE(log.saw_name("after"));
  fs::remove_all(dir);
}

}  // namespace
