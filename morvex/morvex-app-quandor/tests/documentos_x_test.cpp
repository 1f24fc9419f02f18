// Keys and the file picker in the editor's window under an Xvfb of the test's own: Ctrl+A,
// Ctrl+Z and Shift+L typed with xdotool reach their arms, Ctrl+P opens the picker and Escape
// closes it, and a PNG chosen through the document rail's "+" becomes a second document.
// Which arm ran is read off the header: the window's header strip must equal the header of an
// in-process twin of the editor that was given the messages those keys stand for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "banco.hpp"
#include "platform/codecs.hpp"
#include "platform/testkit/fuentes.hpp"
#include "quandor_theme/theme.hpp"
#include "ventana.hpp"
#include "ventana_x_base.hpp"
#include "test_view.hpp"
#include "vistas/capas.hpp"
#include "vista_datos.hpp"

namespace {

using vista_datos::tema;

using namespace morvex::prueba_x;
namespace msg = morvex::model::msg;
namespace fp = quandor_module_file_picker;

constexpr int kAnchoVentana = 1180, kAltoVentana = 720;
constexpr int kTitulosH = 30, kHeaderH = 28;  // the menu titles' row, then the header

int dif_rgb(Rgb a, Rgb b) { return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)}); }

// The twin's header as the window paints it, 1180 × 28 RGBA.
platform::codecs::RgbaImage header_de(const morvex::model::Model& m) {
  auto v = morvex::view::capas::header(tema(), m.lienzo, m.estado, m.etiqueta_proveedor, m.zoom, m.herramienta, m.color);
  const auto montado = prueba::montar(prueba::ventana(std::move(v), kAnchoVentana, kHeaderH), kAnchoVentana, kHeaderH);
  return montado.raster({0, 0, 0, 255});
}

// Pixels of the window's header strip that differ from the expected header by more than a
// rounding step in some channel.
int diferentes(const std::vector<std::uint8_t>& shot, const Ventana& w, const platform::codecs::RgbaImage& h) {
  int n = 0;
  for (int y = 0; y < kHeaderH; ++y)
    for (int x = 0; x < kAnchoVentana; ++x) {
      const std::uint8_t* p = &h.pixels[(std::size_t(y) * kAnchoVentana + std::size_t(x)) * 4];
      n += dif_rgb(pixel(shot, w.x + x, w.y + kTitulosH + y), Rgb{p[0], p[1], p[2]}) > 8;
    }
  return n;
}
int diferentes(const platform::codecs::RgbaImage& a, const platform::codecs::RgbaImage& b) {
  int n = 0;
  for (std::size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4)
    n += dif_rgb({a.pixels[i], a.pixels[i + 1], a.pixels[i + 2]}, {b.pixels[i], b.pixels[i + 1], b.pixels[i + 2]}) > 8;
  return n;
}

// Centre, in window coordinates, of the first node of the twin's window whose click sends a
// message of the case `caso`.
std::optional<std::pair<int, int>> boton_de(const morvex::model::Model& m, std::size_t caso) {
  const auto montado = prueba::montar(morvex::ventana::vista(m, std::chrono::steady_clock::now()), kAnchoVentana,
                                      kAltoVentana);
  const auto i = montado.buscar([&](const quandor_compositor::MountedNode& n) {
    const auto* x = n.on_click.como<morvex::model::Msg>();
    return x && x->index() == caso;
  });
  if (!i) return std::nullopt;
  const auto b = montado.caja(*i);
  if (!b) return std::nullopt;
  return std::pair{int(b->x + b->w / 2), int(b->y + b->h / 2)};
}

class DocumentosVentana : public VentanaX {};

