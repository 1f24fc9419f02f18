// Every tooth of the tool rail opened in the editor's window under an Xvfb of the test's own:
// a click on each tooth changes the drawer, and with QUANDOR_KEEP_SHOT each tooth's screen is
// kept (<path>-<tooth>.png) for review.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "arranque.hpp"
#include "msg.hpp"
#include "quandor_compositor/render/medicion.hpp"
#include "quandor_compositor/render/montaje.hpp"
#include "ventana.hpp"
#include "ventana_x_base.hpp"

namespace {

using namespace morvex::prueba_x;
namespace qc = quandor_compositor;
using morvex::model::Diente;
using morvex::model::kDientes;

constexpr float kVentanaW = 1180, kVentanaH = 720;
constexpr int kCajon = 460 + 44;  // the tool rail's drawer and rail at the window's right

struct Punto {
  int x = -1, y = -1;
};

// Where each tooth lies in the window: its height from the start-up frame laid out here, the
// teeth found by the message their click sends; across, the middle of the rail, which stands
// at the drawer's left in the window (the layout here places the rail's node elsewhere across).
std::array<Punto, kDientes> centros_de_dientes() {
  auto d = morvex::arranque::demo();
  const auto m = morvex::model::modelo_inicial(std::move(d.lienzo), std::move(d.almacen), d.activa, "",
                                               morvex::model::DocAbierto{});
  std::vector<qc::View> uno;
  uno.push_back(morvex::ventana::vista(m, std::chrono::steady_clock::now()));
  quandor_layout::LayoutTree arbol;
  auto montado =
      qc::montaje::mount(arbol, qc::View::new_().width_px(kVentanaW).height_px(kVentanaH).children(std::move(uno)));
  qc::Typesetter ts;
  const auto layout = arbol.compute_with_measure_reciclando(montado.root, kVentanaW, kVentanaH,
                                                            qc::medicion::standard_measure(montado, ts), std::nullopt);
  std::array<Punto, kDientes> c{};
  if (!layout) return c;
  for (const qc::MountedNode& n : montado.nodes) {
    if (!n.on_click_at) continue;
    const auto r = layout->get(n.layout_id);
    if (!r) continue;
    const qc::Mensaje k = (*n.on_click_at)(0, 0, r->w, r->h);
    const morvex::model::Msg* x = k.como<morvex::model::Msg>();
    const auto* e = x ? std::get_if<morvex::model::msg::ElegirDiente>(&x->variante()) : nullptr;
    if (!e || std::size_t(e->diente) >= kDientes) continue;
    c[std::size_t(e->diente)] = {int(kVentanaW) - kCajon + 22, int(r->y + r->h / 2)};
  }
  return c;
}

// The drawer's pixels (the tool rail's drawer and rail below the menu bar).
std::vector<Rgb> cajon(const std::vector<std::uint8_t>& shot, const Ventana& w) {
  std::vector<Rgb> p;
  for (int y = 30; y < int(kVentanaH); y += 2)
    for (int x = int(kVentanaW) - kCajon; x < int(kVentanaW); x += 2) p.push_back(pixel(shot, w.x + x, w.y + y));
  return p;
}

class DientesX : public VentanaX {};

TEST_F(DientesX, CadaDienteAbreSuCajon) {
  const auto centros = centros_de_dientes();
  for (std::size_t i = 0; i < kDientes; ++i) {
    ASSERT_GE(centros[i].x, int(kVentanaW) - kCajon) << "tooth " << i << " not found in the laid-out frame";
    ASSERT_GE(centros[i].y, 0) << i;
  }
  tk::Child app({MORVEX_EXE}, env());
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  // The canvas tooth is open at start-up; once the first frame is on screen its drawer is
  // no longer the empty window's.
  const std::vector<Rgb> vacio(cajon(std::vector<std::uint8_t>(std::size_t(kPantallaW) * kPantallaH * 3), w).size());
  auto estable = [&](std::vector<Rgb> anterior) {
    // Two shots in a row alike and unlike the previous drawer: the new drawer has settled.
    std::vector<Rgb> ultima;
    const auto shot = esperar([&](const std::vector<std::uint8_t>& s) {
      std::vector<Rgb> ahora = cajon(s, w);
      const bool listo = ahora != anterior && ahora == ultima;
      ultima = std::move(ahora);
      return listo;
    });
    return shot;
  };
  constexpr std::array<const char*, kDientes> kNombres = {"lienzo", "seleccion", "pintura", "formas",
                                                          "ajustes", "locales",   "ia",      "salida"};
  std::vector<Rgb> anterior = vacio;
  for (std::size_t i = 0; i < kDientes; ++i) {
    SCOPED_TRACE(kNombres[i]);
    if (i > 0) {
      ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + centros[i].x), std::to_string(w.y + centros[i].y),
                         "click", "1"}),
                0);
    }
    const auto shot = estable(anterior);
    const std::vector<Rgb> ahora = cajon(shot, w);
    EXPECT_TRUE(ahora != anterior) << "the drawer did not change";
    conservar(shot, std::string("-") + kNombres[i] + ".png");
    anterior = ahora;
  }
  EXPECT_EQ(cerrar(w, app), 0);
}

}  // namespace
