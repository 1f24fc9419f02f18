// A stroke on a large image, painted in the editor's window: the frames that follow it draw and
// upload only what the stroke changed, and the screen they leave is the one whole frames leave
// (QUANDOR_CUADROS_COMPLETOS), pixel for pixel.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "platform/codecs.hpp"
#include "ventana_x_base.hpp"

namespace {

using namespace morvex::prueba_x;
namespace fs = std::filesystem;

class DanoX : public VentanaX {
 protected:
  void SetUp() override {
    VentanaX::SetUp();
    if (IsSkipped()) return;
    std::string plantilla = (fs::temp_directory_path() / "morvex-dano-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(plantilla.data()));
    dir_ = plantilla;
    // Large enough to be drawn scaled down through the kept samples.
    escribir_foto(dir_ / "grande.png", 2400, 1800);
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }

  // The window once the editor has drawn after every event sent so far.
  std::vector<Rgb> al_dia(const Ventana& w, Salida& salida) const {
    VentanaX::al_dia(salida);
    return quieta(w, 1180, 720, modo_);
  }

  struct Corrida {
    std::vector<Rgb> antes, despues, deshecho;
    int parciales = 0;
  };
  // The image opened, the brush taken, one straight stroke across the canvas; with `deshacer`,
  // then Ctrl+Z and the screen it leaves.
  Corrida pintar(bool completos, bool deshacer = false) {
    modo_ = std::string(deshacer ? "-deshacer" : "") + (completos ? "-completos.png" : "-parciales.png");
    auto e = env();
    e.push_back(std::string("QUANDOR_CUADROS_COMPLETOS=") + (completos ? "1" : "0"));
    // A summary every two frames (a loaded machine draws few frames in the stroke, and the count
    // of a window of frames not yet reported when the editor closes is lost), and the key probe.
    for (auto& x : env_al_dia()) e.push_back(x);
    tk::Child app({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", MORVEX_EXE, (dir_ / "grande.png").string()}, e);
    Salida salida(app);
    Corrida c;
    const Ventana w = buscar();
    if (!w.id) return c;
    esperar_documento(w);
    // The keys go to the window under the pointer.
    xdotool({"mousemove", "--sync", std::to_string(w.x + 500), std::to_string(w.y + 20)});
    c.antes = al_dia(w, salida);
    xdotool({"key", "p"});
    std::vector<std::string> trazo = {"mousemove", "--sync", std::to_string(w.x + 380), std::to_string(w.y + 300),
                                      "mousedown", "1"};
    for (int x = 390; x <= 620; x += 10)
      // Slow enough for frames to come in the middle of the stroke, as they do for a hand.
      trazo.insert(trazo.end(), {"mousemove", "--sync", std::to_string(w.x + x), std::to_string(w.y + 300), "sleep", "0.06"});
    trazo.insert(trazo.end(), {"mouseup", "1"});
    xdotool(trazo);
    c.despues = al_dia(w, salida);
    if (deshacer) {
      xdotool({"key", "ctrl+z"});
      c.deshecho = al_dia(w, salida);
    }
#ifdef X_HELPER
    tk::Child cierre({X_HELPER, "close", std::to_string(w.id)}, env());
    cierre.finish();
#endif
    const std::vector<std::string> lineas = salida.todas();
    app.finish();
    static const std::regex re(R"(parciales (\d+)/)");
    for (const auto& l : lineas) {
      std::smatch m;
      if (std::regex_search(l, m, re)) c.parciales += std::stoi(m[1].str());
    }
    return c;
  }

  fs::path dir_;
  std::string modo_;
};

TEST_F(DanoX, AStrokeDrawnWithPartialFramesLeavesTheScreenOfWholeOnes) {
  const Corrida parcial = pintar(false);
  const Corrida entero = pintar(true);
  ASSERT_FALSE(parcial.despues.empty());
  ASSERT_EQ(parcial.despues.size(), entero.despues.size());
  std::size_t pintados = 0;
  for (std::size_t i = 0; i < parcial.antes.size() && i < parcial.despues.size(); ++i)
    pintados += distancia(parcial.antes[i], parcial.despues[i]) > 0;
  EXPECT_GT(pintados, 200u) << "the stroke changed nothing on screen";
  EXPECT_GT(parcial.parciales, 0) << "no frame was drawn partially";
  EXPECT_EQ(entero.parciales, 0);
  std::size_t distintos = 0, primero = 0;
  for (std::size_t i = 0; i < parcial.despues.size(); ++i)
    if (distancia(parcial.despues[i], entero.despues[i]) > 0 && distintos++ == 0) primero = i;
  EXPECT_EQ(distintos, 0u) << "first at " << primero % 1180 << "," << primero / 1180;
}

}  // namespace

namespace {

// Undo after the stroke: the frame that brings the earlier canvas back (the history panel and
// the status line change with it) leaves, through the kept upload buffer, the screen whole
// frames leave, and the canvas is the one before the stroke.
TEST_F(DanoX, UndoAfterAStrokeLeavesTheScreenOfWholeFramesAndTheCanvasBefore) {
  const Corrida parcial = pintar(false, true);
  const Corrida entero = pintar(true, true);
  ASSERT_FALSE(parcial.deshecho.empty());
  ASSERT_EQ(parcial.deshecho.size(), entero.deshecho.size());
  std::size_t distintos = 0, primero = 0;
  for (std::size_t i = 0; i < parcial.deshecho.size(); ++i)
    if (distancia(parcial.deshecho[i], entero.deshecho[i]) > 0 && distintos++ == 0) primero = i;
  EXPECT_EQ(distintos, 0u) << "first at " << primero % 1180 << "," << primero / 1180;
  // The stroke's rows on the canvas (y 300 in the window) are as before it.
  std::size_t pintados = 0, quedan = 0;
  for (int y = 280; y < 320; ++y)
    for (int x = 380; x < 620; ++x) {
      const std::size_t i = std::size_t(y) * 1180 + x;
      pintados += distancia(parcial.antes[i], parcial.despues[i]) > 0;
      quedan += distancia(parcial.antes[i], parcial.deshecho[i]) > 0;
    }
  EXPECT_GT(pintados, 200u) << "the stroke changed nothing on screen";
  EXPECT_EQ(quedan, 0u);
}

}  // namespace
