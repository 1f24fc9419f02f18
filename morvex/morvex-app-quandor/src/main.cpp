#include <string>
#include <vector>

#include "cli.hpp"
#include "platform/sys.hpp"
#include "vandu_localize/vandu_localize.hpp"

int main(int argc, char** argv) {
  platform::sys::install_fatal_handlers();
  vandu_localize::init();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return morvex::cli::principal(args);
}
