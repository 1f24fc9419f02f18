// No message arm is left on `brazos::pendiente` and no view is a marked STAND-IN: the editor's
// sources are read as they are built, so a placeholder cannot hide behind a green build.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "banco.hpp"

namespace {

namespace fs = std::filesystem;

// One placeholder: an arm ("arm Picker") or a stand-in ("stand-in vistas/docs.cpp"), and where.
struct Marcador {
  std::string clave, donde;
};

std::vector<Marcador> marcadores(const fs::path& src) {
  std::vector<Marcador> out;
  if (!fs::is_directory(src)) return out;
  const std::regex arma(R"(msg::(\w+)[^;]*brazos::pendiente\()");
  std::vector<fs::path> fuentes;
  for (const auto& e : fs::recursive_directory_iterator(src))
    if (e.is_regular_file() && (e.path().extension() == ".cpp" || e.path().extension() == ".hpp"))
      fuentes.push_back(e.path());
  std::sort(fuentes.begin(), fuentes.end());
  for (const auto& f : fuentes) {
    std::ifstream in(f);
    const std::string rel = fs::relative(f, src).generic_string();
    int n = 0;
    for (std::string l; std::getline(in, l);) {
      ++n;
      const std::string donde = rel + ":" + std::to_string(n);
      std::smatch m;
      if (std::regex_search(l, m, arma)) out.push_back({"arm " + m[1].str(), donde});
      else if (l.find("brazos::pendiente(") != std::string::npos) out.push_back({"arm ?", donde});
      if (l.find("STAND-IN") != std::string::npos) out.push_back({"stand-in " + rel, donde});
    }
  }
  return out;
}

// Placeholders still open while the pieces they stand for are being finished; each entry goes
// as soon as its piece lands, and nothing may be added to it.
const std::set<std::string> kProvisionalesAunAbiertos = {};

TEST(Marcadores, ElLectorHallaArmasPendientesYVistasProvisionales) {
  morvex::banco::DirTemporal dir;
  fs::create_directories(dir.ruta() / "vistas");
  std::ofstream(dir.ruta() / "update.cpp") << "// `brazos::pendiente` marks the cases still to come.\n"
                                              "      [&](msg::Picker&) { return brazos::pendiente(std::move(m)); },\n"
                                              "      [&](msg::Undo&) { return historia::deshacer(std::move(m)); },\n";
  std::ofstream(dir.ruta() / "vistas" / "docs.cpp") << "// STAND-IN: an empty rail.\n";
  std::ofstream(dir.ruta() / "notas.txt") << "STAND-IN in a file that is not a source\n";
  const auto hallados = marcadores(dir.ruta());
  ASSERT_EQ(hallados.size(), 2u);
  EXPECT_EQ(hallados[0].clave, "arm Picker");
  EXPECT_EQ(hallados[0].donde, "update.cpp:2");
  EXPECT_EQ(hallados[1].clave, "stand-in vistas/docs.cpp");
}

TEST(Marcadores, NingunArmaPendienteNiVistaProvisional) {
  const fs::path src = fs::path(MORVEX_SOURCE_DIR) / "morvex" / "morvex-app-quandor" / "src";
  ASSERT_TRUE(fs::exists(src / "update.cpp")) << src;
  std::string nuevos, cerrados;
  std::set<std::string> vistos;
  for (const auto& m : marcadores(src)) {
    vistos.insert(m.clave);
    if (!kProvisionalesAunAbiertos.contains(m.clave)) nuevos += "\n  " + m.clave + " (" + m.donde + ")";
  }
  for (const auto& k : kProvisionalesAunAbiertos)
    if (!vistos.contains(k)) cerrados += "\n  " + k;
  EXPECT_TRUE(nuevos.empty()) << "placeholders left:" << nuevos;
  if (!cerrados.empty()) std::cout << "built since, to drop from the list:" << cerrados << "\n";
}

}  // namespace
