#include "quandor_hal/aviso.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace quandor_hal::aviso {

namespace {
std::atomic<bool> ENMUDECIDO{false};
}

bool enmudecido() noexcept { return ENMUDECIDO.load(std::memory_order_relaxed); }

void write_line(std::string_view text) noexcept {
  // stdio's own lock on stderr is the one every other writer in the process takes.
  flockfile(stderr);
  errno = 0;
  bool ok = fwrite_unlocked(text.data(), 1, text.size(), stderr) == text.size() &&
            fputc_unlocked('\n', stderr) != EOF && fflush_unlocked(stderr) == 0;
  if (!ok) {
    if (errno == EPIPE) ENMUDECIDO.store(true, std::memory_order_relaxed);
    clearerr_unlocked(stderr);
  }
  funlockfile(stderr);
}

}  // namespace quandor_hal::aviso