TEST_F(DocumentosVentana, TeclasQueLleganASusBrazosYUnPngQueAbreUnSegundoDocumento) {
#ifdef X_HELPER
  // Both the twin and the window shape text with the embedded fonts and the same fallback.
  prueba::ts();
  const char* fuentes = std::getenv("FONTCONFIG_FILE");
  ASSERT_NE(fuentes, nullptr);

  // The twin starts up as the window does (the demonstration canvas); its working directory,
  // which is the process's while it lives, holds the one image the window's picker lists.
  morvex::banco::Banco gemelo;
  constexpr unsigned W = 64, H = 40;
  const auto png = gemelo.trabajo() / "segundo.png";
  {
    std::vector<std::uint8_t> px(std::size_t{W} * H * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 250, px[i + 1] = 120, px[i + 2] = 0, px[i + 3] = 255;
    auto bytes = platform::codecs::encode_png(px, W, H);
    ASSERT_TRUE(bytes);
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
  }
  gemelo.m.archivos_picker = {png};
  gemelo.m.raiz_picker = gemelo.trabajo();

  auto entorno = env();
  entorno.push_back(std::string("FONTCONFIG_FILE=") + fuentes);
  tk::Child app({MORVEX_EXE}, entorno);
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);

  // Waits until the window's header is the twin's; the last screen either way.
  auto header_igual = [&](const char* paso) {
    SCOPED_TRACE(paso);
    const auto esperado = header_de(gemelo.m);
    const auto shot = esperar([&](const auto& s) { return diferentes(s, w, esperado) <= 40; });
    EXPECT_LE(diferentes(shot, w, esperado), 40) << "the header does not read as after " << paso << ": "
                                                 << gemelo.m.estado;
    return shot;
  };
  // Keys go to the window under the pointer (no window manager: the focus follows it).
  auto tecla = [&](const char* k) { ASSERT_EQ(xdotool({"key", k}), 0); };
  header_igual("start-up");
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + 590), std::to_string(w.y + 380)}), 0);

  const auto antes = header_de(gemelo.m);
  tecla("ctrl+a");
  gemelo.enviar(msg::SeleccionarTodo{});
  EXPECT_GT(diferentes(antes, header_de(gemelo.m)), 200) << "the status must tell the steps apart";
  header_igual("Ctrl+A");

  tecla("ctrl+z");
  gemelo.enviar(msg::Deshacer{});
  header_igual("Ctrl+Z");

  tecla("shift+l");
  gemelo.enviar(msg::ElegirHerramienta{morvex::model::Herramienta::LazoPoligonal});
  header_igual("Shift+L");

  // Ctrl+P opens the picker (in add mode) over the canvas; Escape closes it.
  tecla("ctrl+p");
  gemelo.enviar(msg::Picker{fp::PickerMsg{fp::PickerMsg::Noop{}}});
  conservar(header_igual("Ctrl+P"), "-picker.png");
  tecla("Escape");
  gemelo.enviar(msg::Picker{fp::PickerMsg{fp::PickerMsg::Cancel{}}});
  header_igual("Escape");

  // The document rail's "+" opens the picker to open a document; Enter opens the PNG.
  const auto mas = boton_de(gemelo.m, morvex::model::indice_caso<msg::AbrirPicker>);
  ASSERT_TRUE(mas) << "no button of the window sends AbrirPicker";
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + mas->first), std::to_string(w.y + mas->second),
                     "click", "1"}),
            0);
  gemelo.enviar(msg::AbrirPicker{});
  header_igual("the rail's +");
  tecla("Return");
  gemelo.enviar(msg::Picker{fp::PickerMsg{fp::PickerMsg::Accept{}}});
  ASSERT_EQ(gemelo.m.docs.size(), 2u);
  ASSERT_EQ(gemelo.m.lienzo.ancho, W);
  header_igual("Enter on segundo.png");
  // The canvas shows the new document's orange, a colour the demonstration has nowhere.
  auto naranjas = [&](const std::vector<std::uint8_t>& s) {
    int n = 0;
    for (int y = 60; y < kAltoVentana; y += 2)
      for (int x = 0; x < kAnchoVentana; x += 2) n += dif_rgb(pixel(s, w.x + x, w.y + y), Rgb{250, 120, 0}) <= 4;
    return n;
  };
  const auto shot = esperar([&](const auto& s) { return naranjas(s) > 1000; });
  EXPECT_GT(naranjas(shot), 1000) << "the second document is not on the canvas";
  conservar(shot, "-segundo.png");

  EXPECT_EQ(cerrar(w, app), 0);
#endif
}

}  // namespace
