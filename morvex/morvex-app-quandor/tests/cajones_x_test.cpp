// Both drawers in a real window at the size a window opens at, maximised and made smaller: the
// last row of each scrolls into view and sits at the window's bottom, with no band left empty
// below a scroll area that still has content to show.
#include "ventana_x_base.hpp"

namespace {

using namespace morvex::prueba_x;

// A screen larger than the largest window tried.
constexpr unsigned kW = 1700, kH = 1100;

Rgb punto(const std::vector<std::uint8_t>& s, int x, int y) {
  if (x < 0 || y < 0 || unsigned(x) >= kW || unsigned(y) >= kH || s.size() < std::size_t(kW) * kH * 3)
    return {-999, -999, -999};
  const std::uint8_t* p = &s[(std::size_t(y) * kW + std::size_t(x)) * 3];
  return {p[0], p[1], p[2]};
}

// The lowest and highest row of column x, between y0 and y1, whose pixel is near `c`.
std::optional<std::pair<int, int>> filas_de(const std::vector<std::uint8_t>& s, int x, int y0, int y1, Rgb c, int tol) {
  std::optional<std::pair<int, int>> r;
  for (int y = y0; y < y1; ++y)
    if (distancia(punto(s, x, y), c) <= tol) {
      if (!r) r = {y, y};
      r->second = y;
    }
  return r;
}

class CajonesVentana : public VentanaX {
 protected:
  static void SetUpTestSuite() { server_ = new tk::Xvfb(false, {"-screen", "0", "1700x1100x24"}); }
  std::vector<std::uint8_t> pantalla() const { return tk::screenshot(server_->display(), kW, kH); }
  // Two screenshots in a row alike, after `al_dia`.
  std::vector<std::uint8_t> quieta_grande(const std::string& conservar_como) const {
    std::vector<std::uint8_t> antes;
    // Polled until two shots a quarter of a second apart are alike (the first one at once),
    // for two minutes at most: the last one then.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (bool primera = true; std::chrono::steady_clock::now() < limite; primera = false) {
      if (!primera) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      auto s = pantalla();
      if (s.size() == std::size_t(kW) * kH * 3 && s == antes) {
        if (const char* keep = std::getenv("QUANDOR_KEEP_SHOT")) {
          std::vector<std::uint8_t> rgba;
          for (std::size_t k = 0; k + 2 < s.size(); k += 3) rgba.insert(rgba.end(), {s[k], s[k + 1], s[k + 2], 255});
          if (auto png = platform::codecs::encode_png(rgba, kW, kH))
            std::ofstream(std::string(keep) + conservar_como, std::ios::binary)
                .write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        }
        return s;
      }
      antes = std::move(s);
    }
    return antes;
  }
};

constexpr Rgb kFondoCajon{22, 26, 36};       // the drawer frame's background (the theme's colour 1)
constexpr Rgb kPasoActual{59, 79, 128};      // the history's current row
constexpr Rgb kDeslizador{110, 140, 220};    // the mask section's value slider, its last row
constexpr Rgb kBarra{33, 39, 52};            // a scroll bar's track

TEST_F(CajonesVentana, LaUltimaFilaDeCadaCajonLlegaAlPieDeLaVentana) {
  struct Tamano {
    int w, h;
  };
  for (const Tamano t : {Tamano{1180, 720}, Tamano{1600, 1000}, Tamano{1000, 600}}) {
    SCOPED_TRACE(std::to_string(t.w) + "x" + std::to_string(t.h));
    auto e = env();
    for (auto& x : env_al_dia()) e.push_back(x);
    tk::Child app({"sh", "-c", "exec \"$0\" \"$@\" 2>&1", MORVEX_EXE}, e);
    Salida salida(app);
    const Ventana w0 = buscar();
    ASSERT_NE(w0.id, 0u);
    ASSERT_EQ(xdotool({"windowmove", "--sync", std::to_string(w0.id), "0", "0"}), 0);
    ASSERT_EQ(xdotool({"windowsize", "--sync", std::to_string(w0.id), std::to_string(t.w), std::to_string(t.h)}), 0);
    const Ventana w = buscar();
    al_dia(salida);
    // Forty visibility toggles: forty-one history rows, taller than any of the windows; the
    // last is the current one.
    std::vector<std::string> teclas = {"key", "--delay", "5"};
    for (int i = 0; i < 40; ++i) teclas.push_back("v");
    ASSERT_EQ(xdotool(teclas), 0);
    // The selection tooth: five open sections, the mask's slider last.
    const int riel = t.w - 504 + 22;
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + riel), std::to_string(w.y + 120), "click", "1"}), 0);
    al_dia(salida);
    for (const int x : {150, t.w - 230}) {
      ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + x), std::to_string(w.y + 300)}), 0);
      ASSERT_EQ(xdotool({"click", "--repeat", "60", "--delay", "5", "5"}), 0);
    }
    al_dia(salida);
    const auto s = quieta_grande("-cajones-" + std::to_string(t.h) + ".png");
    const int fondo = w.y + t.h;  // the window's bottom edge
    ASSERT_EQ(punto(s, w.x + 150, fondo - 2), kFondoCajon) << "the drawer does not reach the window's bottom";

    // Left: the current history row whole on screen, ending just above the frame's padding.
    const auto paso = filas_de(s, w.x + 150, w.y + 100, fondo, kPasoActual, 6);
    ASSERT_TRUE(paso) << "the last history row is not on screen";
    EXPECT_LT(paso->second, fondo - 4);
    EXPECT_GE(paso->second, fondo - 4 - 20) << "an empty band below the history";

    // Right: the mask slider whole on screen; while a scroll bar shows, the section's end sits at
    // the window's bottom.
    const int mitad = w.x + t.w - 230;
    const auto deslizador = filas_de(s, mitad - 60, w.y + 100, fondo, kDeslizador, 6);
    ASSERT_TRUE(deslizador) << "the mask slider is not on screen";
    EXPECT_LT(deslizador->second, fondo - 4);
    const bool barra = filas_de(s, w.x + t.w - 10, w.y + 110, fondo - 10, kBarra, 3).has_value();
    if (barra) {
      EXPECT_GE(deslizador->second, fondo - 4 - 30) << "an empty band below the tooth panel";
    }
    // Nothing cut: below the slider the section's frame and the drawer's padding show.
    EXPECT_EQ(punto(s, mitad, fondo - 2), kFondoCajon);
    EXPECT_EQ(cerrar(w, app), 0);
  }
}

}  // namespace
