#pragma once
// A private accessibility bus for tests and benches: dbus-daemon with at-spi2's configuration
// on a socket in a directory of its own, never the user's session or accessibility bus.
#include <signal.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/testkit/proceso.hpp"

namespace platform::testkit {

struct BusAccesibilidad {
  static constexpr const char* kConf = "/usr/share/defaults/at-spi2/accessibility.conf";

  std::unique_ptr<Child> daemon;
  std::string direccion;  // empty when the bus could not be started
  std::filesystem::path dir;

  // The registry the bus starts finds its bus through AT_SPI_BUS_ADDRESS; without it (and
  // without a session bus) it would look for one forever.
  BusAccesibilidad() {
    if (!std::filesystem::exists(kConf)) return;
    char plantilla[] = "/tmp/morvex-atspi-XXXXXX";
    if (!mkdtemp(plantilla)) return;
    dir = plantilla;
    const std::string dir_bus = "unix:path=" + (dir / "bus").string();
    daemon = std::make_unique<Child>(
        std::vector<std::string>{"dbus-daemon", std::string("--config-file=") + kConf, "--nofork",
                                 "--address=" + dir_bus, "--print-address=1"},
        std::vector<std::string>{"AT_SPI_BUS_ADDRESS=" + dir_bus});
    if (!daemon->line(direccion)) direccion.clear();
  }
  ~BusAccesibilidad() {
    matar();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }
  BusAccesibilidad(const BusAccesibilidad&) = delete;
  BusAccesibilidad& operator=(const BusAccesibilidad&) = delete;

  // The bus and the registry it started, which would outlive it.
  void matar() {
    if (!daemon) return;
    long pid = 0;
    {
      Child c({"dbus-send", "--bus=" + direccion, "--print-reply", "--dest=org.freedesktop.DBus",
               "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
               "string:org.a11y.atspi.Registry"});
      for (std::string l; c.line(l);)
        if (auto p = l.find("uint32 "); p != std::string::npos) pid = std::atol(l.c_str() + p + 7);
      c.finish();
    }
    if (pid > 1) ::kill(pid_t(pid), SIGTERM);
    daemon.reset();
  }
};

}  // namespace platform::testkit
