#include <malloc.h>

#include <string>
#include <vector>

#include "avisos.hpp"
#include "cli.hpp"
#include "platform/sys.hpp"
#include "vandu_localize/vandu_localize.hpp"

int main(int argc, char** argv) {
  platform::sys::install_fatal_handlers();
  // Blocks from 1 MiB on are mapped each by itself. The allocator's own default raises that
  // bound as such blocks are freed, up to 32 MiB, and keeps them in its arenas instead: an
  // encoder's or a compositor's freed buffers then gather at an arena's top, and trimming it
  // returns hundreds of MiB to the system while the arena's lock is held, so that the window's
  // thread, freeing a message a worker built there, waited 15-65 ms on that lock. Below that,
  // what is freed is kept up to 32 MiB at the top rather than given back at every free: the
  // compositors' and encoders' next buffers would be faulted in again.
  (void)mallopt(M_MMAP_THRESHOLD, 1 << 20);
  (void)mallopt(M_TRIM_THRESHOLD, 32 << 20);
  // Before the overrides and the settings are read, so that an ignored file is reported.
  morvex::avisos::instalar();
  vandu_localize::init();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return morvex::cli::principal(args);
}
