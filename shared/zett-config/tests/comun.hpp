#pragma once
// Temporary XDG roots, file helpers and a receiver for the diagnostic events.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "zett_config/diagnostico.hpp"
#include "platform/sys.hpp"

namespace prueba {

namespace fs = std::filesystem;

inline fs::path directorio_temporal() {
  char tmpl[] = "/tmp/zett-config-test-XXXXXX";
  char* d = ::mkdtemp(tmpl);
  if (!d) throw std::runtime_error("mkdtemp");
  return fs::path(d);
}

// A home with its own XDG configuration and state roots.
struct Casa {
  fs::path raiz = directorio_temporal();
  fs::path config = raiz / "config";
  fs::path estado = raiz / "state";
  fs::path zett = config / "zett";

  platform::sys::Env env() const {
    std::map<std::string, std::string> vars{
        {"HOME", raiz.string()}, {"XDG_CONFIG_HOME", config.string()}, {"XDG_STATE_HOME", estado.string()}};
    return [vars](std::string_view n) -> std::optional<std::string> {
      auto it = vars.find(std::string(n));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
  }
  void escribir(const std::string& nombre, const std::string& texto) const {
    fs::create_directories(zett);
    std::ofstream(zett / nombre, std::ios::binary) << texto;
  }
  std::string leer(const std::string& nombre) const {
    std::ifstream f(zett / nombre, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  bool existe(const std::string& nombre) const { return fs::exists(zett / nombre); }
  ~Casa() {
    std::error_code ec;
    fs::remove_all(raiz, ec);
  }
};

// Whatever reads the process's own XDG directories (the recording clock's default location)
// sees a private temporary root, never the user's files.
inline const bool kRaizAislada = [] {
  static fs::path raiz = directorio_temporal();
  ::setenv("XDG_STATE_HOME", (raiz / "state").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (raiz / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (raiz / "data").c_str(), 1);
  std::atexit([] {
    std::error_code ec;
    fs::remove_all(raiz, ec);
  });
  return true;
}();

inline unsigned modo(const fs::path& p) {
  struct stat st{};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Collects the diagnostic events for as long as it lives.
class Avisos {
 public:
  Avisos() {
    zett_config::diagnostico::instalar_oyente([this](const zett_config::diagnostico::Evento& e) {
      std::lock_guard l(m_);
      eventos_.push_back(e);
    });
  }
  ~Avisos() { zett_config::diagnostico::instalar_oyente({}); }
  std::vector<zett_config::diagnostico::Evento> eventos() {
    std::lock_guard l(m_);
    return eventos_;
  }
  std::vector<std::string> mensajes() {
    std::vector<std::string> out;
    for (const auto& e : eventos()) out.push_back(e.mensaje);
    return out;
  }

 private:
  std::mutex m_;
  std::vector<zett_config::diagnostico::Evento> eventos_;
};

}  // namespace prueba

// The settings tests use these unqualified.
using prueba::Avisos;
using prueba::Casa;
