#include <string>
#include <vector>

#include "avisos.hpp"
#include "cli.hpp"
#include "platform/sys.hpp"
#include "vandu_localize/vandu_localize.hpp"

int main(int argc, char** argv) {
  platform::sys::install_fatal_handlers();
  // Before the overrides and the settings are read, so that an ignored file is reported.
  morvex::avisos::instalar();
  vandu_localize::init();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return morvex::cli::principal(args);
}
