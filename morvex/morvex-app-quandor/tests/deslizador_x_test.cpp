// An adjustment layer's slider dragged in the editor's window under an Xvfb of the test's own:
// the canvas on screen follows the drag, and once it has settled it shows the picture that
// Ctrl+S writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "banco.hpp"
#include "platform/codecs.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "ventana.hpp"
#include "ventana_x_base.hpp"

namespace {

namespace fs = std::filesystem;
namespace qc = quandor_compositor;
namespace msg = morvex::model::msg;
using namespace morvex::prueba_x;

constexpr float kVentanaW = 1180, kVentanaH = 720;

struct Punto {
  int x = -1, y = -1;
};

// The centre of the first node of the frame that `es` picks, laid out as the window lays out
// the model's frame.
template <class F>
Punto centro_de(const morvex::model::Model& m, F es) {
  std::vector<qc::View> uno;
  uno.push_back(morvex::ventana::vista(m, std::chrono::steady_clock::now()));
  quandor_layout::LayoutTree arbol;
  auto montado =
      qc::montaje::mount(arbol, qc::View::new_().width_px(kVentanaW).height_px(kVentanaH).children(std::move(uno)));
  qc::Typesetter ts;
  const auto layout = arbol.compute_with_measure_reciclando(montado.root, kVentanaW, kVentanaH,
                                                            qc::medicion::standard_measure(montado, ts), std::nullopt);
  if (!layout) return {};
  for (const qc::MountedNode& n : montado.nodes) {
    const auto r = layout->get(n.layout_id);
    if (r && es(n, *r)) return {int(r->x + r->w / 2), int(r->y + r->h / 2)};
  }
  return {};
}

// The case a node's message would be, for the message its handler gives.
template <class Caso>
bool manda(const qc::Message& k) {
  const auto* x = k.como<morvex::model::Msg>();
  return x && std::holds_alternative<Caso>(x->variante());
}

std::vector<fs::path> exportados(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with("morvex-export-") && e.path().extension() == ".png")
      out.push_back(e.path());
  return out;
}

class DeslizadorX : public VentanaX {
 protected:
  std::vector<std::string> entorno() const {
    auto e = env();
    e.push_back("XDG_RUNTIME_DIR=" + runtime_.ruta().string());
    return e;
  }
  int tecla(const std::string& k) const { return xdotool({"key", "--clearmodifiers", k}); }
  morvex::banco::DirTemporal trabajo_, runtime_;
};

