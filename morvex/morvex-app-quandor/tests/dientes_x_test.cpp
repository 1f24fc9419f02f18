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
struct Centros {
  std::array<Punto, kDientes> dientes{};
  Punto documento;  // the document rail's one tooth
};
// The document rail stands at the right of its 300 px drawer; the tool drawer's search button
// is the second square of its title row.
constexpr int kRielDocsX = 300;
constexpr Punto kBuscarDerecho{773, 78};
Centros centros_de_los_rieles() {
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
  Centros c;
  if (!layout) return c;
  for (const qc::MountedNode& n : montado.nodes) {
    if (!n.raro().on_click_at) continue;
    const auto r = layout->get(n.layout_id);
    if (!r) continue;
    const qc::Message k = (*n.raro().on_click_at)(0, 0, r->w, r->h);
    const morvex::model::Msg* x = k.como<morvex::model::Msg>();
    if (x && std::holds_alternative<morvex::model::msg::CambiarDocumento>(x->variante()))
      c.documento = {kRielDocsX + 22, int(r->y + r->h / 2)};
    const auto* e = x ? std::get_if<morvex::model::msg::ElegirDiente>(&x->variante()) : nullptr;
    if (!e || std::size_t(e->diente) >= kDientes) continue;
    c.dientes[std::size_t(e->diente)] = {int(kVentanaW) - kCajon + 22, int(r->y + r->h / 2)};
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

// Both rails with their drawers: the document rail's 300 px at the left and the tool rail's.
std::vector<Rgb> rieles(const std::vector<std::uint8_t>& shot, const Ventana& w) {
  std::vector<Rgb> p = cajon(shot, w);
  for (int y = 30; y < int(kVentanaH); y += 2)
    for (int x = 0; x < 300; x += 2) p.push_back(pixel(shot, w.x + x, w.y + y));
  return p;
}

class DientesX : public VentanaX {};

TEST_F(DientesX, CadaDienteAbreSuCajon) {
  const auto centros = centros_de_los_rieles().dientes;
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

// A user who clicks a tooth and moves on at once still gets it: the click waits for a possible
// double tap, and leaving the tooth meanwhile does not cancel it. Two teeth of the tool rail,
// then the document rail's tooth twice (its drawer closes, then opens).
TEST_F(DientesX, UnClicEnUnDienteYSeguirDeLargoLoAbre) {
  const auto c = centros_de_los_rieles();
  ASSERT_GE(c.documento.y, 0) << "the document tooth was not found in the laid-out frame";
  // With its drawer closed the document rail moves to the window's edge, under its grip.
  const Punto cerrado{22, c.documento.y + 15};
  const Punto clics[] = {c.dientes[std::size_t(Diente::Seleccion)], c.dientes[std::size_t(Diente::Pintura)],
                         c.documento, cerrado};
  tk::Child app({MORVEX_EXE}, env());
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  const std::vector<Rgb> vacio(rieles(std::vector<std::uint8_t>(std::size_t(kPantallaW) * kPantallaH * 3), w).size());
  // The start-up frame on screen, settled.
  std::vector<Rgb> ultima;
  auto shot = esperar([&](const std::vector<std::uint8_t>& s) {
    std::vector<Rgb> ahora = rieles(s, w);
    const bool listo = ahora != vacio && ahora == ultima;
    ultima = std::move(ahora);
    return listo;
  });
  std::vector<Rgb> anterior = rieles(shot, w);
  int abiertos = 0;
  for (std::size_t i = 0; i < std::size(clics); ++i) {
    SCOPED_TRACE(i);
    ASSERT_GE(clics[i].y, 0);
    // Press, release and leave for the middle of the canvas in one go, well within the
    // double-tap wait.
    ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + clics[i].x), std::to_string(w.y + clics[i].y),
                       "click", "1", "mousemove", std::to_string(w.x + 560), std::to_string(w.y + 400)}),
              0);
    ultima.clear();
    shot = esperar([&](const std::vector<std::uint8_t>& s) {
      std::vector<Rgb> ahora = rieles(s, w);
      const bool listo = ahora != anterior && ahora == ultima;
      ultima = std::move(ahora);
      return listo;
    });
    std::vector<Rgb> ahora = rieles(shot, w);
    if (ahora != anterior) ++abiertos;
    conservar(shot, "-seguir-" + std::to_string(i) + ".png");
    anterior = std::move(ahora);
  }
  EXPECT_EQ(abiertos, 4);
  EXPECT_EQ(cerrar(w, app), 0);
}

