#pragma once
// A child process for tests, with its standard output on a pipe.
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

namespace platform::testkit {

class Child {
 public:
  // `env` entries "NAME=value" replace or add a variable, "NAME" alone removes it.
  explicit Child(std::vector<std::string> args, const std::vector<std::string>& env = {});
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  // The next line without its line feed, or false at the end.
  bool line(std::string& s);
  // Reads to the end, then the exit status (-1: killed by a signal, -2: never started).
  int finish(std::vector<std::string>* lines = nullptr);
  // The child's process id while it has not been waited for (-1 otherwise), for a test that
  // signals it.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

int run(std::vector<std::string> args);

// User plus system CPU time of a running process in clock ticks, from /proc; -1 when it cannot be
// read (the process is gone, or the file is not as expected).
long cpu_ticks(long pid);

}  // namespace platform::testkit
