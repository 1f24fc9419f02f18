// Runs the real executable, as a user would, with the locale set through LANG.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Salida {
  int estado = -1;
  std::string out, err;
};

std::string leer_todo(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}

Salida correr(std::vector<std::string> args, const std::string& lang = "es_PE.UTF-8", const fs::path& cwd = {}) {
  int out[2], err[2];
  EXPECT_EQ(pipe(out), 0);
  EXPECT_EQ(pipe(err), 0);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(99);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang.c_str(), 1);
    // Overrides from the developer's own config must not leak into the expected texts.
    setenv("XDG_CONFIG_HOME", "/nonexistent-morvex-test", 1);
    // No display: the window's branch must answer without one.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    std::vector<char*> argv;
    std::string exe = MORVEX_EXE;
    argv.push_back(exe.data());
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(98);
  }
  close(out[1]);
  close(err[1]);
  Salida s;
  // Both pipes are small here; reading one after the other cannot deadlock at these sizes.
  s.out = leer_todo(out[0]);
  s.err = leer_todo(err[0]);
  close(out[0]);
  close(err[0]);
  int st = 0;
  waitpid(pid, &st, 0);
  s.estado = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return s;
}

std::string dato(const char* nombre) { return std::string(TEST_DATA_DIR) + "/" + nombre; }

fs::path dir_temporal() {
  char t[] = "/tmp/morvex-cli-XXXXXX";
  return fs::path(mkdtemp(t));
}

const char* const kUso =
    "morvex — the layered image editor, and what it can tell you without opening.\n"
    "\n"
    "USAGE:\n"
    "    morvex [<file>...]      open the editor\n"
    "    morvex info <file>      what is inside: canvas size, layers, blend modes\n"
    "\n"
    "    morvex ./info           open a file whose name collides with the verb\n";

}  // namespace

TEST(Cli, HelpTextByteForByte) {
  ASSERT_EQ(std::string(kUso).size(), 283u);
  for (auto args : {std::vector<std::string>{"-h"}, {"--help"}, {"-h", "info", "x.png"}}) {
    auto s = correr(args);
    EXPECT_EQ(s.estado, 0);
    EXPECT_EQ(s.out, kUso);
    EXPECT_EQ(s.err, "");
  }
  EXPECT_EQ(correr({"--help"}, "en_US.UTF-8").out, kUso);
}

TEST(Cli, InfoOnRasterFormats) {
  struct Caso {
    const char* archivo;
    const char* w;
    const char* h;
  };
  const Caso casos[] = {
      {"rgba.png", "7", "5"},   {"rgb16.png", "6", "4"},     {"gris.png", "5", "3"},
      {"paleta.png", "8", "4"}, {"foto.jpg", "8", "6"},      {"imagen.webp", "9", "7"},
      {"imagen.bmp", "3", "2"}, {"imagen.gif", "5", "5"},    {"sin_extension", "7", "5"},
      {"falso.jpg", "7", "5"},
  };
  for (const auto& c : casos) {
    auto s = correr({"info", dato(c.archivo)});
    EXPECT_EQ(s.estado, 0) << c.archivo << ": " << s.err;
    const std::string dims = std::string(c.w) + "×" + c.h;
    EXPECT_EQ(s.out, dims + " · capas: 1 · png cargado · " + dims + "\n" + "    fondo" + std::string(23, ' ') +
                         " Normal  100%\n")
        << c.archivo;
    EXPECT_EQ(s.err, "") << c.archivo;
  }
  auto en = correr({"info", dato("rgba.png")}, "en_US.UTF-8");
  EXPECT_EQ(en.out.substr(0, en.out.find('\n')), "7×5 · layers: 1 · png cargado · 7×5");
}

TEST(Cli, ErrorsGoToStandardErrorWithStatusOne) {
  const fs::path dir = dir_temporal();
  ASSERT_EQ(mkfifo((dir / "tubo.png").c_str(), 0600), 0);
  struct Caso {
    std::vector<std::string> args;
    std::string lang;
    std::string err;
  };
  const std::string basura = dato("basura.png"), cortado = dato("cortado.jpg");
  const Caso casos[] = {
      {{"info"}, "es_PE.UTF-8", "«info» necesita que le digas de qué archivo.\n"},
      {{"info"}, "en_US.UTF-8", "“info” needs you to say which file.\n"},
      {{"info", "/no/existe.png"}, "es_PE.UTF-8", "No encuentro «/no/existe.png».\n"},
      {{"info", "/no/existe.png"}, "en_US.UTF-8", "I cannot find “/no/existe.png”.\n"},
      {{"info", basura}, "es_PE.UTF-8", "No pude leer «" + basura + "» como imagen por capas.\n"},
      {{"info", cortado}, "en_US.UTF-8", "I could not read “" + cortado + "” as a layered image.\n"},
      {{"info", (dir / "tubo.png").string()}, "es_PE.UTF-8",
       "No pude leer «" + (dir / "tubo.png").string() + "» como imagen por capas.\n"},
      {{"info", "/dev/zero"}, "es_PE.UTF-8", "No pude leer «/dev/zero» como imagen por capas.\n"},
      {{"info", dir.string()}, "es_PE.UTF-8", "No pude leer «" + dir.string() + "» como imagen por capas.\n"},
  };
  for (const auto& c : casos) {
    auto s = correr(c.args, c.lang);
    EXPECT_EQ(s.estado, 1) << c.err;
    EXPECT_EQ(s.out, "") << c.err;
    EXPECT_EQ(s.err, c.err);
  }
  fs::remove_all(dir);
}