// The tool drawer's search field takes what is typed: "p" goes into the query and does not
// switch to the brush (the header still names the tool), Backspace edits the query and deletes
// no layer (the layers panel stays as it was), Escape closes the field.
TEST_F(DientesX, ElBuscadorSeLlevaLasTeclas) {
  tk::Child app({MORVEX_EXE}, env());
  const Ventana w = buscar();
  ASSERT_NE(w.id, 0u);
  auto caja = [&](const std::vector<std::uint8_t>& s, int x0, int y0, int x1, int y1) {
    std::vector<Rgb> p;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) p.push_back(pixel(s, w.x + x, w.y + y));
    return p;
  };
  auto cabecera = [&](const std::vector<std::uint8_t>& s) { return caja(s, 0, 30, int(kVentanaW), 58); };
  auto capas = [&](const std::vector<std::uint8_t>& s) { return caja(s, 44, 58, 300, int(kVentanaH)); };
  // The empty window's drawer, black: wait for the first frame and for it to settle.
  const std::vector<Rgb> vacio(cajon(std::vector<std::uint8_t>(std::size_t(kPantallaW) * kPantallaH * 3), w).size());
  std::vector<Rgb> ultima;
  auto asentado = [&](auto&& cambio) {
    ultima.clear();
    return esperar([&](const std::vector<std::uint8_t>& s) {
      std::vector<Rgb> ahora = cajon(s, w);
      const bool listo = cambio(s) && ahora == ultima;
      ultima = std::move(ahora);
      return listo;
    });
  };
  auto shot = asentado([&](const std::vector<std::uint8_t>& s) { return cajon(s, w) != vacio; });
  const auto cajon_cerrado = cajon(shot, w);
  // The pointer stays over the drawer: without a window manager the keyboard follows it.
  ASSERT_EQ(xdotool({"mousemove", "--sync", std::to_string(w.x + kBuscarDerecho.x), std::to_string(w.y + kBuscarDerecho.y),
                     "click", "1"}),
            0);
  shot = asentado([&](const std::vector<std::uint8_t>& s) { return cajon(s, w) != cajon_cerrado; });
  const auto abierto = cajon(shot, w);
  ASSERT_TRUE(abierto != cajon_cerrado) << "the search field did not open";
  conservar(shot, "-buscador-abierto.png");
  const auto cabecera_antes = cabecera(shot), capas_antes = capas(shot);

  ASSERT_EQ(xdotool({"type", "p"}), 0);
  shot = asentado([&](const std::vector<std::uint8_t>& s) { return cajon(s, w) != abierto; });
  const auto con_p = cajon(shot, w);
  conservar(shot, "-buscador-p.png");
  EXPECT_TRUE(con_p != abierto) << "the query does not show the p";
  EXPECT_TRUE(cabecera(shot) == cabecera_antes) << "typing p changed the header (a shortcut ran)";

  ASSERT_EQ(xdotool({"key", "BackSpace"}), 0);
  shot = asentado([&](const std::vector<std::uint8_t>& s) { return cajon(s, w) != con_p; });
  conservar(shot, "-buscador-borrado.png");
  EXPECT_TRUE(cajon(shot, w) != con_p) << "Backspace did not edit the query";
  EXPECT_TRUE(capas(shot) == capas_antes) << "Backspace changed the layers panel";
  EXPECT_TRUE(cabecera(shot) == cabecera_antes);

  const auto borrado = cajon(shot, w);
  ASSERT_EQ(xdotool({"key", "Escape"}), 0);
  shot = asentado([&](const std::vector<std::uint8_t>& s) { return cajon(s, w) != borrado; });
  conservar(shot, "-buscador-cerrado.png");
  EXPECT_TRUE(cajon(shot, w) != borrado) << "Escape did not close the search field";
  EXPECT_TRUE(capas(shot) == capas_antes);
  EXPECT_EQ(cerrar(w, app), 0);
}

}  // namespace
