// The document rail in the editor's window under an Xvfb of the test's own: the drawer shows the
// layers panel over the history, and two duplicated layers (Ctrl+D) move the current step's row
// down by two layer rows and two history rows. QUANDOR_KEEP_SHOT keeps the last screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "platform/codecs.hpp"
#include "ventana_x_base.hpp"

namespace {

using namespace morvex::prueba_x;

class RielDocumentos : public VentanaX {};

constexpr Rgb kColor7{0x3A, 0x4E, 0x80};  // the "Dark" theme's slot 7: the current step's fill
// The drawer: at the window's edge with the 44-px rail inside it, below the menu titles and
// the header, 300 px wide.
constexpr int kCajonX0 = 4, kCajonX1 = 300 - 4, kCajonY0 = 58, kCajonY1 = 720;

bool casi(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}) <= 8; }

// The top row of the first band at least 150 px wide and 10 px high in colour 7 (the button's
// gloss lightens its upper rows a little).
std::optional<int> fila_actual(const std::vector<std::uint8_t>& shot, const Ventana& w) {
  std::optional<int> arriba;
  int alto = 0;
  for (int y = kCajonY0; y < kCajonY1; ++y) {
    int corrida = 0, mejor = 0;
    for (int x = kCajonX0; x < kCajonX1; ++x) {
      corrida = casi(pixel(shot, w.x + x, w.y + y), kColor7) ? corrida + 1 : 0;
      mejor = std::max(mejor, corrida);
    }
    if (mejor >= 150) {
      if (!arriba) arriba = y;
      ++alto;
    } else if (arriba) {
      break;
    }
  }
  if (alto < 10) return std::nullopt;
  return arriba;
}

TEST_F(RielDocumentos, LasCapasYElHistorialEnElCajon) {
  tk::Child app({MORVEX_EXE}, env());
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  const auto inicio = esperar([&](const auto& s) { return fila_actual(s, w).has_value(); });
  const auto base = fila_actual(inicio, w);
  if (!base) conservar(inicio, "");
  ASSERT_TRUE(base) << "no current-step row in the document drawer";

  // Without a window manager the keyboard follows the pointer: it rests over the canvas.
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + 560), std::to_string(w.y + 600)}), 0);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(xdotool({"key", "ctrl+d"}), 0);
  // Two layer rows of 30 px and two history rows of 26 px above the current step now.
  const int esperado = *base + 2 * 30 + 2 * 26;
  const auto despues = esperar([&](const auto& s) {
    const auto f = fila_actual(s, w);
    return f && std::abs(*f - esperado) <= 2;
  });
  conservar(despues, "");
  const auto f = fila_actual(despues, w);
  ASSERT_TRUE(f);
  EXPECT_NEAR(*f, esperado, 2);

  EXPECT_EQ(cerrar(w, app), 0);
}

}  // namespace
