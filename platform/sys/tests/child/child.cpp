// Helper process for the fatal-path tests: `child throw-thread` dies from an exception thrown
// on a worker thread, `child fatal` calls fatal() directly.
#include "platform/sys.hpp"

#include <stdexcept>
#include <string_view>
#include <thread>

int main(int argc, char** argv) {
  platform::sys::install_fatal_handlers();
  std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "throw-thread") {
    std::thread t([] { throw std::runtime_error("hilo caído"); });
    t.join();
  } else if (mode == "fatal") {
    platform::sys::fatal("invariante rota");
  }
  return 0;
}
