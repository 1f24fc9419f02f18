#pragma once
// File-change notification for one directory (inotify, not recursive), delivered to a handler
// on the watcher's own thread.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/sys.hpp"

namespace platform::sys {

enum class ChangeKind {
  Create,
  Modify,    // content, metadata or name (either side of a rename)
  Remove,
  Access,
  Other,
  Overflow,  // the kernel dropped events: anything may have changed
};

struct ChangeEvent {
  ChangeKind kind = ChangeKind::Other;
  std::vector<std::filesystem::path> paths;  // the entries named, inside the watched directory
};

class DirWatcher {
 public:
  // Called once per event, or with an error when reading the notifications fails.
  using Handler = std::function<void(const std::expected<ChangeEvent, Error>&)>;

  // Subscribes before returning, so every change after the call is reported.
  static std::expected<DirWatcher, Error> watch(const std::filesystem::path& dir, Handler handler);

  DirWatcher(DirWatcher&&) noexcept;
  DirWatcher& operator=(DirWatcher&&) noexcept;
  // Ends the subscription, stops and joins the thread, then drops the handler.
  ~DirWatcher();

  struct State;

 private:
  explicit DirWatcher(std::unique_ptr<State> s);
  std::unique_ptr<State> s_;
};

}  // namespace platform::sys
