// The menus in the editor's window under an Xvfb of the test's own: the Archivo dropdown opened
// by a click on its title, an export picked from it with the keyboard, and the canvas menu
// opened under the pointer by a right click.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "banco.hpp"
#include "platform/codecs.hpp"
#include "platform/testkit/proceso.hpp"
#include "platform/testkit/xvfb.hpp"

namespace {

namespace tk = platform::testkit;

constexpr unsigned kPantallaW = 1280, kPantallaH = 800;

bool hay(const char* herramienta) {
  for (const char* d : {"/usr/bin/", "/usr/local/bin/"})
    if (std::filesystem::exists(std::string(d) + herramienta)) return true;
  return false;
}

struct Rgb {
  int r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

Rgb pixel(const std::vector<std::uint8_t>& shot, int x, int y) {
  if (x < 0 || y < 0 || unsigned(x) >= kPantallaW || unsigned(y) >= kPantallaH) return {-1, -1, -1};
  const std::uint8_t* p = &shot[(std::size_t(y) * kPantallaW + std::size_t(x)) * 3];
  return {p[0], p[1], p[2]};
}

// How many pixels of the box differ between two shots.
int cambiados(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int x0, int y0, int w, int h) {
  int n = 0;
  for (int y = y0; y < y0 + h; ++y)
    for (int x = x0; x < x0 + w; ++x) n += !(pixel(a, x, y) == pixel(b, x, y));
  return n;
}

// The shot as a PNG next to the path QUANDOR_KEEP_SHOT names, with the suffix, for review.
void guardar(const std::vector<std::uint8_t>& shot, const std::string& sufijo) {
  const char* keep = std::getenv("QUANDOR_KEEP_SHOT");
  if (!keep) return;
  std::vector<std::uint8_t> rgba;
  for (std::size_t i = 0; i + 2 < shot.size(); i += 3) rgba.insert(rgba.end(), {shot[i], shot[i + 1], shot[i + 2], 255});
  auto png = platform::codecs::encode_png(rgba, kPantallaW, kPantallaH);
  if (png) std::ofstream(std::string(keep) + sufijo, std::ios::binary).write(reinterpret_cast<const char*>(png->data()),
                                                                         std::streamsize(png->size()));
}

class MenusVentana : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new tk::Xvfb(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_->running()) GTEST_SKIP() << "Xvfb could not be started";
#ifndef X_HELPER
    GTEST_SKIP() << "the X helper is not built";
#endif
    for (const char* h : {"xdotool", "xwininfo", "import"})
      if (!hay(h)) GTEST_SKIP() << h << " is not installed";
  }
  std::vector<std::string> env() const {
    return {server_->env(), "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "LANG=es_PE.UTF-8", "LC_ALL", "LC_MESSAGES",
            "XDG_CONFIG_HOME=/nonexistent-morvex-test"};
  }
  std::string salida(std::vector<std::string> args) const {
    auto e = env();
    e.push_back("LC_ALL=C.UTF-8");
    tk::Child c(std::move(args), e);
    std::string todo, l;
    while (c.line(l)) todo += l + "\n";
    c.finish();
    return todo;
  }
  int xdotool(std::vector<std::string> args) const {
    args.insert(args.begin(), "xdotool");
    tk::Child c(std::move(args), env());
    return c.finish();
  }
  std::vector<std::uint8_t> foto() const { return tk::screenshot(server_->display(), kPantallaW, kPantallaH); }
  // Shots until `listo` holds; the last one either way.
  template <class F>
  std::vector<std::uint8_t> esperar(F listo) const {
    std::vector<std::uint8_t> s;
    for (int i = 0; i < 80; ++i) {
      s = foto();
      if (s.size() == std::size_t(kPantallaW) * kPantallaH * 3 && listo(s)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
    }
    return s;
  }
  static tk::Xvfb* server_;
};
tk::Xvfb* MenusVentana::server_ = nullptr;

TEST_F(MenusVentana, ArchivoAbiertoExportaYElMenuDelLienzoSaleBajoElPuntero) {
#ifdef X_HELPER
  // The export lands in the editor's working directory: a fresh one.
  morvex::banco::DirTemporal trabajo;
  const auto antes_dir = std::filesystem::current_path();
  std::filesystem::current_path(trabajo.ruta());
  tk::Child app({MORVEX_EXE}, env());
  std::filesystem::current_path(antes_dir);

  unsigned long id = 0;
  std::istringstream(salida({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^morvex"})) >> id;
  ASSERT_NE(id, 0u);
  int wx = 0, wy = 0;
  {
    std::istringstream info(salida({"xwininfo", "-id", std::to_string(id)}));
    for (std::string l; std::getline(info, l);) {
      if (auto p = l.find("Absolute upper-left X:"); p != std::string::npos) wx = std::stoi(l.substr(p + 22));
      if (auto p = l.find("Absolute upper-left Y:"); p != std::string::npos) wy = std::stoi(l.substr(p + 22));
    }
  }
  // The first frame: the canvas's middle is no longer the clear colour of an empty window.
  const auto base = esperar([&](const auto& s) { return !(pixel(s, wx + 590, wy + 380) == Rgb{0, 0, 0}); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const auto quieto = foto();

  // A click on "Archivo" drops its menu below the bar (left edge of the window, 6 px in).
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(wx + 30), std::to_string(wy + 15), "click", "1"}), 0);
  const auto abierto = esperar([&](const auto& s) { return cambiados(quieto, s, wx + 10, wy + 40, 250, 200) > 5000; });
  EXPECT_GT(cambiados(quieto, abierto, wx + 10, wy + 40, 250, 200), 5000) << "no dropdown under Archivo";
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the opening animation
  guardar(foto(), "-archivo.png");

  // Down, down (over the separator), Enter: "Exportar PNG".
  for (const char* k : {"Down", "Down", "Return"}) {
    ASSERT_EQ(xdotool({"key", k}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::filesystem::path exportado;
  for (int i = 0; i < 100 && exportado.empty(); ++i) {
    for (const auto& e : std::filesystem::directory_iterator(trabajo.ruta()))
      if (e.path().extension() == ".png" && e.path().filename().string().starts_with("morvex-export-") &&
          std::filesystem::file_size(e.path()) > 0)
        exportado = e.path();
    if (exportado.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_FALSE(exportado.empty()) << "the menu's export wrote no file";
  auto img = platform::codecs::decode_file(exportado);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 512u);
  EXPECT_EQ(img->height, 320u);

  // A right click on the canvas opens its menu with its top-left corner at the pointer.
  const auto cerrado = esperar([&](const auto& s) { return cambiados(quieto, s, wx + 10, wy + 40, 250, 200) < 500; });
  const int px = wx + 420, py = wy + 150;
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py), "click", "3"}), 0);
  const auto contexto = esperar([&](const auto& s) { return cambiados(cerrado, s, px + 4, py + 4, 260, 300) > 20000; });
  EXPECT_GT(cambiados(cerrado, contexto, px + 4, py + 4, 260, 300), 20000) << "no menu under the pointer";
  // The panel starts at the pointer: its fill just inside, the backdrop just left of it and above.
  const Rgb panel = pixel(contexto, px + 130, py + 6);
  EXPECT_FALSE(panel == pixel(contexto, px - 8, py + 6));
  EXPECT_FALSE(panel == pixel(contexto, px + 130, py - 8));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  guardar(foto(), "-contexto.png");
  (void)base;

  tk::Child cerrar({X_HELPER, "close", std::to_string(id)}, env());
  ASSERT_EQ(cerrar.finish(), 0);
  EXPECT_EQ(app.finish(), 0);
#endif
}

}  // namespace
