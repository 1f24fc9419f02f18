// Our exports read by an independent reader, psd-tools (Debian's python3-psd-tools).
#include <gmock/gmock.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <sstream>

#include "ayuda.hpp"
#include "morvex_render/componer.hpp"

extern char** environ;

namespace {

using namespace prueba;

std::string hex(std::span<const std::uint8_t> b) {
  static constexpr char d[] = "0123456789abcdef";
  std::string s;
  for (std::uint8_t v : b) s += d[v >> 4], s += d[v & 15];
  return s;
}

// Runs the reader script; its report, or none when it failed.
std::optional<std::string> psd_tools(const fs::path& psd, std::string& diagnostico) {
  const fs::path salida = psd.string() + ".txt";
  const std::string guion = (fs::path(TEST_DATA_DIR) / "leer_con_psd_tools.py").string();
  std::string a = psd.string(), b = salida.string();
  char* argv[] = {const_cast<char*>("python3"), const_cast<char*>(guion.c_str()), a.data(), b.data(), nullptr};
  pid_t pid;
  if (::posix_spawn(&pid, "/usr/bin/python3", nullptr, nullptr, argv, environ) != 0) {
    diagnostico = "no se pudo lanzar /usr/bin/python3";
    return std::nullopt;
  }
  int estado = 0;
  if (::waitpid(pid, &estado, 0) != pid || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0) {
    diagnostico = "psd-tools no leyó el archivo (ver stderr)";
    return std::nullopt;
  }
  const Bytes bytes = leer(salida);
  return std::string(bytes.begin(), bytes.end());
}

TEST(Interoperabilidad, PsdToolsLeeNuestrasCapasYElMerged) {
  DirTemporal dir;
  ASSERT_FALSE(dir.ruta().empty());
  Doc d(7, 5);
  struct Def {
    const char* nombre;
    ModoFusion modo;
    float opacidad;
    bool visible;
    const char* clave;
  };
  const std::vector<Def> defs = {
      {"fondo", ModoFusion::Normal, 1.0f, true, "norm"},
      {"multiplica", ModoFusion::Multiplicar, 0.5f, true, "mul_"},
      {"escondida", ModoFusion::Pantalla, 1.0f, false, "scrn"},
      {"quemado", ModoFusion::SubExpQuemado, 0.25f, true, "idiv"},
      {"luz suave", ModoFusion::LuzSuave, 0.8f, true, "sLit"},
      {"disuelve", ModoFusion::Disolver, 1.0f, true, "diss"},
      {"color", ModoFusion::HslColor, 0.1f, true, "colr"},
  };
  for (std::size_t i = 0; i < defs.size(); ++i) {
    Capa& c = d.capa(defs[i].nombre, ruido(d.bytes(), i + 11));
    c.modo = defs[i].modo;
    c.opacidad = defs[i].opacidad;
    c.visible = defs[i].visible;
  }
  const fs::path ruta = dir.ruta() / "morvex-export-1.psd";
  const auto r = foreign_psd::exportar_psd_trabajo(d.lienzo.capas, 7, 5, d.almacen, ruta, 1, defs.size());
  ASSERT_FALSE(r.fallo) << r.texto;

  std::string diagnostico;
  const auto informe = psd_tools(ruta, diagnostico);
  ASSERT_TRUE(informe) << diagnostico;
  std::ostringstream e;
  e << "size 7 5\n";
  for (std::size_t i = 0; i < defs.size(); ++i) {
    const Capa& c = d.lienzo.capas[i];
    e << "layer " << hex({reinterpret_cast<const std::uint8_t*>(c.nombre.data()), c.nombre.size()}) << ' '
      << defs[i].clave << ' ' << std::lround(defs[i].opacidad * 255.0f) << ' ' << defs[i].visible << ' '
      << hex(*d.almacen.obtener(c.hash)) << '\n';
  }
  const auto merged = morvex_render::componer(d.lienzo, d.almacen);
  ASSERT_TRUE(merged);
  Bytes rgb;
  for (std::size_t i = 0; i < merged->pixels.size(); ++i)
    if (i % 4 != 3) rgb.push_back(merged->pixels[i]);
  e << "merged " << hex(rgb) << '\n';
  EXPECT_EQ(*informe, e.str());
}

// Every name comes back whole and exact, however far from ASCII and however long; before the
// Unicode name block psd-tools read the Pascal name's UTF-8 bytes as MacRoman.
TEST(Interoperabilidad, PsdToolsLeeCadaNombre) {
  DirTemporal dir;
  ASSERT_FALSE(dir.ruta().empty());
  std::vector<std::string> nombres = {"Luna ñandú", "Ärger über Öl", "漢字とかな", "한국어", "emoji 🦙🎨", "",
                                      "ascii simple"};
  std::string largo;
  for (int i = 0; i < 100; ++i) largo += "ñá";  // 400 bytes
  nombres.push_back(largo);
  largo.replace(0, 256, 254, 'z');  // the Pascal name's cut falls inside the ñ after them
  nombres.push_back(largo);
  Doc d(2, 2);
  for (std::size_t i = 0; i < nombres.size(); ++i) d.capa(nombres[i], ruido(d.bytes(), i + 3));
  const fs::path ruta = dir.ruta() / "morvex-export-2.psd";
  const auto r = foreign_psd::exportar_psd_trabajo(d.lienzo.capas, 2, 2, d.almacen, ruta, 1, nombres.size());
  ASSERT_FALSE(r.fallo) << r.texto;

  std::string diagnostico;
  const auto informe = psd_tools(ruta, diagnostico);
  ASSERT_TRUE(informe) << diagnostico;
  std::istringstream lineas(*informe);
  std::string linea;
  std::getline(lineas, linea);  // size
  for (const std::string& n : nombres) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(std::getline(lineas, linea));
    std::istringstream campos(linea);
    std::string tipo, nombre;
    campos >> tipo >> nombre;
    EXPECT_EQ(nombre, n.empty() ? "-" : hex({reinterpret_cast<const std::uint8_t*>(n.data()), n.size()}));
  }
}

}  // namespace
