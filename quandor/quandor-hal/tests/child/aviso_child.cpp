// Writes warnings into a pipe whose reader is gone, then reports on stdout whether the writer
// muted itself and how often it formatted its argument.
#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sys.hpp"
#include "quandor_hal/aviso.hpp"

namespace {
int formats = 0;
struct Counted {};
}  // namespace

template <>
struct fmt::formatter<Counted> : fmt::formatter<int> {
  auto format(const Counted&, fmt::format_context& ctx) const {
    ++formats;
    return fmt::format_to(ctx.out(), "c");
  }
};

int main() {
  platform::sys::install_fatal_handlers();
  int p[2];
  if (pipe(p) != 0) return 2;
  close(p[0]);
  dup2(p[1], STDERR_FILENO);
  for (int i = 0; i < 5; ++i) quandor_hal::aviso::escribir("aviso {} {}", i, Counted{});
  std::printf("muted=%d formats=%d\n", quandor_hal::aviso::enmudecido() ? 1 : 0, formats);
  return 0;
}
