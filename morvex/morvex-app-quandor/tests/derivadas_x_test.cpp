// An SVG of 32 filtered groups on a 4096² canvas opened in the window: its derived layers are
// made within the document's budget, so the editor's resident memory never passes 2 GiB on the
// way (each layer's composed group and result are 64 MiB; all of them kept whole took 4 GiB).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "banco.hpp"
#include "ventana_x_base.hpp"

namespace {

using namespace morvex::prueba_x;

class DerivadasVentana : public VentanaX {};

// The process's peak resident memory so far, in bytes (0 when it cannot be read).
std::uint64_t pico_residente(long pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(f, l);)
    if (l.rfind("VmHWM:", 0) == 0) return std::stoull(l.substr(6)) * 1024;
  return 0;
}

TEST_F(DerivadasVentana, ThirtyTwoFilteredGroupsOnALargeCanvasStayWithinTwoGigabytes) {
#ifdef X_HELPER
  morvex::banco::DirTemporal dir;
  const std::filesystem::path script = std::filesystem::path(TEST_DATA_DIR) / "hostiles" / "derivadas.py";
  ASSERT_EQ(std::system(("python3 '" + script.string() + "' '" + dir.ruta().string() + "' 4096").c_str()), 0);
  tk::Child app({MORVEX_EXE, (dir.ruta() / "grupos.svg").string()}, env());
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  long pid = 0;
  {
    const std::string linea = salida({"xprop", "-id", std::to_string(w.id), "_NET_WM_PID"});
    if (const auto p = linea.find("= "); p != std::string::npos) pid = std::stol(linea.substr(p + 2));
  }
  ASSERT_GT(pid, 0);
  // Until the worker is done: two quiet seconds in a row (at most three minutes).
  std::uint64_t pico = 0;
  for (int quietos = 0, i = 0; quietos < 4 && i < 360; ++i) {
    const long t0 = tk::cpu_ticks(pid);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long t1 = tk::cpu_ticks(pid);
    pico = std::max(pico, pico_residente(pid));
    quietos = t0 >= 0 && t1 - t0 <= 5 ? quietos + 1 : 0;
  }
  pico = std::max(pico, pico_residente(pid));
  EXPECT_GT(pico, 0u);
  EXPECT_LE(pico, std::uint64_t{2} << 30) << "peak resident bytes";
  EXPECT_EQ(cerrar(w, app), 0);
#endif
}

}  // namespace
