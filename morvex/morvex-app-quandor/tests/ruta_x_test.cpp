// The two ways a frame reaches the screen, in the editor's window: the shared image of the X
// server (MIT-SHM, sent by the boxes that changed) and the Vulkan swapchain leave the same
// screen, pixel for pixel, after a stroke, an undo, a menu opening, a window resize and a
// resize in the middle of a stroke; a server without MIT-SHM falls back to the swapchain
// and shows the same pixels.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/codecs.hpp"
#include "ventana_x_base.hpp"

namespace {

using namespace morvex::prueba_x;
namespace fs = std::filesystem;

class RutaX : public VentanaX {
 protected:
  void SetUp() override {
    VentanaX::SetUp();
    if (IsSkipped()) return;
    std::string plantilla = (fs::temp_directory_path() / "morvex-ruta-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(plantilla.data()));
    dir_ = plantilla;
    escribir_foto(dir_ / "foto.png", 1600, 1200);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // The window's pixels once the editor has drawn after every event sent so far.
  std::vector<Rgb> al_dia(const Ventana& v, int w = 1180, int h = 720) {
    VentanaX::al_dia(*salida_);
    return quieta(v, w, h, "-" + ruta_ + "-" + std::to_string(tomas_++) + ".png");
  }

  // A stroke across the canvas; with `encoger`, the window shrinks to 1000 × 700 in the middle.
  // The stroke goes on only once the editor has handled the resize and drawn the smaller window:
  // the samples after it then map through the new layout whatever the machine's load, as on
  // both routes. (Pause is a key nothing in the editor answers, so the stroke goes on as it was.)
  void trazo(const Ventana& w, int y, bool encoger = false) {
    std::vector<std::string> t = {"mousemove", "--sync", std::to_string(w.x + 380), std::to_string(w.y + y), "mousedown", "1"};
    for (int x = 390; x <= 620; x += 10) {
      t.insert(t.end(), {"mousemove", "--sync", std::to_string(w.x + x), std::to_string(w.y + y), "sleep", "0.03"});
      if (encoger && x == 500) {
        t.insert(t.end(), {"windowsize", std::to_string(w.id), "1000", "700"});
        xdotool(t);
        t.clear();
        tocar(*salida_, "Pause", "Pause");
      }
    }
    t.insert(t.end(), {"mouseup", "1"});
    xdotool(t);
  }

  struct Corrida {
    std::map<std::string, std::vector<Rgb>> pantallas;
    std::vector<std::string> lineas;
  };
  // The editor on the picture with the route asked for: the screens after each action. Its
  // output is read as it comes: the key probe's lines say when it has handled what it was sent.
  Corrida correr(const std::string& ruta, bool acciones = true) {
    ruta_ = ruta;
    tomas_ = 0;
    auto e = env();
    e.push_back("QUANDOR_PRESENT_ROUTE=" + ruta);
    for (auto& x : env_al_dia()) e.push_back(x);
    tk::Child app({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", MORVEX_EXE, (dir_ / "foto.png").string()}, e);
    Salida salida(app);
    salida_ = &salida;
    Corrida c;
    const Ventana w = buscar();
    if (!w.id) return c;
    esperar_documento(w);
    // The keys go to the window under the pointer.
    xdotool({"mousemove", "--sync", std::to_string(w.x + 500), std::to_string(w.y + 20)});
    c.pantallas["inicio"] = al_dia(w);
    xdotool({"key", "p"});
    trazo(w, 300);
    c.pantallas["trazo"] = al_dia(w);
    if (acciones) {
      xdotool({"key", "ctrl+z"});
      c.pantallas["deshecho"] = al_dia(w);
      // The Archivo dropdown, under its title in the menu bar.
      xdotool({"mousemove", "--sync", std::to_string(w.x + 30), std::to_string(w.y + 15), "click", "1"});
      c.pantallas["menu"] = al_dia(w);
      xdotool({"key", "Escape", "mousemove", "--sync", std::to_string(w.x + 500), std::to_string(w.y + 20)});
      xdotool({"windowsize", std::to_string(w.id), "1240", "760"});
      c.pantallas["tamano"] = al_dia(w, 1240, 760);
      // The stroke starts in the window at its first size, drawn.
      xdotool({"windowsize", std::to_string(w.id), "1180", "720"});
      tocar(*salida_, "Pause", "Pause");
      trazo(w, 340, true);
      c.pantallas["trazo_encogiendo"] = al_dia(w, 1000, 700);
    }
#ifdef X_HELPER
    tk::Child cierre({X_HELPER, "close", std::to_string(w.id)}, env());
    cierre.finish();
#endif
    c.lineas = salida.todas();
    app.finish();
    salida_ = nullptr;
    return c;
  }
  static bool dice(const Corrida& c, const std::string& texto) {
    return std::any_of(c.lineas.begin(), c.lineas.end(), [&](const std::string& l) { return l.find(texto) != std::string::npos; });
  }
  static std::size_t distintos(const std::vector<Rgb>& a, const std::vector<Rgb>& b, std::size_t* primero) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
      if (distancia(a[i], b[i]) > 0 && n++ == 0) *primero = i;
    return n;
  }

  fs::path dir_;
  std::string ruta_;
  int tomas_ = 0;
  Salida* salida_ = nullptr;
};

TEST_F(RutaX, TheSharedImageAndTheSwapchainLeaveTheSameScreens) {
  const Corrida shm = correr("shm");
  const Corrida swapchain = correr("swapchain");
  EXPECT_TRUE(dice(shm, "| ruta shm")) << "the shared route was not taken";
  EXPECT_TRUE(dice(swapchain, "| ruta swapchain"));
  std::size_t primero = 0;
  EXPECT_GT(distintos(shm.pantallas.at("inicio"), shm.pantallas.at("trazo"), &primero), 200u)
      << "the stroke changed nothing on the screen";
  EXPECT_GT(distintos(shm.pantallas.at("trazo"), shm.pantallas.at("menu"), &primero), 2000u) << "no menu opened";
  for (const char* n : {"inicio", "trazo", "deshecho", "menu", "tamano", "trazo_encogiendo"}) {
    SCOPED_TRACE(n);
    const auto& a = shm.pantallas.at(n);
    const auto& b = swapchain.pantallas.at(n);
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    const std::size_t w = std::string_view(n) == "tamano" ? 1240 : std::string_view(n) == "trazo_encogiendo" ? 1000 : 1180;
    EXPECT_EQ(distintos(a, b, &primero), 0u) << "first at " << primero % w << "," << primero / w;
  }
  // The undo brought the canvas back where the stroke went.
  std::size_t quedan = 0;
  for (int y = 280; y < 320; ++y)
    for (int x = 380; x < 620; ++x) {
      const std::size_t i = std::size_t(y) * 1180 + std::size_t(x);
      quedan += distancia(shm.pantallas.at("inicio")[i], shm.pantallas.at("deshecho")[i]) > 0;
    }
  EXPECT_EQ(quedan, 0u);
}

// A server without MIT-SHM: the shared route, though asked for, is not there; the swapchain
// presents and the screen after a stroke is the shared image's on a server that has it.
TEST_F(RutaX, WithoutMitShmTheSwapchainShowsTheSamePixels) {
  const Corrida shm = correr("shm", false);
  tk::Xvfb sin_shm(false, {"-extension", "MIT-SHM"});
  if (!sin_shm.running()) GTEST_SKIP() << "a second Xvfb could not be started";
  tk::Xvfb* propio = server_;
  server_ = &sin_shm;
  const Corrida sin = correr("shm", false);
  server_ = propio;
  EXPECT_TRUE(dice(sin, "sin imagen compartida con el servidor de ventanas (the X server has no MIT-SHM)"));
  EXPECT_TRUE(dice(sin, "| ruta swapchain"));
  EXPECT_TRUE(dice(shm, "| ruta shm"));
  for (const char* n : {"inicio", "trazo"}) {
    SCOPED_TRACE(n);
    ASSERT_FALSE(shm.pantallas.at(n).empty());
    std::size_t primero = 0;
    EXPECT_EQ(distintos(shm.pantallas.at(n), sin.pantallas.at(n), &primero), 0u)
        << "first at " << primero % 1180 << "," << primero / 1180;
  }
}

}  // namespace