TEST(Cli, CollisionWithAFileNamedInfo) {
  const fs::path dir = dir_temporal();
  fs::copy_file(dato("rgba.png"), dir / "info");
  auto s = correr({"info"}, "es_PE.UTF-8", dir);
  EXPECT_EQ(s.estado, 1);
  EXPECT_EQ(s.err,
            "Hay un archivo llamado «info» acá. Contesté la pregunta; para abrirlo escribí ./info\n"
            "«info» necesita que le digas de qué archivo.\n");
  auto en = correr({"info", "info"}, "en_US.UTF-8", dir);
  EXPECT_EQ(en.estado, 0);
  EXPECT_EQ(en.err, "There is a file called “info” here. I answered the question; to open it type ./info\n");
  EXPECT_NE(en.out.find("7×5"), std::string::npos);
  // Without the file there is no warning.
  fs::remove(dir / "info");
  EXPECT_EQ(correr({"info"}, "es_PE.UTF-8", dir).err, "«info» necesita que le digas de qué archivo.\n");
  fs::remove_all(dir);
}

TEST(Cli, WithoutADisplayTheWindowSaysSoInOneLineAndEndsWithThree) {
  for (auto args : {std::vector<std::string>{}, {"./info"}, {dato("rgba.png"), dato("foto.jpg")}}) {
    auto s = correr(args);
    EXPECT_EQ(s.estado, 3);
    EXPECT_EQ(s.out, "");
    EXPECT_NE(s.err.find("no hay pantalla"), std::string::npos) << s.err;
    EXPECT_EQ(std::count(s.err.begin(), s.err.end(), '\n'), 1) << s.err;
  }
}

TEST(Cli, InfoOnSvgAndPsd) {
  auto svg = correr({"info", dato("grupo.svg")});
  EXPECT_EQ(svg.estado, 0) << svg.err;
  EXPECT_EQ(svg.out,
            "40×30 · capas: 4 · svg · 3 paths · 40×30\n"
            "    grupo                        Normal  100%\n"
            "    path 1                       Normal  100%\n"
            "    path 2                       Normal  100%\n"
            "    path 3                       Normal  100%\n");
  EXPECT_EQ(correr({"info", dato("MAYUS.SVG")}).out, svg.out);  // the extension is compared lowercased
  auto vacio = correr({"info", dato("vacio.svg")});
  EXPECT_EQ(vacio.out.substr(0, vacio.out.find('\n')), "1×1 · capas: 1 · svg · 1 paths · 1×1");

  auto efecto = correr({"info", dato("efecto.svg")});
  EXPECT_EQ(efecto.estado, 0) << efecto.err;
  // The filter's mother is the whole group, hidden; its shape stays visible inside it.
  EXPECT_NE(efecto.out.find("  · grupo"), std::string::npos) << efecto.out;
  EXPECT_NE(efecto.out.find("    path 1"), std::string::npos) << efecto.out;

  const std::string gimp = std::string(MORVEX_SOURCE_DIR) + "/platform/psd/tests/data/gimp.psd";
  auto psd = correr({"info", gimp});
  EXPECT_EQ(psd.estado, 0) << psd.err;
  EXPECT_EQ(psd.out.substr(0, psd.out.find('\n')), "12×10 · capas: 6 · psd · 6 capas · 2 grupos (1 rasterizados)");
  EXPECT_NE(psd.out.find("  · oculta                       Multiplicar  100%\n"), std::string::npos) << psd.out;
}

TEST(Cli, BrokenSvgAndPsdReportTheImportError) {
  for (const char* f : {"bomba.svg", "cortado.psd"}) {
    auto s = correr({"info", dato(f)});
    EXPECT_EQ(s.estado, 1) << f;
    EXPECT_EQ(s.out, "") << f;
    const std::string prefijo = "morvex: error importando '" + dato(f) + "': ";
    EXPECT_EQ(s.err.substr(0, prefijo.size()), prefijo) << s.err;
    EXPECT_NE(s.err.find(std::string(f).ends_with("svg") ? "svg inválido: " : "psd inválido: "), std::string::npos)
        << s.err;
    EXPECT_NE(s.err.find("No pude leer «" + dato(f) + "» como imagen por capas.\n"), std::string::npos);
  }
}
