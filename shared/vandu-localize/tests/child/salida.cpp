// Looks texts up from a static destructor and from a thread that is still running while the
// process exits.
#include "vandu_localize/vandu_localize.hpp"

#include <cstdio>
#include <thread>

namespace {
struct AlSalir {
  ~AlSalir() { std::printf("%s\n", vandu_localize::t("morvex-untitled").c_str()); }
};
// Constructed before the localisation state, so destroyed after it would be.
AlSalir al_salir;
}  // namespace

int main() {
  std::printf("%s\n", vandu_localize::t("morvex-untitled").c_str());
  std::thread([] {
    for (;;) (void)vandu_localize::t_args("morvex-cannot-open", {{"ruta", "x"}});
  }).detach();
  return 0;
}