// "Capa → Ajuste: Brillo" from the menu bar, the adjustment tooth, then a drag of the
// brightness slider: the screen's canvas must come to show the exported picture, and that
// picture must be the brightened file.
TEST_F(DeslizadorX, ADraggedAdjustmentSliderShowsTheExportedPicture) {
  const fs::path archivo = fs::path(TEST_DATA_DIR) / "escenario" / "foto.png";
  const auto original = platform::codecs::decode_file(archivo);
  ASSERT_TRUE(original);
  fs::copy_file(archivo, trabajo_.ruta() / "foto.png");

  // The frame the window will show after the menu and the tooth: where the tooth and the slider lie.
  morvex::banco::Banco gemelo({"morvex", (trabajo_.ruta() / "foto.png").string()});
  gemelo.enviar(msg::AgregarAjuste{morvex_core::OpLocal::Brillo{0.0f}});
  ASSERT_NE(gemelo.m.diente_abierto, morvex::model::Diente::Ajustes);
  const Punto diente = centro_de(gemelo.m, [](const qc::MountedNode& n, const quandor_layout::Rect& r) {
    if (!n.raro().on_click_at) return false;
    const qc::Message k = (*n.raro().on_click_at)(0, 0, r.w, r.h);
    const auto* x = k.como<morvex::model::Msg>();
    const auto* e = x ? std::get_if<msg::ElegirDiente>(&x->variante()) : nullptr;
    return e && e->diente == morvex::model::Diente::Ajustes;
  });
  ASSERT_GE(diente.y, 0) << "the adjustment tooth was not found in the laid-out frame";
  gemelo.enviar(msg::ElegirDiente{morvex::model::Diente::Ajustes});
  const Punto pista = centro_de(gemelo.m, [](const qc::MountedNode& n, const quandor_layout::Rect&) {
    return n.raro().draggable && manda<msg::ParametroDerivada>((*n.raro().draggable)(qc::DragPhase::Move, 1, 0));
  });
  ASSERT_GE(pista.y, 0) << "the brightness slider was not found in the laid-out frame";

  const auto antes = fs::current_path();
  fs::current_path(trabajo_.ruta());
  tk::Child app = lanzar_al_dia({MORVEX_EXE, "foto.png"}, entorno());
  Salida salida(app);
  fs::current_path(antes);
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  auto lejos = [&](const std::vector<std::uint8_t>& shot, const platform::codecs::RgbaImage& img) {
    int peor = 0;
    for (unsigned v = 0; v < img.height; ++v)
      for (unsigned u = 0; u < img.width; ++u) {
        const auto [x, y] = en_pantalla(w, img.width, img.height, u, v);
        const std::uint8_t* p = &img.pixels[(std::size_t(v) * img.width + u) * 4];
        peor = std::max(peor, distancia(pixel(shot, x, y), Rgb{p[0], p[1], p[2]}));
      }
    return peor;
  };
  const auto inicio = esperar([&](const auto& s) { return lejos(s, *original) <= 4; });
  ASSERT_LE(lejos(inicio, *original), 4) << "the opened file is not shown";

  // The Capa menu from its title; Up from no highlighted entry is its last entry, "Ajuste:
  // Invertir", and "Ajuste: Brillo" is six above it.
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + 158), std::to_string(w.y + 15), "click", "1"}), 0);
  al_dia(salida);
  for (int i = 0; i < 7; ++i) ASSERT_EQ(tecla("Up"), 0);
  ASSERT_EQ(tecla("Return"), 0);
  al_dia(salida);
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + diente.x), std::to_string(w.y + diente.y), "click", "1"}),
            0);
  al_dia(salida);
  quieta(w, 1180, 720, "-ajustes.png");

  // The drag: a press on the track and a few steps to the right, each a slider step.
  std::vector<std::string> gesto = {"mousemove", "--sync", std::to_string(w.x + pista.x), std::to_string(w.y + pista.y),
                                    "sleep", "0.1", "mousedown", "1", "sleep", "0.1"};
  for (int k = 1; k <= 5; ++k)
    gesto.insert(gesto.end(), {"mousemove", "--sync", std::to_string(w.x + pista.x + 8 * k), std::to_string(w.y + pista.y),
                               "sleep", "0.05"});
  gesto.insert(gesto.end(), {"mouseup", "1"});
  ASSERT_EQ(xdotool(gesto), 0);
  al_dia(salida);

  ASSERT_EQ(tecla("ctrl+s"), 0);
  std::vector<fs::path> pngs;
  for (int i = 0; i < 150 && pngs.empty(); ++i) {
    pngs = exportados(trabajo_.ruta());
    if (pngs.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(pngs.size(), 1u) << "Ctrl+S wrote no PNG";
  std::optional<platform::codecs::RgbaImage> exportado;
  for (int i = 0; i < 50 && !exportado; ++i) {
    if (auto img = platform::codecs::decode_file(pngs[0])) exportado = std::move(*img);
    else std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(exportado) << "the export cannot be read";
  ASSERT_EQ(exportado->width, original->width);
  ASSERT_EQ(exportado->height, original->height);
  // The drag brightened the picture: the export is far from the file.
  int cambio = 0;
  for (std::size_t i = 0; i + 3 < exportado->pixels.size(); i += 4)
    for (int c = 0; c < 3; ++c) cambio = std::max(cambio, std::abs(int(exportado->pixels[i + c]) - int(original->pixels[i + c])));
  EXPECT_GT(cambio, 40) << "the drag did not reach the slider";

  const auto shot = esperar([&](const auto& s) { return lejos(s, *exportado) <= 4; });
  conservar(shot, "-arrastrado.png");
  EXPECT_LE(lejos(shot, *exportado), 4) << "the canvas does not show the exported picture";
  EXPECT_EQ(cerrar(w, app), 0);
}

}  // namespace
